/*
 * Reads a school's students, payments, fee records, fee templates and expenses, and writes
 * nothing. Every query starts from all(), which confines it to one school's collection. One-off
 * reads return a future, with any conversion run in this service's context; live reads give the
 * database a callback and return a registration. Live reads come in two kinds: those built on
 * stream() report a query that cannot be made through onError, while the follow methods let that
 * error reach the caller as an exception.
 */
#include "lib/services/finance_service.h"

#include "platform/core/error.h"
#include "records/school_records.h"

#include <optional>

namespace lorvane {

namespace f = records::field;
namespace c = records::collection;

namespace {

// The whole collection, unsorted and without a limit; callers narrow it themselves. The path is
// built right here, so an empty school id fails at this point and not when the query runs.
cloud::Query all(const QString &schoolId, const QString &collection)
{
    return cloud::Query::collection(records::schoolCollection(schoolId, collection));
}

// Keeps the order of the snapshot, so a sort made by the query survives the conversion. An empty
// snapshot gives an empty list.
QList<FirestoreDoc> documentsOf(const cloud::QuerySnapshot &snapshot)
{
    QList<FirestoreDoc> documents;
    documents.reserve(snapshot.documents.size());
    for (const auto &document : snapshot.documents)
        documents.append(FirestoreDoc::fromSnapshot(document));
    return documents;
}

// A range of one field, newest first.
cloud::Query between(const QString &schoolId, const QString &collection, const QString &field,
                     const QDateTime &start, const QDateTime &end)
{
    // Both ends are included, and both are converted to UTC so that the stored value names the
    // same moment whatever zone the caller used. At UTC+3, a start of 1 May 00:00 local time
    // becomes 30 April 21:00 UTC. Records without the field are left out, and a start later than
    // the end matches nothing.
    return all(schoolId, collection)
        .where(field, cloud::FilterOp::GreaterOrEqual, cloud::Value(start.toUTC()))
        .where(field, cloud::FilterOp::LessOrEqual, cloud::Value(end.toUTC()))
        .orderBy(field, cloud::Direction::Descending);
}

cloud::Query newestFirst(const QString &schoolId, const QString &collection, const QString &orderField,
                         std::optional<int> limit)
{
    const cloud::Query query = all(schoolId, collection).orderBy(orderField, cloud::Direction::Descending);
    // No value means no limit. A given number keeps the newest records, because the sort applies
    // before the cut.
    return limit ? query.limit(*limit) : query;
}

// A live query delivered as documents; a query that cannot be made (an empty
// school id) reaches onError instead of throwing at the screen.
cloud::ListenerRegistration stream(cloud::Database &database, const std::function<cloud::Query()> &makeQuery,
                                   QObject *context, FinanceService::DocumentsCallback onData,
                                   cloud::ErrorCallback onError)
{
    try {
        // Built before onError is handed on, so a refused query can still report.
        const cloud::Query query = makeQuery();
        return database.listen(
            query, context,
            [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(documentsOf(snapshot)); },
            std::move(onError));
    } catch (const Error &e) {
        // The handler runs before this function returns, when the caller does not yet hold a
        // registration; the one it then receives follows nothing. Without a handler the error is
        // dropped.
        if (onError)
            onError(e);
        return {};
    }
}

}  // namespace

// The database is borrowed, not owned, and must outlive this service.
FinanceService::FinanceService(cloud::Database &database, QObject *parent) : QObject(parent), database_(database) {}

QFuture<qint64> FinanceService::countActiveStudents(const QString &schoolId, const QString &className)
{
    // The database does the counting, so no student records are fetched. Both conditions must
    // hold: a class of 30 with 2 inactive students gives 28.
    return database_.count(all(schoolId, c::students).whereEqualTo(f::className, className).whereEqualTo(f::active, true));
}

QFuture<QList<FirestoreDoc>> FinanceService::students(const QString &schoolId)
{
    // Naming this service as context makes the conversion run on its thread, and drops it if the
    // service is destroyed first.
    return database_.get(all(schoolId, c::students)).then(this, &documentsOf);
}

QFuture<QList<Payment>> FinanceService::payments(const QString &schoolId)
{
    // Unsorted on purpose of completeness: a payment without createdAt is included here, whereas
    // paymentsNewestFirst() leaves it out. With 10 payments, one of them lacking the field, this
    // gives 10 and the other 9.
    return database_.get(all(schoolId, c::payments)).then(this, [](const cloud::QuerySnapshot &snapshot) {
        QList<Payment> payments;
        payments.reserve(snapshot.documents.size());
        for (const auto &document : snapshot.documents)
            payments.append(Payment::from(FirestoreDoc::fromSnapshot(document)));
        return payments;
    });
}

QFuture<QList<FirestoreDoc>> FinanceService::paymentsNewestFirst(const QString &schoolId)
{
    return database_.get(all(schoolId, c::payments).orderBy(f::createdAt, cloud::Direction::Descending))
        .then(this, &documentsOf);
}

QFuture<FinanceService::FeeRecordTotals> FinanceService::feeRecordTotals(const QString &schoolId)
{
    // Count and sum come from one aggregation over the same query, so the two figures belong
    // together. No fee records are transferred.
    return database_.aggregate(all(schoolId, c::feeRecords), {f::amount})
        .then(this, [](const cloud::AggregateSnapshot &fees) { return FeeRecordTotals{fees.count, fees.sum(f::amount)}; });
}

QFuture<QList<FirestoreDoc>> FinanceService::openFeeRecords(const QString &schoolId)
{
    // Selects by a fixed list of statuses, so a record with another status, or with none, is not
    // returned. A new status that means money is still owed has to be added here. The result has
    // no set order.
    return database_
        .get(all(schoolId, c::feeRecords)
                 .where(f::status, cloud::FilterOp::In,
                        cloud::ValueList{records::value::feeUnpaid, records::value::feePartial,
                                         records::value::feeOutstanding}))
        .then(this, &documentsOf);
}

QFuture<double> FinanceService::expensesTotal(const QString &schoolId)
{
    // Summed by the database over every expense of the school, whatever its date.
    return database_.sum(all(schoolId, c::expenses), f::amount);
}

cloud::ListenerRegistration FinanceService::followPaymentsNewestFirst(const QString &schoolId, QObject *context,
                                                                      SnapshotsCallback onData,
                                                                      cloud::ErrorCallback onError)
{
    // Each payment with a createdAt, all of them.
    return database_.listen(
        all(schoolId, c::payments).orderBy(f::createdAt, cloud::Direction::Descending), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(snapshot.documents); },
        std::move(onError));
}

