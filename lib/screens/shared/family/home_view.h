#pragma once

#include "lib/screens/shared/family/family_kit.h"
#include "lib/services/student_data_service.h"

#include <QIcon>
#include <functional>

namespace lorvane {

class FeePosition;
class CommunicationService;
class SchoolSettingsService;

// The first tab of the student's and the parent's portal: who is shown and
// at which school, the term average, the attendance rate and the fee balance, the quick actions
// and the newest announcement addressed to the user's role.
class HomeView : public family::FamilyScreen {
    Q_OBJECT
public:
    enum class Face { Loading, Empty, NotLinked, Content };
    Face face() const { return face_; }

    // One tile: its icon, its label and the page it pushes.
    struct QuickAction {
        QIcon icon;
        QString label;
        std::function<QWidget *()> screen;
    };

    // The banner's line of an announcement: the first of title, body and
    // content stored as text, else "New announcement".
    static QString bannerText(const FirestoreDoc &announcement);
    // The newest announcement shown to `role`, none without one.
    static std::optional<FirestoreDoc> newestFor(const QList<FirestoreDoc> &announcements, const QString &role);
    // The read-only notice of a child who left the school.
    static QString readOnlyNotice(const LinkedChild &child);

protected:
    struct Config {
        Texts texts;
        QList<QuickAction> actions;
    };
    HomeView(FamilyRole role, SchoolSettingsService &settings, CommunicationService &communication, Config config,
             QWidget *parent);

    void rebuild() override;

private:
    void follow(const FamilySubject &subject);
    void buildContent();
    // Gives the focus to the rebuilt control named `name`, else to the first one.
    void refocus(const QString &name);
    QWidget *profileCard(bool withClass);
    QWidget *statsRow();
    QWidget *quickActions();
    QWidget *banner(const FirestoreDoc &announcement);
    QString displayName() const;

    SchoolSettingsService &settings_;
    CommunicationService &communication_;
    Config config_;
    Face face_ = Face::Loading;
    QString key_;
    QString schoolKey_;
    std::optional<FirestoreDoc> school_;
    QList<FirestoreDoc> grades_;
    QList<FirestoreDoc> days_;
    QList<FirestoreDoc> announcements_;
    cloud::ListenerRegistration gradesListener_;
    cloud::ListenerRegistration daysListener_;
    cloud::ListenerRegistration announcementsListener_;
    cloud::ListenerRegistration schoolListener_;
    FeePosition *fees_;
};

}  // namespace lorvane
