#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/payment.h"
#include "platform/cloud/database.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace lorvane {

// What the accountant's screens read of a school's payments, fee records,
// expenses and students, said by what it means. Built with the store it reads;
// the program's one lives in the provider container, a test builds its own on
// the test's store. Continuations of the reads run with this object as their
// context, so a read still under way when it goes ends cancelled.
class FinanceService : public QObject {
    Q_OBJECT
public:
    explicit FinanceService(cloud::Database &database, QObject *parent = nullptr);

    using DocumentsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using SnapshotsCallback = std::function<void(const QList<cloud::DocumentSnapshot> &)>;

    // The number of active students in `className`.
    QFuture<qint64> countActiveStudents(const QString &schoolId, const QString &className);
    // Every student record of the school, as stored.
    QFuture<QList<FirestoreDoc>> students(const QString &schoolId);
    // Every payment of the school, read as a payment.
    QFuture<QList<Payment>> payments(const QString &schoolId);
    // Every payment document of the school, newest first.
    QFuture<QList<FirestoreDoc>> paymentsNewestFirst(const QString &schoolId);

    // The count of the school's fee records and the sum of their amounts.
    struct FeeRecordTotals {
        qint64 count = 0;
        double amount = 0;
    };
    QFuture<FeeRecordTotals> feeRecordTotals(const QString &schoolId);
    // The fee records still open: "unpaid", "partial" or "outstanding".
    QFuture<QList<FirestoreDoc>> openFeeRecords(const QString &schoolId);
    // The sum of the amounts of every expense of the school.
    QFuture<double> expensesTotal(const QString &schoolId);

    // Followed live until the handle is dropped; `context` as the store's listen.
    // Each snapshot comes whole, as the store delivers it, so that a follower can
    // compare it with the one before.
    cloud::ListenerRegistration followPaymentsNewestFirst(const QString &schoolId, QObject *context,
                                                          SnapshotsCallback onData, cloud::ErrorCallback onError);
    cloud::ListenerRegistration followFeeRecords(const QString &schoolId, QObject *context, SnapshotsCallback onData,
                                                 cloud::ErrorCallback onError);
    cloud::ListenerRegistration followExpenses(const QString &schoolId, QObject *context, SnapshotsCallback onData,
                                               cloud::ErrorCallback onError);

    // The payments created within [start, end] and the expenses dated within
    // it, every one of them, newest first, followed live.
    cloud::ListenerRegistration followPaymentsBetween(const QString &schoolId, const QDateTime &start,
                                                      const QDateTime &end, QObject *context, DocumentsCallback onData,
                                                      cloud::ErrorCallback onError);
    cloud::ListenerRegistration followExpensesBetween(const QString &schoolId, const QDateTime &start,
                                                      const QDateTime &end, QObject *context, DocumentsCallback onData,
                                                      cloud::ErrorCallback onError);

private:
    cloud::Database &database_;
};

}  // namespace lorvane
