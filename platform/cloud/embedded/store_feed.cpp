/*
 * Delivers logged changes to followers in rounds run as jobs on the store's thread. A round
 * registers followers and hands each batch to its handler inside a write transaction, so the
 * handler's writes and the consumer's cursor commit together. inTransaction_ marks that
 * transaction as open and keeps registration and other batches from starting within it. A round
 * that leaves work behind schedules the next one.
 */
#include "platform/cloud/embedded/store_impl.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/query_eval.h"

namespace lorvane::cloud::embedded::internal {

namespace {

// Changes handed to a feed handler at once.
constexpr int kFeedBatch = 500;

}  // namespace

// ---------------------------------------------------------------------------
// The change feed

void Store::scheduleFeed()
{
    // The job holds a weak reference, so a waiting round does not keep a closed store alive.
    scheduleFeedRound(thread_, feedScheduled_, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->processFeed();
    });
}

void Store::processFeed()
{
    feedScheduled_ = false;
    const bool more = runFeedRound(
        followers_, [this](FollowerEntry &follower) { registerConsumer(follower); },
        [this](const std::shared_ptr<FollowerEntry> &follower) { return feedBatch(follower); }, lcStore());
    if (more)
        scheduleFeed();
}

void Store::registerConsumer(FollowerEntry &follower)
{
    if (inTransaction_)
        return;  // followed from inside a transaction: registered by the next feed round
    beginWrite();
    try {
        // A new consumer starts after the newest logged change: with 40 as the highest seq, its
        // first batch begins above 40. An empty feed gives 0 through coalesce. A name already
        // registered keeps its cursor and resumes there.
        Statement s(*statements_,
                    "INSERT OR IGNORE INTO feed_consumers(name, cursor) SELECT ?, coalesce(max(seq), 0) FROM feed");
        s.bind(1, follower.consumer).run();
        commitWrite();
    } catch (...) {
        rollbackWrite();
        throw;
    }
    follower.registered = true;
}

bool Store::feedBatch(const std::shared_ptr<FollowerEntry> &follower)
{
    // Returning true asks for another round, since this batch could not be read now.
    if (inTransaction_)
        return true;
    beginWrite();
    inTransaction_ = true;
    // Zeroed so that a positive value after the handler means its own writes were logged.
    ownSeq_ = 0;
    QList<LoggedChange> batch;
    qint64 last = 0;
    try {
        {
            Statement s(*statements_, "SELECT cursor FROM feed_consumers WHERE name = ?");
            s.bind(1, follower->consumer);
            if (!s.step())
                throw Error(errc::NotFound, QStringLiteral("The consumer is not registered."));
            last = s.integer(0);
        }
        {
            Statement s(*statements_,
                        "SELECT seq, path, before, after, commit_time, actor, origin FROM feed WHERE seq > ? ORDER BY seq LIMIT ?");
            s.bind(1, last).bind(2, qint64(kFeedBatch));
            while (s.step()) {
                LoggedChange c;
                c.sequence = s.integer(0);
                c.path = DocumentPath::fromString(s.text(1));
                qsizetype size = 0;
                if (!s.isNull(2)) {
                    const char *bytes = s.blob(2, &size);
                    c.before = decodeDocument(bytes, size);
                }
                if (!s.isNull(3)) {
                    const char *bytes = s.blob(3, &size);
                    c.after = decodeDocument(bytes, size);
                }
                c.commitTime = Timestamp{s.integer(4)};
                c.actor = s.text(5);
                c.origin = s.text(6);
                batch.append(std::move(c));
            }
        }
    } catch (...) {
        inTransaction_ = false;
        rollbackWrite();
        throw;
    }
    if (batch.isEmpty()) {
        inTransaction_ = false;
        commitWrite();
        return false;
    }
    // The cursor moves to the last sequence read, not by the batch's size, so gaps in the
    // numbering do no harm.
    const qint64 through = batch.last().sequence;
    const auto advance = [&] {
        {
            Statement s(*statements_, "UPDATE feed_consumers SET cursor = ? WHERE name = ?");
            s.bind(1, through).bind(2, follower->consumer).run();
        }
        // What every registered consumer has handled is not needed any more.
        Statement s(*statements_, "DELETE FROM feed WHERE seq <= (SELECT min(cursor) FROM feed_consumers)");
        // The slowest consumer decides: with cursors at 540 and 300, rows up to 300 go and the
        // rest stay.
        s.run();
    };

    Applied applied;
    bool handled = false;
    {
        // Held through the check and the handler call, so a thread that clears alive and then
        // takes this lock knows no handler is still running. For a stopped follower the cursor
        // stays put and the batch remains unhandled.
        std::lock_guard running(follower->running);
        if (!follower->alive.load()) {
            inTransaction_ = false;
            rollbackWrite();
            return false;
        }
        try {
            TransactionImpl tx(*this, Writer{nullptr, QString(), follower->consumer, QString(), QByteArray()}, true);
            follower->fn(batch, tx);
            tx.flush();
            applied = std::move(tx.applied());
            // Set after the flush, so a write that fails while flushing counts as a failed handler
            // too.
            handled = true;
        } catch (const Error &e) {
            qCWarning(lcStore).noquote() << "A change feed handler of" << follower->consumer << "failed; changes"
                                         << batch.first().sequence << "to" << through << "are skipped:" << e.code()
                                         << e.message();
        } catch (const std::exception &e) {
            qCWarning(lcStore).noquote() << "A change feed handler of" << follower->consumer << "failed; changes"
                                         << batch.first().sequence << "to" << through << "are skipped:" << e.what();
        } catch (...) {
            qCWarning(lcStore).noquote() << "A change feed handler of" << follower->consumer << "failed; changes"
                                         << batch.first().sequence << "to" << through << "are skipped.";
        }
    }
    // The cursor moves in the handler's commit; a batch whose handler failed is
    // skipped, so that one bad change cannot stop the feed. A commit that fails
    // (a full disk) skips nothing: the batch comes again in a later round.
    try {
        // Dropping the handler's partial writes also ends the transaction, so a fresh one is
        // needed to move the cursor alone.
        if (!handled) {
            rollbackWrite();
            ownSeq_ = 0;  // the log entries of the rolled-back writes are gone
            beginWrite();
        }
        advance();
        commitWrite();
    } catch (...) {
        rollbackWrite();
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    // Taken over only after the commit, so lastSeq_ never names a log entry that was rolled back.
    if (ownSeq_ > 0)
        lastSeq_ = ownSeq_;
    afterCommit(applied);
    // A full batch may have more behind it, and the handler's own changes are new feed entries
    // beyond the cursor. So 500 changes ask for another round, while 120 with no writes by the
    // handler do not.
    return batch.size() >= kFeedBatch || !applied.changes.isEmpty();
}

}  // namespace lorvane::cloud::embedded::internal
