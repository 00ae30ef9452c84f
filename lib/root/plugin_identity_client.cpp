/*
 * Forwards account calls to a plug-in object the client does not own. Each method asks plugin()
 * afresh, which casts the guarded pointer and gives null once the object is destroyed; the calls
 * that return a future then answer with the failed one from gone(), so callers meet the absence as
 * an ordinary error. News of sign-in travels the other way, re-emitted as authStateChanged.
 */
#include "lib/root/plugin_identity_client.h"

#include "host/cloud_plugin_api.h"
#include "platform/core/error.h"

namespace lorvane {

namespace {

// T is named by the caller, since nothing in the arguments could tell the compiler which kind of
// future to fail.
template <typename T>
QFuture<T> gone()
{
    return QtFuture::makeExceptionalFuture<T>(
        Error(errc::FailedPrecondition, QStringLiteral("The identity service is not available.")));
}

}  // namespace

PluginIdentityClient::PluginIdentityClient(QObject *plugin, QObject *parent) : IdentityClient(parent), instance_(plugin)
{
    // The constructor's parameter hides the method of the same name, hence this->. An object that
    // does not implement AuthPlugin casts to null, and nothing is subscribed.
    if (host::AuthPlugin *auth = this->plugin())
        auth->onAuthStateChanged(this, [this] { emit authStateChanged(); });
}

host::AuthPlugin *PluginIdentityClient::plugin() const { return qobject_cast<host::AuthPlugin *>(instance_.data()); }

std::optional<AccountInfo> PluginIdentityClient::currentUser() const
{
    // A missing plug-in reads as nobody signed in, not as an error.
    return plugin() ? plugin()->currentUser() : std::nullopt;
}

QFuture<AccountInfo> PluginIdentityClient::signInWithEmailAndPassword(const QString &email, const QString &password)
{
    return plugin() ? plugin()->signInWithEmailAndPassword(email, password) : gone<AccountInfo>();
}

QFuture<AccountInfo> PluginIdentityClient::signInWithGoogle()
{
    return plugin() ? plugin()->signInWithGoogle() : gone<AccountInfo>();
}

QFuture<void> PluginIdentityClient::verifyPhoneNumber(const QString &phone)
{
    return plugin() ? plugin()->verifyPhoneNumber(phone) : gone<void>();
}

void PluginIdentityClient::signOut()
{
    if (plugin())
        plugin()->signOut();
}

QFuture<QString> PluginIdentityClient::createAccount(const QString &email, const QString &password,
                                                     const QString &displayName)
{
    return plugin() ? plugin()->createAccount(email, password, displayName) : gone<QString>();
}

QFuture<void> PluginIdentityClient::sendPasswordResetEmail(const QString &email)
{
    return plugin() ? plugin()->sendPasswordResetEmail(email) : gone<void>();
}

QFuture<void> PluginIdentityClient::reauthenticate(const QString &email, const QString &password)
{
    return plugin() ? plugin()->reauthenticate(email, password) : gone<void>();
}

QFuture<void> PluginIdentityClient::updatePassword(const QString &newPassword)
{
    return plugin() ? plugin()->updatePassword(newPassword) : gone<void>();
}

QFuture<void> PluginIdentityClient::updateProfile(const QString &displayName, const QString &photoUrl)
{
    return plugin() ? plugin()->updateProfile(displayName, photoUrl) : gone<void>();
}

}  // namespace lorvane
