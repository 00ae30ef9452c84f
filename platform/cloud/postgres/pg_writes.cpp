// Writes and transactions on the connection of the thread that runs them,
// alone or committing together with the writes waiting behind them on a
// thread of the pool; then what they changed is told on the store's thread.
#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/writes.h"
#include "platform/cloud/postgres/pg_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

namespace lorvane::cloud::postgres {

namespace {

using engine_core::refusal;

// A write's reads find documents through their indexes even where a table is
// small enough to scan: a scan makes a serializable transaction conflict with
// every concurrent writer of the table, an index read only with those near it.
constexpr char kWritePlanning[] = "SET LOCAL enable_seqscan = off";

// Documents read and locked in one order (a write's own, or its group's).
constexpr char kLockedRead[] = "SELECT path, data, create_time FROM documents"
                               " WHERE path IN (SELECT jsonb_array_elements_text($1::jsonb)) ORDER BY path FOR UPDATE";

// A transaction the server keeps refusing for conflicts fails after this many runs.
constexpr int kMaxTransactionAttempts = 20;

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonValue hexOrNull(const std::optional<ValueMap> &data)
{
    if (!data)
        return QJsonValue::Null;
    return QString::fromLatin1(engine_core::encodeDocument(*data).toHex());
}
}  // namespace


std::function<Applied()> Store::commitAttempt(QList<WriteOperation> ops, Writer writer)
{
    if (ops.size() > kMaxBatchOperations)
        throw Error(errc::InvalidArgument, QStringLiteral("A batch may hold at most %1 writes; this one holds %2.")
                                               .arg(kMaxBatchOperations).arg(ops.size()));
    return [this, ops = std::move(ops), writer = std::move(writer)] {
        QSet<QString> collections;
        for (const WriteOperation &op : ops)
            collections.insert(op.path.parent().collectionId());
        if (auto fault = faults_.takeWriteTo(collections))
            throw *fault;
        return apply(ops, writer, true);
    };
}

std::function<Applied()> Store::transactionAttempt(std::function<void(Transaction &)> function, Writer writer)
{
    return [this, function = std::move(function), writer = std::move(writer)] {
        // Applied before, when its answer was lost: the function is not run.
        if (!keepWriteId(writer))
            return Applied();
        TransactionImpl transaction(*this, writer, false);
        engine_core::runTransactionFunction(function, transaction);
        if (faults_.takeTransactionAttempt())
            throw SerializationFailure(QString::fromLatin1(errc::Aborted), QStringLiteral("Injected retry."));
        QSet<QString> collections;
        for (const WriteOperation &op : transaction.operations())
            collections.insert(op.path.parent().collectionId());
        if (auto fault = faults_.takeWriteTo(collections))
            throw *fault;
        return apply(transaction.operations(), writer);
    };
}

Applied Store::write(const std::function<Applied()> &attempt, Isolation isolation)
{
    if (auto fault = faults_.takeWrite())
        throw *fault;
    // A write from inside a transaction's function or a feed handler (which run
    // on this thread) would otherwise join, and commit, the transaction around it.
    if (lane().inTransaction)
        throw Error(errc::FailedPrecondition, QStringLiteral("Write through the transaction while one is running."));
    Applied applied;
    // Of the writes that do not run the feed, only serializable ones keep out
    // of a feed batch's way (see FeedGate).
    const bool gated = !onFeedLane() && isolation == Isolation::Serializable;
    for (int run = 1;; ++run) {
        if (gated)
            feedGate_.enterWrite();
        auto gateHeld = qScopeGuard([this, gated] {
            if (gated)
                feedGate_.leaveWrite();
        });
        try {
            beginWrite(run, isolation);
            applied = attempt();
            commitWrite(applied);
            break;
        } catch (const SerializationFailure &) {
            rollback();
        } catch (...) {
            // A statement that failed for a concurrent writer lost the whole
            // transaction, also when the function caught that failure and failed
            // otherwise later: running it again is the cure.
            const bool conflicted = lane().conn && lane().conn->conflicted();
            rollback();
            if (!conflicted)
                throw;
        }
        if (run >= kMaxTransactionAttempts)
            throw Error(errc::Aborted, QStringLiteral("The write met too many concurrent writers; try again."));
        // Others' writes go on while this one waits.
        gateHeld.dismiss();
        if (gated)
            feedGate_.leaveWrite();
        pauseBeforeRun(run);
    }
    return applied;
}

std::vector<std::variant<Applied, Error>> Store::writeGroup(const std::vector<std::function<Applied()>> &attempts,
                                                            const std::vector<Foreseen> &foreseen,
                                                            Isolation isolation)
{
    std::vector<std::variant<Applied, Error>> results(attempts.size());
    std::vector<size_t> members;
    for (size_t i = 0; i < attempts.size(); ++i) {
        if (auto fault = faults_.takeWrite())
            results[i] = *fault;
        else
            members.push_back(i);
    }
    if (!members.empty())
        runGroup(attempts, foreseen, members, isolation, results);
    return results;
}

void Store::runGroup(const std::vector<std::function<Applied()>> &attempts, const std::vector<Foreseen> &foreseen,
                     std::span<const size_t> members, Isolation isolation,
                     std::vector<std::variant<Applied, Error>> &results)
{
    const auto failAll = [&](const Error &e) {
        for (const size_t i : members)
            results[i] = e;
    };
    std::vector<std::pair<qsizetype, qsizetype>> entries(attempts.size(), {0, 0});
    // A batch of writes takes part in no serializable read, so a feed batch
    // cannot be turned back for it but where both write one document.
    const bool gated = isolation == Isolation::Serializable;
    bool lostOnce = false;
    for (int run = 1;; ++run) {
        if (gated)
            feedGate_.enterWrite();
        auto gateHeld = qScopeGuard([this, gated] {
            if (gated)
                feedGate_.leaveWrite();
        });
        try {
            beginWrite(run, isolation, true);
            readAhead(foreseen, members);
            const bool readAheadRan = !lane().known.isEmpty();
            std::optional<size_t> lostTheGroup;  // a batch whose statement failed
            for (const size_t i : members) {
                Lane &l = lane();
                const qsizetype mark = l.attemptSeqs.size();
                // A batch the group read ahead for judges itself before it
                // sends anything, then sends one statement: it needs no
                // savepoint, and has none, as a document locked outside the
                // savepoint that writes it costs the server a multixact.
                // One that reads for itself after all (its rules read other
                // records this time) takes one there (see apply).
                l.bare = readAheadRan && !foreseen[i].writes.isEmpty();
                // Not released after a write that went through (the commit
                // releases them all), and sent with the write's first
                // statement: no round trip of its own. A savepoint of the
                // same name hides the earlier ones, so the rollback below
                // goes back to this write's start.
                if (!l.bare)
                    db().sendWithNext("SAVEPOINT grouped");
                try {
                    results[i] = attempts[i]();
                    entries[i] = {mark, l.attemptSeqs.size()};
                    l.bare = false;
                } catch (const SerializationFailure &) {
                    throw;
                } catch (const std::exception &e) {
                    // Lost to a concurrent writer (or the connection): every
                    // write of the group runs again. Otherwise this one alone fails.
                    if (!l.conn || l.conn->isLost() || l.conn->conflicted())
                        throw;
                    l.attemptSeqs.resize(mark);
                    const Error *error = dynamic_cast<const Error *>(&e);
                    results[i] = error ? *error : Error(errc::Internal, QString::fromUtf8(e.what()));
                    if (std::exchange(l.bare, false)) {
                        // Refused before it sent anything, it changed nothing;
                        // a statement of it that failed took the transaction.
                        if (l.conn->transactionFailed()) {
                            lostTheGroup = i;
                            break;
                        }
                        continue;
                    }
                    // A write that failed before it sent anything has no
                    // savepoint of its own: going back to the last one would
                    // undo the write before it.
                    if (!db().dropLastWaiting())
                        db().exec("ROLLBACK TO SAVEPOINT grouped");
                }
            }
            if (lostTheGroup) {
                // The others run again without it; it keeps its failure.
                rollback();
                gateHeld.dismiss();
                if (gated)
                    feedGate_.leaveWrite();
                std::vector<size_t> others;
                for (const size_t i : members)
                    if (i != *lostTheGroup)
                        others.push_back(i);
                if (!others.empty())
                    runGroup(attempts, foreseen, others, isolation, results);
                return;
            }
            finishCommit();
            const Lane &l = lane();
            for (const size_t i : members) {
                auto *applied = std::get_if<Applied>(&results[i]);
                if (!applied)
                    continue;
                applied->xid = l.attemptXid;
                for (qsizetype k = entries[i].first; k < entries[i].second; ++k) {
                    qint64 &newest = applied->seqs[l.attemptSeqs[k].second];
                    newest = std::max(newest, l.attemptSeqs[k].first);
                }
            }
            return;
        } catch (const SerializationFailure &) {
            rollback();
        } catch (const Error &e) {
            const bool conflicted = lane().conn && lane().conn->conflicted();
            // The group's beginning goes with its first statement, so that is
            // where a connection found dead only now fails it: it reached
            // nothing, and the group runs once more on a fresh connection.
            const bool lost = !lostOnce && lostAtFirstTrip(e);
            rollback();
            if (lost) {
                lostOnce = true;
                lane().holdingGate = false;  // a lost session took its locks with it
                continue;
            }
            if (!conflicted) {
                failAll(e);
                return;
            }
        } catch (const std::exception &e) {
            const bool conflicted = lane().conn && lane().conn->conflicted();
            rollback();
            if (!conflicted) {
                failAll(Error(errc::Internal, QString::fromUtf8(e.what())));
                return;
            }
        }
        gateHeld.dismiss();
        if (gated)
            feedGate_.leaveWrite();
        // The server does not say which write met another writer, and running
        // them all again would likely meet one again: each half commits on its
        // own, so that one conflicting write holds back ever fewer of the others.
        if (members.size() > 1) {
            const size_t half = members.size() / 2;
            runGroup(attempts, foreseen, members.first(half), isolation, results);
            runGroup(attempts, foreseen, members.subspan(half), isolation, results);
            return;
        }
        if (run >= kMaxTransactionAttempts) {
            failAll(Error(errc::Aborted, QStringLiteral("The write met too many concurrent writers; try again.")));
            return;
        }
        pauseBeforeRun(run);
    }
}

void Store::postWrite(PoolLane &lane, std::shared_ptr<PendingWrite> write)
{
    std::lock_guard order(lane.orderMutex);
    write->ticket = lane.nextTicket++;
    lane.writesWaiting.push_back(std::move(write));
    const auto failWaiting = [](PoolLane &lane, const Error &e) {
        std::deque<std::shared_ptr<PendingWrite>> left;
        {
            std::lock_guard order(lane.orderMutex);
            left.swap(lane.writesWaiting);
        }
        for (const auto &w : left)
            w->fail(e);
    };
    engine_core::StoreJob job;
    // One job per write; the first to run takes the writes waiting with it,
    // and the others find nothing left.
    job.run = [weak = weak_from_this(), lane = &lane, failWaiting] {
        if (const std::shared_ptr<Store> s = weak.lock()) {
            s->runWaitingWrites(*lane);
            return;
        }
        // The store closed while these waited behind an earlier group. Left
        // unanswered they would go with the lane as cancelled, which a caller
        // cannot tell from a write that was stored.
        failWaiting(*lane, Error(errc::Unavailable, QStringLiteral("The store is closed.")));
    };
    job.fail = [lane = &lane, failWaiting](const Error &e) { failWaiting(*lane, e); };
    lane.thread.post(std::move(job));
}

void Store::runWaitingWrites(PoolLane &lane)
{
    // How many writes may commit together: enough to spread a flush over many,
    // few enough that one refused does not hold many back long.
    constexpr size_t kMaxGroup = 64;
    std::vector<std::shared_ptr<PendingWrite>> group;
    {
        std::lock_guard order(lane.orderMutex);
        while (!lane.writesWaiting.empty() && group.size() < kMaxGroup
               && (lane.readsWaiting.empty() || lane.writesWaiting.front()->ticket < lane.readsWaiting.front())) {
            group.push_back(std::move(lane.writesWaiting.front()));
            lane.writesWaiting.pop_front();
        }
    }
    if (group.empty())
        return;
    for (const auto &w : group)
        for (const auto &b : w->barriers)
            if (b)
                b->wait();
    enterLane(&lane);
    poolWritesInFlight_ += int(group.size());
    std::vector<std::function<Applied()>> attempts;
    std::vector<Foreseen> foreseen;
    std::vector<std::shared_ptr<PendingWrite>> running;
    Isolation isolation = Isolation::WritesOnly;
    for (const auto &w : group) {
        try {
            attempts.push_back(w->attempt());
            foreseen.push_back(w->foreseen);
            running.push_back(w);
            if (w->isolation == Isolation::Serializable)
                isolation = Isolation::Serializable;
        } catch (const Error &e) {
            --poolWritesInFlight_;
            w->fail(e);
        }
    }
    std::vector<std::variant<Applied, Error>> results;
    if (attempts.size() == 1) {
        try {
            results.emplace_back(write(attempts.front(), isolation));
        } catch (const Error &e) {
            results.emplace_back(e);
        } catch (const std::exception &e) {
            results.emplace_back(Error(errc::Internal, QString::fromUtf8(e.what())));
        }
    } else if (!attempts.empty()) {
        results = writeGroup(attempts, foreseen, isolation);
    }
    // Told on the store's thread in the order they committed, in one job:
    // what their listeners' rules read is read once for them all.
    std::vector<std::shared_ptr<PendingWrite>> committed;
    std::vector<Applied> told;
    for (size_t i = 0; i < running.size(); ++i) {
        const auto &w = running[i];
        if (const Error *error = std::get_if<Error>(&results[i])) {
            --poolWritesInFlight_;
            w->fail(*error);
            continue;
        }
        committed.push_back(w);
        told.push_back(std::move(std::get<Applied>(results[i])));
    }
    if (committed.empty())
        return;
    // Made on this thread, which takes no events, so that it finishes where
    // the store's thread finishes it; the writes' own futures, and what the
    // clients asked after them, finish right behind.
    auto promise = std::make_shared<HomePromise<void>>();
    promise->start();
    promise->future()
        .then([committed] {
            for (const auto &w : committed)
                w->finish();
        })
        .onFailed([committed] {
            // Called while the failure is being handled: it goes on as it came.
            for (const auto &w : committed) {
                w->promise.setException(std::current_exception());
                w->finish();
            }
        });
    const auto count = int(told.size());
    engine_core::StoreJob job = thread_.job<void>(promise, [weak = weak_from_this(), told = std::move(told)] {
        if (const std::shared_ptr<Store> store = weak.lock())
            store->afterPoolCommits(told);
    });
    // Committed: a store closing meanwhile has nobody left to tell.
    job.fail = [weak = weak_from_this(), promise, count](const Error &) {
        if (const std::shared_ptr<Store> store = weak.lock())
            for (int i = 0; i < count; ++i)
                store->abandonPoolWrite();
        promise->finish();
    };
    thread_.enqueue(std::move(job));
}

PgConnection::Statement Store::keepWriteIdStatement(const Writer &writer) const
{
    // An id kept by a commit this transaction cannot see yet makes the
    // server ask for a run again, which then sees it. The digest kept before
    // is read in the same statement: where the insert kept the id, that read
    // (of the statement's snapshot) finds none.
    const qint64 now = options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
    return {"WITH kept AS (INSERT INTO applied_writes(id, applied_at, digest)"
            "  VALUES ($1::text, $2::bigint, nullif(decode($3::text, 'hex'), ''::bytea))"
            "  ON CONFLICT (id) DO NOTHING RETURNING 1)"
            " SELECT (SELECT count(*) FROM kept), (SELECT digest FROM applied_writes WHERE id = $1::text)",
            {writer.writeId.toUtf8(), QByteArray::number(now), writer.writeDigest.toHex()}};
}

bool Store::keptBefore(const Writer &writer, const PgResult &kept)
{
    if (kept.integer(0, 0) == 1)
        return false;
    engine_core::checkSameWrite(writer, kept.isNull(0, 1) ? QByteArray() : kept.bytes(0, 1));
    return true;
}

bool Store::keepWriteId(const Writer &writer)
{
    if (writer.writeId.isEmpty())
        return true;
    const PgConnection::Statement keep = keepWriteIdStatement(writer);
    return !keptBefore(writer, db().execPrepared(keep.sql, keep.params));
}

bool Store::writeIdKept(const QString &writeId)
{
    return db().execPrepared("SELECT 1 FROM applied_writes WHERE id = $1::text", {writeId.toUtf8()}).rows() == 1;
}

Applied Store::apply(const QList<WriteOperation> &ops, const Writer &writer, bool keepId)
{
    if (ops.size() > kMaxBatchOperations)
        throw Error(errc::InvalidArgument, QStringLiteral("A batch may hold at most %1 writes; this one holds %2.")
                                               .arg(kMaxBatchOperations).arg(ops.size()));
    for (const WriteOperation &op : ops) {
        if (!op.path.isValid())
            throw Error(errc::InvalidArgument, QStringLiteral("A write needs a valid document path."));
        engine_core::validateWriteData(op.data, op.kind);
    }
    const qint64 now = options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
    Applied applied;
    applied.info.commitTime = Timestamp{now};
    struct Pending {
        DocumentPath path;
        std::optional<ValueMap> original;
        std::optional<ValueMap> data;
        qint64 createTime = 0;
    };
    QHash<QString, Pending> pending;
    QStringList order;
    for (const WriteOperation &op : ops) {
        const QString pathText = op.path.toString();
        if (!pending.contains(pathText)) {
            pending.insert(pathText, Pending{op.path, std::nullopt, std::nullopt, 0});
            order.append(pathText);
        }
    }
    keepId = keepId && !writer.writeId.isEmpty();
    if (order.isEmpty()) {
        if (keepId)
            keepWriteId(writer);
        return applied;
    }
    // The stored documents, read in one statement; with the write's id kept
    // in the same round trip, before them, and the records the writer's rules
    // read every time after them (the rules see what loadData would). A write
    // of a group whose documents, rules' records and id the group read ahead
    // takes them from there instead, and keeps its id with its documents.
    StoreReader reader(*this);
    const QList<DocumentPath> alsoRead = writer.policy ? writer.policy->readsEveryTime() : QList<DocumentPath>();
    QHash<QString, Lane::Known> &known = lane().known;
    QHash<QString, std::optional<QByteArray>> &ids = lane().ids;
    bool foreseen = !known.isEmpty() && (!keepId || ids.contains(writer.writeId));
    if (foreseen && keepId) {
        if (const std::optional<QByteArray> digest = ids.value(writer.writeId)) {
            // Applied before, when its answer was lost: nothing is written again.
            engine_core::checkSameWrite(writer, *digest);
            return Applied();
        }
    }
    for (qsizetype i = 0; foreseen && i < order.size(); ++i)
        foreseen = known.value(order[i]).locked;
    for (qsizetype i = 0; foreseen && i < alsoRead.size(); ++i)
        foreseen = !alsoRead[i].isValid() || known.contains(alsoRead[i].toString());
    if (foreseen) {
        for (const DocumentPath &other : alsoRead)
            if (other.isValid())
                reader.knowAlready(other, known.value(other.toString()).data);
        for (const QString &pathText : std::as_const(order)) {
            const Lane::Known &k = known[pathText];
            Pending &p = pending[pathText];
            p.original = k.data;
            p.data = k.data;
            p.createTime = k.data ? k.createTime : 0;
        }
    } else {
        // What it keeps and reads here goes if it is refused.
        if (std::exchange(lane().bare, false))
            db().sendWithNext("SAVEPOINT grouped");
        QJsonArray paths;
        for (const QString &pathText : std::as_const(order))
            paths.append(pathText);
        QList<PgConnection::Statement> statements;
        if (keepId)
            statements.append(keepWriteIdStatement(writer));
        // Locked as read, in one order: a writer that changed or removed one
        // meanwhile has this write run again, instead of undoing that change.
        statements.append(PgConnection::Statement{kLockedRead,
                                                  {json(paths)}});
        const qsizetype documentsAt = statements.size() - 1;
        QJsonArray rulesRead;
        for (const DocumentPath &other : alsoRead)
            if (other.isValid())
                rulesRead.append(other.toString());
        if (!rulesRead.isEmpty())
            statements.append(PgConnection::Statement{
                "SELECT path, data FROM documents WHERE path IN (SELECT jsonb_array_elements_text($1::jsonb))",
                {json(rulesRead)}});
        const QList<PgResult> results = db().execPreparedTogether(statements);
        // Applied before, when its answer was lost: nothing is written again
        // (what the read locked is let go with the transaction).
        if (keepId && keptBefore(writer, results.first()))
            return Applied();
        if (!rulesRead.isEmpty()) {
            const PgResult &records = results.last();
            QHash<QString, int> rowOf;
            for (int row = 0; row < records.rows(); ++row)
                rowOf.insert(records.text(row, 0), row);
            for (const QJsonValue &other : std::as_const(rulesRead)) {
                const int row = rowOf.value(other.toString(), -1);
                reader.knowAlready(DocumentPath::fromString(other.toString()),
                                   row < 0 ? std::nullopt
                                           : std::optional<ValueMap>(engine_core::decodeDocument(records.bytes(row, 1))));
            }
        }
        const PgResult &r = results[documentsAt];
        for (int row = 0; row < r.rows(); ++row) {
            Pending &p = pending[r.text(row, 0)];
            p.original = engine_core::decodeDocument(r.bytes(row, 1));
            p.data = p.original;
            p.createTime = r.integer(row, 2);
        }
    }
    // Each operation is judged against the documents as the batch has left them
    // so far, with the rules reading the state before the write: nothing is
    // written until every operation was allowed.
    for (const WriteOperation &op : ops) {
        Pending &p = pending[op.path.toString()];
        std::optional<ValueMap> next = engine_core::judgedWrite(writer, op, p.data, now, reader);
        if (next && !p.data)
            p.createTime = now;
        p.data = std::move(next);
    }
    QJsonArray written, removed, logged;
    for (const QString &pathText : std::as_const(order)) {
        const Pending &p = pending[pathText];
        if (!p.original && !p.data)
            continue;  // deleting what was never there changes nothing
        const QString parent = p.path.parent().toString();
        const QString collectionId = p.path.parent().collectionId();
        const QJsonValue after = hexOrNull(p.data);
        if (p.data) {
            written.append(QJsonObject{
                {QStringLiteral("path"), pathText},
                {QStringLiteral("parent"), parent},
                {QStringLiteral("collection_id"), collectionId},
                {QStringLiteral("path_key"), QString::fromLatin1(pathKey(pathText))},
                {QStringLiteral("data"), after},
                {QStringLiteral("keys"), fieldKeys(*p.data)},
                {QStringLiteral("create_time"), QString::number(p.createTime)},
            });
        } else {
            removed.append(pathText);
        }
        logged.append(QJsonObject{{QStringLiteral("path"), pathText},
                                  {QStringLiteral("parent"), parent},
                                  {QStringLiteral("collection_id"), collectionId},
                                  {QStringLiteral("before"), hexOrNull(p.original)},
                                  {QStringLiteral("after"), after},
                                  {QStringLiteral("create_time"),
                                   p.data ? QJsonValue(QString::number(p.createTime)) : QJsonValue()}});
        applied.info.changes.append(DocumentChange{p.path, p.original, p.data});
        std::optional<DocumentSnapshot> snap;
        if (p.data) {
            snap.emplace();
            snap->path = p.path;
            snap->exists = true;
            snap->data = *p.data;
            snap->createTime = Timestamp{p.createTime};
            snap->updateTime = Timestamp{now};
        }
        applied.after.append(std::move(snap));
    }
    // The id goes in the round trip of the statement that writes, once the
    // write was judged: a write refused keeps none.
    const bool keepHere = foreseen && keepId;
    if (keepHere)
        db().sendWithNext(QList<PgConnection::Statement>{keepWriteIdStatement(writer)});
    if (applied.info.changes.isEmpty()) {
        if (keepHere)
            ids.insert(writer.writeId, writer.writeDigest);
        return applied;
    }
    // One statement: the documents written and removed, and their entries in
    // the log, each written once, its place the transaction's id and its own
    // number; the commit is announced after it (see finishCommit).
    const PgResult seqs = db().execPrepared(
        "WITH written AS ("
        "  INSERT INTO documents(path, parent, collection_id, path_key, data, keys, create_time, update_time)"
        "  SELECT r.path, r.parent, r.collection_id, r.path_key, decode(r.data, 'hex'), r.keys,"
        "         r.create_time::bigint, $3::bigint"
        "  FROM jsonb_to_recordset($1::jsonb) AS r(path text, parent text, collection_id text,"
        "       path_key text, data text, keys jsonb, create_time text)"
        "  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, keys = EXCLUDED.keys,"
        "  create_time = EXCLUDED.create_time, update_time = EXCLUDED.update_time),"
        " removed AS (DELETE FROM documents WHERE path IN (SELECT jsonb_array_elements_text($2::jsonb)))"
        " INSERT INTO changes(seq, pos, xid, path, parent, collection_id, commit_time, before, after, create_time,"
        "                     actor, origin)"
        " SELECT r.seq, r.seq, pg_current_xact_id(), r.path, r.parent, r.collection_id, $3::bigint,"
        "        decode(r.before, 'hex'), decode(r.after, 'hex'), r.create_time::bigint, coalesce($5::text, ''),"
        "        coalesce($6::text, '')"
        // A number drawn once per entry (the subquery is not folded into
        // the outer one: it calls a volatile function), its place and its key.
        " FROM (SELECT nextval('changes_seq_seq') AS seq, e.* FROM jsonb_to_recordset($4::jsonb)"
        "       AS e(path text, parent text, collection_id text, before text, after text, create_time text)) AS r"
        " RETURNING seq, path, xid::text",
        {json(written), json(removed), QByteArray::number(now), json(logged), writer.actor.toUtf8(),
         writer.origin.toUtf8()});
    // What the group's later writes find now.
    if (keepHere)
        ids.insert(writer.writeId, writer.writeDigest);
    for (const QString &pathText : std::as_const(order)) {
        const auto k = known.find(pathText);
        if (k != known.end()) {
            k->data = pending[pathText].data;
            k->createTime = pending[pathText].createTime;
        }
    }
    for (int row = 0; row < seqs.rows(); ++row)
        lane().attemptSeqs.append({seqs.integer(row, 0), seqs.text(row, 1)});
    if (seqs.rows() > 0)
        lane().attemptXid = seqs.text(0, 2).toULongLong();
    return applied;
}

// Each write locks its own documents in path order, but a group's writes run
// one after another: two groups holding one student each that the other's
// later member wants would wait for each other until the server's deadlock
// check (a second) ended one. Taken first, together and in one order, the
// group's documents make the later group wait for the earlier's commit only.
// Read there too, with the records their rules read, they spare each write of
// the group a round trip of its own.
void Store::readAhead(const std::vector<Foreseen> &foreseen, std::span<const size_t> members)
{
    Lane &l = lane();
    l.known.clear();
    l.ids.clear();
    QStringList locked, rules;
    QJsonArray ids;
    for (const size_t i : members) {
        locked.append(foreseen[i].writes);
        rules.append(foreseen[i].reads);
        if (!foreseen[i].writeId.isEmpty() && !foreseen[i].writes.isEmpty())
            ids.append(foreseen[i].writeId);
    }
    if (locked.isEmpty())
        return;
    locked.removeDuplicates();
    rules.removeDuplicates();
    QJsonArray lockedList, rulesList;
    for (const QString &path : std::as_const(locked))
        lockedList.append(path);
    for (const QString &path : std::as_const(rules))
        if (!locked.contains(path))
            rulesList.append(path);
    QList<PgConnection::Statement> statements{
        {kLockedRead,
         {json(lockedList)}}};
    if (!rulesList.isEmpty())
        statements.append(PgConnection::Statement{
            "SELECT path, data, 0 FROM documents WHERE path IN (SELECT jsonb_array_elements_text($1::jsonb))",
            {json(rulesList)}});
    // Ids kept by commits this transaction cannot see are met when the write
    // keeps its own (keepWriteIdStatement), which has the group run again.
    if (!ids.isEmpty())
        statements.append(PgConnection::Statement{
            "SELECT id, digest FROM applied_writes WHERE id IN (SELECT jsonb_array_elements_text($1::jsonb))",
            {json(ids)}});
    QList<PgResult> results = db().execPreparedTogether(statements);
    if (!ids.isEmpty()) {
        const PgResult kept = results.takeLast();
        for (const QJsonValue &id : std::as_const(ids))
            l.ids.insert(id.toString(), std::nullopt);
        for (int row = 0; row < kept.rows(); ++row)
            l.ids.insert(kept.text(row, 0), kept.isNull(row, 1) ? QByteArray() : kept.bytes(row, 1));
    }
    for (const QJsonValue &path : std::as_const(lockedList))
        l.known.insert(path.toString(), Lane::Known{std::nullopt, 0, true});
    for (const QJsonValue &path : std::as_const(rulesList))
        l.known.insert(path.toString(), Lane::Known{});
    for (const PgResult &r : results) {
        for (int row = 0; row < r.rows(); ++row) {
            Lane::Known &k = l.known[r.text(row, 0)];
            k.data = engine_core::decodeDocument(r.bytes(row, 1));
            k.createTime = r.integer(row, 2);
        }
    }
}

// Writers that conflicted and retry at once tend to meet again, and the quicker
// one keeps winning: a random, growing pause spreads them.
void Store::pauseBeforeRun(int run)
{
    const int ceiling = 1 << std::min(run, 6);
    QThread::usleep(1000 * QRandomGenerator::global()->bounded(ceiling));
}

void Store::beginWrite(int run, Isolation isolation, bool carried)
{
    try {
        beginWriteOnce(run, isolation, carried);
    } catch (const Error &e) {
        // A connection that died after it was last looked at fails the
        // transaction's first round trip, which then reached nothing: it is
        // made again once, on a fresh one.
        if (e.code() != QLatin1String(errc::Unavailable) || !lane().conn || !lane().conn->isLost())
            throw;
        lane().holdingGate = false;  // a lost session took its locks with it
        beginWriteOnce(run, isolation, carried);
    }
}

bool Store::lostAtFirstTrip(const Error &e)
{
    const Lane &l = lane();
    return e.code() == QLatin1String(errc::Unavailable) && !e.outcomeUnknown() && l.conn && l.conn->isLost()
           && l.firstTrip != 0 && l.conn->roundTrips() == l.firstTrip;
}

void Store::beginWriteOnce(int run, Isolation isolation, bool carried)
{
    Lane &l = lane();
    l.attemptSeqs.clear();
    l.attemptXid = 0;
    l.firstTrip = 0;
    l.known.clear();
    l.ids.clear();
    l.bare = false;
    db().clearConflict();
    const char *beginning = isolation == Isolation::Serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                                                                 : "BEGIN ISOLATION LEVEL REPEATABLE READ";
    QList<PgConnection::Statement> begin{{beginning, {}}, {kWritePlanning, {}}};
    if (run <= kRunsBeforeAlone) {
        // One round trip: the gate is taken inside the transaction, and let go with it.
        begin.append(PgConnection::Statement{"SELECT pg_advisory_xact_lock_shared($1::bigint)",
                                             {QByteArray::number(writeGate_)}});
        if (carried) {
            // With the transaction's first statement: no round trip of its own.
            db().sendWithNext(begin);
            l.firstTrip = db().roundTrips() + 1;
        } else {
            db().execPreparedTogether(begin);
        }
    } else {
        // Taken before the transaction begins, so that its snapshot holds every
        // write that ran before it.
        db().exec("SELECT pg_advisory_lock($1::bigint)", {QByteArray::number(writeGate_)});
        l.holdingGate = true;
        db().execPreparedTogether(begin);
    }
    l.inTransaction = true;
}

void Store::commitWrite(Applied &applied)
{
    finishCommit();
    applied.xid = lane().attemptXid;
    for (const auto &[seq, path] : std::as_const(lane().attemptSeqs)) {
        qint64 &newest = applied.seqs[path];
        newest = std::max(newest, seq);
    }
}

void Store::finishCommit()
{
    Lane &l = lane();
    // Announced once committed, outside the transaction: a notification sent
    // inside one holds every other notifying commit back until it is flushed.
    // Should it be lost (the session ending now), the others' stores read the
    // log at their next look all the same.
    try {
        if (l.attemptSeqs.isEmpty())
            db().exec("COMMIT");
        else
            db().commitAndNotify(db().quoteIdentifier(options_.schema));
    } catch (const Error &e) {
        // The commit was sent: whether the server made it before the
        // connection went is not known.
        if (e.code() == QLatin1String(errc::Unavailable))
            throw e.withOutcomeUnknown();
        throw;
    }
    l.inTransaction = false;
    l.known.clear();
    l.ids.clear();
    l.bare = false;
    leaveGate();
}

void Store::rollback()
{
    Lane &l = lane();
    l.inTransaction = false;
    l.known.clear();
    l.ids.clear();
    l.bare = false;
    try {
        // Not worth sending into a transaction that is going anyway (and
        // refused in one a failure ended); one whose beginning never went
        // has nothing to roll back.
        db().dropWaiting();
        if (l.firstTrip != 0 && l.conn && l.conn->roundTrips() < l.firstTrip) {
            leaveGate();
            return;
        }
        db().exec("ROLLBACK");
    } catch (const Error &) {
        // The connection is gone; the server rolled back on its own.
    }
    leaveGate();
}

void Store::leaveGate()
{
    if (!lane().holdingGate)
        return;
    lane().holdingGate = false;
    try {
        db().exec("SELECT pg_advisory_unlock($1::bigint)", {QByteArray::number(writeGate_)});
    } catch (const Error &) {
        // A lost session took its locks with it.
    }
}

// The write is committed by now: nothing here may fail it.
void Store::afterCommit(const Applied &applied)
{
    showCommitted(applied, StoreReader(*this));
    tellCommitted(applied);
}

void Store::showCommitted(const Applied &applied, const PrivilegedReader &reader)
{
    if (applied.info.changes.isEmpty())
        return;
    if (applied.xid != 0)
        ownXids_.insert(applied.xid);
    prune();
    applyLocal(applied, reader);
    // Listeners saw our own entries just now; the next poll skips them and reads
    // what others logged meanwhile.
    pendingNotice_ = true;
}

void Store::tellCommitted(const Applied &applied)
{
    if (applied.info.changes.isEmpty())
        return;
    if (++commitsSinceTrim_ >= kCommitsBetweenTrims)
        scheduleTrim();
    runObservers(applied.info);
    if (following_.load())
        scheduleFeed();
}

void Store::afterPoolCommit(const Applied &applied)
{
    --poolWritesInFlight_;
    afterCommit(applied);
}

void Store::afterPoolCommits(const std::vector<Applied> &group)
{
    // Every write of the group committed before this runs, so what the rules
    // read now is as new for the first as for the last. Observers come after
    // all the listeners: one that writes cannot leave the reader behind.
    {
        const StoreReader reader(*this);
        for (const Applied &applied : group) {
            --poolWritesInFlight_;
            showCommitted(applied, reader);
        }
    }
    for (const Applied &applied : group)
        tellCommitted(applied);
}

void Store::runObservers(const CommitInfo &info)
{
    engine_core::runCommitObservers(observersMutex_, observers_, info, lcPostgres());
}

// The trim runs on the change feed's thread, never on the store's: this one
// tells listeners, and a trim waits on the database (its commit, and another
// replica's trim) for as long as it takes.
void Store::scheduleTrim()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTrim_ < kTrimInterval || trimScheduled_.exchange(true))
        return;
    commitsSinceTrim_ = 0;
    lastTrim_ = now;
    engine_core::StoreJob trim;
    trim.run = [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            enterLane(self->feedLane_.get());
            self->trimChangeLog();
            self->trimScheduled_ = false;
        }
    };
    trim.fail = [weak = weak_from_this()](const Error &) {
        if (auto self = weak.lock())
            self->trimScheduled_ = false;
    };
    feedLane_->thread.enqueue(std::move(trim));
}

