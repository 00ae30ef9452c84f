/*
 * Ties the life of one engine to one top-level widget. Opening sets the geometry, creates the view
 * controller, registers the plug-ins, embeds the view and requests a frame; the window shows
 * itself only when that frame arrives. An accepted close, a new open and destruction all end in
 * the same teardown, which drops the controller. Start failures reach the owner as a signal.
 */
#include "host/host_window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "host/plugin_registration.h"
#include "platform/engine/engine.h"
#include "platform/engine/view_controller.h"

namespace lorvane::host {

HostWindow::HostWindow(const engine::Project &project, const QString &userDataDirectory,
                       QWidget *parent)
    : QWidget(parent), m_project(project), m_userDataDirectory(userDataDirectory)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow()
{
    onWindowDestroyed();
}

bool HostWindow::open(const QString &title, QPoint origin, QSize size)
{
    onWindowDestroyed();  // a second open replaces the earlier engine
    setWindowTitle(title);
    // Logical pixels: Qt applies the monitor's scale itself, so the window
    // lands at (15, 15) with 1920 by 1080 device pixels at 150%.
    setGeometry(QRect(origin, size));
    return onWindowCreated();
}

bool HostWindow::onWindowCreated()
{
    m_controller = engine::ViewController::create(contentsRect().size(), m_project);
    // A controller lacking its engine or view is dropped at once, so viewController() is null
    // after a failed open.
    if (!m_controller || !m_controller->engine() || !m_controller->view()) {
        m_controller.reset();
        return false;
    }
    engine::Engine *engine = m_controller->engine();
    registerNativePlugins(*engine, m_userDataDirectory);
    setChildContent(m_controller->view());

    // The callbacks are held by the engine side, so they capture a guarded pointer that turns null
    // once the window is destroyed, rather than a bare this.
    QPointer<HostWindow> self(this);
    m_controller->setStartFailureHandler([self](const QString &reason) {
        if (self)
            emit self->startFailed(reason);
    });
    engine->setNextFrameCallback([self] {
        if (!self)
            return;
        self->showNormal();
        emit self->firstFrameShown();
    });
    // Requested after the callback is set, so that the resulting frame is the one that shows the
    // window.
    m_controller->forceRedraw();
    return true;
}

void HostWindow::setChildContent(QWidget *child)
{
    layout()->addWidget(child);
    child->setFocus();
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // An ignored close event leaves the window open, so its engine must keep running.
    if (event->isAccepted())
        onWindowDestroyed();
}

void HostWindow::onWindowDestroyed()
{
    // Destroys the view with the application's widgets and stops the engine.
    m_controller.reset();
}

}  // namespace lorvane::host
