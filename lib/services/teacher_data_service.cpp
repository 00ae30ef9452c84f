/*
 * Runs a teacher's reads and writes against one school's records: profile, substitute duties,
 * score drafts, attendance, grades and leave requests. Live lists go through the stream helpers to
 * the caller's callbacks, while writes and the draft read run inside guarded and give a future. No
 * record data is kept here between calls, so stored ids and fields link a write to a later read:
 * attendance and drafts rebuild their id from the same inputs, whereas grades and leave requests
 * are added under new ids and found again by field. Absence texts go through a cloud function
 * instead and report a failed call in their result.
 */
#include "lib/services/teacher_data_service.h"

#include "lib/services/cloud_functions.h"
#include "lib/services/portal_streams.h"
#include "lib/services/school_reads.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;

namespace {

// Year first and zero-padded, so that comparing two such strings as text also compares the days.
// The range filters on the date field depend on this.
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

using school_reads::inSchool;
using school_reads::streamNewest;

// Throws instead of returning an invalid date, so callers can calculate with the result unchecked.
// A day that does not exist, such as 2024-02-30, is refused as well.
QDate parseDay(const QString &date)
{
    const QDate day = QDate::fromString(date, kDayFormat);
    if (!day.isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("Not a date: %1").arg(date));
    return day;
}

// Skips weekends only; holidays are not known here. Monday 2024-03-04 steps over Sunday and
// Saturday to Friday 2024-03-01.
QDate previousSchoolDay(QDate day)
{
    // The step comes before the test, so the result is always earlier than the given day, even
    // when that day is itself a weekday.
    do {
        day = day.addDays(-1);
    } while (day.dayOfWeek() == Qt::Saturday || day.dayOfWeek() == Qt::Sunday);
    return day;
}

}  // namespace

// Finds the profile by its user id field, not by document id. No match reaches the callback as
// nullopt, and of several matches only the first is passed on.
ListenerRegistration TeacherDataService::teacherProfile(const QString &schoolId, const QString &uid,
                                                        QObject *context, DocCallback onData, ErrorCallback onError)
{
    // The query builder borrows the parameters by reference and is valid only during this call.
    // The data callback owns onData, since updates arrive after the method has returned.
    return streamDocs(
        [&] { return inSchool(schoolId, c::staffProfiles).whereEqualTo(f::userId, uid); }, context,
        [onData = std::move(onData)](const QList<FirestoreDoc> &docs) {
            onData(docs.isEmpty() ? std::nullopt : std::optional<FirestoreDoc>(docs.first()));
        },
        std::move(onError));
}

