#include "server/push_fan_out.h"

#include <algorithm>

namespace lorvane::server_host {

PushFanOut::PushFanOut(int perTurn, int perSlice, QObject *parent)
    : QObject(parent), perTurn_(std::max(1, perTurn)), perSlice_(std::max(1, perSlice))
{
}

void PushFanOut::ready(PushSource *source)
{
    if (laneOf_.contains(source))
        return;
    const QString lane = source->lane();
    auto &sources = lanes_[lane];
    if (sources.empty())
        ring_.push_back(lane);
    sources.push_back(source);
    laneOf_.insert(source, lane);
    ++queued_;
    schedule();
}

void PushFanOut::forget(PushSource *source)
{
    const auto found = laneOf_.constFind(source);
    if (found == laneOf_.cend())
        return;
    const QString lane = *found;
    laneOf_.erase(found);
    --queued_;
    auto &sources = lanes_[lane];
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
    if (sources.empty()) {
        lanes_.remove(lane);
        ring_.erase(std::remove(ring_.begin(), ring_.end(), lane), ring_.end());
    }
}

void PushFanOut::schedule()
{
    if (scheduled_ || ring_.empty())
        return;
    scheduled_ = true;
    // Posted: what the loop has read meanwhile (other connections' requests,
    // answers from the store) is handled before the next turn.
    QMetaObject::invokeMethod(this, &PushFanOut::turn, Qt::QueuedConnection);
}

void PushFanOut::turn()
{
    scheduled_ = false;
    int sent = 0;
    // A slice that sent nothing still counts: a turn always ends.
    for (int slices = 0; sent < perTurn_ && slices < perTurn_ && !ring_.empty(); ++slices) {
        const QString lane = ring_.front();
        ring_.pop_front();
        PushSource *source = nullptr;
        {
            const auto sources = lanes_.find(lane);
            source = sources->front();
            sources->pop_front();
            if (sources->empty())
                lanes_.erase(sources);
        }
        laneOf_.remove(source);
        --queued_;
        // The school keeps its place at the end of the ring while another of
        // its connections waits; this one goes to the end of its school's line.
        if (lanes_.contains(lane))
            ring_.push_back(lane);
        sent += source->sendWaiting(std::min(perSlice_, perTurn_ - sent));
        if (source->hasWaiting())
            ready(source);
    }
    largestTurn_ = std::max(largestTurn_, sent);
    schedule();
}

}  // namespace lorvane::server_host
