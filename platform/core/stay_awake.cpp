/*
 * A zero-interval timer keeps the owning thread's event loop turning until a deadline, which
 * extend() can only push later and settle() overwrites.
 */
#include "platform/core/stay_awake.h"

#include <thread>

namespace lorvane {

StayAwake::StayAwake(QObject *parent) : QObject(parent)
{
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &StayAwake::turn);
}

void StayAwake::extend(std::chrono::microseconds span)
{
    // A shorter span never cuts a longer one: with 5 ms left, asking for 2 ms changes nothing.
    until_ = std::max(until_, std::chrono::steady_clock::now() + span);
    if (!timer_.isActive())
        timer_.start();
}

void StayAwake::settle(std::chrono::microseconds span)
{
    until_ = std::chrono::steady_clock::now() + span;
    if (!timer_.isActive())
        timer_.start();
}

void StayAwake::turn()
{
    if (std::chrono::steady_clock::now() >= until_) {
        timer_.stop();
        return;
    }
    std::this_thread::yield();
}

}  // namespace lorvane
