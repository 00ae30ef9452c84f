/*
 * Polls conditions on the calling thread while pumping its Qt events, so queued deliveries can
 * arrive during a wait. The animation wait builds on that loop, and a timed-out wait can become a
 * test failure plus exception. A separate guard occupies the global thread pool using two
 * semaphores.
 */
#include "support/test_support.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#ifdef LORVANE_TEST_WIDGETS
#include <QApplication>
#include <QWidget>
#endif

#include <gtest/gtest.h>
#include <stdexcept>

namespace lorvane::test {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // Tested before the deadline, so even a zero timeout checks the condition once.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void processEvents()
{
    // Repeated because handlers may post further events.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool waitForAnimations(std::chrono::milliseconds timeout)
{
#ifdef LORVANE_TEST_WIDGETS
    const auto moving = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (const QAbstractAnimation *animation : window->findChildren<QAbstractAnimation *>()) {
                // An endless animation has a total duration of -1 and would otherwise hold the
                // wait until timeout.
                if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0)
                    return true;
            }
        }
        return false;
    };
    if (!waitUntil([&] { return !moving(); }, timeout))
        return false;
    // Outside a running event loop, deferred deletes go out only when requested by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processEvents();
#else
    // Without widgets nothing is shown, so nothing moves.
    Q_UNUSED(timeout);
#endif
    return true;
}

void failWaitTimedOut(std::chrono::milliseconds timeout)
{
    const std::string message =
        "A future was still unfinished after " + std::to_string(timeout.count()) + " ms of waiting.";
    ADD_FAILURE() << message;
    throw std::runtime_error(message);
}

QString sourceDir()
{
    const QByteArray dir = qgetenv("LORVANE_SOURCE_DIR");
    return dir.isEmpty() ? QStringLiteral(LORVANE_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(dir);
}

GlobalPoolHeld::GlobalPoolHeld()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    held_ = pool->maxThreadCount();
    for (int i = 0; i < held_; ++i) {
        pool->start([this] {
            started_.release();
            released_.acquire();
        });
    }
    // With 4 threads, this takes 4 permits, one per job, so returning means every job occupies a
    // thread.
    started_.acquire(held_);
}

GlobalPoolHeld::~GlobalPoolHeld()
{
    released_.release(held_);
    // The jobs use this object's semaphores, so they must finish before it is destroyed.
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace lorvane::test
