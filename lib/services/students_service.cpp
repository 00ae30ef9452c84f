#include "lib/services/students_service.h"

#include "lib/services/pool_disposal.h"
#include "lib/services/store_steps.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using store_steps::guarded;
using store_steps::serverTime;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

constexpr int kStudentChunk = 100;

constexpr int kLinkChunk = kMaxBatchOperations;

// What an import of students writes, made off the UI thread: the batches of
// new students, the documents each batch creates, and the parents' addresses
// to link in chunks, each address once.
struct StudentImportPlan {
    QList<WriteBatch> batches;
    QList<QList<DocumentPath>> created;
    QList<DocumentPath> allStudents;
    QList<QStringList> linkChunks;
};

// The parents' distinct e-mail addresses of student records, in order.
QStringList parentEmailsOf(const QList<ValueMap> &rows)
{
    QSet<QString> linked;
    QStringList emails;
    for (const ValueMap &row : rows) {
        for (const QString &key : {f::parent1, f::parent2, f::parent3}) {
            const Value parent = row.value(key);
            if (!parent.isMap())
                continue;
            const QString email = parent.toMap().value(f::email).toString().trimmed();
            if (email.isEmpty() || linked.contains(email))
                continue;
            linked.insert(email);
            emails.append(email);
        }
    }
    return emails;
}

// Pure: reads only its arguments, so it may run on any thread. The plan is
// freed on a worker as well, whoever lets it go last.
std::shared_ptr<const StudentImportPlan> planStudentImport(const QList<ValueMap> &rows,
                                                           const QList<DocumentPath> &paths)
{
    StudentImportPlan plan;
    for (qsizetype start = 0; start < rows.size(); start += kStudentChunk) {
        WriteBatch batch;
        QList<DocumentPath> chunkDocs;
        const qsizetype end = std::min(rows.size(), start + qsizetype(kStudentChunk));
        for (qsizetype i = start; i < end; ++i) {
            ValueMap student = rows.at(i);
            student.insert(f::active, true);
            student.insert(f::enrollmentDate, serverTime());
            student.insert(f::createdAt, serverTime());
            student.insert(f::updatedAt, serverTime());
            batch.set(paths.at(i), std::move(student));
            chunkDocs.append(paths.at(i));
        }
        plan.batches.append(batch);
        plan.created.append(chunkDocs);
        plan.allStudents += chunkDocs;
    }

    const QStringList emails = parentEmailsOf(rows);
    for (qsizetype i = 0; i < emails.size(); i += kLinkChunk)
        plan.linkChunks.append(emails.mid(i, kLinkChunk));
    return freedInPool(std::move(plan));
}

// The parents' e-mail links of one import, written after its students. Each
// chunk reads what it replaces, so that a failed later chunk can put the links
// of the earlier ones back as they were.
//
// A school links an address under its own records, whoever else links it:
// which school did so first is the server's to keep, and nothing the school
// reads or writes here tells it whether another school links the address.
struct LinkRun {
    Database *database = nullptr;
    QObject *scope = nullptr;
    QString schoolId;
    QList<QStringList> chunks;
    QList<std::pair<DocumentPath, std::optional<ValueMap>>> replaced;
    // What a failed import's undo could not take back.
    QStringList linksLeft;
    qsizetype studentsLeft = 0;
};

QFuture<void> linkFrom(const std::shared_ptr<LinkRun> &run, qsizetype index)
{
    if (index >= run->chunks.size())
        return QtFuture::makeReadyFuture();
    auto replaced = freedInPool(QList<std::pair<DocumentPath, std::optional<ValueMap>>>());
    const QStringList emails = run->chunks.at(index);
    const QString schoolId = run->schoolId;
    return run->database
        ->runTransaction([emails, schoolId, replaced](Transaction &t) {
            replaced->clear();
            for (const QString &email : emails) {
                const DocumentPath path = records::schoolRecord(schoolId, c::parentLinks, email);
                const DocumentSnapshot before = t.get(path);
                replaced->append({path, before.exists ? std::optional<ValueMap>(before.data) : std::nullopt});
            }
            for (const auto &entry : std::as_const(*replaced))
                t.merge(entry.first, {{f::updatedAt, serverTime()}});
        })
        .then(run->scope, [run, index, replaced] {
            run->replaced += *replaced;
            return linkFrom(run, index + 1);
        })
        .unwrap();
}

