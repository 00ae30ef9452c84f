/*
 * Implements the asynchronous store steps that services build on. A group of batches runs as a
 * chain in which each commit starts after the one before succeeded; a shared BatchRun carries the
 * chain's state and records which documents to delete if a later batch fails. Errors travel as
 * failed futures, except where outcomeOf turns them into plain values so that a chain can go on
 * after a failure.
 */
#include "lib/services/store_steps.h"

#include "records/school_records.h"

#include <algorithm>
#include <memory>

namespace lorvane::store_steps {

using namespace lorvane::cloud;

QList<FirestoreDoc> documentsOf(const QuerySnapshot &snapshot)
{
    QList<FirestoreDoc> docs;
    docs.reserve(snapshot.documents.size());
    for (const DocumentSnapshot &d : snapshot.documents)
        docs.append(FirestoreDoc::fromSnapshot(d));
    return docs;
}

ListenerRegistration followDocs(Database &database, const std::function<Query()> &makeQuery, QObject *context,
                                DocsCallback onData, ErrorCallback onError)
{
    try {
        // Built before onError is handed on, so a refused query can still report.
        const Query query = makeQuery();
        return database.listen(
            query, context, [onData = std::move(onData)](const QuerySnapshot &s) { onData(documentsOf(s)); },
            std::move(onError));
    } catch (const Error &e) {
        // A refused query ends here: the error is reported before this function returns, and the
        // caller gets an empty registration.
        if (onError)
            onError(e);
        return {};
    }
}

QFuture<std::optional<Error>> outcomeOf(QObject *scope, QFuture<void> step)
{
    return step.then(scope, [] { return std::optional<Error>(); })
        .onFailed(scope, [](const Error &e) { return std::optional<Error>(e); });
}

namespace {

// Held by shared_ptr in each continuation, so it lasts as long as the chain. The database and
// scope are plain pointers and must outlive the work.
struct BatchRun {
    Database *database = nullptr;
    QObject *scope = nullptr;
    QList<WriteBatch> batches;
    QList<QList<DocumentPath>> created;
    QList<DocumentPath> committed;  // created by the batches committed so far
};

QFuture<void> commitFrom(const std::shared_ptr<BatchRun> &run, qsizetype index)
{
    if (index >= run->batches.size())
        return QtFuture::makeReadyFuture();
    return run->database->commit(run->batches.at(index))
        .then(run->scope,
              [run, index] {
                  // Noted only after the commit succeeded, so the undo never touches documents of
                  // the failed batch. value() gives an empty list when `created` is shorter than
                  // `batches`.
                  run->committed += run->created.value(index);
                  return commitFrom(run, index + 1);
              })
        .unwrap();
}

// Deletes in slices of at most kMaxBatchOperations. Were the limit 2, five paths would go as 0-1,
// 2-3 and 4.
QFuture<void> removeFrom(const std::shared_ptr<BatchRun> &run, qsizetype start)
{
    if (start >= run->committed.size())
        return QtFuture::makeReadyFuture();
    WriteBatch batch;
    const qsizetype end = std::min(run->committed.size(), start + qsizetype(kMaxBatchOperations));
    for (qsizetype i = start; i < end; ++i)
        batch.remove(run->committed.at(i));
    return run->database->commit(batch).then(run->scope, [run, end] { return removeFrom(run, end); }).unwrap();
}

}  // namespace

// Throws at once rather than returning a failed future, so a caller that returns a future should
// call it inside guarded().
void requireFiniteAmount(const Value &v, const QString &what)
{
    if (!records::isFiniteNumber(v))
        throw Error(errc::InvalidArgument, QStringLiteral("The %1 must be a finite number.").arg(what));
}

QFuture<void> commitAllOrNothing(Database &database, QObject *scope, QList<WriteBatch> batches,
                                 QList<QList<DocumentPath>> created)
{
    auto run = std::make_shared<BatchRun>();
    run->database = &database;
    run->scope = scope;
    run->batches = std::move(batches);
    run->created = std::move(created);
    return outcomeOf(scope, commitFrom(run, 0))
        .then(scope,
              [run, scope](std::optional<Error> failure) -> QFuture<void> {
                  if (!failure)
                      return QtFuture::makeReadyFuture();
                  const Error original = *failure;
                  // The undo's own outcome is ignored: throwing here fails the returned future
                  // with the error that stopped the commits, even if the deletion failed too.
                  return outcomeOf(scope, removeFrom(run, 0)).then(scope, [original](std::optional<Error>) {
                      throw original;
                  });
              })
        .unwrap();
}

QFuture<cloud::ValueMap> schoolData(Database &database, const QString &schoolId)
{
    return guarded([&] {
        return database.get(records::schoolDoc(schoolId)).then([](const DocumentSnapshot &s) {
            return s.exists ? s.data : ValueMap();
        });
    });
}

QFuture<qint64> reserveNumbers(Database &database, const DocumentPath &path, const QString &field, int count)
{
    return guarded([&] {
        if (count < 0)
            throw Error(errc::InvalidArgument, QStringLiteral("Cannot reserve a negative number of ids."));
        // Carries the number out of the transaction body, which returns nothing. A repeated run of
        // the body would simply overwrite it.
        auto first = std::make_shared<qint64>(0);
        return database
            .runTransaction([path, field, count, first](Transaction &t) {
                // A missing field counts as 0, so numbering starts at 1. With the counter at 41
                // and a count of 3, 44 is stored and 42 returned, which hands out 42 to 44.
                const qint64 last = FirestoreDoc::fromSnapshot(t.get(path)).intOr(field, 0);
                // update() refuses a missing document, which fails the transaction.
                t.update(path, {{field, last + count}});
                *first = last + 1;
            })
            .then([first] { return *first; });
    });
}

}  // namespace lorvane::store_steps
