/*
 * Draws the attendance page for the signed-in teacher and passes the chosen class, day and inner
 * tab to the roll or the register. Two listeners, one for the teacher's profile and one for
 * substitute records, each store their result and call rebuildClasses(), which merges both into
 * one class list. From there, and from the three select functions, control ends in
 * updateContent(), which decides what is visible and what the visible child follows. The widget
 * pointers are null until rebuild() has drawn a page, so a selection made earlier is only stored
 * and takes effect once the page exists.
 */
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/theme/app_colors.h"

#include "lib/screens/teacher/attendance_register.h"
#include "lib/screens/teacher/attendance_rules.h"
#include "lib/screens/teacher/daily_roll.h"
#include "lib/services/teacher_data_service.h"
#include "lib/utils/class_order.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/segmented_button.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

using namespace teacher;
namespace f = records::field;

namespace {

// Days are handled as text on this screen, so a combo box entry or a substitute record's date can
// be matched by plain equality. The clock is read at each call, so a page left open past midnight
// sees the new day.
QString today() { return dayText(lorvane::clock().today()); }

}  // namespace

TeacherAttendanceScreen::TeacherAttendanceScreen(StudentsService &students, QWidget *parent)
    : QWidget(parent), students_(students), selectedDate_(today()),
      frame_(this, QStringLiteral("Attendance"), QStringLiteral("Mark and review attendance for your classes"))
{
    setObjectName(QStringLiteral("TeacherAttendanceScreen"));
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

TeacherAttendanceScreen::~TeacherAttendanceScreen()
{
    // Both registrations are let go while the other members still exist, so no callback can reach
    // a half-destroyed screen.
    profileReg_ = {};
    substitutesReg_ = {};
}

void TeacherAttendanceScreen::rebuild()
{
    const SignedInTeacher who = signedInTeacher();
    if (frame_.drawnFor(who)) {
        // The same teacher: a new display name is used from the next save on.
        teacher_ = who;
        return;
    }
    teacher_ = who;
    // The listeners go before the data they fill is cleared, so a late result for the previous
    // teacher cannot land in the new page's state.
    profileReg_ = {};
    substitutesReg_ = {};
    profile_.reset();
    substitutes_.clear();
    classes_.clear();
    // These point into the page that redraw() below replaces. If it returns no column they stay
    // null, and updateClassPicker() and updateContent() return at once.
    tabs_ = nullptr;
    classPicker_ = datePicker_ = emptyState_ = nullptr;
    pickerLabels_.clear();
    classChips_.clear();
    dateBox_ = nullptr;
    roll_ = nullptr;
    register_ = nullptr;

    QVBoxLayout *column = frame_.redraw(teacher_, QStringLiteral("attendanceScroll"));
    if (!column)
        return;
    QWidget *page = column->parentWidget();

    // The inner tab survives a redraw. "roll" is index 0 and anything else index 1, so the default
    // "register" opens the second segment.
    tabs_ = new SegmentedButton({QStringLiteral("Daily Roll"), QStringLiteral("Register")},
                                innerTab_ == QStringLiteral("roll") ? 0 : 1, page);
    tabs_->setObjectName(QStringLiteral("attendanceInnerTabs"));
    connect(tabs_, &SegmentedButton::currentIndexChanged, this, [this](int index) {
        selectInnerTab(index == 0 ? QStringLiteral("roll") : QStringLiteral("register"));
    });
    column->addWidget(tabs_);

    classPicker_ = new QWidget(page);
    classPicker_->setObjectName(QStringLiteral("classPicker"));
    new QVBoxLayout(classPicker_);
    classPicker_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(classPicker_);

    datePicker_ = new QWidget(page);
    auto *dateColumn = new QVBoxLayout(datePicker_);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->addWidget(caption(QStringLiteral("DATE"), datePicker_));
    dateBox_ = new QComboBox(datePicker_);
    dateBox_->setObjectName(QStringLiteral("rollDate"));
    dateBox_->setAccessibleName(QStringLiteral("Date"));
    dateColumn->addWidget(dateBox_, 0, Qt::AlignLeft);
    // activated is emitted only for a choice made by the user, so refilling the box in
    // updateContent() does not come back into selectDate().
    connect(dateBox_, &QComboBox::activated, this, [this](int index) {
        selectDate(dateBox_->itemData(index).toString());
    });
    column->addWidget(datePicker_);

    emptyState_ = new EmptyStateWidget(ShellIcons::checklist(),
                                       QStringLiteral("Select a class above to begin taking attendance."), std::nullopt,
                                       page);
    emptyState_->setObjectName(QStringLiteral("attendanceEmptyState"));
    column->addWidget(emptyState_);
    roll_ = new DailyRoll(students_, page);
    column->addWidget(roll_);
    register_ = new AttendanceRegister(students_, page);
    column->addWidget(register_);
    column->addStretch(1);

    // The class list: assigned classes, then classes covered as a confirmed
    // substitute. A failed query counts as no classes.
    profileReg_ = TeacherDataService::teacherProfile(
        teacher_.schoolId, teacher_.uid, this,
        [this](const std::optional<FirestoreDoc> &doc) {
            profile_ = doc;
            rebuildClasses();
        },
        [this](const Error &) {
            profile_.reset();
            rebuildClasses();
        });
    substitutesReg_ = TeacherDataService::teacherSubstitutes(
        teacher_.schoolId, teacher_.uid, this,
        [this](const QList<FirestoreDoc> &docs) {
            substitutes_ = docs;
            rebuildClasses();
        },
        [this](const Error &) {
            substitutes_.clear();
            rebuildClasses();
        });
    // Brings picker and content into a consistent state without waiting for the first answers of
    // the listeners.
    rebuildClasses();
}

// Works from whatever results are there so far, and since both listeners call it, their order of
// arrival does not matter. With A and B assigned and confirmed substitutions for B and C, the list
// holds A, B and C before it is sorted.
void TeacherAttendanceScreen::rebuildClasses()
{
    QStringList list = profile_ ? textItems(*profile_, f::assignedClasses) : QStringList();
    for (const FirestoreDoc &sub : substitutes_) {
        // The record's date plays no part here; it is compared only for the mark in
        // updateClassPicker().
        if (sub.strOr(f::status) != records::value::substituteConfirmed)
            continue;
        const QString className = sub.strOr(f::className);
        if (!className.isEmpty() && !list.contains(className))
            list.append(className);
    }
    classes_ = sortByGesOrder(list);
    // The condition is tested again when the timer runs, because by then the list may have grown
    // or the teacher may have picked a class.
    if (!selectedClass_ && classes_.size() == 1) {
        // Chosen once the page has been drawn, as if the teacher had tapped it.
        QPointer<TeacherAttendanceScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->selectedClass_ && self->classes_.size() == 1)
                self->selectClass(self->classes_.first());
        });
    }
    updateClassPicker();
    updateContent();
}

