/*
 * Decides which location a person may be at and keeps the stack of open locations. redirect() is
 * the rule for a single step; resolve() applies it until it has no more to say, and go(), push()
 * and refresh() put the result into the stack through setStack(), which emits the signals. Changes
 * of sign-in, profile or access run refresh(), so the rule is applied again to the present
 * location without a page asking for it.
 */
#include "lib/router/app_router.h"

#include "lib/providers/provider_container.h"

#include <QRegularExpression>

namespace lorvane {

namespace {

struct PortalGuard {
    QString prefix;
    QStringList roles;
};

// Tried in this order; the first prefix that matches decides.
const QList<PortalGuard> &portalGuards()
{
    // A new role needs its entry here, in homeForRole() and in appRoutes(). A location under none
    // of these prefixes is open to any signed-in role.
    static const QList<PortalGuard> guards{
        {QStringLiteral("/admin"), {QStringLiteral("admin"), QStringLiteral("super_admin")}},
        {QStringLiteral("/central-admin"), {QStringLiteral("central_admin")}},
        {QStringLiteral("/super-admin"), {QStringLiteral("super_admin")}},
        {QStringLiteral("/teacher"), {QStringLiteral("teacher")}},
        {QStringLiteral("/accountant"), {QStringLiteral("accountant")}},
        {QStringLiteral("/student"), {QStringLiteral("student")}},
        {QStringLiteral("/parent"), {QStringLiteral("parent")}},
    };
    return guards;
}

QString pathOf(const QString &location)
{
    // Cuts at whichever mark comes first: "/login?next=a#b" becomes "/login".
    const qsizetype end = location.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? location : location.left(end);
}

}  // namespace

const QList<RouteDefinition> &appRoutes()
{
    // The second field is the key ScreenRegistry looks up, so it has to be spelt as it is
    // registered.
    static const QList<RouteDefinition> routes{
        {QStringLiteral("/"), QStringLiteral("SplashScreen")},
        {QStringLiteral("/legal"), QStringLiteral("LegalAgreementScreen")},
        {QStringLiteral("/welcome"), QStringLiteral("WelcomeScreen")},
        {QStringLiteral("/login"), QStringLiteral("LoginScreen")},
        {QStringLiteral("/login/phone-otp"), QStringLiteral("PhoneOtpScreen")},
        {QStringLiteral("/signup"), QStringLiteral("SignupScreen")},
        {QStringLiteral("/home"), QStringLiteral("PlaceholderHomeScreen")},
        {QStringLiteral("/profile"), QStringLiteral("ProfileScreen")},
        {QStringLiteral("/admin"), QStringLiteral("AdminLayout")},
        {QStringLiteral("/central-admin"), QStringLiteral("CentralAdminLayout")},
        {QStringLiteral("/teacher"), QStringLiteral("TeacherLayout")},
        {QStringLiteral("/accountant"), QStringLiteral("AccountantLayout")},
        {QStringLiteral("/student"), QStringLiteral("StudentLayout")},
        {QStringLiteral("/parent"), QStringLiteral("ParentLayout")},
        {QStringLiteral("/super-admin"), QStringLiteral("SuperAdminLayout")},
    };
    return routes;
}

std::optional<RouteDefinition> routeFor(const QString &location)
{
    const QString path = pathOf(location);
    for (const RouteDefinition &route : appRoutes()) {
        // The whole path has to match: "/admin/x" has no route of its own, although the "/admin"
        // guard covers it.
        if (route.location == path)
            return route;
    }
    return std::nullopt;
}

bool isPublicLocation(const QString &path)
{
    static const QStringList publicLocations{QStringLiteral("/welcome"), QStringLiteral("/login"),
                                             QStringLiteral("/login/phone-otp"), QStringLiteral("/signup"),
                                             QStringLiteral("/legal")};
    return publicLocations.contains(path);
}

QString homeForRole(const QString &role)
{
    static const QList<std::pair<QString, QString>> homes{
        {QStringLiteral("admin"), QStringLiteral("/admin")},
        {QStringLiteral("central_admin"), QStringLiteral("/central-admin")},
        {QStringLiteral("super_admin"), QStringLiteral("/super-admin")},
        {QStringLiteral("teacher"), QStringLiteral("/teacher")},
        {QStringLiteral("accountant"), QStringLiteral("/accountant")},
        {QStringLiteral("student"), QStringLiteral("/student")},
        {QStringLiteral("parent"), QStringLiteral("/parent")},
    };
    for (const auto &[name, home] : homes) {
        if (name == role)
            return home;
    }
    // A role without a portal lands on a location that no guard covers, so it is not sent on
    // again.
    return QStringLiteral("/home");
}

std::optional<QString> redirect(const QString &location, bool signedIn, const std::optional<UserProfile> &profile)
{
    const QString path = pathOf(location);
    // The start location is left alone in every state, signed in or not.
    if (path == QLatin1String("/"))
        return std::nullopt;
    const bool isPublic = isPublicLocation(path);
    if (!signedIn)
        return isPublic ? std::nullopt : std::optional<QString>(QStringLiteral("/welcome"));
    // Signed in but with no profile to judge by: the person stays put until a later refresh brings
    // one.
    if (!profile)
        return std::nullopt;
    if (isPublic)
        return homeForRole(profile->role);
    for (const PortalGuard &guard : portalGuards()) {
        // A parent opening "/admin" is sent to "/parent". The matching guard ends the search
        // either way, so its list of roles has to be complete.
        if (path.startsWith(guard.prefix))
            return guard.roles.contains(profile->role) ? std::nullopt : std::optional<QString>(homeForRole(profile->role));
    }
    return std::nullopt;
}

AppRouter::AppRouter(AuthStateStore &auth, UserProfileStore &profile, AccountAccessGuard &access, QObject *parent)
    : QObject(parent), auth_(auth), profile_(profile), access_(access)
{
    // Every new state of either store, loading and failures included, moves the
    // person on at once.
    connect(&auth_, &AuthStateStore::changed, this, &AppRouter::refresh);
    // A change here prompts a new pass, but resolve() judges by the profile that access_ admits,
    // not by this store's own.
    connect(&profile_, &UserProfileStore::changed, this, &AppRouter::refresh);
    connect(&access_, &AccountAccessGuard::changed, this, &AppRouter::refresh);
}

QString AppRouter::resolve(const QString &location) const
{
    QString target = location;
    // A teacher at "/login" is sent to "/teacher"; the second round finds the role allowed there
    // and stops. The limit ends the loop should the rules ever send two locations to each other.
    for (int followed = 0; followed < kRedirectLimit; ++followed) {
        const std::optional<QString> next = redirect(target, auth_.isSignedIn(), access_.admittedProfile());
        if (!next || *next == target)
            break;
        target = *next;
    }
    return target;
}

void AppRouter::go(const QString &location)
{
    setStack({resolve(location)});
}

void AppRouter::push(const QString &location)
{
    const QString target = resolve(location);
    // A redirected push replaces the whole stack, so going back cannot lead to what lay beneath.
    // Signed out, pushing "/profile" leaves just "/welcome".
    if (target != location) {
        setStack({target});
        return;
    }
    QStringList stack = stack_;
    stack.append(target);
    setStack(stack);
}

void AppRouter::pop()
{
    if (!canPop())
        return;
    QStringList stack = stack_;
    stack.removeLast();
    setStack(stack);
}

void AppRouter::refresh()
{
    const QString target = resolve(location());
    // A location that still holds keeps the pages beneath it; one that does not takes the whole
    // stack with it.
    if (target != location())
        setStack({target});
}

void AppRouter::setStack(QStringList stack)
{
    // Read before the stack is replaced, to be compared afterwards. An equal stack emits nothing,
    // and a changed one that leaves the location the same emits stackChanged alone.
    const QString before = location();
    if (stack == stack_)
        return;
    stack_ = std::move(stack);
    emit stackChanged();
    if (location() != before)
        emit locationChanged(location());
}

AppRouter &appRouterProvider()
{
    ProviderContainer &container = ProviderContainer::current();
    // The router is a direct child of its container, so each container has one of its own, made on
    // first request and destroyed with it.
    if (auto *router = container.findChild<AppRouter *>(QString(), Qt::FindDirectChildrenOnly))
        return *router;
    return *new AppRouter(container.authState(), container.userProfile(), container.accessGuard(), &container);
}

}  // namespace lorvane
