#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <algorithm>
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
    // What is owed of the fees already due, given the part not yet due.
    qint64 duePesewas(qint64 notYetDuePesewas) const
    {
        return std::max<qint64>(0, outstandingPesewas() - notYetDuePesewas);
    }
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

    // A stored term as one key, however it was written: "2", "Term 2",
    // "term 2", "Second Term" and "2nd Term" are all "2"; any other text
    // ("Annual") as stored, trimmed.
    static QString termKey(const QString &stored);
    // The school's current term: the one its term dates name ("1" to "3"),
    // else the term of `today` (September to December "1", January to April
    // "2", May to August "3").
    static QString currentTerm(const std::optional<FirestoreDoc> &school, const QDate &today);

    // The part of `fees` not yet due at `now`: the records whose due day (or
    // moment) is still to come. A record without a due day is due.
    static qint64 notYetDuePesewas(const QList<FirestoreDoc> &fees, const QDateTime &now);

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