cloud::ListenerRegistration FinanceService::followFeeRecords(const QString &schoolId, QObject *context,
                                                             SnapshotsCallback onData, cloud::ErrorCallback onError)
{
    // Has no sort, so fee records without createdAt arrive too; allFeeRecords() sorts by that
    // field and misses them. Receivers must not rely on the order.
    return database_.listen(
        all(schoolId, c::feeRecords), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(snapshot.documents); },
        std::move(onError));
}

cloud::ListenerRegistration FinanceService::followExpenses(const QString &schoolId, QObject *context,
                                                           SnapshotsCallback onData, cloud::ErrorCallback onError)
{
    // Unsorted for the same effect: an expense without a date is still delivered, while expenses()
    // and followExpensesBetween() leave it out.
    return database_.listen(
        all(schoolId, c::expenses), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(snapshot.documents); },
        std::move(onError));
}

cloud::ListenerRegistration FinanceService::followPaymentsBetween(const QString &schoolId, const QDateTime &start,
                                                                  const QDateTime &end, QObject *context,
                                                                  DocumentsCallback onData,
                                                                  cloud::ErrorCallback onError)
{
    // The end is an exact moment, not a day. An end of 23:59:59.000 misses a payment made at
    // 23:59:59.500, so a caller who wants the full day must pass its last millisecond.
    return database_.listen(
        between(schoolId, c::payments, f::createdAt, start, end), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(documentsOf(snapshot)); },
        std::move(onError));
}

