#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// One register day of a student.
struct StudentAttendanceEntry {
    QString date;
    QString status;  // "present", "absent" or "late" as stored; empty when none
    QString note;
};

// One grade of a student, the values as stored in the student's row.
struct StudentGradeEntry {
    QString subject;
    QString term;
    QString academicYear;
    cloud::Value score;  // text, number or null
    std::optional<QString> grade;
    cloud::Value rawSba;
    cloud::Value rawExam;
};

// A student's money position over every fee record and payment, in whole
// pesewas, so that a fully paid student never shows a rounding residue.
struct FeeBalance {
    qint64 feesPesewas = 0;      // every fee record, whatever its status
    qint64 verifiedPesewas = 0;  // the payments whose status is "verified"
    qint64 feeRecordCount = 0;
    qint64 paymentCount = 0;     // of any status

    qint64 outstandingPesewas() const { return feesPesewas - verifiedPesewas; }
    double outstanding() const { return double(outstandingPesewas()) / 100.0; }
    bool owes() const { return outstandingPesewas() > 0; }
    bool hasMoneyData() const { return feeRecordCount > 0 || paymentCount > 0; }
    // The verified share of the fees, 0 to 100; 0 when no fees are due.
    int paidPercent() const;

    // Cedis to whole pesewas, halves away from zero.
    static qint64 toPesewas(double cedis);
};

// What the student and parent portals read of a school, and the per-student
// views derived from the class documents.
class StudentDataService {
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;
    using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;
    using ErrorCallback = cloud::ErrorCallback;

    StudentDataService() = delete;

    // The student record linked to a sign-in account, none when there is none.
    static cloud::ListenerRegistration studentByUserId(const QString &schoolId, const QString &uid,
                                                       QObject *context, DocCallback onData,
                                                       ErrorCallback onError = {});
    // Published submissions of the class, newest first, at most 200.
    static cloud::ListenerRegistration classGrades(const QString &schoolId, const QString &className,
                                                   QObject *context, DocsCallback onData, ErrorCallback onError = {});
    // The class's registers, newest first, at most 90.
    static cloud::ListenerRegistration classAttendance(const QString &schoolId, const QString &className,
                                                       QObject *context, DocsCallback onData,
                                                       ErrorCallback onError = {});
    static cloud::ListenerRegistration feeRecords(const QString &schoolId, const QString &studentId,
                                                  QObject *context, DocsCallback onData, ErrorCallback onError = {});
    static cloud::ListenerRegistration payments(const QString &schoolId, const QString &studentId, QObject *context,
                                                DocsCallback onData, ErrorCallback onError = {});
    static cloud::ListenerRegistration savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                                      ErrorCallback onError = {});

    // The balance over all of the student's records, read as sums by the
    // store (no record is handed out); fails with the store's error.
    static QFuture<FeeBalance> feeBalance(const QString &schoolId, const QString &studentId);

    // A status, note or grade of the student's row that is not text counts as missing.
    static QList<StudentAttendanceEntry> myAttendance(const QList<FirestoreDoc> &days, const QString &studentId);
    static QList<StudentGradeEntry> myGrades(const QList<FirestoreDoc> &submissions, const QString &studentId);

    // Present and late days as a whole percentage; none without entries.
    static std::optional<qint64> computeAttendanceRate(const QList<StudentAttendanceEntry> &entries);
    // The mean of the numeric scores (of one term when given); none without any.
    static std::optional<qint64> computeTermAverage(const QList<StudentGradeEntry> &entries,
                                                    const std::optional<QString> &term = std::nullopt);
    // 1234567.5 -> "₵1,234,567.50", -1234.5 -> "₵-1,234.50".
    static QString fmtGHS(double amount);
};

}  // namespace lorvane
