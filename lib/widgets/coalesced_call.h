#pragma once

#include <QObject>

#include <functional>

namespace lorvane {

// Runs `run` once on a later turn of the event loop, however often it was
// asked for before then. A screen whose list several notifications change
// (one write brings snapshots of several queries, a record and its users
// arrive together) rebuilds once for them all; the rebuild also waits until
// the click that asked for it has finished, since the clicked button may be
// one of the widgets a rebuild deletes. Nothing runs once `owner` is gone.
class CoalescedCall {
public:
    CoalescedCall(QObject *owner, std::function<void()> run);
    CoalescedCall(const CoalescedCall &) = delete;
    CoalescedCall &operator=(const CoalescedCall &) = delete;

    void request();
    bool isPending() const { return pending_; }

private:
    QObject *owner_;
    std::function<void()> run_;
    bool pending_ = false;
};

}  // namespace lorvane
