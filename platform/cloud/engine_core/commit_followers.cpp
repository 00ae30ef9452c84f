/*
 * Tells observers about a commit and runs the change feed in rounds. Observers are called from a
 * copy of the list, outside the list's mutex but under each entry's own `running` lock. Feed
 * rounds go through the store thread's job queue, and a round returns whether another is wanted.
 * Nothing here sets `scheduled` back to false, so that is left to the code that supplies the
 * round.
 */
#include "platform/cloud/engine_core/commit_followers.h"

namespace lorvane::cloud::engine_core {

void runCommitObservers(std::mutex &mutex, const QList<std::shared_ptr<ObserverEntry>> &observers,
                        const CommitInfo &info, const QLoggingCategory &category)
{
    QList<std::shared_ptr<ObserverEntry>> current;
    {
        std::lock_guard lock(mutex);
        current = observers;
    }
    for (const auto &o : std::as_const(current)) {
        // Locked before `alive` is read, so whoever clears `alive` and then takes `running` knows
        // the callback is neither running nor about to start.
        std::lock_guard running(o->running);
        if (!o->alive.load())
            continue;
        try {
            o->fn(info);
        } catch (const std::exception &e) {
            qCWarning(category).noquote() << "A commit observer failed:" << e.what();
        } catch (...) {
            qCWarning(category).noquote() << "A commit observer failed.";
        }
    }
}

void scheduleFeedRound(StoreThread &thread, bool &scheduled, std::function<void()> round)
{
    if (scheduled)
        return;
    scheduled = true;
    StoreJob job;
    job.run = std::move(round);
    thread.enqueue(std::move(job));
}

bool runFeedRound(QList<std::shared_ptr<FollowerEntry>> &followers,
                  const std::function<void(FollowerEntry &)> &registerConsumer,
                  const std::function<bool(const std::shared_ptr<FollowerEntry> &)> &feedBatch,
                  const QLoggingCategory &category, const std::function<void()> &failed)
{
    followers.removeIf([](const std::shared_ptr<FollowerEntry> &f) { return !f->alive.load(); });
    bool more = false;
    // Walks a copy of the list, so a callback that adds or drops followers does not upset the
    // loop.
    for (const auto &follower : QList(followers)) {
        try {
            if (!follower->registered)
                registerConsumer(*follower);
            // feedBatch() stands before the `||` so that it still runs once an earlier follower
            // has set `more`.
            more = feedBatch(follower) || more;
        } catch (const std::exception &e) {
            qCWarning(category).noquote() << "The change feed of" << follower->consumer << "could not be read:" << e.what();
            if (failed)
                failed();
        }
    }
    return more;
}

}  // namespace lorvane::cloud::engine_core
