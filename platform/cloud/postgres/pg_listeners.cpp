#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/query_eval.h"

namespace lorvane::cloud::postgres {

namespace {

using engine_core::refusal;
using engine_core::sameDocument;
using engine_core::sameDocuments;

bool released(ListenerState &l)
{
    return l.stopped || !l.isAlive();
}

QList<DocumentPath> pathsOf(const QList<engine_core::ChangedDocument> &changes)
{
    QList<DocumentPath> paths;
    paths.reserve(changes.size());
    for (const engine_core::ChangedDocument &c : changes)
        paths.append(c.path);
    return paths;
}

// Where each changed document stands among the changes, by its path: a
// document listener finds its own change at once, whatever the batch's size.
QHash<QString, qsizetype> changeOfPath(const QList<engine_core::ChangedDocument> &changes)
{
    QHash<QString, qsizetype> byPath;
    byPath.reserve(changes.size());
    for (qsizetype i = 0; i < changes.size(); ++i)
        byPath.insert(changes[i].path.toString(), i);
    return byPath;
}

}  // namespace

bool ListenerState::isAlive()
{
    std::lock_guard lock(callbackMutex);
    return alive;
}

void ListenerState::deliver(const Payload &payload)
{
    std::lock_guard lock(callbackMutex);
    if (!alive)
        return;
    if (const auto *error = std::get_if<Error>(&payload)) {
        alive = false;
        if (onError)
            onError(*error);
    } else if (const auto *doc = std::get_if<DocumentSnapshot>(&payload)) {
        if (onDocument)
            onDocument(*doc);
    } else if (onQuery) {
        onQuery(std::get<QuerySnapshot>(payload));
    }
}

void ListenerState::release()
{
    {
        std::lock_guard lock(callbackMutex);
        alive = false;
    }
    std::lock_guard lock(postMutex);
    if (receiver)
        receiver->deleteLater();
    receiver = nullptr;
}

void Store::listen(const std::shared_ptr<ListenerState> &listener)
{
    if (!listener->isAlive())
        return;
    listeners_.add(listener);
    const QString collectionId = listener->isQuery          ? listener->query.collectionId()
                                 : listener->path.isValid() ? listener->path.parent().collectionId()
                                                            : QString();
    try {
        if (listener->isQuery)
            engine_core::validateQuery(listener->query);
        if (auto fault = faults_.takeRead(collectionId))
            throw *fault;
    } catch (const Error &e) {
        listener->stopped = true;
        post(listener, e);
        return;
    }
    refresh(listener);
}

// Reads a listener's result afresh and queues it when it changed; a refused or
// failed read is queued as the listener's error, after which it stops.
void Store::refresh(const std::shared_ptr<ListenerState> &l)
{
    try {
        if (l->isQuery) {
            QList<DocumentSnapshot> docs = runQueryChecked(l->query, l->policy.get());
            const bool same = l->hasResult && l->result && sameDocuments(docs, l->result->documents());
            if (!l->result)
                l->result.emplace(l->query);
            l->result->reset(docs);
            l->hasResult = true;
            if (!same)
                post(l, QuerySnapshot{std::move(docs)});
        } else {
            DocumentSnapshot snap = readDocumentChecked(l->path, l->policy.get());
            if (l->hasResult && sameDocument(snap, l->lastDocument))
                return;
            l->lastDocument = snap;
            l->hasResult = true;
            post(l, std::move(snap));
        }
    } catch (const Error &e) {
        l->stopped = true;
        post(l, e);
    } catch (const std::exception &e) {
        l->stopped = true;
        post(l, Error(errc::Internal, QString::fromUtf8(e.what())));
    }
}

// A local commit's documents are known whole: a document listener takes its new
// state as it is, and a query applies the changes to its kept result.
void Store::applyLocal(const Applied &applied, const PrivilegedReader &reader)
{
    // Each path once, in its newest state; left out when listeners were shown
    // a newer one already (a later commit of the pool, or another replica's
    // read from the log, can arrive here first).
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < applied.info.changes.size(); ++i)
        last.insert(applied.info.changes[i].path.toString(), i);
    QList<engine_core::ChangedDocument> changes;
    changes.reserve(last.size());
    for (qsizetype i = 0; i < applied.info.changes.size(); ++i) {
        const QString path = applied.info.changes[i].path.toString();
        if (last.value(path) != i || !newestShown(path, applied.seqs.value(path)))
            continue;
        changes.append(engine_core::ChangedDocument{applied.info.changes[i].path, applied.after[i]});
    }
    if (changes.isEmpty())
        return;
    const QHash<QString, qsizetype> byPath = changeOfPath(changes);
    for (const auto &l : listeners_.concerned(pathsOf(changes), released)) {
        try {
            applyChanges(l, changes, byPath, reader);
        } catch (const std::exception &e) {
            qCWarning(lcPostgres).noquote() << "A listener could not be brought up to date:" << e.what();
        }
    }
}