// Puts the links back chunk by chunk; a chunk that fails is noted and the
// others are still tried.
QFuture<void> restoreLinksFrom(const std::shared_ptr<LinkRun> &run, qsizetype start)
{
    if (start >= run->replaced.size())
        return QtFuture::makeReadyFuture();
    const auto chunk = run->replaced.mid(start, kLinkChunk);
    return run->database
        ->runTransaction([chunk](Transaction &t) {
            for (const auto &[path, before] : chunk) {
                if (before)
                    t.set(path, *before);
                else
                    t.remove(path);
            }
        })
        .onFailed(run->scope,
                  [run, chunk](const Error &) {
                      for (const auto &entry : chunk)
                          run->linksLeft.append(entry.first.id());
                  })
        .then(run->scope, [run, start] { return restoreLinksFrom(run, start + kLinkChunk); })
        .unwrap();
}

// Removes the import's students, going on past a batch that fails.
QFuture<void> removeStudentsFrom(const std::shared_ptr<LinkRun> &run, const QList<DocumentPath> &students,
                                 qsizetype start)
{
    if (start >= students.size())
        return QtFuture::makeReadyFuture();
    WriteBatch batch;
    const qsizetype end = std::min(students.size(), start + qsizetype(kMaxBatchOperations));
    for (qsizetype i = start; i < end; ++i)
        batch.remove(students.at(i));
    return run->database
        ->commit(batch)
        .onFailed(run->scope, [run, count = end - start](const Error &) { run->studentsLeft += count; })
        .then(run->scope, [run, students, end] { return removeStudentsFrom(run, students, end); })
        .unwrap();
}

// The failure of an import whose undo left something behind names what is
// still stored, so the administrator knows what to clear before a retry.
Error withLeftovers(const Error &original, const LinkRun &run)
{
    QStringList left;
    if (run.studentsLeft > 0)
        left.append(run.studentsLeft == 1 ? QStringLiteral("1 imported student")
                                          : QStringLiteral("%1 imported students").arg(run.studentsLeft));
    if (run.linksLeft.size() == 1) {
        left.append(QStringLiteral("the parent link of ") + run.linksLeft.first());
    } else if (!run.linksLeft.isEmpty()) {
        constexpr int kNamed = 3;
        QString links =
            QStringLiteral("the parent links of ") + run.linksLeft.mid(0, kNamed).join(QStringLiteral(", "));
        if (run.linksLeft.size() > kNamed)
            links += QStringLiteral(" and %1 more").arg(run.linksLeft.size() - kNamed);
        left.append(links);
    }
    if (left.isEmpty())
        return original;
    const bool one = left.size() == 1 && run.studentsLeft + run.linksLeft.size() == 1;
    const QString verb = one ? QStringLiteral(" is") : QStringLiteral(" are");
    return Error(original.code(), original.message() + QStringLiteral(" The import could not be fully undone: ") +
                                      left.join(QStringLiteral(" and ")) + verb + QStringLiteral(" still stored."));
}

}  // namespace

StudentsService::StudentsService(Database &database, QObject *parent) : QObject(parent), database_(database) {}

// ---- Directories -------------------------------------------------------------

ListenerRegistration StudentsService::students(const QString &schoolId, QObject *context, DocsCallback onData,
                                                 ErrorCallback onError, const QString &className)
{
    auto sorted = [onData = std::move(onData)](const QList<FirestoreDoc> &docs) {
        // Keys read once: a directory holds thousands of students.
        QList<std::pair<QString, qsizetype>> keys;
        keys.reserve(docs.size());
        for (qsizetype i = 0; i < docs.size(); ++i)
            keys.append({docs.at(i).strOr(f::lastName), i});
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<FirestoreDoc> byName;
        byName.reserve(docs.size());
        for (const auto &key : keys)
            byName.append(docs.at(key.second));
        onData(byName);
    };
    return store_steps::followDocs(
        database_,
        [&] {
            Query q = Query::collection(records::schoolCollection(schoolId, c::students)).whereEqualTo(f::active, true);
            if (!className.isEmpty())
                q = q.whereEqualTo(f::className, className);
            return q;
        },
        context, sorted, std::move(onError));
}

ListenerRegistration StudentsService::studentsAll(const QString &schoolId, QObject *context, DocsCallback onData,
                                                    ErrorCallback onError)
{
    return store_steps::followDocs(
        database_,
        [&] { return Query::collection(records::schoolCollection(schoolId, c::students)).orderBy(f::lastName); },
        context, std::move(onData), std::move(onError));
}

// ---- Students ----------------------------------------------------------------

