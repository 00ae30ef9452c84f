/*
 * Live reads of one school's student data, plus the calculations that turn class-wide documents
 * into one student's view. The stream methods pass documents to the caller's callbacks. Lists from
 * classGrades and classAttendance fit myGrades and myAttendance, which pick out the student's
 * rows, and those entries then go to computeTermAverage and computeAttendanceRate. Money takes
 * another path: feeBalance has the store sum all records, and notYetDuePesewas gives the part that
 * FeeBalance::duePesewas subtracts. Nothing is kept between calls.
 */
#include "lib/services/student_data_service.h"

#include "platform/core/futures.h"

#include "lib/services/portal_streams.h"
#include "lib/services/school_reads.h"
#include "lib/utils/formats.h"
#include "records/school_records.h"

#include <QFuture>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;

namespace {

using school_reads::streamNewest;

// The first row of the document's records that belongs to the student.
std::optional<ValueMap> rowOf(const FirestoreDoc &doc, const QString &studentId)
{
    for (const ValueMap &row : doc.listOfMaps(f::records)) {
        // The type is checked before the comparison, so a row whose id is a number or missing is
        // passed over and the search goes on.
        const Value id = row.value(f::studentId);
        if (id.isString() && id.toString() == studentId)
            return row;
    }
    return std::nullopt;
}

// Text, or missing: a value of another type (a row not written by the
// portals) counts as missing rather than failing the student's whole view.
std::optional<QString> textCell(const ValueMap &row, const QString &field)
{
    const Value v = row.value(field);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// A missing field becomes empty text here, while textCell keeps "missing" apart so that its caller
// can choose.
QString docText(const FirestoreDoc &doc, const QString &field)
{
    return doc.str(field).value_or(QString());
}

// Reads a score stored as a number or as text: " 78.5 " gives 78.5, while "A" and blank text give
// none.
std::optional<double> numericScore(const Value &score)
{
    if (score.isNumber())
        return score.toDouble();
    if (score.isString()) {
        bool ok = false;
        const double v = score.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

}  // namespace

ListenerRegistration StudentDataService::studentByUserId(const QString &schoolId, const QString &uid,
                                                         QObject *context, DocCallback onData, ErrorCallback onError)
{
    // The query lambda borrows the arguments by reference, so it has to run before this call
    // returns. onData is moved into its callback because that one is used later.
    return streamDocs(
        [&] { return school_reads::inSchool(schoolId, c::students).whereEqualTo(f::userId, uid).limit(1); }, context,
        [onData = std::move(onData)](const QList<FirestoreDoc> &docs) {
            // An empty result is still reported, as nullopt, so the caller can tell "no linked
            // student" from "no answer yet".
            onData(docs.isEmpty() ? std::nullopt : std::optional<FirestoreDoc>(docs.first()));
        },
        std::move(onError));
}

ListenerRegistration StudentDataService::classGrades(const QString &schoolId, const QString &className,
                                                     QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return streamDocs(
        [&] {
            // The limit counts submissions of the whole class, including those in which a given
            // student has no row.
            return school_reads::inSchool(schoolId, c::grades)
                .whereEqualTo(f::className, className)
                .whereEqualTo(f::status, records::value::gradePublished)
                .orderBy(f::createdAt, Direction::Descending)
                .limit(200);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration StudentDataService::classAttendance(const QString &schoolId, const QString &className,
                                                         QObject *context, DocsCallback onData, ErrorCallback onError)
{
    // Registers are ordered by the day they are for, not by creation time as the fee and payment
    // lists are.
    return streamNewest(schoolId, {c::attendance, f::className, className, f::date, 90}, context, std::move(onData),
                        std::move(onError));
}

ListenerRegistration StudentDataService::feeRecords(const QString &schoolId, const QString &studentId,
                                                    QObject *context, DocsCallback onData, ErrorCallback onError)
{
    // Only the newest 50 records arrive, so totals come from feeBalance, which has no such limit.
    return streamNewest(schoolId, {c::feeRecords, f::studentId, studentId, f::createdAt, 50}, context,
                        std::move(onData), std::move(onError));
}

ListenerRegistration StudentDataService::payments(const QString &schoolId, const QString &studentId,
                                                  QObject *context, DocsCallback onData, ErrorCallback onError)
{
    // Payments of every status are listed; only feeBalance narrows them to the verified ones.
    return streamNewest(schoolId, {c::payments, f::studentId, studentId, f::createdAt, 50}, context, std::move(onData),
                        std::move(onError));
}

ListenerRegistration StudentDataService::savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                                        ErrorCallback onError)
{
    return streamDoc([&] { return records::schoolRecord(schoolId, c::timetable, records::currentTimetableId); },
                     context, std::move(onData), std::move(onError));
}

int FeeBalance::paidPercent() const
{
    // Guards the division below, and gives 0 for a negative fee total too.
    if (feesPesewas <= 0)
        return 0;
    // 5000 verified of 20000 gives 25. An overpayment, 25000 of 20000, would give 125 and is held
    // at 100.
    const double share = std::clamp(double(verifiedPesewas) / double(feesPesewas) * 100.0, 0.0, 100.0);
    return int(formats::roundToInteger(share));
}

qint64 FeeBalance::toPesewas(double cedis)
{
    // Rounding removes binary residue: 0.1 + 0.2 cedis times 100 is slightly above 30 and becomes
    // 30. NaN and infinity have no integer value, so they count as 0.
    return std::isfinite(cedis) ? formats::roundToInteger(cedis * 100.0) : 0;
}

QFuture<FeeBalance> StudentDataService::feeBalance(const QString &schoolId, const QString &studentId)
{
    // Building a query can throw at once, for example on a bad path; the catch turns that into a
    // failed future, so callers have one way to handle errors.
    try {
        const Query fees = school_reads::inSchool(schoolId, c::feeRecords).whereEqualTo(f::studentId, studentId);
        const Query payments = school_reads::inSchool(schoolId, c::payments).whereEqualTo(f::studentId, studentId);
        const Query verified = payments.whereEqualTo(f::status, records::value::paymentVerified);
        // All three start now, from the caller's thread.
        QList<QFuture<AggregateSnapshot>> reads{db().aggregate(fees, {f::amount}), db().aggregate(payments),
                                                db().aggregate(verified, {f::amount})};
        // A failed read fails the whole balance.
        return allOf(reads).then([](const QList<AggregateSnapshot> &done) {
            // The results come in the order of the reads list: fees, payments, verified payments.
            // Reordering that list means changing these indexes.
            FeeBalance balance;
            const AggregateSnapshot &fees = done.at(0);
            balance.feeRecordCount = fees.count;
            // The total is rounded once, after the store has added the amounts up.
            balance.feesPesewas = FeeBalance::toPesewas(fees.sum(f::amount));
            balance.paymentCount = done.at(1).count;
            balance.verifiedPesewas = FeeBalance::toPesewas(done.at(2).sum(f::amount));
            return balance;
        });
    } catch (const Error &e) {
        return failedFuture<FeeBalance>(e);
    }
}

QString StudentDataService::termKey(const QString &stored)
{
    // Groups 1, 2 and 4 capture a digit ("Term 2", "2nd Term", "2") and group 3 a word ("Second
    // Term"). The anchors make longer texts fail to match.
    static const QRegularExpression named(
        QStringLiteral("^(?:term\\s*([123])|([123])(?:st|nd|rd)?\\s*term|(first|second|third)\\s*term|([123]))$"),
        QRegularExpression::CaseInsensitiveOption);
    // Also folds inner runs of spaces, so "Second   Term" still matches.
    const QString text = stored.simplified();
    const QRegularExpressionMatch match = named.match(text);
    if (!match.hasMatch())
        return text;
    // A group that took no part in the match is empty, so the first filled one holds the digit.
    for (int group : {1, 2, 4}) {
        if (!match.captured(group).isEmpty())
            return match.captured(group);
    }
    // Only group 3 is left, and the pattern limits it to three words, so the last branch below can
    // only be "third".
    const QString word = match.captured(3).toLower();
    return word == QLatin1String("first") ? QStringLiteral("1")
                                          : word == QLatin1String("second") ? QStringLiteral("2") : QStringLiteral("3");
}

QString StudentDataService::currentTerm(const std::optional<FirestoreDoc> &school, const QDate &today)
{
    if (school) {
        const QString stored = termKey(school->strOr(f::currentTerm));
        // A stored term wins over the calendar: "Second Term" in October gives "2". Other text,
        // such as "Annual", falls through to the month.
        if (stored == QLatin1String("1") || stored == QLatin1String("2") || stored == QLatin1String("3"))
            return stored;
    }
    if (today.month() >= 9)
        return QStringLiteral("1");
    return today.month() <= 4 ? QStringLiteral("2") : QStringLiteral("3");
}

qint64 StudentDataService::notYetDuePesewas(const QList<FirestoreDoc> &fees, const QDateTime &now)
{
    qint64 pesewas = 0;
    for (const FirestoreDoc &fee : fees) {
        const auto due = fee.data().constFind(f::dueDate);
        if (due == fee.data().constEnd())
            continue;
        // A due value that yields no moment counts as already due, and so does a fee due exactly
        // at now.
        if (const std::optional<QDateTime> moment = records::feeDueMoment(*due); moment && *moment > now)
            pesewas += FeeBalance::toPesewas(fee.doubleOr(f::amount));
    }
    return pesewas;
}

QList<StudentAttendanceEntry> StudentDataService::myAttendance(const QList<FirestoreDoc> &days,
                                                               const QString &studentId)
{
    QList<StudentAttendanceEntry> entries;
    for (const FirestoreDoc &day : days) {
        const std::optional<ValueMap> row = rowOf(day, studentId);
        // Days without a row for the student are left out, so they do not lower the attendance
        // rate.
        if (!row)
            continue;
        entries.append({docText(day, f::date), textCell(*row, f::status).value_or(QString()),
                        textCell(*row, f::note).value_or(QString())});
    }
    return entries;
}

QList<StudentGradeEntry> StudentDataService::myGrades(const QList<FirestoreDoc> &submissions,
                                                      const QString &studentId)
{
    QList<StudentGradeEntry> entries;
    for (const FirestoreDoc &submission : submissions) {
        const std::optional<ValueMap> row = rowOf(submission, studentId);
        if (!row)
            continue;
        // Values are placed by position, so they must follow the field order of StudentGradeEntry.
        // The score stays as stored; numericScore reads it only for the average.
        entries.append({docText(submission, f::subject), docText(submission, f::term),
                        docText(submission, f::academicYear), row->value(f::score),
                        textCell(*row, f::grade), row->value(f::rawSba),
                        row->value(f::rawExam)});
    }
    return entries;
}

std::optional<qint64> StudentDataService::computeAttendanceRate(const QList<StudentAttendanceEntry> &entries)
{
    if (entries.isEmpty())
        return std::nullopt;
    qsizetype attended = 0;
    for (const StudentAttendanceEntry &e : entries) {
        // Late counts as attended. Three present, one late and two absent give 4 of 6, so 67. An
        // entry with an empty status still counts in the divisor.
        if (e.status == records::value::attendancePresent || e.status == records::value::attendanceLate)
            ++attended;
    }
    return formats::roundToInteger(double(attended) / double(entries.size()) * 100.0);
}

std::optional<qint64> StudentDataService::computeTermAverage(const QList<StudentGradeEntry> &entries,
                                                             const std::optional<QString> &term)
{
    double sum = 0;
    int count = 0;
    for (const StudentGradeEntry &e : entries) {
        // The comparison is exact, without termKey: "Term 2" does not match "2".
        if (term && e.term != *term)
            continue;
        // Unreadable scores are left out of both sum and count: 80, "76" and "A" average to 78.
        if (const std::optional<double> score = numericScore(e.score)) {
            sum += *score;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return formats::roundToInteger(sum / count);
}

QString StudentDataService::fmtGHS(double amount)
{
    // Only the magnitude is formatted, so that the minus sign can go between the currency symbol
    // and the digits.
    const QString digits = formats::grouped(std::abs(amount), 2);
    return QStringLiteral("₵") + (amount < 0 ? QStringLiteral("-") : QString()) + digits;
}

}  // namespace lorvane
