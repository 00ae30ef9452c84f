/*
 * Keeps the process-wide clock behind a mutex, falling back to the system clock when none is
 * installed, and implements the manual clock, whose own mutex lets one thread move time while
 * another reads it.
 */
#include "platform/core/clock.h"

#include <atomic>

namespace lorvane {

qint64 Clock::nowMicros() const
{
    // QDateTime keeps milliseconds, so stamps are whole milliseconds.
    return now().toMSecsSinceEpoch() * 1000;
}

ManualClock::ManualClock(QDateTime start) : now_(start.toUTC()) {}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(const QDateTime &moment)
{
    std::lock_guard lock(mutex_);
    now_ = moment.toUTC();
}

void ManualClock::advance(qint64 milliseconds)
{
    std::lock_guard lock(mutex_);
    // A negative amount moves the clock back.
    now_ = now_.addMSecs(milliseconds);
}

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> g_clock;

Clock &systemClock()
{
    // Built on first use, so it is ready even during static initialisation.
    static SystemClock instance;
    return instance;
}
}  // namespace

Clock &clock()
{
    std::lock_guard lock(g_clockMutex);
    return g_clock ? *g_clock : systemClock();
}

void setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

}  // namespace lorvane
