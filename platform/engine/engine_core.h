/*
 * Ties a project, the application's entry function, its view and the plug-in registrars into one
 * QObject, which the application sees only as an Engine. start() queues the entry's run instead of
 * making it, so the host can still register plug-ins through registrarForPlugin() before the
 * application looks them up.
 */
#pragma once

// Internal to the engine module: the concrete engine behind ViewController.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/app_entry.h"
#include "platform/engine/engine.h"

namespace lorvane::engine {

// Engine's destructor is protected and not virtual, so this object cannot be deleted through an
// Engine pointer.
class EngineCore final : public QObject, public Engine
{
    Q_OBJECT

public:
    explicit EngineCore(const Project &project);
    ~EngineCore() override;

    // Loads the library, resolves the entry and queues its run.
    bool start(QSize size, QString *error);

    // Null once the widget has been deleted, because the QPointer clears itself.
    QWidget *view() const override { return m_view.data(); }
    const Project &project() const override { return m_project; }
    PluginRegistrar *registrarForPlugin(const QString &name) override;
    QStringList pluginNames() const override;
    QObject *pluginInstance(QStringView name) const override;
    void setNextFrameCallback(std::function<void()> callback) override;
    void forceRedraw() override;
    void reloadSystemFonts() override;

    void setStartFailureHandler(std::function<void(const QString &)> handler)
    {
        m_startFailureHandler = std::move(handler);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runEntry();
    void scheduleFrame();
    void drawFrame();
    void frameDrawn();

    Project m_project;
    LorvaneAppEntry m_entry = nullptr;
    QPointer<QWidget> m_view;
    // These are raw pointers, so a registrar deleted on its own would leave a dangling entry here.
    std::vector<PluginRegistrar *> m_registrars;  // children of this object, in order
    std::function<void()> m_nextFrameCallback;
    std::function<void(const QString &)> m_startFailureHandler;
    bool m_entryPending = false;
    bool m_frameScheduled = false;
    bool m_frameWaitingForEntry = false;
    bool m_stopped = false;
};

}  // namespace lorvane::engine
