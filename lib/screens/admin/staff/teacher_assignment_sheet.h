#pragma once

#include "lib/screens/admin/staff/assignments_tab.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace lorvane {

class BottomSheet;
class BusyButton;
class PeopleService;
namespace staff_kit {
class TeachingAssignmentEditor;
}

// The teaching-assignment sheet of one teacher: tier, teacher type, classes
// and subjects, saved into the teacher's staff profile (a new profile linked
// to the account when the teacher has none).
class TeacherAssignmentSheet : public QWidget {
    Q_OBJECT
public:
    static TeacherAssignmentSheet *open(QWidget *anchor, PeopleService &people, const QString &schoolId,
                                        const TeacherEntry &entry);

    TeacherAssignmentSheet(PeopleService &people, const QString &schoolId, const TeacherEntry &entry,
                           QWidget *parent = nullptr);

    staff_kit::TeachingAssignmentEditor *editor() const { return editor_; }
    QPushButton *saveButton() const;
    bool isSaving() const { return saving_; }
    void save();

signals:
    void saved();

private:
    void showMessage(const QString &text, bool success);

    PeopleService &people_;
    QString schoolId_;
    TeacherEntry entry_;
    QPointer<BottomSheet> sheet_;
    QPointer<QWidget> anchor_;
    staff_kit::TeachingAssignmentEditor *editor_;
    BusyButton *save_;
    bool saving_ = false;
};

}  // namespace lorvane
