/*
 * Reports the kind of network link by translating Qt's QNetworkInformation into Connectivity. The
 * constructor loads the process-wide backend if there is none and ties its two change signals to
 * changed(), which onChanged passes to callers. check() reads the backend afresh on each call, and
 * without a backend it answers unknown and no change is reported.
 */
#include "platform/plugins/connectivity/network_connectivity.h"

#include "platform/engine/plugin_registrar.h"

namespace lorvane::connectivity {

Connectivity fromNetworkInformation(QNetworkInformation::Reachability reachability,
                                    QNetworkInformation::TransportMedium medium)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    // Reachability decides first: Disconnected gives none whatever the medium. Local and Site
    // count as connected, so Wi-Fi without internet access is still wifi.
    switch (reachability) {
    case R::Unknown:
        return Connectivity::unknown;
    case R::Disconnected:
        return Connectivity::none;
    case R::Local:
    case R::Site:
    case R::Online:
        break;
    }
    switch (medium) {
    case M::Ethernet: return Connectivity::ethernet;
    case M::WiFi: return Connectivity::wifi;
    case M::Cellular: return Connectivity::mobile;
    case M::Bluetooth: return Connectivity::bluetooth;
    case M::Unknown: break;
    }
    // Connected over a medium the backend cannot name.
    return Connectivity::other;
}

NetworkConnectivity::NetworkConnectivity(QObject *parent) : QObject(parent)
{
    // One backend serves the whole process; a second load is a no-op.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (QNetworkInformation *info = QNetworkInformation::instance()) {
        // Both signals send the full current value, so listeners can get the same one twice: going
        // from Local to Online over Wi-Fi emits wifi again.
        auto report = [this] { emit changed(check()); };
        connect(info, &QNetworkInformation::reachabilityChanged, this, report);
        connect(info, &QNetworkInformation::transportMediumChanged, this, report);
    }
}

Connectivity NetworkConnectivity::check() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return Connectivity::unknown;
    return fromNetworkInformation(info->reachability(), info->transportMedium());
}

QMetaObject::Connection NetworkConnectivity::onChanged(QObject *context,
                                                       std::function<void(Connectivity)> callback)
{
    // Delivers later changes only; a caller that needs the present state also calls check().
    return connect(this, &NetworkConnectivity::changed, context, std::move(callback));
}

void registerPlugin(engine::PluginRegistrar *registrar)
{
    registrar->setInstance(new NetworkConnectivity);
}

}  // namespace lorvane::connectivity
