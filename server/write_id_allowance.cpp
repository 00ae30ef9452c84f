/*
 * Counts booked ids per account as a level that sinks evenly with time: take() first subtracts
 * what the elapsed time has given back, then books one more if it still fits.
 */
#include "server/write_id_allowance.h"

#include <algorithm>

namespace lorvane::server_host {

WriteIdAllowance::WriteIdAllowance(int perAccount, qint64 windowMs)
    : perAccount_(std::max(1, perAccount)), windowMs_(std::max<qint64>(1, windowMs))
{
}

double WriteIdAllowance::givenBack(const Used &used, qint64 nowMs) const
{
    // With 100 ids per 60000 ms, 600 ms give back one; a time before the last booking gives back
    // nothing.
    return double(std::max<qint64>(0, nowMs - used.atMs)) * perAccount_ / double(windowMs_);
}

bool WriteIdAllowance::take(const QString &uid, qint64 nowMs)
{
    if (nowMs - lastSweepMs_ >= windowMs_)
        forgetFull(nowMs);
    Used &used = used_[uid];
    used.ids = std::max(0.0, used.ids - givenBack(used, nowMs));
    used.atMs = nowMs;
    if (used.ids + 1 > perAccount_)
        return false;
    used.ids += 1;
    return true;
}

void WriteIdAllowance::forgetFull(qint64 nowMs)
{
    lastSweepMs_ = nowMs;
    for (auto it = used_.begin(); it != used_.end();) {
        // A drained entry equals a fresh one, so dropping it changes no answer of take().
        if (it->ids - givenBack(*it, nowMs) <= 0)
            it = used_.erase(it);
        else
            ++it;
    }
}

QString WriteIdAllowance::refusalMessage() const
{
    return QStringLiteral("This account has saved %1 times in the last %2 minutes, the most the server keeps track "
                          "of; wait a few minutes and save again.")
        .arg(perAccount_)
        .arg(std::max<qint64>(1, windowMs_ / 60000));
}

}  // namespace lorvane::server_host
