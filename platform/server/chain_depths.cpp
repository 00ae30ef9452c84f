#include "platform/server/chain_depths.h"

#include <algorithm>

namespace lorvane::server {

void ChainDepths::note(const QString &path, int depth)
{
    const quint64 stamp = ++nextStamp_;
    Entry &entry = depths_[path];
    entry.depth = std::max(entry.depth, depth);
    entry.stamp = stamp;
    order_.emplace_back(path, stamp);
    while (depths_.size() > bound_ && !order_.empty()) {
        const auto &[oldest, oldestStamp] = order_.front();
        const auto found = depths_.constFind(oldest);
        if (found != depths_.cend() && found->stamp == oldestStamp)
            depths_.erase(found);
        order_.pop_front();
    }
    // A document written again and again leaves stale places behind.
    if (qsizetype(order_.size()) > 2 * bound_)
        compactOrder();
}

int ChainDepths::take(const QString &path)
{
    // Its place in the order goes stale and is dropped in passing.
    return depths_.take(path).depth;
}

void ChainDepths::compactOrder()
{
    std::erase_if(order_, [this](const std::pair<QString, quint64> &place) {
        const auto found = depths_.constFind(place.first);
        return found == depths_.cend() || found->stamp != place.second;
    });
}

}  // namespace lorvane::server
