#pragma once

#include "lib/screens/accountant/money_figures.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QString>

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane {
class FinanceService;
}

namespace lorvane::accountant {

// The school's payments created within [start, end] and the expenses dated
// within it, every one of them (no newest-first limit), followed live. Shared
// per school and range like the other finance stores.
finance::LiveList *paymentsBetween(FinanceService &finance, const QString &schoolId, const QDateTime &start,
                          const QDateTime &end);
finance::LiveList *expensesBetween(FinanceService &finance, const QString &schoolId, const QDateTime &start,
                          const QDateTime &end);

// The dashboard's figures over every record of the school: every payment (for
// the verified sums, today's collections, the classes and the charts) and the
// database's sums and counts of the fee records and expenses. A read that fails
// counts as nothing found. `classOfStudent` maps student ids to their classes.
struct DashboardTotals {
    double collected = 0;   // verified payments
    double expected = 0;    // every fee record
    qint64 feeRecords = 0;
    qint64 overdue = 0;     // fee records "unpaid" or "partial"
    // What the open fee records still ask for: each one's amount less what was
    // paid on it, never below 0; payments beyond a bill or never allocated
    // take nothing off another student's balance.
    double outstanding = 0;
    double expenses = 0;
    double todaySum = 0;
    qint64 todayCount = 0;
    QList<ClassTotal> classes;
    QList<FirestoreDoc> payments;  // every payment, newest first
};
QFuture<DashboardTotals> readDashboardTotals(FinanceService &finance, const QString &schoolId,
                                             const QHash<QString, QString> &classOfStudent);

}  // namespace lorvane::accountant
