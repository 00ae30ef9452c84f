#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <stdexcept>

namespace lorvane::test {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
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
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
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

}  // namespace lorvane::test
