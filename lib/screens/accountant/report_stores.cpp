/*
 * Supplies the finance reports with live lists for a date range and the dashboard with a single
 * set of totals. The range lists differ only in the service method they follow and the kind in
 * their key, so both go through between(). The totals come from four reads started together that
 * share one state object; each stores its part and counts itself off, and the last one computes
 * the figures and completes the future.
 */
#include "lib/screens/accountant/report_stores.h"

#include "lib/models/payment.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/services/finance_service.h"
#include "lib/utils/money_rules.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QPromise>
#include <algorithm>
#include <memory>

namespace lorvane::accountant {

namespace {

using Follow = cloud::ListenerRegistration (FinanceService::*)(const QString &, const QDateTime &, const QDateTime &,
                                                               QObject *, FinanceService::DocumentsCallback,
                                                               cloud::ErrorCallback);

// The key joins the kind and both ends in milliseconds: a range from 1000 to 2000 gives the kind
// followed by "Between/1000-2000". The kind keeps payments and expenses of the same range apart,
// and a different start or end makes another list.
finance::LiveList *between(FinanceService &finance, Follow follow, const QString &schoolId, const QString &kind,
                  const QDateTime &start, const QDateTime &end)
{
    const QString key = kind + QStringLiteral("Between/") + QString::number(start.toMSecsSinceEpoch()) + u'-' +
                        QString::number(end.toMSecsSinceEpoch());
    // The school, the range and the method are captured by value, but the service by reference, so
    // it has to outlive the list's use of this function.
    return FinanceStores::keyed(
        schoolId, key, [&finance, follow, schoolId, start, end](QObject *context, auto onData, auto onError) {
            return (finance.*follow)(schoolId, start, end, context, onData, onError);
        });
}

}  // namespace

finance::LiveList *paymentsBetween(FinanceService &finance, const QString &schoolId, const QDateTime &start,
                          const QDateTime &end)
{
    return between(finance, &FinanceService::followPaymentsBetween, schoolId, records::collection::payments, start,
                   end);
}

finance::LiveList *expensesBetween(FinanceService &finance, const QString &schoolId, const QDateTime &start,
                          const QDateTime &end)
{
    return between(finance, &FinanceService::followExpensesBetween, schoolId, records::collection::expenses, start,
                   end);
}

QFuture<DashboardTotals> readDashboardTotals(FinanceService &finance, const QString &schoolId,
                                             const QHash<QString, QString> &classOfStudent)
{
    // With the service as context the continuations run one after another on its thread, so the
    // shared state needs no lock.
    QObject *scope = &finance;
    struct Read {
        // Must equal the number of reads started below: with a higher count the future would never
        // finish, with a lower one it would finish before all the figures are in.
        int pending = 4;
        QList<FirestoreDoc> payments;
        FinanceService::FeeRecordTotals fees;
        qint64 overdue = 0;
        double outstanding = 0;
        double expenses = 0;
        QPromise<DashboardTotals> promise;
    };
    // The continuations share ownership, which keeps the promise alive after this function has
    // returned.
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
            // A payment without a creation time still counts as collected, but not as today's.
            // With 200 from yesterday and 50 from today, collected is 250, todaySum 50 and
            // todayCount 1.
            const auto at = payment.createdAtLocal();
            if (at && *at >= midnight) {
                totals.todaySum += amount;
                ++totals.todayCount;
            }
        }
        totals.expected = read->fees.amount;
        totals.feeRecords = read->fees.count;
        totals.overdue = read->overdue;
        totals.outstanding = read->outstanding;
        totals.expenses = read->expenses;
        // The class totals and the returned list get all payments, including those skipped in the
        // loop above.
        totals.classes = classTotals(read->payments, classOfStudent);
        totals.payments = read->payments;
        read->promise.addResult(totals);
        read->promise.finish();
    };
    finance.paymentsNewestFirst(schoolId)
        .then(scope,
              [read, done](const QList<FirestoreDoc> &payments) {
                  // Stored before done(), which may be the last call and read it at once.
                  read->payments = payments;
                  done();
              })
        .onFailed(scope, [done] { done(); });
    finance.feeRecordTotals(schoolId)
        .then(scope,
              [read, done](const FinanceService::FeeRecordTotals &fees) {
                  read->fees = fees;
                  done();
              })
        .onFailed(scope, [done] { done(); });
    // The open records come whole: each needs its own balance, as the
    // administrator's console works it out.
    finance.openFeeRecords(schoolId)
        .then(scope,
              [read, done](const QList<FirestoreDoc> &open) {
                  for (const FirestoreDoc &fee : open) {
                      const QString status = fee.strOr(records::field::status);
                      if (status == records::value::feeUnpaid || status == records::value::feePartial)
                          ++read->overdue;
                      // Cut off at 0 record by record: 300 with 100 paid leaves 200, and 100 with
                      // 150 paid leaves 0, so together 200 and not 150. Records of any status
                      // returned by the read are added here, unlike in the overdue count.
                      read->outstanding += std::max(0.0, fee.doubleOr(records::field::amount) - money::paid(fee));
                  }
                  done();
              })
        .onFailed(scope, [done] { done(); });
    finance.expensesTotal(schoolId)
        .then(scope,
              [read, done](double spent) {
                  read->expenses = spent;
                  done();
              })
        .onFailed(scope, [done] { done(); });
    return result;
}

}  // namespace lorvane::accountant
