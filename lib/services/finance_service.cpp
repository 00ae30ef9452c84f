#include "lib/services/finance_service.h"

#include "records/school_records.h"

namespace lorvane {

namespace f = records::field;
namespace c = records::collection;

namespace {

cloud::Query all(const QString &schoolId, const QString &collection)
{
    return cloud::Query::collection(records::schoolCollection(schoolId, collection));
}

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
    return all(schoolId, collection)
        .where(field, cloud::FilterOp::GreaterOrEqual, cloud::Value(start.toUTC()))
        .where(field, cloud::FilterOp::LessOrEqual, cloud::Value(end.toUTC()))
        .orderBy(field, cloud::Direction::Descending);
}

}  // namespace

FinanceService::FinanceService(cloud::Database &database, QObject *parent) : QObject(parent), database_(database) {}

QFuture<qint64> FinanceService::countActiveStudents(const QString &schoolId, const QString &className)
{
    return database_.count(all(schoolId, c::students).whereEqualTo(f::className, className).whereEqualTo(f::active, true));
}

QFuture<QList<FirestoreDoc>> FinanceService::students(const QString &schoolId)
{
    return database_.get(all(schoolId, c::students)).then(this, &documentsOf);
}

QFuture<QList<Payment>> FinanceService::payments(const QString &schoolId)
{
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
    return database_.aggregate(all(schoolId, c::feeRecords), {f::amount})
        .then(this, [](const cloud::AggregateSnapshot &fees) { return FeeRecordTotals{fees.count, fees.sum(f::amount)}; });
}

QFuture<QList<FirestoreDoc>> FinanceService::openFeeRecords(const QString &schoolId)
{
    return database_
        .get(all(schoolId, c::feeRecords)
                 .where(f::status, cloud::FilterOp::In,
                        cloud::ValueList{records::value::feeUnpaid, records::value::feePartial,
                                         records::value::feeOutstanding}))
        .then(this, &documentsOf);
}

QFuture<double> FinanceService::expensesTotal(const QString &schoolId)
{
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
    return database_.listen(
        all(schoolId, c::feeRecords), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(snapshot.documents); },
        std::move(onError));
}

cloud::ListenerRegistration FinanceService::followExpenses(const QString &schoolId, QObject *context,
                                                           SnapshotsCallback onData, cloud::ErrorCallback onError)
{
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
    return database_.listen(
        between(schoolId, c::expenses, f::date, start, end), context,
        [onData = std::move(onData)](const cloud::QuerySnapshot &snapshot) { onData(documentsOf(snapshot)); },
        std::move(onError));
}

}  // namespace lorvane
