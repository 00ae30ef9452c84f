/*
 * Runs an application that lives in a shared library and shows it in one widget. EngineCore::start
 * loads the library, creates the view and queues runEntry, so the entry runs from the event loop,
 * after the host has had its chance to register plug-ins. Frame requests go through scheduleFrame,
 * drawFrame and frameDrawn, which hands control to a one-shot callback; a request made before the
 * entry has run is held back until it succeeds. m_stopped, set by a failed entry or by the
 * destructor, cuts this path off. ViewController owns the core and forwards to it.
 */
#include "platform/engine/view_controller.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLayout>
#include <QLibrary>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>

#ifdef LORVANE_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "platform/engine/engine_core.h"
#include "platform/engine/plugin_registrar.h"

namespace lorvane::engine {

namespace {

void reportError(const QString &message)
{
    std::fprintf(stderr, "lorvane: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
}

}  // namespace

EngineCore::EngineCore(const Project &project) : m_project(project) {}

EngineCore::~EngineCore()
{
    // Set first, so that a frame requested while the widgets are being destroyed is dropped by
    // scheduleFrame.
    m_stopped = true;
    // The application's widgets live in the view: they go first, while the
    // plug-ins they may still refer to exist. The library itself stays mapped
    // (Qt keeps meta-object data of a loaded library referenced process-wide).
    delete m_view.data();
    // Reverse order of creation: a plug-in goes before those registered earlier, which it may use.
    for (auto it = m_registrars.rbegin(); it != m_registrars.rend(); ++it)
        delete *it;
    m_registrars.clear();
}

bool EngineCore::start(QSize size, QString *error)
{
    auto fail = [&](const QString &message) {
        reportError(message);
        if (error)
            *error = message;
        return false;
    };

    const QString path = m_project.applicationLibrary;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(QStringLiteral("the application library %1 was not found").arg(path));

    // QLibrary's destructor does not unload the library, so m_entry stays valid after this local
    // is gone.
    QLibrary library(path);
    if (!library.load())
        return fail(QStringLiteral("the application library %1 could not be loaded: %2")
                        .arg(path, library.errorString()));

    const QString entryName = m_project.entryPoint.isEmpty()
                                  ? QString::fromLatin1(kDefaultEntryPoint)
                                  : m_project.entryPoint;
    // Symbols are looked up by their exported name, so the entry needs C linkage. The cast is
    // unchecked: its signature must match LorvaneAppEntry.
    m_entry = reinterpret_cast<LorvaneAppEntry>(library.resolve(qPrintable(entryName)));
    if (!m_entry)
        return fail(QStringLiteral("the application library %1 has no entry %2")
                        .arg(path, entryName));

    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("lorvaneEngineView"));
    // A default QSize is (-1, -1), hence invalid, and gives 1280x720; 0x0 counts as valid and is
    // kept.
    view->resize(size.isValid() ? size : QSize(1280, 720));
    view->installEventFilter(this);
    m_view = view;

    m_entryPending = true;
    QMetaObject::invokeMethod(this, &EngineCore::runEntry, Qt::QueuedConnection);
    return true;
}

void EngineCore::runEntry()
{
    if (!m_entryPending || m_stopped)
        return;
    // Cleared before the entry runs, so a redraw it asks for is queued directly instead of being
    // recorded as waiting.
    m_entryPending = false;

    int code = 0;
    QString reason;
    // An exception must not travel on into Qt's event loop, so it is turned into code -1 here.
    try {
        code = m_entry(this);
    } catch (const std::exception &e) {
        code = -1;
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        code = -1;
    }
    // An entry returning 3 is reported as "failed with code 3"; a std::exception is reported by
    // its own text, and other exceptions as code -1.
    if (code != 0) {
        if (reason.isEmpty())
            reason = QStringLiteral("the application's entry failed with code %1").arg(code);
        reportError(reason);
        m_stopped = true;
        if (m_startFailureHandler)
            m_startFailureHandler(reason);
        return;
    }
    if (m_frameWaitingForEntry) {
        m_frameWaitingForEntry = false;
        scheduleFrame();
    }
}

// Finds or creates: the same name gives the same registrar. Call it after start(), since a new
// registrar is handed the view as it is at that moment.
PluginRegistrar *EngineCore::registrarForPlugin(const QString &name)
{
    for (PluginRegistrar *registrar : m_registrars) {
        if (registrar->name() == name)
            return registrar;
    }
    auto *registrar = new PluginRegistrar(name, m_view.data(), this);
    m_registrars.push_back(registrar);
    return registrar;
}

QStringList EngineCore::pluginNames() const
{
    QStringList names;
    for (const PluginRegistrar *registrar : m_registrars)
        names << registrar->name();
    return names;
}

QObject *EngineCore::pluginInstance(QStringView name) const
{
    for (const PluginRegistrar *registrar : m_registrars) {
        if (registrar->name() == name)
            return registrar->instance();
    }
    return nullptr;
}

// There is one slot, so a new callback replaces one still waiting. Setting it requests no frame;
// that takes forceRedraw() or a paint of the visible view.
void EngineCore::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrameCallback = std::move(callback);
}