void TeacherAttendanceScreen::updateClassPicker()
{
    if (!classPicker_)
        return;
    const QString now = today();
    QStringList substitutingToday;
    for (const FirestoreDoc &sub : substitutes_)
        if (sub.strOr(f::status) == records::value::substituteConfirmed && sub.strOr(f::date) == now)
            substitutingToday.append(sub.strOr(f::className));
    // Runs parallel to classes_: with classes A and B and a substitution in B today, the labels
    // are "A" and "B ✦". As the mark is part of the label, a substitution that begins or ends
    // today also makes the chips anew.
    QStringList labels;
    for (const QString &className : classes_)
        labels.append(className + (substitutingToday.contains(className) ? QStringLiteral(" ✦") : QString()));
    // An empty list never takes this short way, so the code below gets to remove the old chips and
    // hide the picker.
    if (!labels.isEmpty() && labels == pickerLabels_ && classChips_.size() == classes_.size()) {
        // Another class chosen from the same chips: only the check mark moves,
        // so a class switch does not make and polish the picker again.
        for (qsizetype i = 0; i < classes_.size(); ++i)
            classChips_.at(i)->setChecked(selectedClass_ == classes_.at(i));
        return;
    }
    pickerLabels_ = labels;
    // The pointers are dropped before clearLayout() removes the chips, so the list does not keep
    // one to a removed chip.
    classChips_.clear();
    QLayout *column = classPicker_->layout();
    clearLayout(column);
    classPicker_->setVisible(!classes_.isEmpty());
    if (classes_.isEmpty())
        return;

    column->addWidget(caption(QStringLiteral("CLASS"), classPicker_));
    auto *chips = new QWidget(classPicker_);
    auto *flow = new FlowLayout(8, 8, chips);
    for (qsizetype i = 0; i < classes_.size(); ++i) {
        const QString className = classes_.at(i);
        const QString label = labels.at(i);
        auto *chip = new Chip(label, Chip::Kind::Choice, chips);
        chip->setObjectName(QStringLiteral("classChip"));
        // One class is taken at a time: the chips read as radio buttons.
        chip->setOneOfSet(true);
        chip->setAccessibleName(label);
        chip->setChecked(selectedClass_ == className);
        // Captures the class name, not the label, which may carry the mark.
        connect(chip, &Chip::clicked, this, [this, className] { selectClass(className); });
        flow->addWidget(chip);
        classChips_.append(chip);
    }
    column->addWidget(chips);
    if (!substitutingToday.isEmpty()) {
        auto *line = new QLabel(QStringLiteral("✦ Substituting today"), classPicker_);
        line->setTextFormat(Qt::PlainText);
        line->setObjectName(QStringLiteral("substitutingToday"));
        paintText(line, AppColors::deepAmber());
        column->addWidget(line);
    }
}

