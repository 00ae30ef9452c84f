#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/user_profile.h"
#include "lib/screens/shared/family/family_subject.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/coalesced_call.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lorvane {

class TopBar;

// What the student and parent screens share.
namespace family {

// The avatar's letter: the first character, upper-cased, of the first word of
// the profile's display name (of `fallback` without one); "?" for an empty word.
QString avatarInitial(const std::optional<UserProfile> &profile, const QString &fallback);

// The current term by the month of `today`: September to December "1",
// January to April "2", May to August "3".
QString termOf(const QDate &today);

// A payment's method as people say it ("mobile_money" -> "MoMo"); "Payment" without one.
QString methodLabel(const FirestoreDoc &payment);
// The reference the cashier entered (reference, receipt number, transaction id
// or cheque number), else "Payment " and the first eight characters of the id.
QString paymentTitle(const FirestoreDoc &payment);
// The method, " · " and the day of the payment ("—" without one).
QString paymentSubtitle(const FirestoreDoc &payment);
// The fee's stored name (name, fee name or description), else its category, else "Fee".
QString feeTitle(const FirestoreDoc &fee);
// "Term 2 2025/2026", each part only when stored as text.
QString feeSubtitle(const FirestoreDoc &fee);
// The colour of a payment's or fee's status.
QColor statusColor(const QString &status);
// The colour of a grade's pill; light grey for an empty grade.
QColor gradeColor(const QString &grade);
// The colour a subject keeps in every cell, card and legend of the timetable.
QColor subjectColor(const QString &subject);

// `accent` moved just far enough to read on the theme's card.
QColor onCard(const QColor &accent);
// The same on a tint of the accent (at `tint` opacity) over the card.
QColor onTint(const QColor &accent, qreal tint);

// A label of plain text in `style`.
QLabel *text(const QString &text, const TextStyle &style, QWidget *parent = nullptr, bool wrap = false);
// A label of plain text in `style`, drawn in `accent` moved just far enough to
// read on the theme's card, again after every switch of theme.
// With `tint` above 0 the text sits on the accent at that opacity over the card.
QLabel *accentText(const QString &text, const TextStyle &style, const QColor &accent, QWidget *parent = nullptr,
                   bool wrap = false, qreal tint = 0);
// A themed card (rounded, bordered) with a column of the given margins.
QFrame *card(QWidget *parent = nullptr, int margin = 16, int spacing = 8);
// The amber notice of an account or child not linked yet.
QFrame *notice(const QString &message, QWidget *parent = nullptr, const QIcon &icon = {});
// A card whose tinted header strip shows the title, with `rows` under it
// separated by thin lines.
QFrame *sectionCard(const QString &title, const QList<QWidget *> &rows, QWidget *parent = nullptr);
// The same with the header strip holding `header`.
QFrame *sectionCard(QWidget *header, const QList<QWidget *> &rows, QWidget *parent = nullptr);
// The centred "nothing here" card: an icon, a title and a hint.
QFrame *emptyCard(const QIcon &icon, const QString &title, const QString &hint, QWidget *parent = nullptr);
// A centred progress indicator.
QWidget *loading(QWidget *parent = nullptr);
// The dark navy card of a figure (balance, rate): white text on it.
QFrame *navyCard(QWidget *parent = nullptr);

// The frame of every family screen: the top bar over a scrolling column that
// the screen fills anew whenever what it shows changes.
class FamilyScreen : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString subtitle;
    };
    FamilyScreen(FamilyRole role, const Texts &texts, bool asPage, QWidget *parent = nullptr);

    FamilyRole role() const { return role_; }
    TopBar *topBar() const { return topBar_; }
    FamilySubjectSource *source() const { return source_; }
    // The plain texts shown in the body, in order (tests and screen readers).
    QStringList shownTexts() const;

protected:
    // Refills the body; called whenever the subject or a query changes.
    virtual void rebuild() = 0;
    void clearBody();
    void addToBody(QWidget *widget, int stretch = 0);
    void addStretch();
    void showLoading();
    // Parent: the child switcher, when two or more children are accessible.
    void addSwitcherIfMany();
    QWidget *bodyHost() const { return column_; }
    // Runs rebuild() once the current events are handled; many changes in a
    // row cost one rebuild.
    void scheduleRebuild();

private:
    // Gives the focus back to the body after clearBody() took it away.
    void keepFocusIn(const QString &name);

    FamilyRole role_;
    TopBar *topBar_;
    FamilySubjectSource *source_;
    QScrollArea *scroll_;
    QWidget *column_;
    QVBoxLayout *columnLayout_;
    CoalescedCall rebuildSoon_{this, [this] { rebuild(); }};
};

}  // namespace family
}  // namespace lorvane
