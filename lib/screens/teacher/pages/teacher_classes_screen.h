#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

class StudentsService;
class TopBar;

// The "My Classes" tab: the classes of the teacher's staff profile as cards
// with their enrolment, each opening the class's roster sheet.
class TeacherClassesScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeacherClassesScreen(StudentsService &students, QWidget *parent = nullptr);

private:
    void rebuild();
    void showBody();

    StudentsService &students_;
    TopBar *topBar_ = nullptr;
    teacher::PageBody body_;
    teacher::Session session_;
    // Outer: whether the profile query has answered; inner: the profile.
    std::optional<std::optional<FirestoreDoc>> profile_;
    cloud::ListenerRegistration profileSub_;
};

}  // namespace lorvane
