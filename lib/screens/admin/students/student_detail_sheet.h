#pragma once

#include "lib/models/firestore_doc.h"

#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace lorvane {

class StudentParentsTab;
class StudentProfileTab;
class StudentsService;

// The student sheet the directory opens: "Add New Student" with the profile
// form alone, or a stored student's name over the tabs "Profile" and
// "Parents". It shows the record as it was when the sheet opened.
class StudentDetailSheet : public QWidget {
    Q_OBJECT
public:
    StudentDetailSheet(StudentsService &students, const QString &schoolId, const std::optional<FirestoreDoc> &student,
                       QWidget *parent = nullptr);

    QString title() const;
    QTabBar *tabBar() const { return tabs_; }  // none for a new student
    StudentProfileTab *profileTab() const { return profile_; }
    StudentParentsTab *parentsTab() const { return parents_; }
    QToolButton *closeButton() const { return close_; }

signals:
    // The close button, or a new student stored.
    void closeRequested();

private:
    QLabel *title_;
    QToolButton *close_;
    QTabBar *tabs_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    StudentProfileTab *profile_;
    StudentParentsTab *parents_ = nullptr;
};

}  // namespace lorvane
