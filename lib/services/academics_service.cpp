/*
 * Reads and writes a school's academic records: classes, grades, attendance, subjects, timetable,
 * substitutes, leave and report-card details. Live reads mostly go through followAll or followOne,
 * which build the query, turn snapshots into FirestoreDoc values and report a refused query
 * through the error callback. One-off reads and writes run inside guarded and return futures.
 * Times of change are written as serverTime() rather than taken from this computer's clock. A live
 * read lasts as long as the ListenerRegistration it returns, so the caller has to keep that.
 */
#include "lib/services/academics_service.h"

#include "lib/services/store_steps.h"
#include "lib/utils/class_order.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QSet>

#include <algorithm>
#include <memory>

namespace lorvane {

using namespace lorvane::cloud;
using store_steps::guarded;
using store_steps::serverTime;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

Query inSchool(const QString &schoolId, const QString &collectionId)
{
    return Query::collection(records::schoolCollection(schoolId, collectionId));
}

// A student whose active field is missing is not matched either; the field has to be stored as
// true.
Query activeStudents(const QString &schoolId)
{
    return inSchool(schoolId, c::students).whereEqualTo(f::active, true);
}

// Classes are not read from a list of their own but gathered from the students, so a class without
// an active student does not appear. Records whose class name is missing, empty or not text are
// passed over, and the set removes repeats.
QStringList distinctClasses(const QList<DocumentSnapshot> &students)
{
    QSet<QString> seen;
    for (const DocumentSnapshot &s : students) {
        const Value name = s.data.value(f::className);
        if (name.isString() && !name.toString().isEmpty())
            seen.insert(name.toString());
    }
    QStringList classes(seen.begin(), seen.end());
    // In the national order, so that no screen sorts them again.
    return sortByGesOrder(classes);
}

// One standard subject. `key` becomes part of the document id, so renaming a key makes the next
// seeding add a second subject beside the stored one.
struct SubjectSeed {
    const char *key, *name;
    int periods;
    bool highCognitive, ictLab;
};

// The row's place matters: seeding numbers these 0 to 10 and the JHS rows after them. A row
// inserted here shifts the numbers of later rows for new documents, while subjects already stored
// keep their old ones.
const SubjectSeed kPrimarySubjects[] = {
    {"math", "Mathematics", 5, true, false},
    {"eng", "English Language", 6, true, false},
    {"sci", "Science", 5, true, false},
    {"owop", "Our World Our People (OWOP)", 4, false, false},
    {"gLang", "Ghanaian Language", 4, false, false},
    {"cArts", "Creative Arts", 3, false, false},
    {"history", "History of Ghana", 3, false, false},
    {"rme", "Religious & Moral Ed. (RME)", 3, false, false},
    {"comp", "Computing (ICT)", 3, false, true},
    {"french", "French", 2, false, false},
    {"pe", "Physical Education", 2, false, false},
};

// Numbered on from the primary rows, 11 to 20: "carTech", the fifth row here, gets 15. Keys such
// as "math" appear in both tables and are told apart by the tier in the document id.
const SubjectSeed kJhsSubjects[] = {
    {"math", "Mathematics", 5, true, false},
    {"eng", "English Language", 5, true, false},
    {"sci", "Integrated Science", 5, true, false},
    {"social", "Social Studies", 4, false, false},
    {"carTech", "Career Technology", 5, false, false},
    {"cad", "Creative Arts & Design (CAD)", 4, false, false},
    {"comp", "Computing (ICT)", 4, false, true},
    {"rme", "Religious & Moral Ed. (RME)", 3, false, false},
    {"gLang", "Ghanaian Language", 3, false, false},
    {"french", "French", 2, false, false},
};

}  // namespace

AcademicsService::AcademicsService(Database &database, QObject *parent) : QObject(parent), database_(database) {}

