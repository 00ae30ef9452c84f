/*
 * Checks the routing decision on its own: redirect() takes a location, whether someone is signed
 * in and an optional profile, and returns a new location or nullopt for staying. Tables cross the
 * routes with the roles, and homeForRole() supplies the expected targets, which a second table
 * pins to literal paths. No running router, event loop or database takes part.
 */
#include "lib/router/app_router.h"

#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// The librarian has no portal among the routes and so covers the fallback to /home.
const QStringList kRoles{QStringLiteral("admin"),   QStringLiteral("central_admin"), QStringLiteral("super_admin"),
                         QStringLiteral("teacher"), QStringLiteral("accountant"),    QStringLiteral("student"),
                         QStringLiteral("parent"),  QStringLiteral("librarian")};

UserProfile profileWithRole(const QString &role)
{
    UserProfile profile;
    profile.uid = QStringLiteral("uid-1");
    profile.role = role;
    return profile;
}

TEST(RedirectTest, EveryRouteForEveryKindOfVisitor)
{
    // admitted: the roles that stay; "*" every role; "public" sends every role home.
    const struct {
        QString location;
        QStringList admitted;
    } routes[] = {
        {"/", {"*"}},
        {"/legal", {"public"}},
        {"/welcome", {"public"}},
        {"/login", {"public"}},
        {"/login/phone-otp", {"public"}},
        {"/signup", {"public"}},
        {"/home", {"*"}},
        {"/profile", {"*"}},
        {"/admin", {"admin", "super_admin"}},
        {"/central-admin", {"central_admin"}},
        {"/teacher", {"teacher"}},
        {"/accountant", {"accountant"}},
        {"/student", {"student"}},
        {"/parent", {"parent"}},
        {"/super-admin", {"super_admin"}},
    };
    // The table is kept by hand, so this stops the test when a route is added without a row. It
    // compares counts only; a wrong path in a row would pass here.
    ASSERT_EQ(std::size(routes), size_t(appRoutes().size()));

    for (const auto &route : routes) {
        SCOPED_TRACE(route.location.toStdString());
        // "public" is a marker of this table and not a role, which is why it has to be the only
        // entry.
        const bool isPublic = route.admitted == QStringList{"public"};
        // The splash lets everyone stay, while a public route lets only signed-out visitors stay.
        const bool isSplash = route.location == QLatin1String("/");

        // Signed out: the splash and the public routes only.
        const auto signedOut = redirect(route.location, false, std::nullopt);
        EXPECT_EQ(signedOut, isPublic || isSplash ? std::nullopt : std::optional<QString>("/welcome"));

        // Signed in, profile not loaded (or missing, or failed): stay wherever.
        EXPECT_EQ(redirect(route.location, true, std::nullopt), std::nullopt);

        for (const QString &role : kRoles) {
            SCOPED_TRACE(role.toStdString());
            // At /admin a super_admin stays because the row lists that role, while a central_admin
            // is sent to /central-admin. At /login neither stays, since the route is public.
            const bool stays = !isPublic && (route.admitted.contains(QStringLiteral("*")) || route.admitted.contains(role));
            EXPECT_EQ(redirect(route.location, true, profileWithRole(role)),
                      stays ? std::nullopt : std::optional<QString>(homeForRole(role)));
        }
    }
}

TEST(RedirectTest, HomesOfTheRoles)
{
    // Roles are compared exactly: "Admin" with a capital ends at /home, like an empty role.
    const std::pair<QString, QString> homes[] = {
        {"admin", "/admin"},     {"central_admin", "/central-admin"}, {"super_admin", "/super-admin"},
        {"teacher", "/teacher"}, {"accountant", "/accountant"},       {"student", "/student"},
        {"parent", "/parent"},   {"librarian", "/home"},              {"", "/home"},
        {"Admin", "/home"},
    };
    for (const auto &[role, home] : homes)
        EXPECT_EQ(homeForRole(role), home) << role.toStdString();
    // Every home is a route, and every role stays at its own home.
    for (const QString &role : kRoles) {
        // Otherwise a redirect could end on no page at all, or on one that redirects again.
        EXPECT_TRUE(routeFor(homeForRole(role)).has_value());
        EXPECT_EQ(redirect(homeForRole(role), true, profileWithRole(role)), std::nullopt);
    }
}

TEST(RedirectTest, GuardsMatchByPrefixAndIgnoreTheQuery)
{
    // A prefix counts from the start of the path, so an admin is refused /super-admin/schools
    // although it contains /admin. In /login?next=/admin only the part before the question mark
    // decides. An unknown path is closed to signed-out visitors but left alone for a student.
    const struct {
        QString location;
        QString role;  // "" = signed out
        std::optional<QString> expected;
    } cases[] = {
        {"/admin/students", "teacher", "/teacher"},
        {"/admin?tab=2", "teacher", "/teacher"},
        {"/teacher/grades", "teacher", std::nullopt},
        {"/super-admin/schools", "admin", "/admin"},
        {"/login?next=/admin", "", std::nullopt},
        {"/login?next=/admin", "parent", "/parent"},
        {"/profile#photo", "", "/welcome"},
        {"/nowhere", "", "/welcome"},
        {"/nowhere", "student", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.location + " as " + c.role).toStdString());
        // The explicit optional is needed because nullopt and a bare UserProfile have no common
        // type for the conditional.
        const std::optional<UserProfile> profile =
            c.role.isEmpty() ? std::nullopt : std::optional<UserProfile>(profileWithRole(c.role));
        EXPECT_EQ(redirect(c.location, !c.role.isEmpty(), profile), c.expected);
    }
}

TEST(RedirectTest, AProfileWithoutARoleIsAStudent)
{
    // An empty map makes fromMap() fill in the student role. That differs from profileWithRole()
    // with an empty string, whose home would be /home.
    const UserProfile profile = UserProfile::fromMap(QStringLiteral("uid-1"), {});
    EXPECT_EQ(redirect(QStringLiteral("/welcome"), true, profile), QStringLiteral("/student"));
}

}  // namespace
}  // namespace lorvane::test
