#pragma once

#include <QDateTime>
#include <memory>
#include <mutex>

namespace lorvane {

// The one source of "now" for the whole program: the store's server timestamps
// and every rule that reads "today". Tests install a ManualClock instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // The current moment, in UTC.
    virtual QDateTime now() const = 0;
    // Microseconds since the Unix epoch.
    qint64 nowMicros() const;
    // The current moment in local time; "today" for day-based rules.
    QDateTime localNow() const { return now().toLocalTime(); }
    QDate today() const { return localNow().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// A clock that stands still until told to move.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::currentDateTimeUtc());
    QDateTime now() const override;
    void set(const QDateTime &moment);
    void advance(qint64 milliseconds);

private:
    mutable std::mutex mutex_;
    QDateTime now_;
};

// The process-wide clock. Defaults to the system clock.
Clock &clock();
// Replaces the process-wide clock; pass nullptr to return to the system clock.
void setClock(std::shared_ptr<Clock> clock);

// Installs a clock for the lifetime of the guard (tests).
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock) { setClock(std::move(clock)); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

}  // namespace lorvane
