#pragma once

#include <QObject>
#include <functional>

#include "platform/plugins/url_launcher/url_launcher_plugin.h"

namespace lorvane::engine {
class PluginRegistrar;
}

namespace lorvane::url_launcher {

// Only absolute http(s) addresses with a host and mailto/tel/sms links are
// handed to the desktop. Addresses reach this plug-in from stored data (a
// payment link, a school's website), so file:, javascript: and unknown
// schemes, which would open or run local things, are refused.
bool isLaunchable(const QUrl &url);

class DesktopUrlLauncher final : public QObject, public UrlLauncherPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::url_launcher::UrlLauncherPlugin)

public:
    using Opener = std::function<bool(const QUrl &)>;

    // QDesktopServices::openUrl unless another opener is given.
    explicit DesktopUrlLauncher(Opener opener = {}, QObject *parent = nullptr);

    bool canLaunch(const QUrl &url) const override;
    bool launch(const QUrl &url) override;

private:
    Opener m_opener;
};

// The plug-in's registration entry.
void registerPlugin(engine::PluginRegistrar *registrar);

}  // namespace lorvane::url_launcher
