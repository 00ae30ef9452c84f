#include "platform/cloud/embedded/store_impl.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/query_eval.h"

#include <QThread>

namespace lorvane::cloud::embedded::internal {

// ---------------------------------------------------------------------------
// Listeners

void Store::listen(std::shared_ptr<ListenerState> listener)
{
    if (!listener->alive.load())
        return;
    listeners_.add(listener);
    try {
        if (listener->isQuery)
            validateQuery(listener->query);
        const QString collectionId = listener->isQuery          ? listener->query.collectionId()
                                     : listener->path.isValid() ? listener->path.parent().collectionId()
                                                                : QString();
        if (auto fault = faults_.takeRead(collectionId))
            throw *fault;
        ReadScope scope(db_, inTransaction_);
        evaluateListener(*listener, true);
        schedule(listener, listener->isQuery ? Payload(QuerySnapshot{listener->result->documents()}) : Payload(listener->lastDocument));
    } catch (const Error &e) {
        stopWithError(listener, e);
    } catch (const std::exception &e) {
        stopWithError(listener, internalError(e));
    }
    dispatch({listener});
}

// Evaluates a listener afresh; returns whether its result differs from the last one.
// Throws the error the listener should receive.
bool Store::evaluateListener(ListenerState &l, bool first)
{
    const AccessPolicy *policy = l.policy.get();
    if (l.isQuery) {
        QStringList pathTexts;
        QList<DocumentSnapshot> docs = runQueryChecked(l.query, policy, &pathTexts);
        const bool same = !first && l.hasResult && sameDocuments(docs, l.shownDocuments());
        if (!l.result)
            l.result.emplace(l.query);
        l.result->reset(std::move(docs), pathTexts);
        if (same)
            return false;
        if (l.limited())
            l.lastDocuments = l.result->documents();
    } else {
        DocumentSnapshot snap = readDocumentChecked(l.path, policy);
        if (!first && l.hasResult && sameDocument(snap, l.lastDocument))
            return false;
        l.lastDocument = std::move(snap);
    }
    l.hasResult = true;
    return true;
}

bool Store::applyToQuery(ListenerState &l, const QList<ChangedDocument> &changes)
{
    if (!l.result || !l.hasResult)
        return evaluateListener(l, false);
    // The query is judged again at every change: the caller's account, role or
    // school may have changed since it was allowed.
    judgeQuery(l.query, l.policy.get());
    std::function<bool(const DocumentPath &)> listed;
    if (l.policy && l.query.isCollectionGroup())
        listed = [policy = l.policy.get()](const DocumentPath &path) { return policy->listsDocumentAt(path); };
    switch (l.result->apply(changes, listed)) {
    case LiveQueryResult::Outcome::Unchanged:
        return false;
    case LiveQueryResult::Outcome::Changed:
        if (l.limited())
            l.lastDocuments = l.result->documents();
        return true;
    case LiveQueryResult::Outcome::NeedsRequery:
        break;
    }
    return evaluateListener(l, false);
}

void Store::update(const std::shared_ptr<ListenerState> &l, const std::function<bool()> &evaluate,
                   QList<std::shared_ptr<ListenerState>> &updated)
{
    try {
        if (!evaluate())
            return;
        schedule(l, l->isQuery ? Payload(QuerySnapshot{l->result->documents()}) : Payload(l->lastDocument));
    } catch (const Error &e) {
        stopWithError(l, e);
    } catch (const std::exception &e) {
        stopWithError(l, internalError(e));
    }
    updated.append(l);
}

void Store::schedule(const std::shared_ptr<ListenerState> &l, Payload payload)
{
    std::lock_guard lock(l->m);
    l->pendingSeq = ++l->evaluations;
    l->pending = std::move(payload);
}

void Store::stopWithError(const std::shared_ptr<ListenerState> &l, const Error &error)
{
    l->stopped = true;
    schedule(l, error);
}

// Queues each listener's newest snapshot to its thread. Called before the write's
// future finishes: Qt keeps the events posted to one thread in order, so a
// continuation of the write queued to the same thread runs after these.
void Store::dispatch(const QList<std::shared_ptr<ListenerState>> &listeners)
{
    for (const auto &l : listeners) {
        if (!l->alive.load())
            continue;
        std::lock_guard lock(l->postMutex);
        if (!l->target)
            continue;
        // The event keeps the listener's state alive: a listener stopped by an
        // error is dropped by the store before its error is delivered.
        QMetaObject::invokeMethod(l->target, [listener = l] { listener->deliver(); }, Qt::QueuedConnection);
        if (PostedSnapshots *posted = PostedSnapshots::current()) {
            posted->note(l->target->thread(), [weak = std::weak_ptr<ListenerState>(l)](std::function<void()> event) {
                const auto listener = weak.lock();
                if (!listener)
                    return false;
                std::lock_guard lock(listener->postMutex);
                if (!listener->target)
                    return false;
                QMetaObject::invokeMethod(listener->target, std::move(event), Qt::QueuedConnection);
                return true;
            });
        }
    }
}

namespace {

bool released(const ListenerState &l)
{
    return !l.alive.load() || l.stopped;
}

}  // namespace

void Store::pruneListeners()
{
    listeners_.prune(released);
}

// Never throws: the write is committed by now, and a listener that cannot be
// brought up to date gets the error instead.
QList<std::shared_ptr<ListenerState>> Store::evaluateAfterLocalCommit(const QList<AppliedChange> &changes)
{
    QList<std::shared_ptr<ListenerState>> updated;
    pruneListeners();
    if (listeners_.isEmpty() || changes.isEmpty())
        return updated;
    QHash<QString, const AppliedChange *> byPath;
    QList<DocumentPath> paths;
    for (const AppliedChange &c : changes) {
        byPath.insert(c.pathText, &c);
        paths.append(c.path);
    }
    const QList<std::shared_ptr<ListenerState>> concerned = listeners_.concerned(paths, released);
    if (concerned.isEmpty())
        return updated;
    // Reads (access rules, re-read windows) see one state of the file.
    ReadScope scope(db_, inTransaction_);
    for (const auto &l : concerned) {
        if (!l->isQuery) {
            const AppliedChange *mine = byPath.value(l->path.toString());
            if (!mine)
                continue;
            update(l, [&] {
                DocumentSnapshot snap;
                snap.path = l->path;
                if (mine->after)
                    snap = *mine->after;
                if (l->policy) {
                    AccessRequest request;
                    request.action = AccessRequest::Action::Get;
                    request.path = l->path;
                    request.existing = snap.exists ? &snap.data : nullptr;
                    if (auto refused = l->policy->check(request, StoreReader(*this)))
                        throw refusal(std::move(refused));
                }
                if (l->hasResult && sameDocument(snap, l->lastDocument))
                    return false;
                l->lastDocument = std::move(snap);
                l->hasResult = true;
                return true;
            }, updated);
            continue;
        }
        QList<ChangedDocument> covered;
        for (const AppliedChange &c : changes)
            if (queryCovers(l->query, c.path.parent()))
                covered.append(ChangedDocument{c.path, c.after});
        if (covered.isEmpty())
            continue;
        update(l, [&] { return applyToQuery(*l, covered); }, updated);
    }
    return updated;
}

// Between jobs: brings listeners up to date with what other processes committed,
// and lets this process's feed followers handle it.
void Store::pollForeignChanges()
{
    if (!db_)
        return;
    pruneListeners();
    if (listeners_.isEmpty() && followers_.isEmpty())
        return;
    QList<std::shared_ptr<ListenerState>> updated;
    try {
        qint64 version = 0;
        {
            Statement s(*statements_, "PRAGMA data_version");
            s.step();
            version = s.integer(0);
        }
        if (version == dataVersion_)
            return;
        dataVersion_ = version;
        if (!followers_.isEmpty())
            scheduleFeed();
        ReadScope scope(db_, false);
        // Per collection, the changed ids; an empty set stands for "unknown: all".
        QHash<QString, QSet<QString>> changed;
        bool everything = false;
        {
            Statement s(*statements_, "SELECT coalesce(min(seq), 0) FROM changes");
            s.step();
            if (s.integer(0) > lastSeq_ + 1)
                everything = true;  // the log was trimmed past what we saw
        }
        qint64 seen = lastSeq_;
        {
            Statement s(*statements_, "SELECT seq, collection, ids FROM changes WHERE seq > ? ORDER BY seq");
            s.bind(1, lastSeq_);
            while (s.step()) {
                seen = s.integer(0);
                QSet<QString> &ids = changed[s.text(1)];
                if (s.isNull(2)) {
                    ids.insert(QString());  // an entry of an older version: ids unknown
                } else {
                    for (const QString &id : s.text(2).split(QLatin1Char('/')))
                        ids.insert(id);
                }
            }
        }
        lastSeq_ = seen;
        if (changed.isEmpty() && !everything)
            return;
        // Indexes declared by another process are used from now on.
        refreshIndexesIfChanged();
        // The current state of each changed document, read once for every listener.
        QHash<QString, std::optional<DocumentSnapshot>> current;
        const auto stateOf = [&](const QString &collection, const QString &escapedId) {
            const QString pathText = collection + QLatin1Char('/') + escapedId;
            auto it = current.constFind(pathText);
            if (it != current.cend())
                return *it;
            std::optional<DocumentSnapshot> state;
            const DocumentPath path = DocumentPath::fromString(pathText);
            if (auto doc = loadDocument(path)) {
                DocumentSnapshot snap;
                snap.path = path;
                snap.exists = true;
                snap.data = std::move(doc->data);
                snap.createTime = Timestamp{doc->createTime};
                snap.updateTime = Timestamp{doc->updateTime};
                state = std::move(snap);
            }
            current.insert(pathText, state);
            return state;
        };
        // The listeners the changed documents can concern; when a collection's
        // ids are unknown, every listener is looked at.
        bool unknownIds = everything;
        QList<DocumentPath> paths;
        for (auto it = changed.cbegin(); it != changed.cend() && !unknownIds; ++it) {
            for (const QString &id : *it) {
                if (id.isEmpty()) {
                    unknownIds = true;
                    break;
                }
                paths.append(DocumentPath::fromString(it.key() + QLatin1Char('/') + id));
            }
        }
        const QList<std::shared_ptr<ListenerState>> concerned =
            unknownIds ? listeners_.all(released) : listeners_.concerned(paths, released);
        for (const auto &l : concerned) {
            if (!l->isQuery) {
                bool relevant = everything;
                if (!relevant) {
                    auto it = changed.constFind(l->path.parent().toString());
                    relevant = it != changed.cend()
                        && (it->contains(QString()) || it->contains(escapePathSegment(l->path.id())));
                }
                if (relevant)
                    update(l, [&] { return evaluateListener(*l, false); }, updated);
                continue;
            }
            bool rerun = everything;
            QList<ChangedDocument> covered;
            for (auto it = changed.cbegin(); it != changed.cend() && !rerun; ++it) {
                if (!queryCovers(l->query, CollectionPath::fromString(it.key())))
                    continue;
                if (it->contains(QString())) {
                    rerun = true;
                    break;
                }
                for (const QString &id : *it)
                    covered.append(ChangedDocument{DocumentPath::fromString(it.key() + QLatin1Char('/') + id),
                                                   stateOf(it.key(), id)});
            }
            if (rerun)
                update(l, [&] { return evaluateListener(*l, false); }, updated);
            else if (!covered.isEmpty())
                update(l, [&] { return applyToQuery(*l, covered); }, updated);
        }
    } catch (const std::exception &) {
        // A busy or failing file is looked at again at the next poll.
    }
    dispatch(updated);
}

}  // namespace lorvane::cloud::embedded::internal
