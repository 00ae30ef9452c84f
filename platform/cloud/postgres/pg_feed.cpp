// The change feed: consumers follow the change log from cursors kept with the
// data. Each batch is handled in one transaction that also moves the cursor, and
// a consumer followed on several connections (replicas) is handled by one at a
// time: the follower holds a session lock named after the consumer while it
// reads and handles a batch, and the others leave the batch to it. Batches run
// on the feed's own thread and connection; what they commit is told on the
// store's thread, as the pool's writes are.
#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/engine_core/codec.h"

#include <QScopeGuard>

namespace lorvane::cloud::postgres {

namespace {

// Changes handed to a feed handler at once.
constexpr int kFeedBatch = 500;
// A batch whose transaction keeps meeting concurrent writers is left for a later
// round after this many runs.
constexpr int kMaxFeedAttempts = 10;

}  // namespace

ListenerRegistration Store::followChanges(const QString &consumer,
                                          std::function<void(const QList<LoggedChange> &, Transaction &)> handler)
{
    if (consumer.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("A change feed consumer needs a name."));
    auto entry = std::make_shared<FollowerEntry>();
    entry->fn = std::move(handler);
    entry->consumer = consumer;
    engine_core::StoreJob job;
    // Registered before any later job commits, so that everything committed from
    // now on is handed to it: the pool's jobs asked later wait for it.
    auto registered = std::make_shared<JobBarrier>();
    if (!thread_.isCurrent()) {
        std::lock_guard lock(lastOwnJobMutex_);
        lastOwnJob_ = registered;
    }
    job.fail = [registered](const Error &) { registered->open(); };
    // Registered on the store's thread, in order with its other jobs; followed
    // on the feed's.
    job.run = [weak = weak_from_this(), entry, registered] {
        auto self = weak.lock();
        // Opened before the store may go with `self`: closing waits for the
        // pool, which may wait for this.
        const auto done = qScopeGuard([&registered] { registered->open(); });
        if (!self || !entry->alive.load())
            return;
        try {
            self->registerConsumer(*entry);
        } catch (const std::exception &e) {
            qCWarning(lcPostgres).noquote() << "The change feed consumer" << entry->consumer
                                            << "could not be registered yet:" << e.what();
        }
        engine_core::StoreJob follow;
        follow.run = [weak, entry] {
            if (auto store = weak.lock()) {
                store->followers_.append(entry);
                store->following_ = true;
                store->feedScheduled_ = false;
                store->runFeed();
            }
        };
        self->feedLane_->thread.enqueue(std::move(follow));
    };
    thread_.post(std::move(job));
    return ListenerRegistration([entry] {
        entry->alive = false;
        std::lock_guard running(entry->running);
    });
}

void Store::registerConsumer(FollowerEntry &follower)
{
    if (lane().inTransaction)
        return;  // followed from inside a transaction: registered by the next feed round
    // From the horizon on: every transaction that begins from now on is
    // past it.
    db().exec("INSERT INTO feed_consumers(name, cursor_xid, cursor)"
              " VALUES ($1::text, pg_snapshot_xmin(pg_current_snapshot()), 0) ON CONFLICT (name) DO NOTHING",
              {follower.consumer.toUtf8()});
    follower.registered = true;
}

void Store::scheduleFeed()
{
    if (feedScheduled_.exchange(true))
        return;
    engine_core::StoreJob round;
    round.run = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->feedScheduled_ = false;
            self->runFeed();
        }
    };
    feedLane_->thread.enqueue(std::move(round));
}

void Store::runFeed()
{
    enterLane(feedLane_.get());
    const bool more = engine_core::runFeedRound(
        followers_, [this](FollowerEntry &follower) { registerConsumer(follower); },
        [this](const std::shared_ptr<FollowerEntry> &follower) { return feedBatch(follower); }, lcPostgres(),
        [this] { feedRetry_ = true; });
    if (more)
        scheduleFeed();
}

