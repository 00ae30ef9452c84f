/*
 * Declares the QNetworkInformation-backed connectivity plug-in and the mapping it uses. Changes
 * arrive through the changed signal, to which onChanged connects its callbacks.
 */
#pragma once

#include <QNetworkInformation>
#include <QObject>

#include "platform/plugins/connectivity/connectivity_plugin.h"

namespace lorvane::engine {
class PluginRegistrar;
}

namespace lorvane::connectivity {

// Depends on its two arguments alone, so it needs no loaded backend.
Connectivity fromNetworkInformation(QNetworkInformation::Reachability reachability,
                                    QNetworkInformation::TransportMedium medium);

// QNetworkInformation behind the connectivity interface.
class NetworkConnectivity final : public QObject, public ConnectivityPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::connectivity::ConnectivityPlugin)

public:
    explicit NetworkConnectivity(QObject *parent = nullptr);

    Connectivity check() const override;
    QMetaObject::Connection onChanged(QObject *context,
                                      std::function<void(Connectivity)> callback) override;

signals:
    // The type is fully qualified because moc records it as spelled. The value is the one check()
    // gives at the time of the signal.
    void changed(lorvane::connectivity::Connectivity value);
};

// The plug-in's registration entry.
void registerPlugin(engine::PluginRegistrar *registrar);

}  // namespace lorvane::connectivity