void EngineCore::forceRedraw()
{
    scheduleFrame();
}

// Requests are merged: three calls before the event loop turns lead to one drawFrame.
void EngineCore::scheduleFrame()
{
    if (m_stopped || m_frameScheduled)
        return;
    if (m_entryPending) {
        // A frame before the application has built anything would be empty.
        m_frameWaitingForEntry = true;
        return;
    }
    m_frameScheduled = true;
    QTimer::singleShot(0, this, &EngineCore::drawFrame);
}

void EngineCore::drawFrame()
{
    // Cleared before drawing, so a request made while painting queues another frame.
    m_frameScheduled = false;
    if (m_stopped || !m_view)
        return;
    m_view->ensurePolished();
    if (QLayout *layout = m_view->layout())
        layout->activate();
    if (m_view->isVisible()) {
        m_view->repaint();  // the paint event itself reports the frame
    } else {
        // Hidden (the window waits for this frame before it shows): render the
        // view off-screen, which polishes, lays out and paints every child, so
        // the first frame on screen is never an empty one.
        const QPixmap frame = m_view->grab();
        Q_UNUSED(frame);
        // eventFilter ignores paints of a hidden view, so the frame is reported directly here.
        frameDrawn();
    }
}

void EngineCore::frameDrawn()
{
    if (!m_nextFrameCallback || m_stopped)
        return;
    // Taken before the call, so a callback that sets a new one is not lost and
    // the same callback never runs twice.
    std::function<void()> callback = std::move(m_nextFrameCallback);
    // A moved-from std::function is in an unspecified state; the null check above needs it to be
    // truly empty.
    m_nextFrameCallback = nullptr;
    callback();
}

bool EngineCore::eventFilter(QObject *watched, QEvent *event)
{
    // Several paints may queue several frameDrawn calls; the first takes the callback and the
    // others find none.
    if (watched == m_view && event->type() == QEvent::Paint && m_view->isVisible()
        && m_nextFrameCallback) {
        // The frame is drawn once the paint event has been handled.
        QTimer::singleShot(0, this, &EngineCore::frameDrawn);
    }
    return QObject::eventFilter(watched, event);
}

void EngineCore::reloadSystemFonts()
{
#ifdef LORVANE_HAVE_FONTCONFIG
    FcInitBringUptoDate();
#endif
    if (!m_view)
        return;
    QEvent change(QEvent::ApplicationFontChange);
    QApplication::sendEvent(m_view, &change);
    // sendEvent reaches one receiver only, so the descendants, at any depth, are told one by one.
    for (QWidget *child : m_view->findChildren<QWidget *>())
        QApplication::sendEvent(child, &change);
    m_view->updateGeometry();
    scheduleFrame();
}

ViewController::ViewController(std::unique_ptr<EngineCore> core) : m_core(std::move(core)) {}

// Defined here because the header only forward-declares EngineCore, and unique_ptr needs the full
// type to delete it.
ViewController::~ViewController() = default;

std::unique_ptr<ViewController> ViewController::create(QSize size, const Project &project,
                                                       QString *error)
{
    auto core = std::make_unique<EngineCore>(project);
    if (!core->start(size, error))
        return nullptr;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<ViewController>(new ViewController(std::move(core)));
}

Engine *ViewController::engine() const
{
    return m_core.get();
}

QWidget *ViewController::view() const
{
    return m_core->view();
}

void ViewController::forceRedraw()
{
    m_core->forceRedraw();
}

// Set it before control returns to the event loop after create(); the entry may fail on the first
// turn.
void ViewController::setStartFailureHandler(std::function<void(const QString &)> handler)
{
    m_core->setStartFailureHandler(std::move(handler));
}

}  // namespace lorvane::engine