bool Store::feedBatch(const std::shared_ptr<FollowerEntry> &follower)
{
    if (lane().inTransaction)
        return true;
    const QByteArray consumer = follower->consumer.toUtf8();
    const QByteArray lockName = options_.schema.toUtf8() + '/' + consumer;
    if (db().execPrepared("SELECT pg_try_advisory_lock(hashtextextended($1::text, 0))", {lockName}).text(0, 0) != QLatin1String("t")) {
        // Another connection handles this consumer now; it sees the same
        // notifications, and this one looks again shortly in case it stopped.
        feedRetry_ = true;
        return false;
    }
    struct Unlock {
        Store &store;
        QByteArray name;
        ~Unlock()
        {
            try {
                store.db().execPrepared("SELECT pg_advisory_unlock(hashtextextended($1::text, 0))", {name});
            } catch (const std::exception &) {
                // A lost session took its locks with it.
            }
        }
    } unlock{*this, lockName};

    Applied applied;
    QList<LoggedChange> batch;
    // Until it is told on the store's thread, as a write of the pool.
    beginPoolWrite();
    auto untold = qScopeGuard([this] { abandonPoolWrite(); });
    for (int run = 1;; ++run) {
        // Read again on every run: a run lost to a concurrent writer may have
        // lost to another follower of this consumer, which moved its place.
        // The batch is read outside the handler's transaction (entries below
        // the horizon are final), so that its reads conflict with no writer.
        const std::optional<FeedPlace> place = readFeedPlace(consumer);
        if (!place) {
            follower->registered = false;
            throw Error(errc::NotFound, QStringLiteral("The consumer is not registered."));
        }
        QByteArray throughXid;
        batch = readFeedBatch(*place, throughXid);
        if (batch.isEmpty())
            return false;
        const qint64 first = batch.first().sequence;
        const qint64 through = batch.last().sequence;
        applied = Applied();
        feedGate_.enterFeed();
        auto alone = qScopeGuard([this] { feedGate_.leaveFeed(); });
        try {
            beginWrite(run);
            // The place the batch was read from is claimed in the transaction
            // that moves it: held until the commit, and refused by the server
            // when another transaction moved it since this one began. The lock
            // above keeps other followers out, but nothing else may decide
            // that a change is handled once: a place moved meanwhile (by a
            // follower whose lock went with its lost session, say) means the
            // batch was handled, and it is read again from where it now is.
            if (db().execPrepared("SELECT 1 FROM feed_consumers WHERE name = $1::text AND cursor_xid = $2::xid8"
                                  " AND cursor = $3::bigint FOR UPDATE",
                                  {consumer, place->xid, QByteArray::number(place->pos)})
                    .rows()
                != 1) {
                rollback();
                if (run >= kMaxFeedAttempts)
                    throw Error(errc::Aborted, QStringLiteral("The consumer's place kept moving."));
                continue;
            }
            {
                std::lock_guard running(follower->running);
                if (!follower->alive.load()) {
                    rollback();
                    return false;
                }
                db().exec("SAVEPOINT handler");
                // The handler's writes are rolled back when it fails; the batch is
                // then skipped, so that one bad change cannot stop the feed.
                const auto skip = [&](const QString &why) {
                    qCWarning(lcPostgres).noquote() << "A change feed handler of" << follower->consumer
                                                    << "failed; changes" << first << "to" << through
                                                    << "are skipped:" << why;
                    db().exec("ROLLBACK TO SAVEPOINT handler");
                    lane().attemptSeqs.clear();
                    applied = Applied();
                };
                try {
                    TransactionImpl tx(*this, Writer{nullptr, QString(), follower->consumer, QString(), QByteArray()}, true);
                    follower->fn(batch, tx);
                    tx.flush();
                    applied = std::move(tx.applied());
                } catch (...) {
                    // A lost connection or a transaction lost to a concurrent
                    // writer is no fault of the handler's (even when it caught
                    // the failure and failed otherwise): the batch runs again.
                    if (lane().conn->isLost() || lane().conn->conflicted())
                        throw;
                    try {
                        throw;
                    } catch (const Error &e) {
                        skip(e.code() + QLatin1Char(' ') + e.message());
                    } catch (const std::exception &e) {
                        skip(QString::fromUtf8(e.what()));
                    } catch (...) {
                        skip(QStringLiteral("unknown failure"));
                    }
                }
            }
            db().execPrepared("UPDATE feed_consumers SET cursor_xid = $3::xid8, cursor = $2::bigint WHERE name = $1::text",
                      {consumer, QByteArray::number(through), throughXid});
            commitWrite(applied);
            break;
        } catch (const SerializationFailure &) {
            rollback();
        } catch (...) {
            const bool conflicted = lane().conn && lane().conn->conflicted();
            rollback();
            if (!conflicted)
                throw;
        }
        if (run >= kMaxFeedAttempts)
            throw Error(errc::Aborted, QStringLiteral("The batch met too many concurrent writers."));
        alone.dismiss();
        feedGate_.leaveFeed();
        pauseBeforeRun(run);
    }
    untold.dismiss();
    const bool handledSome = !applied.info.changes.isEmpty();
    engine_core::StoreJob tell;
    tell.run = [weak = weak_from_this(), applied = std::move(applied)] {
        if (const std::shared_ptr<Store> store = weak.lock())
            store->afterPoolCommit(applied);
    };
    tell.fail = [weak = weak_from_this()](const Error &) {
        if (const std::shared_ptr<Store> store = weak.lock())
            store->abandonPoolWrite();
    };
    thread_.enqueue(std::move(tell));
    return batch.size() >= kFeedBatch || handledSome;
}

