#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/admin/settings/logo_card.h"
#include "platform/cloud/listener_registration.h"

#include <QWidget>
#include <optional>

class QStackedLayout;

namespace lorvane {

class SchoolSettingsService;
class TopBar;

// The school settings page: one scrolling page of cards over the school's
// document and the administrator's own account. Pushed from the avatar menu
// and from the dashboard's "Settings" action.
class AdminSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminSettingsScreen(SchoolSettingsService &settings, QWidget *parent = nullptr);
    ~AdminSettingsScreen() override;

    // Where the logo card picks and keeps pictures.
    static void setLogoServices(SettingsLogoServices services) { LogoCard::setServices(std::move(services)); }

    TopBar *topBar() const { return topBar_; }
    // The page of cards, or nullptr while the progress indicator shows.
    QWidget *body() const;
    QString schoolId() const { return schoolId_; }

private:
    void followProfile();
    void showDocument(const std::optional<FirestoreDoc> &school);

    SchoolSettingsService &settings_;
    TopBar *topBar_;
    QStackedLayout *stack_;
    QWidget *loading_;
    QWidget *body_ = nullptr;
    QString schoolId_;
    cloud::ListenerRegistration schoolListener_;
};

}  // namespace lorvane
