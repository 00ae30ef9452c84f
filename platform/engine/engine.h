#pragma once

#include <QObject>
#include <QStringList>
#include <QStringView>
#include <functional>

#include "platform/engine/project.h"

class QWidget;

namespace lorvane::engine {

class PluginRegistrar;

// What the running engine offers the host and the application. The
// application library only ever sees this interface (all of it virtual or
// inline), so it links against no engine code.
class Engine
{
public:
    // The widget the application draws into; the host puts it in its window.
    virtual QWidget *view() const = 0;

    virtual const Project &project() const = 0;

    // The registrar for a plug-in's registration name, made on first request.
    virtual PluginRegistrar *registrarForPlugin(const QString &name) = 0;

    // Names in the order the plug-ins were registered.
    virtual QStringList pluginNames() const = 0;

    // The implementation registered under a name, or null when the plug-in is
    // absent or has not provided one.
    virtual QObject *pluginInstance(QStringView name) const = 0;

    // Runs the callback once, on the UI thread, after the next frame has been
    // drawn. A later call replaces a callback that has not run yet.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;

    // Produces a new frame even when nothing asked for one.
    virtual void forceRedraw() = 0;

    // Lets fonts installed or removed since the start show up.
    virtual void reloadSystemFonts() = 0;

    // Looks a plug-in up by name through its interface (declared with
    // Q_DECLARE_INTERFACE); null when missing or of another kind.
    template <typename Interface>
    Interface *plugin(QStringView name) const
    {
        return qobject_cast<Interface *>(pluginInstance(name));
    }

    // The same, under the interface's own registration name.
    template <typename Interface>
    Interface *plugin() const
    {
        return plugin<Interface>(QString::fromLatin1(Interface::registrationName));
    }

protected:
    ~Engine() = default;
};

}  // namespace lorvane::engine
