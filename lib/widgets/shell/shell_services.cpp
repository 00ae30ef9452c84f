/*
 * Gives the frames their profile, sign-out, version, settings screens, pictures and logo without
 * tying them to the portals or the object storage. The settings factories and the picture fetch
 * each sit in a function-local static, made on first use, so they can be installed in whatever
 * order the program starts. Where a source is absent, callers get an empty optional, a null
 * widget, an empty path or a failed future.
 */
#include "lib/widgets/shell/shell_services.h"

#include "lib/providers/provider_container.h"
#include "lib/services/auth_service.h"
#include "platform/core/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QUrl>

namespace lorvane::shell {

std::optional<UserProfile> currentProfile()
{
    if (!ProviderContainer::exists())
        return std::nullopt;
    return userProfileProvider().profile();
}

void onProfileChanged(QObject *context, std::function<void()> slot)
{
    if (!ProviderContainer::exists())
        return;
    QObject::connect(&userProfileProvider(), &UserProfileStore::changed, context, std::move(slot));
}

QFuture<void> signOut()
{
    return AuthService::instance().signOut();
}

std::optional<AppVersion> appVersion()
{
    const QString text = QCoreApplication::applicationVersion().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    // Without a plus the whole text is the version and the build stays empty. "1.0.0+1" is cut at
    // the first plus into "1.0.0" and "1".
    if (plus < 0)
        return AppVersion{text, QString()};
    return AppVersion{text.left(plus), text.mid(plus + 1)};
}

namespace {
QHash<QString, SettingsScreens::Factory> &settingsFactories()
{
    static QHash<QString, SettingsScreens::Factory> factories;
    return factories;
}

ImageSource::Fetch &imageFetch()
{
    static ImageSource::Fetch fetch;
    return fetch;
}
}  // namespace

void SettingsScreens::registerScreen(const QString &role, Factory factory)
{
    // A second registration for the same role replaces the first.
    settingsFactories().insert(role, std::move(factory));
}

void SettingsScreens::clear()
{
    settingsFactories().clear();
}

QWidget *SettingsScreens::create(const QString &role)
{
    const auto it = settingsFactories().constFind(role);
    // A role registered with an empty factory counts as having none, since calling an empty
    // std::function would throw.
    if (it == settingsFactories().constEnd() || !*it)
        return nullptr;
    return (*it)();
}

void ImageSource::setFetch(Fetch fetch)
{
    imageFetch() = std::move(fetch);
}

QFuture<QByteArray> ImageSource::fetch(const QString &url)
{
    // An installed fetch takes every address, "file:" ones included; the code below is the
    // fallback.
    if (imageFetch())
        return imageFetch()(url);
    QPromise<QByteArray> promise;
    promise.start();
    const QUrl address(url);
    QFile file(address.isLocalFile() ? address.toLocalFile() : QString());
    if (address.isLocalFile() && file.open(QIODevice::ReadOnly)) {
        promise.addResult(file.readAll());
    } else {
        // The failure travels in the future and is thrown where the result is read, not here.
        promise.setException(std::make_exception_ptr(
            Error(QStringLiteral("unavailable"), QStringLiteral("No picture source for this address."))));
    }
    promise.finish();
    return promise.future();
}

QString logoPath()
{
    const QString relative = QStringLiteral("assets/images/logo.png");
    QStringList candidates;
    const QString appDir = QCoreApplication::applicationDirPath();
    candidates << QDir(appDir).filePath(relative) << QDir(appDir).filePath(QStringLiteral("data/") + relative)
               << QDir(appDir).filePath(QStringLiteral("../") + relative);
#ifdef LORVANE_SOURCE_ASSETS_DIR
    candidates << QDir(QStringLiteral(LORVANE_SOURCE_ASSETS_DIR)).filePath(QStringLiteral("images/logo.png"));
#endif
    // The first path that exists wins, so the order of the candidates is their priority.
    for (const QString &path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

}  // namespace lorvane::shell