// The log keeps the newest entries for listeners that fell behind, and every
// entry a consumer of the change feed has not handled yet.
void Store::trimChangeLog()
{
    if (lane().inTransaction)
        return;
    try {
        db().exec("BEGIN");
        lane().inTransaction = true;
        // One replica trims at a time; the others' trims would only wait for
        // its rows and find them gone.
        if (db().execPrepared("SELECT pg_try_advisory_xact_lock($1::bigint)", {QByteArray::number(trimLock_)})
                .text(0, 0) == QLatin1String("t")) {
            // Where the log was trimmed to is noted, so that a reader behind it
            // knows it missed entries.
            db().execPrepared(
                "WITH edge AS (SELECT xid, pos FROM changes ORDER BY xid DESC, pos DESC OFFSET 5000 LIMIT 1),"
                " gone AS (DELETE FROM changes c USING edge WHERE (c.xid, c.pos) <= (edge.xid, edge.pos)"
                "   AND NOT EXISTS (SELECT 1 FROM feed_consumers f"
                "                   WHERE (f.cursor_xid, f.cursor) < (c.xid, c.pos))"
                "   RETURNING c.xid, c.pos),"
                " last AS (SELECT xid, pos FROM gone ORDER BY xid DESC, pos DESC LIMIT 1)"
                " UPDATE log_trimmed t SET xid = last.xid, pos = last.pos FROM last"
                " WHERE (last.xid, last.pos) > (t.xid, t.pos)",
                {});
            const qint64 now = options_.clock ? options_.clock->nowMicros() : lorvane::clock().nowMicros();
            db().execPrepared("DELETE FROM applied_writes WHERE applied_at < $1::bigint",
                              {QByteArray::number(now - kWriteIdsKeptForMicros)});
        }
        db().exec("COMMIT");
        lane().inTransaction = false;
    } catch (const Error &) {
        // Trimmed at a later commit.
        rollback();
    }
}

}  // namespace lorvane::cloud::postgres

namespace lorvane::cloud::postgres {

quint64 logHorizon(PgConnection &conn)
{
    return conn.execPrepared("SELECT pg_snapshot_xmin(pg_current_snapshot())::text", {}).text(0, 0).toULongLong();
}

}  // namespace lorvane::cloud::postgres
