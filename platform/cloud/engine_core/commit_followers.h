#pragma once

// Commit observers and change feed followers, told the same way by both engines.

#include "platform/cloud/engine_core/store_thread.h"
#include "platform/cloud/store_engine.h"

#include <QList>
#include <QLoggingCategory>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace lorvane::cloud::engine_core {

// A commit observer or feed follower: `running` is held while its callback runs,
// so that releasing it from another thread waits for the call to return.
template <typename Fn>
struct Callback {
    Fn fn;
    std::atomic<bool> alive{true};
    std::recursive_mutex running;
};
using ObserverEntry = Callback<std::function<void(const CommitInfo &)>>;

struct FollowerEntry : Callback<std::function<void(const QList<LoggedChange> &, Transaction &)>> {
    QString consumer;
    bool registered = false;
};

// Tells every live observer of `observers` (copied under `mutex`, so that one
// may register or go meanwhile) about a commit; an observer that throws is
// logged to `category` and the others are still told.
void runCommitObservers(std::mutex &mutex, const QList<std::shared_ptr<ObserverEntry>> &observers,
                        const CommitInfo &info, const QLoggingCategory &category);

// The change feed's rounds, the same on both engines. A round runs as a job of
// its own after the job that asked for it (whose promise is finished by then);
// `scheduled` keeps one queued at a time.
void scheduleFeedRound(StoreThread &thread, bool &scheduled, std::function<void()> round);
// One round: drops the consumers that went, and hands each of the others
// (registered first where it is not yet) its next batch. `failed` is told of a
// consumer whose batch could not be read, after it is logged. Returns whether a
// consumer has more waiting: the next round then waits behind the jobs queued
// meanwhile, so a long backlog does not hold up the application's reads and writes.
bool runFeedRound(QList<std::shared_ptr<FollowerEntry>> &followers,
                  const std::function<void(FollowerEntry &)> &registerConsumer,
                  const std::function<bool(const std::shared_ptr<FollowerEntry> &)> &feedBatch,
                  const QLoggingCategory &category, const std::function<void()> &failed = {});

}  // namespace lorvane::cloud::engine_core
