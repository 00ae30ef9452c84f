/*
 * Passes a URL to the opener only after the check that canLaunch and launch share; a launchable
 * URL can still fail when the opener returns false.
 */
#include "platform/plugins/url_launcher/desktop_url_launcher.h"

#include <QDesktopServices>

#include "platform/engine/plugin_registrar.h"

namespace lorvane::url_launcher {

bool isLaunchable(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid() || url.isRelative())
        return false;
    // Web links need a host, so "https:notes" is refused. The other schemes carry their target in
    // the path: "tel:112" passes, a bare "tel:" does not.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto" || scheme == u"tel" || scheme == u"sms")
        return !url.path().isEmpty();
    return false;
}

DesktopUrlLauncher::DesktopUrlLauncher(Opener opener, QObject *parent)
    : QObject(parent), m_opener(std::move(opener))
{
    // With this default the opener is never empty, so launch calls it unchecked.
    if (!m_opener)
        m_opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    return isLaunchable(url);
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    return isLaunchable(url) && m_opener(url);
}

void registerPlugin(engine::PluginRegistrar *registrar)
{
    registrar->setInstance(new DesktopUrlLauncher);
}

}  // namespace lorvane::url_launcher
