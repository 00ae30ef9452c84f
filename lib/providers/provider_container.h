#pragma once

#include "lib/providers/account_access_guard.h"
#include "lib/providers/auth_state_provider.h"
#include "lib/providers/privileges_providers.h"
#include "lib/providers/selected_child_provider.h"
#include "lib/providers/theme_provider.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/services/finance_service.h"
#include "lib/services/group_service.h"
#include "lib/services/people_service.h"
#include "lib/services/academics_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/services/communication_service.h"
#include "lib/services/students_service.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace lorvane {

// The container of the shared state stores. The entry creates one for the life
// of the program (after CloudApp is initialised); each store is created on first
// use and lives as long as the container. Tests create one per test.
class ProviderContainer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Empty: the local preferences of this computer's user.
        ThemePreferences themePreferences;
        // Empty: ThemeNotifier::applicationPaletteIsDark.
        std::function<bool()> platformIsDark;
        // How the access guard signs a shut-out account out. Empty: AuthService::signOut.
        std::function<QFuture<void>()> signOut;
    };

    explicit ProviderContainer(Options options = {}, QObject *parent = nullptr);
    ~ProviderContainer() override;

    // The container the stores below are read from; fails with
    // "failed-precondition" when none exists.
    static ProviderContainer &current();
    static bool exists();

    AuthStateStore &authState();
    UserProfileStore &userProfile();
    UserPrivilegesStore &userPrivileges();
    AccountantPrivilegesStore &accountantPrivileges();
    ThemeNotifier &theme();
    SelectedChildStore &selectedChild();
    AccountAccessGuard &accessGuard();
    // The services the screens read the store through, made with the program's
    // store. They go with the store they were made with: when the cloud app lets
    // go of it (shut down, or given another), they are deleted before it, and
    // the next ask makes them anew on the store of that time.
    FinanceService &finance();
    GroupService &groups();
    PeopleService &people();
    AcademicsService &academics();
    SchoolSettingsService &schoolSettings();
    CommunicationService &communication();
    StudentsService &students();

private:
    // Binds the services to the cloud app's store of now, dropping those made
    // for an earlier one.
    void followStore();
    void dropServices();

    Options options_;
    AuthStateStore *authState_ = nullptr;
    UserProfileStore *userProfile_ = nullptr;
    UserPrivilegesStore *userPrivileges_ = nullptr;
    AccountantPrivilegesStore *accountantPrivileges_ = nullptr;
    ThemeNotifier *theme_ = nullptr;
    SelectedChildStore *selectedChild_ = nullptr;
    AccountAccessGuard *accessGuard_ = nullptr;
    FinanceService *finance_ = nullptr;
    GroupService *groups_ = nullptr;
    PeopleService *people_ = nullptr;
    AcademicsService *academics_ = nullptr;
    SchoolSettingsService *schoolSettings_ = nullptr;
    // The cloud app's scope of the store the services above were made for; it
    // goes when that store is let go of.
    QPointer<QObject> servicesScope_;
    QMetaObject::Connection scopeConnection_;
    CommunicationService *communication_ = nullptr;
    StudentsService *students_ = nullptr;
};

// The stores of the current container, by the names the screens know them by.
AuthStateStore &authStateProvider();
UserProfileStore &userProfileProvider();
UserPrivilegesStore &userPrivilegesProvider();
AccountantPrivilegesStore &accountantPrivilegesProvider();
ThemeNotifier &themeProvider();
SelectedChildStore &selectedChildIdProvider();

}  // namespace lorvane