void Store::forgetOwnBelow(quint64 horizon)
{
    for (auto it = ownXids_.begin(); it != ownXids_.end();)
        it = *it < horizon ? ownXids_.erase(it) : std::next(it);
}

bool Store::newestShown(const QString &path, qint64 seq)
{
    if (seq <= 0)
        return true;
    qint64 &shown = shownSeqs_[path];
    if (seq <= shown)
        return false;
    shown = seq;
    return true;
}

// Brings a listener up to date with changed documents (each named once, with its
// state after the change), reading afresh only when its kept window cannot tell.
void Store::applyChanges(const std::shared_ptr<ListenerState> &l, const QList<engine_core::ChangedDocument> &changes,
                         const QHash<QString, qsizetype> &byPath, const PrivilegedReader &reader)
{
    if (l->stopped || !l->isAlive())
        return;
    const AccessPolicy *policy = l->policy.get();
    if (!l->isQuery) {
        const auto found = byPath.constFind(l->path.toString());
        if (found == byPath.cend())
            return;
        const engine_core::ChangedDocument &c = changes[found.value()];
        DocumentSnapshot snap;
        snap.path = l->path;
        if (c.after)
            snap = *c.after;
        if (policy) {
            AccessRequest request;
            request.action = AccessRequest::Action::Get;
            request.path = l->path;
            request.existing = snap.exists ? &snap.data : nullptr;
            if (auto refused = policy->check(request, reader)) {
                l->stopped = true;
                post(l, refusal(std::move(refused)));
                return;
            }
        }
        if (l->hasResult && sameDocument(snap, l->lastDocument))
            return;
        l->lastDocument = snap;
        l->hasResult = true;
        post(l, std::move(snap));
        return;
    }
    QList<engine_core::ChangedDocument> covered;
    for (const engine_core::ChangedDocument &c : changes)
        if (engine_core::queryCovers(l->query, c.path.parent()))
            covered.append(c);
    if (covered.isEmpty())
        return;
    if (!l->result || !l->hasResult) {
        refresh(l);
        return;
    }
    std::function<bool(const DocumentPath &)> listed;
    if (policy && l->query.isCollectionGroup())
        listed = [policy](const DocumentPath &path) { return policy->listsDocumentAt(path); };
    try {
        // Judged again at every change: the caller's account, role or school may
        // have changed since the query was allowed.
        judgeQuery(l->query, policy, reader);
        switch (l->result->apply(covered, listed)) {
        case engine_core::LiveQueryResult::Outcome::Unchanged:
            return;
        case engine_core::LiveQueryResult::Outcome::Changed:
            post(l, QuerySnapshot{l->result->documents()});
            return;
        case engine_core::LiveQueryResult::Outcome::NeedsRequery:
            break;
        }
    } catch (const Error &e) {
        l->stopped = true;
        post(l, e);
        return;
    }
    refresh(l);
}

