#pragma once

#include "lib/models/user_profile.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace lorvane::shell {

// The signed-in user's profile as the frames show it: none while loading, after
// a failure, when signed out, or when no store container exists (a frame shown
// on its own, as in a preview).
std::optional<UserProfile> currentProfile();
// Connects `slot` to every change of the profile store, for as long as
// `context` lives. Does nothing when no store container exists.
void onProfileChanged(QObject *context, std::function<void()> slot);

// Signs out through AuthService::signOut, which also closes the login-session
// record and removes the push token. Every sign-out of the frames goes here.
QFuture<void> signOut();

// The version information of the program: `QCoreApplication::applicationVersion`
// in the form "1.0.0+1" (version, "+", build number).
struct AppVersion {
    QString version;
    QString build;
};
// None when the program carries no version.
std::optional<AppVersion> appVersion();

// The settings screens of the roles, created on demand. The role portals
// register theirs; the kit does not depend on the portals.
class SettingsScreens {
public:
    using Factory = std::function<QWidget *()>;
    static void registerScreen(const QString &role, Factory factory);
    // Removes every registration (tests).
    static void clear();
    // A new settings screen for `role`, or nullptr when the role has none.
    static QWidget *create(const QString &role);
};

// Where pictures by download address (photos, announcement images) come from.
// The program installs the object storage's fetch; without one only "file:"
// addresses are read.
class ImageSource {
public:
    using Fetch = std::function<QFuture<QByteArray>(const QString &url)>;
    static void setFetch(Fetch fetch);
    static QFuture<QByteArray> fetch(const QString &url);
};

// The brand logo (assets/images/logo.png); a null pixmap-free path when missing.
QString logoPath();

}  // namespace lorvane::shell
