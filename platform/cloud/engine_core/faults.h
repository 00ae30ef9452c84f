/*
 * Holds failures armed in advance and hands them out one per operation. The setters store a count
 * with its error; the take methods use one up and report it, or report nothing once the count has
 * reached zero. A single mutex covers all the counts and errors, so arming and taking may happen
 * on different threads. Read failures can also be thrown directly, while write and transaction
 * failures are returned for the caller to act on.
 */
#pragma once

#include "platform/cloud/store_engine.h"

#include <QHash>
#include <QSet>
#include <mutex>
#include <optional>

namespace lorvane::cloud::engine_core {

// The failures a test asked for, taken one at a time by the store's operations.
class Faults final : public FaultInjector {
public:
    void failNextWrites(int count, Error error) override
    {
        std::lock_guard lock(m_);
        // Replaces what was left instead of adding to it: arming 3 and then 1 leaves 1.
        writes_ = count;
        writeError_ = std::move(error);
    }
    void failWritesTo(const QString &collectionId, int count, Error error) override
    {
        std::lock_guard lock(m_);
        collections_.insert(collectionId, {count, std::move(error)});
    }
    void failNextReads(int count, Error error) override
    {
        std::lock_guard lock(m_);
        reads_ = count;
        readError_ = std::move(error);
    }
    void failReadsOf(const QString &collectionId, int count, Error error) override
    {
        std::lock_guard lock(m_);
        readsOf_.insert(collectionId, {count, std::move(error)});
    }
    void failNextTransactionAttempts(int count) override
    {
        std::lock_guard lock(m_);
        attempts_ = count;
    }
    void clear() override
    {
        std::lock_guard lock(m_);
        writes_ = reads_ = attempts_ = 0;
        collections_.clear();
        readsOf_.clear();
    }

    std::optional<Error> takeWrite()
    {
        std::lock_guard lock(m_);
        if (writes_ <= 0)
            return std::nullopt;
        --writes_;
        return writeError_;
    }
    std::optional<Error> takeWriteTo(const QSet<QString> &collectionIds)
    {
        std::lock_guard lock(m_);
        for (const QString &id : collectionIds) {
            auto it = collections_.find(id);
            // A used-up entry stays in the hash with a count of 0, so finding it is not enough.
            if (it != collections_.end() && it->first > 0) {
                // One write uses up one failure, even if it touches several armed collections;
                // which one pays follows the set's iteration order.
                --it->first;
                return it->second;
            }
        }
        return std::nullopt;
    }
    std::optional<Error> takeRead(const QString &collectionId)
    {
        std::lock_guard lock(m_);
        // The collection's own failures go first and leave the general count alone. With one of
        // each armed, two reads of this collection fail, the first with the collection's error.
        auto it = readsOf_.find(collectionId);
        if (it != readsOf_.end() && it->first > 0) {
            --it->first;
            return it->second;
        }
        if (reads_ <= 0)
            return std::nullopt;
        --reads_;
        return readError_;
    }
    // The check at the top of every get, query and aggregate, on either engine.
    void throwIfReadFails(const DocumentPath &path)
    {
        // An invalid path is not asked for its parent, but its read can still use up a general
        // failure.
        if (auto fault = takeRead(path.isValid() ? path.parent().collectionId() : QString()))
            throw *fault;
    }
    void throwIfReadFails(const Query &query)
    {
        if (auto fault = takeRead(query.collectionId()))
            throw *fault;
    }
    bool takeTransactionAttempt()
    {
        std::lock_guard lock(m_);
        if (attempts_ <= 0)
            return false;
        --attempts_;
        return true;
    }

private:
    std::mutex m_;
    int writes_ = 0;
    int reads_ = 0;
    int attempts_ = 0;
    Error writeError_;
    Error readError_;
    QHash<QString, std::pair<int, Error>> collections_;
    QHash<QString, std::pair<int, Error>> readsOf_;
};

}  // namespace lorvane::cloud::engine_core