// Queues a snapshot to the listener's thread; a write running now finishes its
// future only after that thread handled it.
void Store::post(const std::shared_ptr<ListenerState> &l, ListenerState::Payload payload)
{
    // The receiver is read once: its guard reads null as soon as its context
    // starts going on another thread, before the destroyed handler (which
    // waits for this lock) clears it; the object itself stays until then.
    std::lock_guard lock(l->postMutex);
    QObject *const receiver = l->receiver.data();
    if (!receiver)
        return;
    QMetaObject::invokeMethod(receiver, [l, payload = std::move(payload)] { l->deliver(payload); },
                              Qt::QueuedConnection);
    if (engine_core::PostedSnapshots *posted = engine_core::PostedSnapshots::current()) {
        posted->note(receiver->thread(), [weak = std::weak_ptr<ListenerState>(l)](std::function<void()> event) {
            const auto listener = weak.lock();
            if (!listener)
                return false;
            std::lock_guard lock(listener->postMutex);
            QObject *const target = listener->receiver.data();
            if (!target)
                return false;
            QMetaObject::invokeMethod(target, std::move(event), Qt::QueuedConnection);
            return true;
        });
    }
}

void Store::prune()
{
    listeners_.prune(released);
}

// Between jobs: follows the change log for what other connections committed,
// and wakes the change feed's followers.
void Store::poll()
{
    if (!main_.conn)
        return;
    // While the server is away, an idle store tries it once a second rather than
    // at every poll: each try may wait for a connection timeout.
    const auto now = std::chrono::steady_clock::now();
    if (main_.conn->isLost()) {
        if (now - lastReconnect_ < std::chrono::seconds(1))
            return;
        lastReconnect_ = now;
    }
    if (feedRetry_.load() && now - lastFeedRetry_ >= kFeedRetryInterval) {
        feedRetry_ = false;
        lastFeedRetry_ = now;
        scheduleFeed();
    }
    try {
        if (db().takeNotifications())
            pendingNotice_ = true;
        // Commits are announced after they commit, and an announcement can be
        // lost with its sender's session: the log is read now and then anyway.
        if (!pendingNotice_ && now - lastLogRead_ < kUnannouncedLookInterval)
            return;
        pendingNotice_ = false;
        lastLogRead_ = now;
        if (following_.load())
            scheduleFeed();
        prune();
        // A write of the pool committed but not told yet may be older than
        // what this read shows, and so may an entry read ahead of the horizon
        // (below) that comes again once final; with neither, the record can go.
        if (poolWritesInFlight_.load() == 0 && !(logPlace_ < readAhead_))
            shownSeqs_.clear();
        if (listeners_.isEmpty()) {
            // Nobody to bring up to date: only where the log is final matters.
            const quint64 horizon = logHorizon(db());
            logPlace_ = std::max(logPlace_, LogPlace{horizon, 0});
            readAhead_ = std::max(readAhead_, logPlace_);
            forgetOwnBelow(horizon);
            return;
        }
        // The entries past this store's place, in the log's order: those below
        // the horizon, and those above it not read yet. Listeners are shown
        // both: a document's entries come in the order of its commits either
        // way, and a listener is not held back by a transaction that is still
        // running elsewhere. The place moves only below the horizon; what was
        // read ahead comes again once final and is then skipped (shownSeqs_).
        // With them (on every row, and on one row when there are none) the
        // horizon, where the log was trimmed to, and whether committed entries
        // wait above the horizon. That row is made once (OFFSET 0) and the
        // horizon taken once, in a subquery: inside the scans it was taken
        // again for every entry met, each time copying and sorting the ids of
        // every transaction running on the server. Whether entries wait is
        // asked of the newest, which the log's index finds at once whatever
        // the planner guesses of the table.
        // Transactions commit out of the order of their ids: one with a smaller
        // id than the furthest entry read ahead was running at the last read
        // (every other one had ended by then, and its entries were read), so
        // the entries of the transactions running at the last read are asked
        // for by id. Without them such an entry waited until every older
        // transaction on the server ended (a long one held it for hundreds of
        // milliseconds).
        const PgResult r = db().execPrepared(
            "SELECT c.seq, c.path, c.after, c.commit_time, c.create_time, c.before IS NULL AND c.after IS NULL,"
            "       h.trimmed_xid, c.xid::text, c.pos, h.horizon::text, h.waiting, h.trimmed_pos, h.running"
            " FROM (SELECT x.horizon, (SELECT t.xid::text FROM log_trimmed t) AS trimmed_xid,"
            "              (SELECT t.pos FROM log_trimmed t) AS trimmed_pos,"
            "              coalesce((SELECT w.xid FROM changes w ORDER BY w.xid DESC LIMIT 1) >= x.horizon, false)"
            "                AS waiting,"
            "              coalesce((SELECT array_agg(r)::text FROM pg_snapshot_xip(pg_current_snapshot()) r), '{}')"
            "                AS running"
            "       FROM (SELECT (SELECT pg_snapshot_xmin(pg_current_snapshot())) AS horizon) AS x OFFSET 0) AS h"
            " LEFT JOIN changes c ON (c.xid, c.pos) > ($1::xid8, $2::bigint)"
            "      AND (c.xid < h.horizon OR (c.xid, c.pos) > ($3::xid8, $4::bigint) OR c.xid = ANY ($5::xid8[]))"
            " ORDER BY c.xid, c.pos",
            {QByteArray::number(logPlace_.xid), QByteArray::number(logPlace_.pos),
             QByteArray::number(std::max(readAhead_, logPlace_).xid),
             QByteArray::number(std::max(readAhead_, logPlace_).pos), runningAtLastRead_});
        // What was running at this read is all that can still commit entries
        // behind the furthest one read.
        runningAtLastRead_ = r.text(0, 12).toLatin1();
        const quint64 horizon = r.text(0, 9).toULongLong();
        // Entries still to come below the horizon: their commits may not be
        // announced again (a transaction that logged nothing ended), so the
        // store looks again at its next turn.
        if (r.text(0, 10) == QLatin1String("t"))
            pendingNotice_ = true;
        const LogPlace trimmed{r.isNull(0, 6) ? 0 : r.text(0, 6).toULongLong(), r.isNull(0, 11) ? 0 : r.integer(0, 11)};
        const bool fellBehind = logPlace_ < trimmed;
        if (r.isNull(0, 0)) {
            forgetOwnBelow(horizon);
            if (!fellBehind)
                return;
        }
        // The newest entry of each changed path. One of this store's own is
        // skipped: its listeners saw it at commit, and it holds the newest state.
        QHash<QString, int> newest;
        QSet<int> own;
        for (int row = 0; row < r.rows() && !r.isNull(row, 0); ++row) {
            newest.insert(r.text(row, 1), row);
            if (ownXids_.contains(r.text(row, 7).toULongLong()))
                own.insert(row);
        }
        for (int row = 0; row < r.rows() && !r.isNull(row, 0); ++row) {
            const LogPlace place{r.text(row, 7).toULongLong(), r.integer(row, 8)};
            if (place.xid < horizon)
                logPlace_ = place;
            readAhead_ = std::max(readAhead_, place);
        }
        logPlace_ = std::max(logPlace_, trimmed);
        // Every entry this store committed below the horizon was read now or
        // before (or trimmed, and then everything is read afresh).
        forgetOwnBelow(horizon);
        QList<engine_core::ChangedDocument> changes;
        bool unknown = fellBehind;  // an entry of an older schema, without the documents
        for (auto it = newest.cbegin(); it != newest.cend() && !unknown; ++it) {
            const int row = it.value();
            if (own.contains(row) || !newestShown(it.key(), r.integer(row, 0)))
                continue;
            if (r.text(row, 5) == QLatin1String("t")) {
                unknown = true;
                break;
            }
            engine_core::ChangedDocument change{DocumentPath::fromString(it.key()), std::nullopt};
            if (!r.isNull(row, 2)) {
                DocumentSnapshot snap;
                snap.path = change.path;
                snap.exists = true;
                snap.data = engine_core::decodeDocument(r.bytes(row, 2));
                snap.updateTime = Timestamp{r.integer(row, 3)};
                snap.createTime = Timestamp{r.isNull(row, 4) ? r.integer(row, 3) : r.integer(row, 4)};
                change.after = std::move(snap);
            }
            changes.append(std::move(change));
        }
        if (unknown) {
            for (const auto &l : listeners_.all(released))
                refresh(l);
        } else {
            const StoreReader reader(*this);
            const QHash<QString, qsizetype> byPath = changeOfPath(changes);
            for (const auto &l : listeners_.concerned(pathsOf(changes), released))
                applyChanges(l, changes, byPath, reader);
        }
    } catch (const Error &) {
        // A failing server is looked at again at the next poll.
        pendingNotice_ = true;
    }
}

}  // namespace lorvane::cloud::postgres
