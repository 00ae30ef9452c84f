/*
 * Creates the shared stores and services on first use and hands out references to them. Stores
 * stay until the container goes, while services are tied to the cloud app's current scope: every
 * service accessor first calls followStore(), which drops all of them when the scope has changed.
 * The free functions at the end reach the stores through the container registered as current, so
 * one must exist before they are called.
 */
#include "lib/providers/provider_container.h"

#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"

#include "platform/prefs/preferences.h"

namespace lorvane {

namespace {

// Not owned: the constructor sets it and the destructor clears it.
ProviderContainer *g_current = nullptr;

ThemePreferences localPreferences()
{
    return ThemePreferences{
        [](const QString &key) -> std::optional<QString> {
            const prefs::Preferences preferences;
            // Checked first so that a key never stored is reported as none and not as some text.
            if (!preferences.contains(key))
                return std::nullopt;
            return preferences.string(key);
        },
        [](const QString &key, const QString &value) { prefs::Preferences().setString(key, value); },
    };
}

}  // namespace

ProviderContainer::ProviderContainer(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{
    // Filled in only when both functions are missing, so a caller's own reader or writer is never
    // paired with this user's real preferences.
    if (!options_.themePreferences.read && !options_.themePreferences.write)
        options_.themePreferences = localPreferences();
    if (!options_.platformIsDark)
        options_.platformIsDark = &ThemeNotifier::applicationPaletteIsDark;
    if (!options_.signOut)
        options_.signOut = [] { return AuthService::instance().signOut(); };
    // The newest container becomes the current one, even if an earlier one still exists.
    g_current = this;
}

ProviderContainer::~ProviderContainer()
{
    // Children that listen to others go first (Qt deletes children in creation order).
    delete accessGuard_;
    // Both privileges stores and the guard hold references to the profile store, so it is deleted
    // after them. A deleted child leaves its parent's list, so QObject does not delete it again,
    // and a store never asked for is null, which delete accepts.
    delete accountantPrivileges_;
    delete userPrivileges_;
    delete userProfile_;
    // A container made later may have taken over the pointer, which must then stay.
    if (g_current == this)
        g_current = nullptr;
}

ProviderContainer &ProviderContainer::current()
{
    if (!g_current)
        throw Error(errc::FailedPrecondition, QStringLiteral("No store container exists."));
    return *g_current;
}

bool ProviderContainer::exists()
{
    return g_current != nullptr;
}

AuthStateStore &ProviderContainer::authState()
{
    if (!authState_)
        authState_ = new AuthStateStore(CloudApp::identity(), this);
    return *authState_;
}

UserProfileStore &ProviderContainer::userProfile()
{
    if (!userProfile_) {
        userProfile_ = new UserProfileStore(authState(), CloudApp::database(), this);
        // Whoever follows the profile also shuts out accounts that lost access.
        accessGuard_ = new AccountAccessGuard(authState(), *userProfile_, CloudApp::database(), options_.signOut, this);
    }
    return *userProfile_;
}

UserPrivilegesStore &ProviderContainer::userPrivileges()
{
    // The userProfile() argument creates the profile store and its guard first if they do not
    // exist yet.
    if (!userPrivileges_)
        userPrivileges_ = new UserPrivilegesStore(userProfile(), CloudApp::database(), this);
    return *userPrivileges_;
}

AccountantPrivilegesStore &ProviderContainer::accountantPrivileges()
{
    if (!accountantPrivileges_)
        accountantPrivileges_ = new AccountantPrivilegesStore(userProfile(), CloudApp::database(), this);
    return *accountantPrivileges_;
}

ThemeNotifier &ProviderContainer::theme()
{
    if (!theme_)
        theme_ = new ThemeNotifier(options_.themePreferences, options_.platformIsDark, this);
    return *theme_;
}

SelectedChildStore &ProviderContainer::selectedChild()
{
    if (!selectedChild_)
        selectedChild_ = new SelectedChildStore(this);
    return *selectedChild_;
}

AccountAccessGuard &ProviderContainer::accessGuard()
{
    // Called for its effect: it creates the guard together with the profile store, so the pointer
    // below is set.
    userProfile();
    return *accessGuard_;
}

void ProviderContainer::followStore()
{
    QObject *scope = CloudApp::serviceScope();
    // The QPointer turns null when its scope is destroyed, so a new scope cannot be mistaken for
    // the old one even at the same address.
    if (servicesScope_ == scope)
        return;
    // Must come before the two assignments below, because it clears the scope and cuts the stored
    // connection.
    dropServices();
    servicesScope_ = scope;
    // The scope goes before the store it belongs to, so the services made on
    // that store (and the listeners and reads they hold) end while it is still there.
    scopeConnection_ = connect(scope, &QObject::destroyed, this, &ProviderContainer::dropServices);
}

void ProviderContainer::dropServices()
{
    // Without this, the end of an earlier scope could later delete services made for a newer one.
    disconnect(scopeConnection_);
    servicesScope_ = nullptr;
    delete finance_;
    // Each pointer is cleared after its delete, so the accessor makes a new service and a second
    // call here does no harm.
    finance_ = nullptr;
    delete groups_;
    groups_ = nullptr;
    delete people_;
    people_ = nullptr;
    delete academics_;
    academics_ = nullptr;
    delete schoolSettings_;
    schoolSettings_ = nullptr;
    delete communication_;
    communication_ = nullptr;
    delete students_;
    students_ = nullptr;
}

FinanceService &ProviderContainer::finance()
{
    // Has to run before the null test, since it may delete the cached service. The same order
    // holds in each service accessor, and a reference obtained earlier is no longer valid after a
    // change of scope.
    followStore();
    if (!finance_)
        finance_ = new FinanceService(CloudApp::database(), this);
    return *finance_;
}

GroupService &ProviderContainer::groups()
{
    followStore();
    if (!groups_)
        groups_ = new GroupService(CloudApp::database(), this);
    return *groups_;
}

PeopleService &ProviderContainer::people()
{
    followStore();
    // Besides the database this service is given the identity service, fetched at the same moment
    // so both belong to the present cloud app.
    if (!people_)
        people_ = new PeopleService(CloudApp::database(), CloudApp::identity(), this);
    return *people_;
}

AcademicsService &ProviderContainer::academics()
{
    followStore();
    if (!academics_)
        academics_ = new AcademicsService(CloudApp::database(), this);
    return *academics_;
}

SchoolSettingsService &ProviderContainer::schoolSettings()
{
    followStore();
    if (!schoolSettings_)
        schoolSettings_ = new SchoolSettingsService(CloudApp::database(), {}, this);
    return *schoolSettings_;
}

CommunicationService &ProviderContainer::communication()
{
    followStore();
    if (!communication_)
        communication_ = new CommunicationService(CloudApp::database(), this);
    return *communication_;
}

StudentsService &ProviderContainer::students()
{
    followStore();
    if (!students_)
        students_ = new StudentsService(CloudApp::database(), this);
    return *students_;
}

// These throw when no container exists, as current() does. A returned reference lasts only as long
// as the container it came from, so it should not be kept beyond that.
AuthStateStore &authStateProvider() { return ProviderContainer::current().authState(); }
UserProfileStore &userProfileProvider() { return ProviderContainer::current().userProfile(); }
UserPrivilegesStore &userPrivilegesProvider() { return ProviderContainer::current().userPrivileges(); }
AccountantPrivilegesStore &accountantPrivilegesProvider() { return ProviderContainer::current().accountantPrivileges(); }
ThemeNotifier &themeProvider() { return ProviderContainer::current().theme(); }
SelectedChildStore &selectedChildIdProvider() { return ProviderContainer::current().selectedChild(); }

}  // namespace lorvane
