#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <memory>

#include "platform/engine/project.h"

namespace lorvane::engine {
class ViewController;
}

namespace lorvane::host {

// The main window: embeds the engine's view, stays hidden until the engine
// has drawn its first frame, and stops the engine when it closes.
class HostWindow : public QWidget
{
    Q_OBJECT

public:
    HostWindow(const engine::Project &project, const QString &userDataDirectory,
               QWidget *parent = nullptr);
    ~HostWindow() override;

    // Creates the window (hidden) at `origin` and `size` in logical pixels,
    // starts the engine and registers the plug-ins. False when the engine or
    // its view cannot be created; nothing has been shown then.
    bool open(const QString &title, QPoint origin, QSize size);

    engine::ViewController *viewController() const { return m_controller.get(); }

signals:
    void firstFrameShown();
    // The application's entry refused to start after the window was opened.
    void startFailed(const QString &reason);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool onWindowCreated();
    void onWindowDestroyed();
    void setChildContent(QWidget *child);

    engine::Project m_project;
    QString m_userDataDirectory;
    std::unique_ptr<engine::ViewController> m_controller;
};

}  // namespace lorvane::host
