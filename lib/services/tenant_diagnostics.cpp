// The operator's health scan of every school and the latency probe.

#include "lib/services/tenant_diagnostics.h"

#include "lib/services/portal_streams.h"
#include "lib/services/super_admin_data_service.h"
#include "records/school_records.h"

#include <QElapsedTimer>
#include <QPromise>
#include <memory>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;

namespace {

const QString kNoUsers = QStringLiteral("No users registered");
const QString kNoStudents = QStringLiteral("No active students");
const QString kInactive = QStringLiteral("School is inactive");

// The number of documents the query finds; none when the read fails.
QFuture<std::optional<qint64>> countOrNone(const std::function<Query()> &makeQuery)
{
    // An Error can also be thrown straight away, before there is a future to carry it; the catch
    // turns it into the same none as a read that fails later.
    try {
        return db()
            .get(makeQuery())
            .then([](const QuerySnapshot &s) { return std::optional<qint64>(s.size()); })
            .onFailed([] { return std::optional<qint64>(); })
            // A read dropped on the way (a lost connection) counts as unknown too,
            // rather than stopping the scan half-way.
            .onCanceled([] { return std::optional<qint64>(); });
    } catch (const Error &) {
        return QtFuture::makeReadyFuture(std::optional<qint64>());
    }
}

// Turns the two counts into a list of issues and one health word. A count of none adds no issue,
// because an empty optional never equals 0; it shows only in the health. An active school with 0
// students and 12 users gets one issue and "warning"; with none and 12 it gets no issue and
// "error".
TenantDiagnostic diagnose(const FirestoreDoc &school, std::optional<qint64> students, std::optional<qint64> users)
{
    TenantDiagnostic d;
    d.schoolId = school.id();
    d.name = school.str(f::name);
    d.activeStudents = students;
    d.users = users;
    if (users == 0)
        d.issues.append(kNoUsers);
    if (students == 0)
        d.issues.append(kNoStudents);
    // A school without a status counts as active.
    if (school.strOr(f::status, records::value::schoolActive) != records::value::schoolActive)
        d.issues.append(kInactive);

    // Matched by wording: of the three issues only kInactive contains "inactive" ("No active
    // students" does not), so rewording these texts can change the health.
    bool inactive = false;
    for (const QString &issue : d.issues)
        inactive = inactive || issue.contains(QLatin1String("inactive"));
    // The order of the tests is the precedence: an inactive school is critical even when a count
    // is missing, and a missing count outranks the issues found, so no student count with 0 users
    // is "error", not "warning".
    if (inactive)
        d.health = QStringLiteral("critical");
    else if (!students || !users)
        d.health = QStringLiteral("error");
    else
        d.health = d.issues.isEmpty() ? QStringLiteral("healthy") : QStringLiteral("warning");
    return d;
}

// Checks the schools strictly one after another, so a scan of many schools
// never floods the store with parallel reads.
struct DiagnosticsRun : std::enable_shared_from_this<DiagnosticsRun> {
    QList<FirestoreDoc> schools;
    QList<TenantDiagnostic> results;
    QPromise<QList<TenantDiagnostic>> promise;

    // The number of results doubles as the index of the next school, so each pass must append
    // exactly one result before calling next() again; the results keep the order of the schools.
    void next()
    {
        if (results.size() == schools.size()) {
            promise.addResult(results);
            promise.finish();
            return;
        }
        const FirestoreDoc school = schools.at(results.size());
        const QString id = school.id();
        // The continuations hold the run through this pointer, which keeps it alive after
        // runDiagnostics has returned.
        auto self = shared_from_this();
        QObject *ui = nullptr;
        try {
            ui = uiScope();
        } catch (const Error &e) {
            promise.setException(e);
            promise.finish();
            return;
        }
        // The steps run on the UI thread: they change the run and start the next read.
        countOrNone([id] {
            return Query::collection(records::schoolCollection(id, c::students))
                .whereEqualTo(f::active, true)
                .limit(SuperAdminDataService::kDiagnosticStudentCap);
        }).then(ui, [self, school, id](std::optional<qint64> students) {
            countOrNone([id] {
                return Query::collection(CollectionPath::root(c::users)).whereEqualTo(f::schoolId, id);
            }).then(uiScope(), [self, school, students](std::optional<qint64> users) {
                self->results.append(diagnose(school, students, users));
                self->next();
            });
        });
    }
};

}  // namespace

QFuture<QList<TenantDiagnostic>> SuperAdminDataService::runDiagnostics(const QList<FirestoreDoc> &schools)
{
    auto run = std::make_shared<DiagnosticsRun>();
    run->schools = schools;
    run->results.reserve(schools.size());
    run->promise.start();
    // Taken before next(), which for an empty list of schools finishes the promise at once with an
    // empty result.
    QFuture<QList<TenantDiagnostic>> future = run->promise.future();
    run->next();
    return future;
}

QFuture<std::optional<qint64>> SuperAdminDataService::pingLatency()
{
    // Shared with the continuation, which may run after this function has returned; the elapsed
    // milliseconds are read there, once the document has been answered.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    try {
        return db()
            .get(records::topLevelDoc(QStringLiteral("_ping"), QStringLiteral("latency_test")))
            .then([timer](const DocumentSnapshot &) { return std::optional<qint64>(timer->elapsed()); })
            .onFailed([] { return std::optional<qint64>(); });
    } catch (const Error &) {
        return QtFuture::makeReadyFuture(std::optional<qint64>());
    }
}

}  // namespace lorvane
