#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/payment_entry.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QVBoxLayout;
class QHBoxLayout;

namespace lorvane::finance {

class LiveList;

// A combo box that chooses one record of a live list (a student, a fee
// template). The choice is kept by id while the list changes, so a snapshot
// arriving while the sheet is open never moves it.
class RecordChoice : public QObject {
    Q_OBJECT
public:
    struct Look {
        // The box's text for a record.
        std::function<QString(const FirestoreDoc &)> label;
        // Which records the box offers; every one when unset.
        std::function<bool(const FirestoreDoc &)> offered;
        // A first item that chooses nothing.
        std::optional<QString> noneText;
        // Whether the box falls back to `noneText` when the chosen record
        // leaves the list, rather than showing nothing chosen.
        bool goneShowsNone = true;
        // What the box shows while nothing in it is chosen.
        QString hint;
        // Offered in the order of their texts (a student list: surname, then
        // first names), rather than in the list's own order.
        bool byText = false;
    };

    // Fills `box` (which owns the choice) from `list` now and on every change.
    RecordChoice(QComboBox *box, LiveList *list, Look look);

    const std::optional<QString> &chosenId() const { return chosenId_; }
    // The chosen record while the list still offers it.
    std::optional<FirestoreDoc> chosen() const;

signals:
    // The person picked `record` in the box.
    void picked(const FirestoreDoc &record);

private:
    void fill();
    std::optional<FirestoreDoc> find(const QString &id) const;

    QComboBox *box_;
    QPointer<LiveList> list_;
    Look look_;
    std::optional<QString> chosenId_;
};

// The start every payment sheet shares: the student, the fee template whose
// amount fills in the amount field, and the amount. A sheet keeps its own
// face (its captions, how a student and a template read in the boxes, what
// the boxes show while nothing is chosen) and the fields that follow the
// amount. A chosen record stays chosen while its list changes; a student who
// has left the list gives no payment, a template that has left it stays the
// payment's template.
class PaymentChoices : public QObject {
public:
    // Where the boxes' records come from: the school's active students and
    // its fee templates, each list empty while it has not arrived.
    struct Lists {
        LiveList *students = nullptr;
        LiveList *feeTemplates = nullptr;
    };
    struct Look {
        std::function<QString(const FirestoreDoc &)> student;
        std::function<QString(const FirestoreDoc &)> feeTemplate;
        // The template box's first item, which chooses no template and leaves
        // the amount as typed; without it a template, once chosen, can only
        // be changed for another.
        std::optional<QString> noTemplate;
        // What the boxes show while nothing in them is chosen.
        QString studentHint;
        QString templateHint;
        QString amountCaption = QStringLiteral("Amount (GHS) *");
    };

    // Adds the student and template rows to `column` and the amount field to
    // `amountRow`, which the sheet goes on to fill. Owned by `sheet`.
    PaymentChoices(QWidget *sheet, QVBoxLayout *column, QHBoxLayout *amountRow, Lists lists, Look look);

    QComboBox *studentBox() const { return students_; }
    QComboBox *templateBox() const { return templates_; }
    QLineEdit *amountField() const { return amount_; }
    QString amountText() const;

    // The field to fill in first while no student is chosen or no amount
    // typed; null once both are given.
    QWidget *missingField() const;
    // The payment by the chosen student with the chosen template, while the
    // list still offers the student.
    std::optional<PaymentEntry> payment() const;

private:
    QComboBox *students_;
    QComboBox *templates_;
    QLineEdit *amount_;
    RecordChoice *student_;
    RecordChoice *template_;
};

}  // namespace lorvane::finance
