#pragma once

#include <QUrl>
#include <QtPlugin>

namespace lorvane::url_launcher {

// Opens web addresses (and mail, phone and SMS links) in the desktop's
// default handler.
class UrlLauncherPlugin
{
public:
    static constexpr char registrationName[] = "url_launcher";

    virtual ~UrlLauncherPlugin() = default;

    // Whether the address would be handed on at all.
    virtual bool canLaunch(const QUrl &url) const = 0;
    // False when the address is refused or no handler took it.
    virtual bool launch(const QUrl &url) = 0;
};

}  // namespace lorvane::url_launcher

Q_DECLARE_INTERFACE(lorvane::url_launcher::UrlLauncherPlugin, "org.lorvane.plugins.UrlLauncher/1")
