#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/shared/finance_cards.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane::accountant {

// A finance screen tab that lists one live list of records as cards under a
// heading with a "New" button: a spinner until the first snapshot, an empty
// state without records, else one card per record. The cards are made a slice
// at a time (see fillInSlices) into small groups of cards, and a change
// remakes only the cards of records that came or changed.
class FinanceListTab : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString heading;
        QString listName;
        QString emptyTitle;
        QString emptyHint;
    };

    // What the "New" button (no record) and a card's "Edit" open.
    virtual void openForm(const std::optional<FirestoreDoc> &record) = 0;

protected:
    FinanceListTab(const QString &schoolId, const Texts &texts, QWidget *parent);

    // Starts following `list`; a subclass calls it last in its constructor.
    void follow(QPointer<finance::LiveList> list);
    // Puts `widget` between the heading and the cards.
    void addAboveList(QWidget *widget);

    virtual finance::FinanceCardContent cardFor(const FirestoreDoc &record) = 0;
    // Runs before the cards are rebuilt, also while nothing has arrived yet.
    virtual void listChanged(const finance::LiveList *) {}

    const QString &schoolId() const { return schoolId_; }

private:
    void refresh();
    // Makes the cards of `docs` a slice at a time, taking those in `kept`.
    void fillCards(const QList<FirestoreDoc> &docs, const QHash<QString, QFrame *> &kept);
    // The group the next card of the fill goes into.
    QWidget *groupForNext();
    // Deletes the groups no card is left in.
    void dropEmptyGroups();

    QString schoolId_;
    QPointer<finance::LiveList> list_;
    QVBoxLayout *column_;
    QStackedWidget *area_;
    QWidget *listHost_;
    QVBoxLayout *listLayout_;
    // Every card made, with the record it shows.
    QList<std::pair<FirestoreDoc, QPointer<QFrame>>> cards_;
    // The fill's groups so far, in list order above those of earlier fills,
    // and the cards the last one holds.
    int groups_ = 0;
    int inLastGroup_ = 0;
    // The fill to start on the next turn (see refresh).
    std::function<void()> pendingFill_;
    QTimer *fillStart_;
};

}  // namespace lorvane::accountant
