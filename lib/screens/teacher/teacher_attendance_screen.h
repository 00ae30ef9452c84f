#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace lorvane {

class Chip;
class SegmentedButton;
class StudentsService;

namespace teacher {
class AttendanceRegister;
class DailyRoll;
}  // namespace teacher

// The teacher portal's attendance tab: the classes the teacher is assigned to
// or covers today as a confirmed substitute, and for the chosen class the daily
// roll (present, absent or late with a note, for today or the previous school
// day) or the four-week register.
class TeacherAttendanceScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeacherAttendanceScreen(StudentsService &students, QWidget *parent = nullptr);
    ~TeacherAttendanceScreen() override;

    QStringList classes() const { return classes_; }
    std::optional<QString> selectedClass() const { return selectedClass_; }
    void selectClass(const QString &className);
    // "roll" or "register".
    QString innerTab() const { return innerTab_; }
    void selectInnerTab(const QString &key);
    QString selectedDate() const { return selectedDate_; }
    // The two days the roll may show: today and the previous school day.
    QStringList dateChoices() const;
    void selectDate(const QString &day);

    teacher::DailyRoll *dailyRoll() const { return roll_; }
    teacher::AttendanceRegister *attendanceRegister() const { return register_; }

private:
    void rebuild();
    void rebuildClasses();
    void updateClassPicker();
    void updateContent();

    StudentsService &students_;
    teacher::SignedInTeacher teacher_;
    QString innerTab_ = QStringLiteral("register");
    std::optional<QString> selectedClass_;
    QString selectedDate_;
    std::optional<FirestoreDoc> profile_;
    QList<FirestoreDoc> substitutes_;
    QStringList classes_;
    cloud::ListenerRegistration profileReg_;
    cloud::ListenerRegistration substitutesReg_;

    teacher::TabFrame frame_;
    SegmentedButton *tabs_ = nullptr;
    QWidget *classPicker_ = nullptr;
    // The chips' labels as built; the same labels only move the check mark.
    QStringList pickerLabels_;
    QList<Chip *> classChips_;  // in the order of classes_
    QWidget *datePicker_ = nullptr;
    QComboBox *dateBox_ = nullptr;
    QWidget *emptyState_ = nullptr;
    teacher::DailyRoll *roll_ = nullptr;
    teacher::AttendanceRegister *register_ = nullptr;
};

}  // namespace lorvane
