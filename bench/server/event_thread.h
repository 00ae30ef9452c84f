#pragma once

// A thread running its own event loop, for the objects a benchmark keeps off
// the main thread: a server host as a separate process would have it, or a
// share of simulated clients. Its loop is the server's: a turn costs what is
// ready, so a simulated client on a thread shared with hundreds waits on its
// own socket, as a program on a computer of its own does.

#include "server/event_dispatcher.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

namespace lorvane::bench {

class EventThread {
public:
    // `name` names the thread to the system, so a profile tells them apart.
    explicit EventThread(const QString &name = {})
    {
        if (!name.isEmpty())
            thread_.setObjectName(name);
        thread_.setEventDispatcher(new server_host::EpollEventDispatcher);
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    ~EventThread() { stop(); }
    EventThread(const EventThread &) = delete;
    EventThread &operator=(const EventThread &) = delete;

    // Runs `job` on the thread and returns when it is done; objects made there
    // live there. Only before stop().
    void run(const std::function<void()> &job) { QMetaObject::invokeMethod(context_, job, Qt::BlockingQueuedConnection); }

    void stop()
    {
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
    QObject *context_ = new QObject;  // deleted on its thread as the thread finishes
};

}  // namespace lorvane::bench
