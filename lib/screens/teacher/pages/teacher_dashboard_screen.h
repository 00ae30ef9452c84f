#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace lorvane {

class TopBar;
namespace teacher {
class LeaveSection;
}

// The teacher portal's home tab: greeting, counts, charts of the teacher's
// grade submissions, classes and subjects, substitution requests to answer,
// today's covers, the latest submissions and the teacher's leave.
class TeacherDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit TeacherDashboardScreen(QWidget *parent = nullptr);

    teacher::LeaveSection *leaveSection() const { return leave_; }

private:
    void rebuild();
    void render();
    QWidget *statCard(const QString &label, const QString &value, const QString &caption, const QIcon &icon,
                      bool tappable);
    QWidget *substitutionCard(const FirestoreDoc &record);
    void answer(const QString &id, bool accept);

    TopBar *topBar_ = nullptr;
    teacher::PageBody body_;
    QVBoxLayout *dynamic_ = nullptr;
    teacher::LeaveSection *leave_ = nullptr;
    teacher::Session session_;
    std::optional<FirestoreDoc> profile_;
    QList<FirestoreDoc> grades_;
    QList<FirestoreDoc> substitutes_;
    // Substitution id -> "confirming" or "declining" while the answer is under way.
    QHash<QString, QString> actions_;
    cloud::ListenerRegistration profileSub_;
    cloud::ListenerRegistration gradesSub_;
    cloud::ListenerRegistration substitutesSub_;
};

}  // namespace lorvane
