#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace lorvane {

// Keeps the event loop of the thread it lives on turning, without sleeping,
// for a moment after each `extend`: what arrives meanwhile (a socket's bytes,
// a call posted from another thread) is taken on the loop's next turn instead
// of after a sleeping processor has been woken, which costs more than a small
// request's own work. Each idle turn yields the processor to any thread that
// is ready to run.
class StayAwake : public QObject {
public:
    explicit StayAwake(QObject *parent = nullptr);
    // Awake for at least `span` from now.
    void extend(std::chrono::microseconds span);
    // Awake for `span` from now and no longer, whatever was asked before.
    void settle(std::chrono::microseconds span);
    bool isAwake() const { return timer_.isActive(); }

private:
    void turn();

    QTimer timer_;
    std::chrono::steady_clock::time_point until_;
};

}  // namespace lorvane
