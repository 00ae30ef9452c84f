#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/payment_entry.h"
#include "platform/cloud/database.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lorvane {

// One school's data: its people, academics, staff matters and settings.
// Every operation takes the school id first (account creation and the default ID
// prefix excepted) and reaches the database of the cloud app. Live reads deliver
// complete lists to a callback on the context object's thread and stop when the
// returned registration is destroyed; one-off reads and writes return futures
// whose failures carry lorvane::Error.
class SchoolDataService {
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;
    using ClassesCallback = std::function<void(const QStringList &)>;
    using ErrorCallback = cloud::ErrorCallback;

    SchoolDataService() = delete;

    // ---- People -----------------------------------------------------------
    // Active students (of one class when given), sorted by lastName by code unit.
    static cloud::ListenerRegistration students(const QString &schoolId, QObject *context, DocsCallback onData,
                                                ErrorCallback onError = {}, const QString &className = {});
    static cloud::ListenerRegistration studentsAll(const QString &schoolId, QObject *context, DocsCallback onData,
                                                   ErrorCallback onError = {});

    static QFuture<cloud::DocumentPath> addStudent(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<void> updateStudent(const QString &schoolId, const QString &studentId, cloud::ValueMap fields);
    // Saves a student's parents (the parent maps of `fields`) and links each
    // parent's e-mail to the school through the same path the spreadsheet
    // import takes, so that the server makes the parent's account (or ties
    // the child to an existing one) and queues its set-password mail. Says
    // which addresses the school links now: every one given, since the school
    // is never told whether another school links an address too.
    struct ParentLinks {
        QStringList linked;
    };
    static QFuture<ParentLinks> saveStudentParents(const QString &schoolId, const QString &studentId,
                                                   const cloud::ValueMap &fields);
    static QFuture<void> deactivateStudent(const QString &schoolId, const QString &studentId, const QString &reason);
    static QFuture<void> reactivateStudent(const QString &schoolId, const QString &studentId);

    // The school document's data, or an empty map when it does not exist.
    static QFuture<cloud::ValueMap> getSchoolDoc(const QString &schoolId);
    // Reserve `count` consecutive numbers; returns the first.
    static QFuture<qint64> reserveStudentIds(const QString &schoolId, int count);
    // SABC250000 for "S", "Abc Academy", 2025.
    static QString buildImportId(const QString &typeLetter, const QString &schoolName, int year);
    // All or nothing: returns the number of students written.
    static QFuture<int> bulkImportStudents(const QString &schoolId, const QList<cloud::ValueMap> &rows);

    // ---- Payments and fees ------------------------------------------------
    static cloud::ListenerRegistration payments(const QString &schoolId, QObject *context, DocsCallback onData,
                                                ErrorCallback onError = {});
    static cloud::ListenerRegistration feeRecords(const QString &schoolId, QObject *context, DocsCallback onData,
                                                  ErrorCallback onError = {});
    static cloud::ListenerRegistration feeTemplates(const QString &schoolId, QObject *context, DocsCallback onData,
                                                    ErrorCallback onError = {});
    static cloud::ListenerRegistration expenses(const QString &schoolId, QObject *context, DocsCallback onData,
                                                ErrorCallback onError = {});
    static cloud::ListenerRegistration studentFeeRecords(const QString &schoolId, const QString &studentId,
                                                         QObject *context, DocsCallback onData,
                                                         ErrorCallback onError = {});
    static cloud::ListenerRegistration studentPayments(const QString &schoolId, const QString &studentId,
                                                       QObject *context, DocsCallback onData,
                                                       ErrorCallback onError = {});

    // Stores the payment as verified and allocates it to the student's open fee
    // records, oldest due first, in one transaction. A form records a typed
    // payment; the fields overload takes a record as it would be stored.
    static QFuture<void> recordPayment(const QString &schoolId, const PaymentEntry &payment);
    static QFuture<void> recordPayment(const QString &schoolId, cloud::ValueMap fields);
    // Bills every active student of the class, all or nothing, but no pupil
    // already billed for the same template (or, without one, the same
    // description) due in the same term; says who was billed and who skipped.
    struct ClassBilling {
        int created = 0;
        QStringList skipped;  // the names of the pupils billed already, in text order
    };
    static QFuture<ClassBilling> billClass(const QString &schoolId, const QString &className,
                                           const QString &description, const QDateTime &dueDate, double amount,
                                           const QString &templateId = QString());
    // billClass without a template; returns the number of records created.
    static QFuture<int> createBulkFeeRecords(const QString &schoolId, const QString &className,
                                             const QString &description, const QDateTime &dueDate, double amount);
    static QFuture<cloud::DocumentPath> createFeeRecord(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<QString> createFeeTemplate(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<void> updateFeeTemplate(const QString &schoolId, const QString &templateId, cloud::ValueMap fields);
    static QFuture<void> deleteFeeTemplate(const QString &schoolId, const QString &templateId);
    // Restores the eight standard templates; returns 8.
    static QFuture<int> seedFeeTemplates(const QString &schoolId);
    static QFuture<QString> addExpense(const QString &schoolId, cloud::ValueMap fields);
    static QFuture<void> updateExpense(const QString &schoolId, const QString &expenseId, cloud::ValueMap fields);
    static QFuture<void> deleteExpense(const QString &schoolId, const QString &expenseId);

    // Money billed and received over a stretch of time, summed by the database
    // over every matching record rather than over a newest-first list.
    struct FeeTotals {
        double expected = 0;   // `amount` of the fee records created in [from, until)
        double collected = 0;  // `amount` of the payments with status "verified" created in [from, until)
    };
    static QFuture<FeeTotals> feeTotals(const QString &schoolId, const QDateTime &from, const QDateTime &until);

    // What every fee record of the school bills and says was paid on it (`paid`,
    // or the older `amountPaid` where a record holds no `paid`), summed by the
    // database over all of them.
    struct BilledTotals {
        double billed = 0;
        double paid = 0;
    };
    static QFuture<BilledTotals> billedTotals(const QString &schoolId);

    // Every fee record of the school, newest first, without a limit.
    static cloud::ListenerRegistration allFeeRecords(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError = {});
    // The sum of `amount` over every payment counted as collected: status
    // "verified", or no status text at all.
    static QFuture<double> collectedTotal(const QString &schoolId);
    // The sums of `amount` over the verified payments created in each period
    // [bounds[i], bounds[i + 1]); one sum fewer than bounds.
    static QFuture<QList<double>> verifiedTotals(const QString &schoolId, const QList<QDateTime> &bounds);
};

}  // namespace lorvane
