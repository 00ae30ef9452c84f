#pragma once

#include <QMetaObject>
#include <QString>
#include <QtPlugin>
#include <functional>

class QObject;

namespace lorvane::connectivity {

enum class Connectivity { ethernet, wifi, mobile, bluetooth, other, none, unknown };

inline QString toString(Connectivity value)
{
    switch (value) {
    case Connectivity::ethernet: return QStringLiteral("ethernet");
    case Connectivity::wifi: return QStringLiteral("wifi");
    case Connectivity::mobile: return QStringLiteral("mobile");
    case Connectivity::bluetooth: return QStringLiteral("bluetooth");
    case Connectivity::other: return QStringLiteral("other");
    case Connectivity::none: return QStringLiteral("none");
    case Connectivity::unknown: break;
    }
    return QStringLiteral("unknown");
}

// The machine's network link as the operating system reports it; "unknown"
// where the system offers no way to ask.
class ConnectivityPlugin
{
public:
    static constexpr char registrationName[] = "connectivity";

    virtual ~ConnectivityPlugin() = default;

    virtual Connectivity check() const = 0;
    // Calls back on the UI thread after each change, while `context` lives.
    virtual QMetaObject::Connection onChanged(QObject *context,
                                              std::function<void(Connectivity)> callback) = 0;
};

}  // namespace lorvane::connectivity

Q_DECLARE_INTERFACE(lorvane::connectivity::ConnectivityPlugin, "org.lorvane.plugins.Connectivity/1")