// Today comes first, and updateContent() relies on that when it falls back to choices.first().
QStringList TeacherAttendanceScreen::dateChoices() const
{
    const QString now = today();
    return {now, TeacherDataService::prevSchoolDay(now)};
}

// The roll's last outcome belongs to the class being left, so it is cleared before the roll
// follows another one. selectDate() does the same for the day.
void TeacherAttendanceScreen::selectClass(const QString &className)
{
    selectedClass_ = className;
    if (roll_)
        roll_->clearOutcome();
    updateClassPicker();
    updateContent();
}

void TeacherAttendanceScreen::selectInnerTab(const QString &key)
{
    innerTab_ = key;
    if (tabs_)
        tabs_->setCurrentIndex(key == QStringLiteral("roll") ? 0 : 1);
    updateContent();
}

void TeacherAttendanceScreen::selectDate(const QString &day)
{
    // An empty day means today. A day outside dateChoices() is accepted here, but updateContent()
    // replaces it with today once the page is drawn.
    selectedDate_ = day.isEmpty() ? today() : day;
    if (roll_)
        roll_->clearOutcome();
    updateContent();
}

void TeacherAttendanceScreen::updateContent()
{
    // One test is enough for the widgets used below, since rebuild() clears and creates them
    // together with roll_.
    if (!roll_)
        return;
    const QStringList choices = dateChoices();
    // Past midnight the picker offers the new days; the roll follows what it shows.
    if (!choices.contains(selectedDate_))
        selectedDate_ = choices.first();
    QStringList offered;
    // The box's own data tells which days it offers. It is refilled only when they differ, so an
    // ordinary update leaves the box alone.
    for (int i = 0; i < dateBox_->count(); ++i)
        offered.append(dateBox_->itemData(i).toString());
    if (offered != choices) {
        dateBox_->clear();
        for (qsizetype i = 0; i < choices.size(); ++i)
            dateBox_->addItem(weekdayDate(dayFromText(choices[i]))
                                  + (i == 0 ? QStringLiteral(" (Today)") : QStringLiteral(" (Yesterday)")),
                              choices[i]);
    }
    // The index is never -1, because selectedDate_ was brought into choices above.
    dateBox_->setCurrentIndex(int(choices.indexOf(selectedDate_)));

    const bool roll = innerTab_ == QStringLiteral("roll");
    datePicker_->setVisible(roll);
    emptyState_->setVisible(!selectedClass_);
    // At most one of the two is visible; without a class neither is, and the empty state takes
    // their place.
    roll_->setVisible(selectedClass_ && roll);
    register_->setVisible(selectedClass_ && !roll);
    if (!selectedClass_)
        return;
    // Only the visible child is told what to follow. The other catches up when its tab is chosen,
    // since selectInnerTab() ends here too.
    if (roll)
        roll_->follow(teacher_, *selectedClass_, selectedDate_);
    else
        register_->follow(teacher_.schoolId, *selectedClass_);
}

}  // namespace lorvane
