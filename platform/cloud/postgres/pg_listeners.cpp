#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/embedded/query_eval.h"

namespace lorvane::cloud::postgres {

namespace {

using embedded::internal::refusal;
using embedded::internal::sameDocument;
using embedded::internal::sameDocuments;

// Whether a change to a document of `parentText` (a collection with this id)
// may change the listener's result.
bool affects(const ListenerState &l, const QString &pathText, const QString &parentText, const QString &collectionId)
{
    if (!l.isQuery)
        return l.path.toString() == pathText;
    if (l.query.isCollectionGroup())
        return l.query.collectionId() == collectionId;
    return l.query.collectionPath().toString() == parentText;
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
    listeners_.append(listener);
    const QString collectionId = listener->isQuery          ? listener->query.collectionId()
                                 : listener->path.isValid() ? listener->path.parent().collectionId()
                                                            : QString();
    try {
        if (listener->isQuery)
            embedded::validateQuery(listener->query);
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
// state as it is, and a query applies the changes to its kept result, reading
// afresh only when the kept window cannot tell.
void Store::applyLocal(const std::shared_ptr<ListenerState> &l, const Applied &applied)
{
    if (l->stopped || !l->isAlive())
        return;
    const AccessPolicy *policy = l->policy.get();
    if (!l->isQuery) {
        for (qsizetype i = 0; i < applied.info.changes.size(); ++i) {
            if (applied.info.changes[i].path != l->path)
                continue;
            DocumentSnapshot snap;
            snap.path = l->path;
            if (applied.after[i])
                snap = *applied.after[i];
            try {
                if (policy) {
                    AccessRequest request;
                    request.action = AccessRequest::Action::Get;
                    request.path = l->path;
                    request.existing = snap.exists ? &snap.data : nullptr;
                    if (auto refused = policy->check(request, StoreReader(*this)))
                        throw refusal(std::move(refused));
                }
            } catch (const Error &e) {
                l->stopped = true;
                post(l, e);
                return;
            }
            if (l->hasResult && sameDocument(snap, l->lastDocument))
                return;
            l->lastDocument = snap;
            l->hasResult = true;
            post(l, std::move(snap));
            return;
        }
        return;
    }
    QList<embedded::ChangedDocument> covered;
    for (qsizetype i = 0; i < applied.info.changes.size(); ++i)
        if (embedded::queryCovers(l->query, applied.info.changes[i].path.parent()))
            covered.append(embedded::ChangedDocument{applied.info.changes[i].path, applied.after[i]});
    if (covered.isEmpty())
        return;
    if (!l->result || !l->hasResult) {
        refresh(l);
        return;
    }
    std::function<std::optional<Error>(const DocumentSnapshot &)> allowed;
    std::optional<StoreReader> reader;
    if (policy) {
        reader.emplace(*this);
        allowed = [&](const DocumentSnapshot &d) -> std::optional<Error> {
            AccessRequest request;
            request.action = AccessRequest::Action::List;
            request.path = d.path;
            request.existing = &d.data;
            request.query = &l->query;
            if (auto refused = policy->check(request, *reader))
                return refusal(std::move(refused));
            return std::nullopt;
        };
    }
    try {
        switch (l->result->apply(covered, allowed)) {
        case embedded::LiveQueryResult::Outcome::Unchanged:
            return;
        case embedded::LiveQueryResult::Outcome::Changed:
            post(l, QuerySnapshot{l->result->documents()});
            return;
        case embedded::LiveQueryResult::Outcome::NeedsRequery:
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
    std::lock_guard lock(l->postMutex);
    if (!l->receiver)
        return;
    QMetaObject::invokeMethod(l->receiver, [l, payload = std::move(payload)] { l->deliver(payload); },
                              Qt::QueuedConnection);
    if (embedded::PostedSnapshots *posted = embedded::PostedSnapshots::current()) {
        posted->note(l->receiver->thread(), [weak = std::weak_ptr<ListenerState>(l)](std::function<void()> event) {
            const auto listener = weak.lock();
            if (!listener)
                return false;
            std::lock_guard lock(listener->postMutex);
            if (!listener->receiver)
                return false;
            QMetaObject::invokeMethod(listener->receiver, std::move(event), Qt::QueuedConnection);
            return true;
        });
    }
}

void Store::prune()
{
    listeners_.removeIf([](const std::shared_ptr<ListenerState> &l) { return l->stopped || !l->isAlive(); });
}

// Between jobs: follows the change log for what other connections committed,
// and wakes the change feed's followers.
void Store::poll()
{
    if (!conn_)
        return;
    // While the server is away, an idle store tries it once a second rather than
    // at every poll: each try may wait for a connection timeout.
    const auto now = std::chrono::steady_clock::now();
    if (conn_->isLost()) {
        if (now - lastReconnect_ < std::chrono::seconds(1))
            return;
        lastReconnect_ = now;
    }
    if (feedRetry_ && now - lastFeedRetry_ >= kFeedRetryInterval) {
        feedRetry_ = false;
        lastFeedRetry_ = now;
        scheduleFeed();
    }
    try {
        if (db().takeNotifications())
            pendingNotice_ = true;
        if (!pendingNotice_)
            return;
        pendingNotice_ = false;
        if (!followers_.isEmpty())
            scheduleFeed();
        prune();
        if (listeners_.isEmpty()) {
            // Nobody to bring up to date: only where the log ends matters.
            lastSeq_ = std::max(lastSeq_, db().exec("SELECT coalesce(max(seq), 0) FROM changes").integer(0, 0));
            ownSeqs_.removeIf([this](qint64 seq) { return seq <= lastSeq_; });
            return;
        }
        const PgResult r = db().exec("SELECT seq, path, parent, collection_id,"
                                     " (SELECT coalesce(min(seq), 0) FROM changes)"
                                     " FROM changes WHERE seq > $1::bigint ORDER BY seq",
                                     {QByteArray::number(lastSeq_)});
        if (r.rows() == 0)
            return;
        const bool fellBehind = r.integer(0, 4) > lastSeq_ + 1;
        QList<int> foreign;
        for (int row = 0; row < r.rows(); ++row)
            if (!ownSeqs_.remove(r.integer(row, 0)))
                foreign.append(row);
        lastSeq_ = r.integer(r.rows() - 1, 0);
        ownSeqs_.removeIf([this](qint64 seq) { return seq <= lastSeq_; });
        for (const auto &l : QList(listeners_)) {
            bool affected = fellBehind;
            for (qsizetype i = 0; i < foreign.size() && !affected; ++i) {
                const int row = foreign[i];
                affected = affects(*l, r.text(row, 1), r.text(row, 2), r.text(row, 3));
            }
            if (affected)
                refresh(l);
        }
    } catch (const Error &) {
        // A failing server is looked at again at the next poll.
        pendingNotice_ = true;
    }
}

}  // namespace lorvane::cloud::postgres
