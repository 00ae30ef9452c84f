#include "lib/services/store_writes.h"

#include "records/school_records.h"

#include <algorithm>
#include <memory>

namespace lorvane::store_writes {

using namespace lorvane::cloud;

namespace {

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
                  run->committed += run->created.value(index);
                  return commitFrom(run, index + 1);
              })
        .unwrap();
}

// Deletes the documents, in batches of the largest allowed size, one batch
// after the other.
QFuture<void> removeDocuments(Database &database, QObject *scope, const QList<DocumentPath> &paths)
{
    auto run = std::make_shared<BatchRun>();
    run->database = &database;
    run->scope = scope;
    for (qsizetype i = 0; i < paths.size(); i += kMaxBatchOperations) {
        WriteBatch batch;
        for (qsizetype j = i; j < std::min(paths.size(), i + qsizetype(kMaxBatchOperations)); ++j)
            batch.remove(paths.at(j));
        run->batches.append(batch);
    }
    return commitFrom(run, 0);
}

// What became of `step`: nothing when it succeeded, its error when it failed.
// Both handlers take the scope: Qt 6.4's failure handler reads the result of a
// cancelled future without checking and crashes; a chain ends cancelled when
// the scope is gone, and a handler given that scope is then dropped with it
// instead of running.
QFuture<std::optional<Error>> outcomeOf(QObject *scope, QFuture<void> step)
{
    return step.then(scope, [] { return std::optional<Error>(); }).onFailed(scope, [](const Error &e) {
        return std::optional<Error>(e);
    });
}

}  // namespace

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
    // When a batch fails, the undo runs and the batch's own failure is
    // reported, whether or not the undo went through.
    return outcomeOf(scope, commitFrom(run, 0))
        .then(scope,
              [run](std::optional<Error> failure) -> QFuture<void> {
                  if (!failure)
                      return QtFuture::makeReadyFuture();
                  const Error original = *failure;
                  return outcomeOf(run->scope, removeDocuments(*run->database, run->scope, run->committed))
                      .then(run->scope, [original](std::optional<Error>) { throw original; });
              })
        .unwrap();
}

}  // namespace lorvane::store_writes
