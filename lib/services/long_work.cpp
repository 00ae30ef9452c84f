#include "lib/services/long_work.h"

#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lorvane {

namespace {

QThreadPool &longWorkPool()
{
    // Waits for its jobs when the program ends, as the global pool does.
    static QThreadPool pool;
    return pool;
}

// Once per thread of the pool. Qt's thread priorities change nothing under
// Linux's normal scheduling, so there the thread's nice value is raised.
void lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

}  // namespace

void startLongWork(std::function<void()> job)
{
    longWorkPool().start([job = std::move(job)] {
        lowerThisThread();
        job();
    });
}

}  // namespace lorvane