cloud::ListenerRegistration FinanceService::followExpensesBetween(const QString &schoolId, const QDateTime &start,
                                                                  const QDateTime &end, QObject *context,
                                                                  DocumentsCallback onData,
                                                                  cloud::ErrorCallback onError)
{
    // Ranges over the expense's own date, not over when it was entered: a May bill recorded in
    // June belongs to May.
    return database_.listen(
        between(schoolId, c::expenses, f::date, start, end), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(documentsOf(snapshot)); },
        std::move(onError));
}

// ---- Live lists ----------------------------------------------------------------

cloud::ListenerRegistration FinanceService::payments(const QString &schoolId, QObject *context,
                                                     DocumentsCallback onData, cloud::ErrorCallback onError)
{
    // The lambda borrows the parameters by reference, which works because stream() calls it before
    // returning and does not keep it. With 130 payments the 30 oldest are missing, so totals must
    // not be computed from this list.
    return stream(database_, [&] { return newestFirst(schoolId, c::payments, f::createdAt, 100); }, context,
                  std::move(onData), std::move(onError));
}

cloud::ListenerRegistration FinanceService::feeRecords(const QString &schoolId, QObject *context,
                                                       DocumentsCallback onData, cloud::ErrorCallback onError)
{
    // Cut at the 200 newest; allFeeRecords() is the same query without the cut.
    return stream(database_, [&] { return newestFirst(schoolId, c::feeRecords, f::createdAt, 200); }, context,
                  std::move(onData), std::move(onError));
}

cloud::ListenerRegistration FinanceService::allFeeRecords(const QString &schoolId, QObject *context,
                                                          DocumentsCallback onData, cloud::ErrorCallback onError)
{
    // Without a limit, each fee record that has a createdAt is delivered, so the list grows with
    // the school.
    return stream(database_, [&] { return newestFirst(schoolId, c::feeRecords, f::createdAt, std::nullopt); },
                  context, std::move(onData), std::move(onError));
}

cloud::ListenerRegistration FinanceService::feeTemplates(const QString &schoolId, QObject *context,
                                                         DocumentsCallback onData, cloud::ErrorCallback onError)
{
    return stream(database_, [&] { return newestFirst(schoolId, c::feeTemplates, f::createdAt, std::nullopt); },
                  context, std::move(onData), std::move(onError));
}

cloud::ListenerRegistration FinanceService::expenses(const QString &schoolId, QObject *context,
                                                     DocumentsCallback onData, cloud::ErrorCallback onError)
{
    // Sorted by the expense's date, so an entry made today but dated last year takes last year's
    // place, and falls outside the list when 200 expenses have later dates.
    return stream(database_, [&] { return newestFirst(schoolId, c::expenses, f::date, 200); }, context,
                  std::move(onData), std::move(onError));
}

cloud::ListenerRegistration FinanceService::studentFeeRecords(const QString &schoolId, const QString &studentId,
                                                              QObject *context, DocumentsCallback onData,
                                                              cloud::ErrorCallback onError)
{
    return stream(
        database_,
        [&] {
            // Filtered by student before sorting and left without a limit, so older records of
            // this student are not pushed out by those of others, as can happen in feeRecords().
            return all(schoolId, c::feeRecords)
                .whereEqualTo(f::studentId, studentId)
                .orderBy(f::createdAt, cloud::Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

cloud::ListenerRegistration FinanceService::studentPayments(const QString &schoolId, const QString &studentId,
                                                            QObject *context, DocumentsCallback onData,
                                                            cloud::ErrorCallback onError)
{
    return stream(
        database_,
        [&] {
            // Also without a limit, so a student's payments stay listed even after the school's
            // 100 newest no longer include them.
            return all(schoolId, c::payments)
                .whereEqualTo(f::studentId, studentId)
                .orderBy(f::createdAt, cloud::Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

}  // namespace lorvane
