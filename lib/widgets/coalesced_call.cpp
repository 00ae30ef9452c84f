/*
 * Folds repeated requests into one queued call; the flag is cleared before the work runs, so a
 * request made during it queues another.
 */
#include "lib/widgets/coalesced_call.h"

#include <utility>

namespace lorvane {

CoalescedCall::CoalescedCall(QObject *owner, std::function<void()> run) : owner_(owner), run_(std::move(run)) {}

void CoalescedCall::request()
{
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(
        owner_,
        [this] {
            pending_ = false;
            run_();
        },
        Qt::QueuedConnection);
}

}  // namespace lorvane
