#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

namespace teacher {
class LeaveSection;
}

// The teacher's account page: name, e-mail, classes and subjects, the
// teacher's own copy of the leave section, signing out and the version.
class TeacherSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeacherSettingsScreen(QWidget *parent = nullptr);

    teacher::LeaveSection *leaveSection() const { return leave_; }

private:
    void rebuild();
    void showProfileCard();

    teacher::PageBody body_;
    QVBoxLayout *cardSlot_ = nullptr;
    teacher::LeaveSection *leave_ = nullptr;
    teacher::Session session_;
    std::optional<FirestoreDoc> profile_;
    cloud::ListenerRegistration profileSub_;
};

}  // namespace lorvane
