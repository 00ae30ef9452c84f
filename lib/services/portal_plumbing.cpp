/*
 * Connects live reads and batched writes to the program's store, with failures arriving through
 * onError or a failed future. Batches go through commitFrom, which commits one, waits for it and
 * then starts the next, noting in a shared BatchRun what has been created so far.
 * commitAllOrNothing adds withUndo on top, so a failed commit leads to removeDocuments on that
 * record, which itself runs as ordered batches.
 */
#include "lib/services/portal_plumbing.h"

namespace lorvane::portal_plumbing {

using namespace lorvane::cloud;

QList<FirestoreDoc> toDocs(const QuerySnapshot &snapshot)
{
    QList<FirestoreDoc> docs;
    docs.reserve(snapshot.documents.size());
    for (const DocumentSnapshot &d : snapshot.documents)
        docs.append(FirestoreDoc::fromSnapshot(d));
    return docs;
}

ListenerRegistration streamDocs(const std::function<Query()> &makeQuery, QObject *context,
                                DocsCallback onData, ErrorCallback onError)
{
    try {
        // Built before onError is handed on, so a refused query can still report.
        const Query query = makeQuery();
        return db().listen(
            query, context, [onData = std::move(onData)](const QuerySnapshot &s) { onData(toDocs(s)); },
            std::move(onError));
    } catch (const Error &e) {
        if (onError)
            onError(e);
        // The caller gets an empty registration here, as no listener was started.
        return {};
    }
}

ListenerRegistration streamDoc(const std::function<DocumentPath()> &makePath, QObject *context,
                               DocCallback onData, ErrorCallback onError)
{
    try {
        const DocumentPath path = makePath();
        return db().listen(
            path, context,
            [onData = std::move(onData)](const DocumentSnapshot &s) {
                onData(s.exists ? std::optional<FirestoreDoc>(FirestoreDoc::fromSnapshot(s)) : std::nullopt);
            },
            std::move(onError));
    } catch (const Error &e) {
        if (onError)
            onError(e);
        return {};
    }
}

namespace {

// Held by shared pointer because the commits outlast the call that starts them, and the undo reads
// it afterwards.
struct BatchRun {
    QList<WriteBatch> batches;
    QList<QList<DocumentPath>> created;
    QList<DocumentPath> committed;  // created by the batches committed so far
};

// Starts the batch at index and the following one only after it succeeds; a failure skips the
// continuation and ends the chain. With three batches where the last fails, committed holds
// created[0] and created[1] but nothing of created[2].
QFuture<void> commitFrom(const std::shared_ptr<BatchRun> &run, qsizetype index)
{
    if (index >= run->batches.size())
        return QtFuture::makeReadyFuture();
    return db()
        .commit(run->batches.at(index))
        .then(uiScope(), [run, index] {
            // commitInOrder leaves created empty, so value() is used: it gives an empty list for a
            // missing index.
            run->committed += run->created.value(index);
            return commitFrom(run, index + 1);
        })
        .unwrap();
}

}  // namespace

QFuture<void> commitInOrder(QList<WriteBatch> batches)
{
    auto run = std::make_shared<BatchRun>();
    run->batches = std::move(batches);
    return commitFrom(run, 0);
}

// Batches are separate commits, so a failure leaves the earlier deletions in place. No paths means
// no batches and an already finished future.
QFuture<void> removeDocuments(const QList<DocumentPath> &paths)
{
    QList<WriteBatch> batches;
    // With a limit of L and 2L + 1 paths this makes three batches, the last holding one path.
    for (qsizetype i = 0; i < paths.size(); i += kMaxBatchOperations) {
        WriteBatch batch;
        for (qsizetype j = i; j < std::min(paths.size(), i + qsizetype(kMaxBatchOperations)); ++j)
            batch.remove(paths.at(j));
        batches.append(batch);
    }
    return commitInOrder(std::move(batches));
}

QFuture<std::optional<Error>> outcomeOf(QFuture<void> step)
{
    return step.then(uiScope(), [] { return std::optional<Error>(); })
        .onFailed(uiScope(), [](const Error &e) { return std::optional<Error>(e); });
}

QFuture<void> withUndo(QFuture<void> step, std::function<QFuture<void>()> undo)
{
    return outcomeOf(std::move(step))
        .then(uiScope(), [undo = std::move(undo)](std::optional<Error> failure) -> QFuture<void> {
            if (!failure)
                return QtFuture::makeReadyFuture();
            const Error original = *failure;
            // The undo's outcome is received and ignored, then the saved error is thrown to make
            // the returned future fail with it.
            return outcomeOf(undo()).then(uiScope(), [original](std::optional<Error>) { throw original; });
        })
        .unwrap();
}

QFuture<void> commitAllOrNothing(QList<WriteBatch> batches, QList<QList<DocumentPath>> created)
{
    auto run = std::make_shared<BatchRun>();
    run->batches = std::move(batches);
    run->created = std::move(created);
    // The undo reads committed when it runs, not now, while the list is still being filled.
    return withUndo(commitFrom(run, 0), [run] { return removeDocuments(run->committed); });
}

void requireFiniteAmount(const Value &v, const QString &what)
{
    if (!records::isFiniteNumber(v))
        throw Error(errc::InvalidArgument, QStringLiteral("The %1 must be a finite number.").arg(what));
}

}  // namespace lorvane::portal_plumbing