// Shared by the list subscriptions. `makeQuery` runs before this returns, so the callers' lambdas
// may capture their arguments by reference; `onData` is kept for later snapshots and has to own
// what it uses. Each snapshot delivers the whole list again, not just the changes.
ListenerRegistration AcademicsService::followAll(const std::function<Query()> &makeQuery, QObject *context,
                                                 DocsCallback onData, ErrorCallback onError)
{
    try {
        // Built before onError is handed on, so a refused query can still report.
        const Query query = makeQuery();
        return database_.listen(
            query, context,
            [onData = std::move(onData)](const QuerySnapshot &s) {
                QList<FirestoreDoc> docs;
                docs.reserve(s.documents.size());
                for (const DocumentSnapshot &d : s.documents)
                    docs.append(FirestoreDoc::fromSnapshot(d));
                onData(docs);
            },
            std::move(onError));
    } catch (const Error &e) {
        // A query that could not be built is reported during the call itself, before the caller
        // has its registration, and the registration returned is empty.
        if (onError)
            onError(e);
        return {};
    }
}

// The single-document counterpart of followAll. A document that doesn't exist reaches `onData` as
// nullopt, not as an error, so a caller can tell "nothing saved yet" from a failed read.
ListenerRegistration AcademicsService::followOne(const std::function<DocumentPath()> &makePath, QObject *context,
                                                 DocCallback onData, ErrorCallback onError)
{
    try {
        const DocumentPath path = makePath();
        return database_.listen(
            path, context,
            [onData = std::move(onData)](const DocumentSnapshot &s) {
                onData(s.exists ? std::optional<FirestoreDoc>(FirestoreDoc::fromSnapshot(s)) : std::nullopt);
            },
            std::move(onError));
    } catch (const Error &e) {
        if (onError)
            onError(e);
        return {};
    }
}

// ---- Classes -----------------------------------------------------------------

ListenerRegistration AcademicsService::schoolClasses(const QString &schoolId, QObject *context,
                                                     ClassesCallback onData, cloud::ErrorCallback onError)
{
    // Follows the pattern of followAll but delivers class names instead of documents, so it
    // listens directly. The names are worked out again on every snapshot: a class appears with its
    // first active student and goes with its last.
    try {
        const Query query = activeStudents(schoolId);
        return database_.listen(
            query, context,
            [onData = std::move(onData)](const QuerySnapshot &s) { onData(distinctClasses(s.documents)); },
            std::move(onError));
    } catch (const Error &e) {
        if (onError)
            onError(e);
        return {};
    }
}

QFuture<QStringList> AcademicsService::schoolClassesOnce(const QString &schoolId)
{
    return guarded([&] {
        return database_.get(activeStudents(schoolId)).then([](const QuerySnapshot &s) { return distinctClasses(s.documents); });
    });
}

// ---- Grades and attendance ---------------------------------------------------