std::optional<Store::FeedPlace> Store::readFeedPlace(const QByteArray &consumer)
{
    const PgResult cursor =
        db().execPrepared("SELECT cursor_xid::text, cursor FROM feed_consumers WHERE name = $1::text", {consumer});
    if (cursor.rows() == 0)
        return std::nullopt;
    return FeedPlace{cursor.text(0, 0).toUtf8(), cursor.integer(0, 1)};
}

QList<LoggedChange> Store::readFeedBatch(const FeedPlace &place, QByteArray &throughXid)
{
    const PgResult rows = db().execPrepared(
        "SELECT pos, path, before, after, commit_time, actor, origin, xid::text FROM changes"
        // The horizon as a subquery, taken once, not once for every entry.
        " WHERE (xid, pos) > ($1::xid8, $2::bigint) AND xid < (SELECT pg_snapshot_xmin(pg_current_snapshot()))"
        // The table's columns, not the text of the id above: that sorts 100 before 99.
        " ORDER BY changes.xid, changes.pos LIMIT $3::bigint",
        {place.xid, QByteArray::number(place.pos), QByteArray::number(kFeedBatch)});
    QList<LoggedChange> batch;
    batch.reserve(rows.rows());
    for (int row = 0; row < rows.rows(); ++row) {
        LoggedChange c;
        c.sequence = rows.integer(row, 0);
        c.path = DocumentPath::fromString(rows.text(row, 1));
        if (!rows.isNull(row, 2))
            c.before = engine_core::decodeDocument(rows.bytes(row, 2));
        if (!rows.isNull(row, 3))
            c.after = engine_core::decodeDocument(rows.bytes(row, 3));
        c.commitTime = Timestamp{rows.integer(row, 4)};
        c.actor = rows.text(row, 5);
        c.origin = rows.text(row, 6);
        batch.append(std::move(c));
    }
    if (!batch.isEmpty())
        throughXid = rows.text(rows.rows() - 1, 7).toUtf8();
    return batch;
}

}  // namespace lorvane::cloud::postgres
