#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/payment.h"
#include "lib/models/payment_entry.h"
#include "platform/cloud/database.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace lorvane {

// A school's payments, fee records, fee templates and expenses: what the
// finance screens read and write of them, said by what it means. Built with the
// store it reads; the program's one lives in the provider container and is
// handed to the screens that need it, a test builds its own on the test's
// store. Continuations run with this object as their context, so work still
// under way when it goes ends cancelled. What a figure means lives in the
// money rules below this service, not here.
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

    // ---- Live lists ------------------------------------------------------
    // Each delivers the complete list on every change to a callback on the
    // context object's thread until the handle is dropped; an unusable query (an
    // empty school id) reaches onError instead of throwing at the screen.

    // The newest 100 payments.
    cloud::ListenerRegistration payments(const QString &schoolId, QObject *context, DocumentsCallback onData,
                                         cloud::ErrorCallback onError = {});
    // The newest 200 fee records.
    cloud::ListenerRegistration feeRecords(const QString &schoolId, QObject *context, DocumentsCallback onData,
                                           cloud::ErrorCallback onError = {});
    // Every fee record of the school, newest first, without a limit.
    cloud::ListenerRegistration allFeeRecords(const QString &schoolId, QObject *context, DocumentsCallback onData,
                                              cloud::ErrorCallback onError = {});
    // Every fee template, newest first.
    cloud::ListenerRegistration feeTemplates(const QString &schoolId, QObject *context, DocumentsCallback onData,
                                             cloud::ErrorCallback onError = {});
    // The newest 200 expenses by their date.
    cloud::ListenerRegistration expenses(const QString &schoolId, QObject *context, DocumentsCallback onData,
                                         cloud::ErrorCallback onError = {});
    // One pupil's fee records and payments, newest first.
    cloud::ListenerRegistration studentFeeRecords(const QString &schoolId, const QString &studentId, QObject *context,
                                                  DocumentsCallback onData, cloud::ErrorCallback onError = {});
    cloud::ListenerRegistration studentPayments(const QString &schoolId, const QString &studentId, QObject *context,
                                                DocumentsCallback onData, cloud::ErrorCallback onError = {});

    // ---- Payments and bills -----------------------------------------------
    // Stores the payment as verified and allocates it to the student's open fee
    // records, oldest due first, in one transaction. A form records a typed
    // payment; the fields overload takes a record as it would be stored.
    QFuture<void> recordPayment(const QString &schoolId, const PaymentEntry &payment);
    QFuture<void> recordPayment(const QString &schoolId, cloud::ValueMap fields);
    // Bills every active student of the class, all or nothing, but no pupil
    // already billed for the same template (or, without one, the same
    // description) due in the same term; says who was billed and who skipped.
    struct ClassBilling {
        int created = 0;
        QStringList skipped;  // the names of the pupils billed already, in text order
    };
    QFuture<ClassBilling> billClass(const QString &schoolId, const QString &className, const QString &description,
                                    const QDateTime &dueDate, double amount, const QString &templateId = QString());
    // billClass without a template; returns the number of records created.
    QFuture<int> createBulkFeeRecords(const QString &schoolId, const QString &className, const QString &description,
                                      const QDateTime &dueDate, double amount);
    QFuture<cloud::DocumentPath> createFeeRecord(const QString &schoolId, cloud::ValueMap fields);

    // ---- Fee templates and expenses ---------------------------------------
    QFuture<QString> createFeeTemplate(const QString &schoolId, cloud::ValueMap fields);
    QFuture<void> updateFeeTemplate(const QString &schoolId, const QString &templateId, cloud::ValueMap fields);
    QFuture<void> deleteFeeTemplate(const QString &schoolId, const QString &templateId);
    // Restores the eight standard templates; returns 8.
    QFuture<int> seedFeeTemplates(const QString &schoolId);
    QFuture<QString> addExpense(const QString &schoolId, cloud::ValueMap fields);
    QFuture<void> updateExpense(const QString &schoolId, const QString &expenseId, cloud::ValueMap fields);
    QFuture<void> deleteExpense(const QString &schoolId, const QString &expenseId);

    // ---- Sums over every record -------------------------------------------
    // Money billed and received over a stretch of time, summed by the database
    // over every matching record rather than over a newest-first list.
    struct FeeTotals {
        double expected = 0;   // `amount` of the fee records created in [from, until)
        double collected = 0;  // `amount` of the payments with status "verified" created in [from, until)
    };
    QFuture<FeeTotals> feeTotals(const QString &schoolId, const QDateTime &from, const QDateTime &until);
    // What every fee record of the school bills and says was paid on it (`paid`,
    // or the older `amountPaid` where a record holds no `paid`), summed by the
    // database over all of them.
    struct BilledTotals {
        double billed = 0;
        double paid = 0;
    };
    QFuture<BilledTotals> billedTotals(const QString &schoolId);
    // The sum of `amount` over every payment counted as collected: status
    // "verified", or no status text at all.
    QFuture<double> collectedTotal(const QString &schoolId);
    // The sums of `amount` over the verified payments created in each period
    // [bounds[i], bounds[i + 1]); one sum fewer than bounds.
    QFuture<QList<double>> verifiedTotals(const QString &schoolId, const QList<QDateTime> &bounds);

private:
    cloud::Database &database_;
};

}  // namespace lorvane