ListenerRegistration AcademicsService::grades(const QString &schoolId, QObject *context, DocsCallback onData,
                                              cloud::ErrorCallback onError, const QString &status)
{
    return followAll(
        [&] {
            Query q = inSchool(schoolId, c::grades);
            // An empty status means grades of every status. The filter is added before the
            // ordering and the limit, so the 200 are the newest of the wanted status, not what is
            // left of the newest 200 overall.
            if (!status.isEmpty())
                q = q.whereEqualTo(f::status, status);
            return q.orderBy(f::createdAt, Direction::Descending).limit(200);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration AcademicsService::attendance(const QString &schoolId, const QString &className,
                                                  QObject *context, DocsCallback onData, cloud::ErrorCallback onError)
{
    return followAll(
        [&] {
            // The limit counts attendance records of this one class, newest date first; older ones
            // are not delivered.
            return inSchool(schoolId, c::attendance)
                .whereEqualTo(f::className, className)
                .orderBy(f::date, Direction::Descending)
                .limit(60);
        },
        context, std::move(onData), std::move(onError));
}

QFuture<void> AcademicsService::updateGradeStatus(const QString &schoolId, const QString &gradeId,
                                                  const QString &status)
{
    return guarded([&] {
        ValueMap fields{{f::status, status}, {f::updatedAt, serverTime()}};
        // Each of these three statuses stamps its own time field, and the stamps of earlier steps
        // stay: a grade approved and then published keeps approvedAt beside publishedAt. Any other
        // status changes just the status and updatedAt.
        if (status == v::gradeApproved)
            fields.insert(f::approvedAt, serverTime());
        else if (status == v::gradePublished)
            fields.insert(f::publishedAt, serverTime());
        else if (status == v::gradeRejected)
            fields.insert(f::rejectedAt, serverTime());
        return database_.update(records::schoolRecord(schoolId, c::grades, gradeId), fields);
    });
}

// ---- Subjects ----------------------------------------------------------------

ListenerRegistration AcademicsService::subjects(const QString &schoolId, QObject *context, DocsCallback onData,
                                                cloud::ErrorCallback onError)
{
    // Firestore leaves documents without the ordering field out of an ordered query, so a subject
    // must have an order to be listed. Both addSubject and the seeding write one.
    return followAll([&] { return inSchool(schoolId, c::subjects).orderBy(f::order); }, context, std::move(onData),
                      std::move(onError));
}

QFuture<QString> AcademicsService::addSubject(const QString &schoolId, const ValueMap &fields)
{
    return guarded([&] {
        // Only the listed keys are copied from the caller; anything else in `fields` is dropped,
        // and a key that was not given stays absent instead of being stored empty. The flags,
        // order and creation time are set below, so a caller can't override them.
        ValueMap subject;
        for (const QString &key : {f::name, f::tier, f::periodsPerWeek, f::isHighCognitive, f::requiresIctLab, f::category})
            if (fields.contains(key))
                subject.insert(key, fields.value(key));
        subject.insert(f::isNaCCA, false);
        subject.insert(f::isActive, true);
        // Hand-made subjects list after the standard ones (0..20), in creation order.
        subject.insert(f::order, lorvane::clock().now().toMSecsSinceEpoch());
        subject.insert(f::createdAt, serverTime());
        return database_.add(records::schoolCollection(schoolId, c::subjects), subject);
    });
}

// Unlike addSubject this passes every given field on, so the caller decides what changes. `fields`
// is taken by value because updatedAt is added to it, replacing any value given under that key.
QFuture<void> AcademicsService::updateSubject(const QString &schoolId, const QString &subjectId, ValueMap fields)
{
    return guarded([&] {
        fields.insert(f::updatedAt, serverTime());
        return database_.update(records::schoolRecord(schoolId, c::subjects, subjectId), fields);
    });
}

QFuture<void> AcademicsService::deleteSubject(const QString &schoolId, const QString &subjectId)
{
    return guarded([&] { return database_.remove(records::schoolRecord(schoolId, c::subjects, subjectId)); });
}

// Adds the standard subjects a school lacks and leaves stored ones untouched, edited or not, so it
// can be run again. A standard subject that was deleted comes back on the next run.
QFuture<void> AcademicsService::seedNaCCASubjects(const QString &schoolId)
{
    return guarded([&] {
        const CollectionPath subjects = records::schoolCollection(schoolId, c::subjects);
        // Inside a transaction, so that a subject created meanwhile is never overwritten.
        return database_.runTransaction([subjects](Transaction &t) {
            struct Planned {
                DocumentPath path;
                QString tier, key;
                const SubjectSeed *row;
                int order;
            };
            // Both are made inside the transaction function, so that if it is run again after a
            // conflict the plan and the numbering start afresh.
            QList<Planned> missing;
            int order = 0;
            // `rows` is taken as a generic reference because the two tables differ in length. It
            // also keeps them arrays, so the row pointers stored in the plan point into the static
            // tables and stay valid.
            const auto planTier = [&](const QString &tier, const auto &rows) {
                for (const SubjectSeed &row : rows) {
                    const QString key = QString::fromUtf8(row.key);
                    // Gives ids such as "Primary_math" and "JHS_math". The fixed id is what lets a
                    // later run recognise a subject it has already created; the stored id field
                    // holds the bare key.
                    const DocumentPath path = subjects.doc(tier + QLatin1Char('_') + key);
                    // Counted before the existence check, so a subject's number doesn't depend on
                    // which others are stored: with "Primary_math" present, "Primary_eng" still
                    // gets 1.
                    const int position = order++;
                    if (!t.get(path).exists)
                        missing.append({path, tier, key, &row, position});
                }
            };
            planTier(QStringLiteral("Primary"), kPrimarySubjects);
            planTier(QStringLiteral("JHS"), kJhsSubjects);
            // Every read of a transaction comes before its writes.
            for (const Planned &p : missing)
                t.set(p.path, {{f::id, p.key},
                               {f::name, p.row->name},
                               {f::periodsPerWeek, p.row->periods},
                               {f::isHighCognitive, p.row->highCognitive},
                               {f::requiresIctLab, p.row->ictLab},
                               {f::tier, p.tier},
                               {f::isNaCCA, true},
                               {f::isActive, true},
                               {f::category, QStringLiteral("core")},
                               {f::order, p.order},
                               {f::createdAt, serverTime()}});
        });
    });
}

// ---- Timetable ---------------------------------------------------------------

namespace {

// A staff profile that teaches but has no sign-in account yet: the server keeps
// the teachers list for accounts only, so these are listed under the profile's id.
std::optional<FirestoreDoc> teacherWithoutAccount(const FirestoreDoc &profile)
{
    // Profiles linked to an account are left out because the accounts' list already has those
    // teachers; adding them here would show them twice.
    if (profile.str(f::userId).has_value())
        return std::nullopt;
    // A missing role counts as teacher, and so does an empty one; any other role is left out.
    const QString role = profile.strOr(f::role, v::roleTeacher);
    if (role != v::roleTeacher && !role.isEmpty())
        return std::nullopt;
    // Only these two statuses or an explicit false in the active field exclude a person. A profile
    // with neither field is kept.
    const QString status = profile.strOr(f::status);
    if (status == QLatin1String("inactive") || status == QLatin1String("terminated")
        || profile.data().value(f::active) == Value(false))
        return std::nullopt;
    // A blank display name falls back to the name joined from the profile's parts. The result
    // carries just a name, since the timetable's list is sorted by that field.
    QString name = profile.strOr(f::displayName).trimmed();
    if (name.isEmpty())
        name = records::joinedName(profile.data());
    return FirestoreDoc(profile.id(), {{f::name, name}});
}

// What the two live queries have delivered so far, with the registrations that keep them open. An
// unset list means "not arrived yet", which differs from an empty one.
struct TimetableTeacherLists {
    std::optional<QList<FirestoreDoc>> accounts;
    std::optional<QList<FirestoreDoc>> profiles;
    cloud::ListenerRegistration accountsListener;
    cloud::ListenerRegistration profilesListener;
};

}  // namespace

// Merges two live queries into one list. Either may answer first; nothing is delivered until both
// have, and from then on a change in either sends the whole merged list again.
ListenerRegistration AcademicsService::timetableTeachers(const QString &schoolId, QObject *context,
                                                         DocsCallback onData, cloud::ErrorCallback onError)
{
    auto lists = std::make_shared<TimetableTeacherLists>();
    // The callbacks hold the lists weakly because the lists own the registrations: a strong
    // pointer would form a cycle and keep both queries open after the caller let go.
    const std::weak_ptr<TimetableTeacherLists> weak = lists;
    const auto deliver = [weak, onData = std::move(onData)] {
        const auto held = weak.lock();
        if (!held || !held->accounts || !held->profiles)
            return;
        // Starts from a copy, so the profiles' teachers are not appended to the stored accounts'
        // list again on every delivery.
        QList<FirestoreDoc> teachers = *held->accounts;
        for (const FirestoreDoc &profile : std::as_const(*held->profiles))
            if (const auto teacher = teacherWithoutAccount(profile))
                teachers.append(*teacher);
        // The merged list needs sorting again, as the profiles were appended behind the ordered
        // accounts. The stable sort keeps an account ahead of a profile of the same name.
        std::stable_sort(teachers.begin(), teachers.end(), [](const FirestoreDoc &a, const FirestoreDoc &b) {
            return a.strOr(f::name).compare(b.strOr(f::name)) < 0;
        });
        onData(teachers);
    };
    lists->accountsListener = followAll(
        [&] { return inSchool(schoolId, c::teachers).orderBy(f::name); }, context,
        [weak, deliver](const QList<FirestoreDoc> &docs) {
            if (const auto held = weak.lock()) {
                held->accounts = docs;
                deliver();
            }
        },
        std::move(onError));
    // Profiles that cannot be read leave the accounts' list as it is.
    lists->profilesListener = followAll(
        [&] { return inSchool(schoolId, c::staffProfiles); }, context,
        [weak, deliver](const QList<FirestoreDoc> &docs) {
            if (const auto held = weak.lock()) {
                held->profiles = docs;
                deliver();
            }
        },
        [weak, deliver](const Error &) {
            if (const auto held = weak.lock()) {
                // An empty list instead of an unset one, because deliver waits for both. The
                // accounts' teachers are thus still shown, and this failure is not passed to
                // `onError`.
                held->profiles = QList<FirestoreDoc>();
                deliver();
            }
        });
    // The returned registration holds the only lasting strong pointer to the lists. Resetting it
    // closes both queries, and a callback that arrives after the lists are gone finds its weak
    // pointer expired.
    return ListenerRegistration([lists] {
        lists->accountsListener.reset();
        lists->profilesListener.reset();
    });
}

// A school has one current timetable under a fixed id, so there is a single document to follow;
// nullopt means none has been saved.
ListenerRegistration AcademicsService::savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                                      cloud::ErrorCallback onError)
{
    return followOne([&] { return records::schoolRecord(schoolId, c::timetable, records::currentTimetableId); },
                     context, std::move(onData), std::move(onError));
}

QFuture<void> AcademicsService::saveTimetable(const QString &schoolId, const ValueMap &schedule,
                                              const ValueMap &extra)
{
    return guarded([&] {
        // On equal keys `extra` wins over `schedule`, and savedAt, inserted last, wins over both.
        ValueMap doc = schedule;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            doc.insert(it.key(), *it);
        doc.insert(f::savedAt, serverTime());
        return database_.set(records::schoolRecord(schoolId, c::timetable, records::currentTimetableId), doc);
    });
}

// ---- Substitutes -------------------------------------------------------------

ListenerRegistration AcademicsService::substitutes(const QString &schoolId, QObject *context, DocsCallback onData,
                                                   cloud::ErrorCallback onError)
{
    return followAll(
        [&] {
            // Stored dates are compared as text, which works because yyyy-MM-dd sorts in calendar
            // order. On 12 May 2025 the list starts at "2025-05-05". The start is worked out once,
            // when the subscription is made, so a listener kept open for days doesn't move it
            // forward.
            const QDate from = lorvane::clock().now().addSecs(-7 * 24 * 3600).toLocalTime().date();
            return inSchool(schoolId, c::substitutes)
                .where(f::date, FilterOp::GreaterOrEqual, from.toString(QStringLiteral("yyyy-MM-dd")))
                .orderBy(f::date, Direction::Descending)
                .limit(100);
        },
        context, std::move(onData), std::move(onError));
}

// Nullopt when the class has no substitute that day. The query has no ordering, so if several
// records match, callers can't rely on which one comes back. `date` has to be in the stored
// yyyy-MM-dd form to match.
QFuture<std::optional<FirestoreDoc>> AcademicsService::getSubstituteForClassDate(const QString &schoolId,
                                                                                 const QString &className,
                                                                                 const QString &date)
{
    return guarded([&] {
        return database_
            .get(inSchool(schoolId, c::substitutes)
                     .whereEqualTo(f::className, className)
                     .whereEqualTo(f::date, date)
                     .limit(1))
            .then([](const QuerySnapshot &s) {
                return s.isEmpty() ? std::nullopt
                                   : std::optional<FirestoreDoc>(FirestoreDoc::fromSnapshot(s.documents.first()));
            });
    });
}

QFuture<QString> AcademicsService::assignSubstitute(const QString &schoolId, ValueMap fields,
                                                    const QString &replacesId)
{
    return guarded([&] {
        const CollectionPath substitutes = records::schoolCollection(schoolId, c::substitutes);
        // Set after the caller's fields, so an assignment starts as pending whatever status was
        // passed in.
        fields.insert(f::status, v::substitutePending);
        fields.insert(f::assignedAt, serverTime());
        // The id is made here, not by the database on adding, because the batch needs the
        // document's path and the caller gets the id back once the commit succeeds.
        const QString id = database_.newId();
        WriteBatch batch;
        // Removing the old assignment and writing the new one go in one commit, so a failure can't
        // leave the lesson with neither or with both. An empty `replacesId` means there is nothing
        // to replace.
        if (!replacesId.isEmpty())
            batch.remove(substitutes.doc(replacesId));
        batch.set(substitutes.doc(id), fields);
        return database_.commit(batch).then([id] { return id; });
    });
}

QFuture<void> AcademicsService::revokeSubstitute(const QString &schoolId, const QString &substituteId)
{
    return guarded([&] { return database_.remove(records::schoolRecord(schoolId, c::substitutes, substituteId)); });
}

// ---- Leave -------------------------------------------------------------------

ListenerRegistration AcademicsService::leaveRequests(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     cloud::ErrorCallback onError)
{
    return followAll(
        [&] { return inSchool(schoolId, c::leaveRequests).orderBy(f::createdAt, Direction::Descending).limit(150); },
        context, std::move(onData), std::move(onError));
}

// The note is written on every decision, so an empty one clears a note left by an earlier
// decision.
QFuture<void> AcademicsService::reviewLeaveRequest(const QString &schoolId, const QString &requestId,
                                                   const QString &status, const QString &adminNote)
{
    return guarded([&] {
        return database_.update(records::schoolRecord(schoolId, c::leaveRequests, requestId),
                           {{f::status, status}, {f::adminNote, adminNote}, {f::reviewedAt, serverTime()}});
    });
}

// ---- Report-card details -----------------------------------------------------

QFuture<std::optional<FirestoreDoc>> AcademicsService::reportCardMeta(const QString &schoolId,
                                                                      const QString &studentId,
                                                                      const QString &academicYear,
                                                                      const QString &term)
{
    // The id is built from student, year and term, so the record is fetched directly without a
    // query. Nullopt means no details have been saved for that term.
    return guarded([&] {
        return database_
            .get(records::schoolRecord(schoolId, c::reportCardMeta, records::reportCardMetaId(studentId, academicYear, term)))
            .then([](const DocumentSnapshot &s) {
                return s.exists ? std::optional<FirestoreDoc>(FirestoreDoc::fromSnapshot(s)) : std::nullopt;
            });
    });
}

ListenerRegistration AcademicsService::reportCardMetaForClass(const QString &schoolId, const QString &className,
                                                              const QString &term, const QString &academicYear,
                                                              QObject *context, DocsCallback onData,
                                                              cloud::ErrorCallback onError)
{
    return followAll(
        [&] {
            // All three must match exactly. The class is the one stored at the last save, so a
            // pupil who has changed class since is found under the former one until the details
            // are saved again.
            return inSchool(schoolId, c::reportCardMeta)
                .whereEqualTo(f::className, className)
                .whereEqualTo(f::term, term)
                .whereEqualTo(f::academicYear, academicYear);
        },
        context, std::move(onData), std::move(onError));
}

QFuture<void> AcademicsService::saveReportCardMeta(const QString &schoolId, const QString &academicYear,
                                                   const QString &className, ValueMap fields,
                                                   const QString &studentId, const QString &term)
{
    return guarded([&] {
        // The parameters overwrite entries of the same name in `fields`, which keeps the stored
        // student, year and term in step with the document id built from them below. Saving twice
        // for one student and term reaches the same document, and the merge leaves stored fields
        // that are not given as they were.
        fields.insert(f::studentId, studentId);
        fields.insert(f::className, className);
        fields.insert(f::academicYear, academicYear);
        fields.insert(f::term, term);
        fields.insert(f::updatedAt, serverTime());
        return database_.merge(
            records::schoolRecord(schoolId, c::reportCardMeta, records::reportCardMetaId(studentId, academicYear, term)), fields);
    });
}

}  // namespace lorvane
