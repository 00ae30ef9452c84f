#pragma once

#include <QSize>
#include <QString>
#include <functional>
#include <memory>

#include "platform/engine/project.h"

class QWidget;

namespace lorvane::engine {

class Engine;
class EngineCore;

// Owns a running engine and its view. Creating it loads the application
// library and resolves its entry; the entry itself runs from the event loop,
// so that the host can register the plug-ins first. Destroying it destroys the
// view (with every widget the application put in it) and stops the engine.
class ViewController
{
public:
    // Null when the engine cannot start (library missing or unloadable, entry
    // missing); `error` then says why.
    static std::unique_ptr<ViewController> create(QSize size, const Project &project,
                                                  QString *error = nullptr);
    ~ViewController();

    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const;
    QWidget *view() const;

    void forceRedraw();

    // Called (from the event loop) when the application's entry reports that
    // it could not start; the engine has already written the reason to stderr.
    void setStartFailureHandler(std::function<void(const QString &reason)> handler);

private:
    explicit ViewController(std::unique_ptr<EngineCore> core);
    std::unique_ptr<EngineCore> m_core;
};

}  // namespace lorvane::engine
