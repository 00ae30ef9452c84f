#pragma once

#include "lib/models/user_profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane {

class AccountAccessGuard;
class AuthStateStore;
class UserProfileStore;

// One location of the program and the screen class shown there.
struct RouteDefinition {
    QString location;
    QString screen;
};

// The fifteen locations, in order; each screen is built with no arguments.
const QList<RouteDefinition> &appRoutes();
// The route of a location (its query and fragment ignored), if there is one.
std::optional<RouteDefinition> routeFor(const QString &location);

// "/welcome", "/login", "/login/phone-otp", "/signup" and "/legal"; the splash "/"
// is a case of its own.
bool isPublicLocation(const QString &path);

// The home location of a role; "/home" for a role without a portal.
QString homeForRole(const QString &role);

// Where to go instead of `location`, or none to stay. `signedIn`: the identity
// service has a current user; `profile`: the profile store's value (none while
// loading, without a users record, or after a failure).
std::optional<QString> redirect(const QString &location, bool signedIn, const std::optional<UserProfile> &profile);

// `appRouterProvider`'s router: the stack of locations on screen. Every
// navigation passes the redirect, and the redirect runs again for the location
// on screen whenever the sign-in state or the profile changes. The profile it
// routes by is the access guard's: an account that is being shut out (disabled,
// or its school suspended) counts as having no profile, so it never reaches a
// portal and stays on the sign-in screen that shows why.
class AppRouter : public QObject {
    Q_OBJECT
public:
    // Redirects followed in a row before the router gives up and stays.
    static constexpr int kRedirectLimit = 5;

    AppRouter(AuthStateStore &auth, UserProfileStore &profile, AccountAccessGuard &access, QObject *parent = nullptr);

    // The location on screen (the top of the stack); "/" at the start.
    QString location() const { return stack_.last(); }
    const QStringList &stack() const { return stack_; }

    // Replaces the stack with `location` (after the redirect).
    void go(const QString &location);
    // Opens `location` above the current page; a redirected push replaces the stack.
    void push(const QString &location);
    // Closes the top page; the last page stays.
    void pop();
    bool canPop() const { return stack_.size() > 1; }

    // Runs the redirect again for the location on screen.
    void refresh();

signals:
    // The location on screen changed.
    void locationChanged(const QString &location);
    // Any change of the stack, a push of the same location included.
    void stackChanged();

private:
    QString resolve(const QString &location) const;
    void setStack(QStringList stack);

    AuthStateStore &auth_;
    UserProfileStore &profile_;
    AccountAccessGuard &access_;
    QStringList stack_{QStringLiteral("/")};
};

// The router of the current store container, created on first use.
AppRouter &appRouterProvider();

}  // namespace lorvane