QFuture<DocumentPath> StudentsService::addStudent(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        const CollectionPath students = records::schoolCollection(schoolId, c::students);
        fields.insert(f::active, true);
        fields.insert(f::createdAt, serverTime());
        return database_.add(students, fields).then([students](const QString &id) { return students.doc(id); });
    });
}

QFuture<void> StudentsService::updateStudent(const QString &schoolId, const QString &studentId, ValueMap fields)
{
    return guarded([&] {
        fields.insert(f::updatedAt, serverTime());
        return database_.update(records::schoolRecord(schoolId, c::students, studentId), fields);
    });
}

QFuture<StudentsService::ParentLinks> StudentsService::saveStudentParents(const QString &schoolId,
                                                                              const QString &studentId,
                                                                              const ValueMap &fields)
{
    return guarded([&] {
        const QStringList emails = parentEmailsOf({fields});
        auto links = std::make_shared<LinkRun>();
        links->database = &database_;
        links->scope = this;
        links->schoolId = schoolId;
        for (qsizetype i = 0; i < emails.size(); i += kLinkChunk)
            links->chunks.append(emails.mid(i, kLinkChunk));
        // The student first, then the links, as the import does: a new link is
        // what has the server make the parent's account and send its mail.
        return updateStudent(schoolId, studentId, fields)
            .then(this, [links] { return linkFrom(links, 0); })
            .unwrap()
            .then([emails] {
                ParentLinks outcome;
                outcome.linked = emails;
                return outcome;
            });
    });
}

QFuture<void> StudentsService::deactivateStudent(const QString &schoolId, const QString &studentId,
                                                   const QString &reason)
{
    return guarded([&] {
        return database_.update(records::schoolRecord(schoolId, c::students, studentId),
                           {{f::active, false},
                            {f::deactivationReason, reason},
                            {f::deactivatedAt, serverTime()},
                            {f::updatedAt, serverTime()}});
    });
}

QFuture<void> StudentsService::reactivateStudent(const QString &schoolId, const QString &studentId)
{
    return guarded([&] {
        return database_.update(records::schoolRecord(schoolId, c::students, studentId),
                           {{f::active, true},
                            {f::deactivationReason, nullptr},
                            {f::deactivatedAt, nullptr},
                            {f::updatedAt, serverTime()}});
    });
}

// ---- Imports and identifiers ---------------------------------------------------

QFuture<ValueMap> StudentsService::schoolData(const QString &schoolId)
{
    return store_steps::schoolData(database_, schoolId);
}

QFuture<qint64> StudentsService::reserveStudentIds(const QString &schoolId, int count)
{
    return guarded([&] {
        return store_steps::reserveNumbers(database_, records::schoolDoc(schoolId), f::studentIdLastNumber, count);
    });
}

QFuture<int> StudentsService::bulkImportStudents(const QString &schoolId, const QList<ValueMap> &rows)
{
    return guarded([&] {
        const CollectionPath students = records::schoolCollection(schoolId, c::students);
        // Only the new documents' ids are asked of the store here; the
        // records, batches and links are made on a worker, since for a whole
        // school they take longer than a frame, and freed there too.
        QList<DocumentPath> paths;
        paths.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            paths.append(students.doc(database_.newId()));
        const int total = int(rows.size());
        return runInPool([rows, paths = std::move(paths)] { return planStudentImport(rows, paths); })
            .then(this, [this, schoolId](const std::shared_ptr<const StudentImportPlan> &plan) {
                // Thousands of links' paths and earlier values: freed on a worker too.
                auto links = freedInPool(LinkRun());
                links->database = &database_;
                links->scope = this;
                links->schoolId = schoolId;
                links->chunks = plan->linkChunks;
                return store_steps::commitAllOrNothing(database_, this, plan->batches, plan->created)
                    .then(this, [links, plan] {
                        // The links go last: the server side creates parent accounts and sends
                        // mail for new links, which must not happen for an import that fails.
                        return store_steps::outcomeOf(links->scope, linkFrom(links, 0))
                            .then(links->scope, [links, plan](std::optional<Error> failure) -> QFuture<void> {
                                if (!failure)
                                    return QtFuture::makeReadyFuture();
                                // The students go even when putting some links back failed.
                                return restoreLinksFrom(links, 0)
                                    .then(links->scope,
                                          [links, plan] { return removeStudentsFrom(links, plan->allStudents, 0); })
                                    .unwrap()
                                    .then(links->scope, [links, original = *failure] { throw withLeftovers(original, *links); });
                            })
                            .unwrap();
                    })
                    .unwrap();
            })
            .unwrap()
            .then([total] { return total; });
    });
}

}  // namespace lorvane