ListenerRegistration TeacherDataService::teacherSubstitutes(const QString &schoolId, const QString &uid,
                                                            QObject *context, DocsCallback onData,
                                                            ErrorCallback onError)
{
    // Fixed when the query is made, as the screen opens.
    const QDateTime now = lorvane::clock().localNow();
    // Both ends are included: opened at noon on 2024-03-10, the list runs from 2024-03-03 to
    // 2024-03-11, so tomorrow's duty already shows.
    const QString first = now.addSecs(-7 * 24 * 3600).date().toString(kDayFormat);
    const QString last = now.addSecs(24 * 3600).date().toString(kDayFormat);
    return streamDocs(
        [&] {
            return inSchool(schoolId, c::substitutes)
                .whereEqualTo(f::substituteId, uid)
                .where(f::date, FilterOp::GreaterOrEqual, first)
                .where(f::date, FilterOp::LessOrEqual, last)
                .orderBy(f::date, Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

// Writes the status and the time together. The time is the server's, so a wrong clock on the
// device does not affect it.
QFuture<void> TeacherDataService::confirmSubstitute(const QString &schoolId, const QString &substituteId)
{
    return guarded([&] {
        return db().update(records::schoolRecord(schoolId, c::substitutes, substituteId),
                           {{f::status, records::value::substituteConfirmed}, {f::confirmedAt, Value::serverTimestamp()}});
    });
}

// Declining deletes the record instead of giving it a status, so teacherSubstitutes has nothing
// left to match and no trace of the refusal is written here.
QFuture<void> TeacherDataService::declineSubstitute(const QString &schoolId, const QString &substituteId)
{
    return guarded([&] { return db().remove(records::schoolRecord(schoolId, c::substitutes, substituteId)); });
}

namespace {

// The separator keeps the four parts apart: without it, class "1" with subject "2Art" and class
// "12" with subject "Art" would both join to "12Art" and share a draft. Changing the order, the
// separator or the hash gives every sheet a new id, and drafts already saved are no longer found.
DocumentPath draftPath(const QString &schoolId, const QString &uid, const TeacherDataService::ScoreSheetKey &sheet)
{
    // One sheet per class, subject, term and year; the id is a digest, as
    // class and subject names may hold any character.
    const QByteArray key =
        QStringList{sheet.className, sheet.subject, sheet.term, sheet.academicYear}.join(QChar(0x1f)).toUtf8();
    // The hex form has only digits and the letters a to f, so a slash in a class name cannot split
    // the path.
    const QString id = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
    return records::schoolCollection(schoolId, c::scoreDrafts).doc(uid).collection(c::draftSheets).doc(id);
}

// Both values become parts of the draft's path, so they are checked before it is built. The
// sheet's own fields are not checked.
void requireDraftOwner(const QString &schoolId, const QString &uid)
{
    if (schoolId.isEmpty() || uid.isEmpty())
        throw Error(errc::InvalidArgument, QStringLiteral("A score draft needs a school and a teacher."));
}

}  // namespace

// Saving the same sheet again writes to the same document, as the path depends only on the school,
// the teacher and the four sheet fields. Two teachers with the same sheet keep separate drafts.
QFuture<void> TeacherDataService::saveScoreDraft(const QString &schoolId, const QString &uid, const ScoreSheetKey &sheet,
                                                 const ValueMap &scores)
{
    return guarded([&] {
        requireDraftOwner(schoolId, uid);
        // The sheet's names are stored beside the scores because they cannot be recovered from the
        // digest in the id.
        return db().set(draftPath(schoolId, uid, sheet), {{f::teacherId, uid},
                                                          {f::className, sheet.className},
                                                          {f::subject, sheet.subject},
                                                          {f::term, sheet.term},
                                                          {f::academicYear, sheet.academicYear},
                                                          {f::scores, scores},
                                                          {f::updatedAt, Value::serverTimestamp()}});
    });
}

// Gives an empty map when no map of scores is stored, so a caller cannot tell a missing draft from
// an empty one. A failed read is not turned into an empty map; it stays a failure of the future.
QFuture<ValueMap> TeacherDataService::scoreDraft(const QString &schoolId, const QString &uid, const ScoreSheetKey &sheet)
{
    return guarded([&] {
        requireDraftOwner(schoolId, uid);
        return db().get(draftPath(schoolId, uid, sheet)).then([](const DocumentSnapshot &draft) {
            const Value scores = draft.data.value(f::scores);
            return scores.isMap() ? scores.toMap() : ValueMap();
        });
    });
}

// Needs exactly the sheet values used when saving, as one differing character leads to another id.
// submitGrades leaves the draft alone, so clearing it takes this separate call.
QFuture<void> TeacherDataService::deleteScoreDraft(const QString &schoolId, const QString &uid,
                                                   const ScoreSheetKey &sheet)
{
    return guarded([&] {
        requireDraftOwner(schoolId, uid);
        return db().remove(draftPath(schoolId, uid, sheet));
    });
}

// Reading and submitting a register must both build the id here, or they would miss each other.
// Each run of blanks becomes one underscore: "Form 2  B" on 2024-03-04 gives
// "Form_2_B_2024-03-04".
QString TeacherDataService::attendanceDocId(const QString &className, const QString &date)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString id = className;
    id.replace(blanks, QStringLiteral("_"));
    return id + QLatin1Char('_') + date;
}

ListenerRegistration TeacherDataService::attendanceRecord(const QString &schoolId, const QString &className,
                                                          const QString &date, QObject *context, DocCallback onData,
                                                          ErrorCallback onError)
{
    return streamDoc(
        [&] { return records::schoolRecord(schoolId, c::attendance, attendanceDocId(className, date)); }, context,
        std::move(onData), std::move(onError));
}

// Matches the class name as stored in the record, with its blanks, not the underscored form used
// in the id.
ListenerRegistration TeacherDataService::classAttendanceHistory(const QString &schoolId, const QString &className,
                                                                QObject *context, DocsCallback onData,
                                                                ErrorCallback onError)
{
    return streamNewest(schoolId, {c::attendance, f::className, className, f::date, 60}, context, std::move(onData),
                        std::move(onError));
}

// Both days are included and compared as text, so they must be written as yyyy-MM-dd: "2024-3-4"
// would sort after "2024-12-01". A first day later than the last matches nothing. The oldest day
// comes first.
ListenerRegistration TeacherDataService::attendanceDateRange(const QString &schoolId, const QString &className,
                                                             const QString &firstDay, const QString &lastDay,
                                                             QObject *context, DocsCallback onData,
                                                             ErrorCallback onError)
{
    return streamDocs(
        [&] {
            return inSchool(schoolId, c::attendance)
                .whereEqualTo(f::className, className)
                .where(f::date, FilterOp::GreaterOrEqual, firstDay)
                .where(f::date, FilterOp::LessOrEqual, lastDay)
                .orderBy(f::date, Direction::Ascending);
        },
        context, std::move(onData), std::move(onError));
}

// The id comes from class and day, so a second submission goes to the same document instead of
// adding another register. The date is taken as given; isEditableDate is a separate question for
// the caller.
QFuture<void> TeacherDataService::submitAttendance(const QString &schoolId, const QString &className,
                                                   const QString &date, const ValueList &records,
                                                   const QString &teacherId, const QString &teacherName)
{
    return guarded([&] {
        return db().set(records::schoolRecord(schoolId, c::attendance, attendanceDocId(className, date)),
                        {{f::className, className},
                         {f::date, date},
                         {f::teacherId, teacherId},
                         {f::teacherName, teacherName},
                         {f::records, records},
                         {f::submittedAt, Value::serverTimestamp()}});
    });
}

QFuture<TeacherDataService::AbsenceText> TeacherDataService::smsAbsent(const QString &studentName,
                                                                      const QString &date,
                                                                      const std::optional<QString> &phone)
{
    // Without a number no call is made, and the default result comes back in a future that is
    // already finished.
    if (!phone || phone->isEmpty())
        return QtFuture::makeReadyFuture(AbsenceText());
    const QString message = QStringLiteral("Lorvane: ") + studentName + QStringLiteral(" was marked ABSENT on ")
                            + date + QStringLiteral(". Please contact the school if you need assistance.");
    return CloudFunctions::call(QStringLiteral("sendLorvaneSms"),
                                {{QStringLiteral("to"), *phone}, {QStringLiteral("message"), message}})
        .then([](const ValueMap &answer) {
            // Compared with an explicit false instead of converted to a bool, where a missing
            // entry could pass for false.
            return AbsenceText{answer.value(QStringLiteral("gatewaySetUp")) == Value(false), QString()};
        })
        .onFailed([](const Error &e) {
            // The server's refusals say why; any other failure is only swallowed.
            const bool refused = e.code() == QLatin1String(errc::FailedPrecondition)
                                 || e.code() == QLatin1String(errc::ResourceExhausted);
            // Only the two refusal codes carry their message to the caller; any other Error gives
            // an empty text, as if there were nothing to report.
            return AbsenceText{false, refused ? e.message() : QString()};
        })
        .onFailed([](const std::exception &) { return AbsenceText(); });
}

// Each call adds a new record, so submitting the same sheet twice leaves two. The future gives the
// new record's id as text.
QFuture<QString> TeacherDataService::submitGrades(const QString &schoolId, const QString &academicYear,
                                                  const QString &className, std::optional<int> examWeight,
                                                  const QString &gradeWorkflow, const ValueList &records,
                                                  std::optional<int> sbaWeight, const QString &subject,
                                                  const QString &teacherId, const QString &teacherName,
                                                  const QString &term)
{
    // Only the direct workflow publishes at once; any other value, an empty one included, leaves
    // the grades pending.
    const bool published = gradeWorkflow == records::value::gradeWorkflowDirect;
    ValueMap data{{f::className, className},
                  {f::subject, subject},
                  {f::term, term},
                  {f::academicYear, academicYear},
                  {f::teacherId, teacherId},
                  {f::teacherName, teacherName},
                  {f::records, records},
                  {f::status, published ? records::value::gradePublished : records::value::gradePending},
                  {f::submittedAt, Value::serverTimestamp()},
                  {f::createdAt, Value::serverTimestamp()}};
    // A weight that was not given leaves its field out, which keeps it distinct from a weight of
    // 0. The two weights are stored as they come, with no check of their sum.
    if (sbaWeight)
        data.insert(f::sbaWeight, qint64(*sbaWeight));
    if (examWeight)
        data.insert(f::examWeight, qint64(*examWeight));
    // Pending grades carry no publication time, so the field appears here only together with the
    // published status.
    if (published)
        data.insert(f::publishedAt, Value::serverTimestamp());
    return guarded([&] { return db().add(records::schoolCollection(schoolId, c::grades), std::move(data)); });
}

// Ordered by the submission time that submitGrades writes. There is no filter on status, so
// pending and published grades both appear.
ListenerRegistration TeacherDataService::teacherGrades(const QString &schoolId, const QString &uid,
                                                       QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return streamNewest(schoolId, {c::grades, f::teacherId, uid, f::submittedAt, 100}, context, std::move(onData),
                        std::move(onError));
}

// On Monday 2024-03-04 this accepts that day and Friday 2024-03-01, but not the weekend between.
// Today counts even on a weekend, and later days do not. Text that is not a date throws instead of
// giving false.
bool TeacherDataService::isEditableDate(const QString &date)
{
    const QDate day = parseDay(date);
    const QDate today = lorvane::clock().today();
    return day == today || day == previousSchoolDay(today);
}

// Counts back from the given date, not from today: "2024-03-03", a Sunday, gives "2024-03-01".
// Throws when the text is not a date.
QString TeacherDataService::prevSchoolDay(const QString &date)
{
    return previousSchoolDay(parseDay(date)).toString(kDayFormat);
}

ListenerRegistration TeacherDataService::myLeaveRequests(const QString &schoolId, const QString &uid,
                                                         QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return streamNewest(schoolId, {c::leaveRequests, f::teacherId, uid, f::createdAt, 20}, context, std::move(onData),
                        std::move(onError));
}

// The caller must put the teacher's id in the fields, since it is not added here and
// myLeaveRequests finds requests by it.
QFuture<DocumentPath> TeacherDataService::submitLeaveRequest(const QString &schoolId, ValueMap fields)
{
    // Set after the caller's fields, so a status or creation time passed in is replaced and each
    // request starts out pending.
    fields.insert(f::status, records::value::leavePending);
    fields.insert(f::createdAt, Value::serverTimestamp());
    return guarded([&] {
        const CollectionPath collection = records::schoolCollection(schoolId, c::leaveRequests);
        // The collection is captured by value because the continuation may run after this method
        // has returned. It turns the bare id into the full path the caller receives.
        return db().add(collection, std::move(fields)).then([collection](const QString &id) {
            return collection.doc(id);
        });
    });
}

}  // namespace lorvane
