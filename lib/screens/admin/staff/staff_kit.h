#pragma once

#include "lib/models/firestore_doc.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace lorvane {
class BusyButton;
class FlowLayout;
class StatusPill;
}

// What the staff screen's tabs and sheets share: the labels of roles and
// statuses, names and initials, the teaching choices, and the editor of a
// teacher's tier, type, classes and subjects.
namespace lorvane::staff_kit {

// The longest texts the staff inputs take: generous bounds that keep absurd
// input out of the school's records.
inline constexpr int kMaxTextLength = 200;
inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPhoneLength = 20;

// While busy the button shows its turning arc alone and refuses presses; it
// keeps the focus, and its accessible name says that the work is under way.
void setBusy(BusyButton *button, bool busy, const QString &label);

// "Administrator", "Teacher", "Accountant"; any other role as stored.
QString roleLabel(const QString &role);
// The stored role, "teacher" when missing.
QString roleOf(const FirestoreDoc &profile);
// Green for active, amber for on-leave, red for inactive and terminated, grey otherwise.
QColor statusColor(const QString &status);
// fmtName of the profile's first, last and other names.
QString profileName(const FirestoreDoc &profile);
// Up to two upper-case initials, titles left out; "??" when nothing is left.
QString initials(const QString &formattedName);
// The text items of a stored list, in stored order; none when it is no list.
QStringList textItems(const FirestoreDoc &doc, const QString &key);
// Whether the profile is linked to a sign-in account (`userId` holds text).
bool hasAccount(const FirestoreDoc &profile);
// "No classes assigned", "2 class(es) · 3 subject(s)".
QString assignmentSummary(const std::optional<FirestoreDoc> &profile);

struct Option {
    QString value;
    QString label;
};
const QList<Option> &tierOptions();
const QList<Option> &teacherTypeOptions();
// The twelve classes a teacher can be assigned, in school order.
const QStringList &classNames();

// A small rounded pill; without a background the colour at 10 %.
StatusPill *pill(const QString &text, const QColor &color, QWidget *parent);
StatusPill *greyPill(const QString &text, QWidget *parent);

// The round navy-tinted disc with a person's initials.
QWidget *avatar(const QString &initialsText, int diameter, QWidget *parent);

// The navy of edit actions and the red of removal, readable on either theme's cards.
QColor actionInk();
QColor removeInk();
// Shows `icon` on `button` in the colour `color()` gives, again after every
// switch of theme.
void keepTinted(QAbstractButton *button, const QIcon &icon, std::function<QColor()> color);

// Shows `list` in `scroll` in place of the list shown before, whose rows still
// to come are dropped, then makes its `count` rows a few at a time: `make(i)`
// builds row i, which goes into `column` at `first + i`. Until the last row is
// in, the list keeps the height of the one it replaced, so that a record
// arriving leaves the reader where they were.
void showListInSlices(QScrollArea *scroll, QWidget *list, QVBoxLayout *column, int first, int count,
                      std::function<QWidget *(int)> make);

// Fills `combo` with the options; selects `current`, or shows no entry when
// `current` is not among them (the stored value then stays until one is picked).
void fillCombo(QComboBox *combo, const QList<Option> &options, const QString &current);

QIcon editIcon();
QIcon deleteIcon();
QIcon uploadIcon();
QIcon personAddIcon();
QIcon keyIcon();
QIcon badgeIcon();
QIcon personIcon();
QIcon workIcon();
QIcon classIcon();
QIcon checkIcon();

// A teacher's tier, teacher type, classes and subjects, as both the staff
// form's assignment step and the assignment sheet edit them. Nothing is
// written here: the owner reads the values when it saves.
class TeachingAssignmentEditor : public QWidget {
    Q_OBJECT
public:
    struct Values {
        QString tier = QStringLiteral("primary");
        QString teacherType = QStringLiteral("class-teacher");
        // A set kept in the order of selection.
        QStringList assignedClasses;
        QStringList teachingSubjects;
    };
    // The values a profile starts with (defaults for missing or odd fields).
    static Values fromProfile(const std::optional<FirestoreDoc> &profile);

    explicit TeachingAssignmentEditor(const Values &values, QWidget *parent = nullptr);

    const Values &values() const { return values_; }
    QComboBox *tierBox() const { return tier_; }
    QComboBox *teacherTypeBox() const { return type_; }
    QLineEdit *subjectInput() const { return subjectInput_; }
    // Adds the input's trimmed text unless empty or already listed; clears the input.
    void addSubject();

private:
    void rebuildSubjects();

    Values values_;
    QComboBox *tier_;
    QComboBox *type_;
    QLineEdit *subjectInput_;
    QWidget *subjectChips_;
    FlowLayout *subjectFlow_;
};

}  // namespace lorvane::staff_kit
