#include "lib/screens/accountant/report_stores.h"

#include "lib/models/payment.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/services/cloud_app.h"
#include "lib/utils/money_rules.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QPromise>
#include <algorithm>
#include <memory>

namespace lorvane::accountant {

namespace {

// A range query ordered by its own field, newest first.
LiveList *between(const QString &schoolId, const QString &collection, const QString &field,
                  const QDateTime &start, const QDateTime &end)
{
    const QString key = collection + QStringLiteral("Between/") + QString::number(start.toMSecsSinceEpoch()) + u'-' +
                        QString::number(end.toMSecsSinceEpoch());
    return FinanceStores::keyed(
        schoolId, key, [schoolId, collection, field, start, end](QObject *context, auto onData, auto onError) {
            const cloud::Query query =
                cloud::Query::collection(records::schoolCollection(schoolId, collection))
                    .where(field, cloud::FilterOp::GreaterOrEqual, cloud::Value(start.toUTC()))
                    .where(field, cloud::FilterOp::LessOrEqual, cloud::Value(end.toUTC()))
                    .orderBy(field, cloud::Direction::Descending);
            return CloudApp::database().listen(
                query, context,
                [onData](const cloud::QuerySnapshot &snapshot) {
                    QList<FirestoreDoc> docs;
                    docs.reserve(snapshot.documents.size());
                    for (const auto &doc : snapshot.documents)
                        docs.append(FirestoreDoc::fromSnapshot(doc));
                    onData(docs);
                },
                onError);
        });
}

}  // namespace

LiveList *paymentsBetween(const QString &schoolId, const QDateTime &start, const QDateTime &end)
{
    return between(schoolId, records::collection::payments, records::field::createdAt, start, end);
}

LiveList *expensesBetween(const QString &schoolId, const QDateTime &start, const QDateTime &end)
{
    return between(schoolId, records::collection::expenses, records::field::date, start, end);
}

QFuture<DashboardTotals> readDashboardTotals(const QString &schoolId, const QHash<QString, QString> &classOfStudent)
{
    namespace f = records::field;
    namespace c = records::collection;
    cloud::Database &db = CloudApp::database();
    QObject *scope = CloudApp::serviceScope();
    const auto all = [&](const QString &collection) {
        return cloud::Query::collection(records::schoolCollection(schoolId, collection));
    };
    struct Read {
        int pending = 4;
        QList<FirestoreDoc> payments;
        cloud::AggregateSnapshot fees;
        qint64 overdue = 0;
        double outstanding = 0;
        double expenses = 0;
        QPromise<DashboardTotals> promise;
    };
    auto read = std::make_shared<Read>();
    read->promise.start();
    QFuture<DashboardTotals> result = read->promise.future();
    // The four reads run side by side; the last to end works out the figures.
    const auto done = [read, classOfStudent] {
        if (--read->pending > 0)
            return;
        DashboardTotals totals;
        const QDateTime midnight(clock().today(), QTime(0, 0));
        for (const FirestoreDoc &document : read->payments) {
            const Payment payment = Payment::from(document);
            if (!money::isCountedPayment(payment))
                continue;
            const double amount = payment.amount;
            totals.collected += amount;
            const auto at = payment.createdAtLocal();
            if (at && *at >= midnight) {
                totals.todaySum += amount;
                ++totals.todayCount;
            }
        }
        totals.expected = read->fees.sum(f::amount);
        totals.feeRecords = read->fees.count;
        totals.overdue = read->overdue;
        totals.outstanding = read->outstanding;
        totals.expenses = read->expenses;
        totals.classes = classTotals(read->payments, classOfStudent);
        totals.payments = read->payments;
        read->promise.addResult(totals);
        read->promise.finish();
    };
    db.get(all(c::payments).orderBy(f::createdAt, cloud::Direction::Descending))
        .then(scope,
              [read, done](const cloud::QuerySnapshot &snapshot) {
                  read->payments.reserve(snapshot.documents.size());
                  for (const auto &doc : snapshot.documents)
                      read->payments.append(FirestoreDoc::fromSnapshot(doc));
                  done();
              })
        .onFailed(scope, [done] { done(); });
    db.aggregate(all(c::feeRecords), {f::amount})
        .then(scope,
              [read, done](const cloud::AggregateSnapshot &fees) {
                  read->fees = fees;
                  done();
              })
        .onFailed(scope, [done] { done(); });
    // The open records come whole: each needs its own balance, as the
    // administrator's console works it out.
    db.get(all(c::feeRecords)
               .where(f::status, cloud::FilterOp::In,
                      cloud::ValueList{records::value::feeUnpaid, records::value::feePartial,
                                       records::value::feeOutstanding}))
        .then(scope,
              [read, done](const cloud::QuerySnapshot &open) {
                  for (const auto &doc : open.documents) {
                      const FirestoreDoc fee = FirestoreDoc::fromSnapshot(doc);
                      const QString status = fee.strOr(f::status);
                      if (status == records::value::feeUnpaid || status == records::value::feePartial)
                          ++read->overdue;
                      double paid = 0;
                      for (const QString &key : {f::paid, f::amountPaid}) {
                          const auto it = fee.data().constFind(key);
                          if (it != fee.data().constEnd() && it->isNumber()) {
                              paid = it->toDouble();
                              break;
                          }
                      }
                      read->outstanding += std::max(0.0, fee.doubleOr(f::amount) - paid);
                  }
                  done();
              })
        .onFailed(scope, [done] { done(); });
    db.sum(all(c::expenses), f::amount)
        .then(scope,
              [read, done](double spent) {
                  read->expenses = spent;
                  done();
              })
        .onFailed(scope, [done] { done(); });
    return result;
}

}  // namespace lorvane::accountant
