// The school document and settings, classes, grades, attendance, subjects,
// timetable, substitutes, leave and report-card details.

#include "lib/services/school_data_service_p.h"
#include "lib/services/school_reads.h"
#include "lib/utils/class_order.h"

#include "platform/core/clock.h"

#include <QSet>

#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::school_data_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

using school_reads::inSchool;

// Shared by the live and the one-off class lists, so that both count the same pupils. The filter
// asks for the active field to equal true, so a student record without that field is left out.
Query activeStudents(const QString &schoolId)
{
    return inSchool(schoolId, c::students).whereEqualTo(f::active, true);
}

// Reduces student records to their class names. A class therefore appears while at least one
// student in the given records carries its name: records in "Basic 2", "Basic 1" and "Basic 2"
// give two entries.
QStringList distinctClasses(const QList<DocumentSnapshot> &students)
{
    QSet<QString> seen;
    for (const DocumentSnapshot &s : students) {
        // A class name that is missing, not text or empty is skipped, so it adds no blank entry.
        // Names are compared exactly as stored, so a differing space or letter case makes a
        // separate class.
        const Value name = s.data.value(f::className);
        if (name.isString() && !name.toString().isEmpty())
            seen.insert(name.toString());
    }
    // A set has no dependable order, so the list has to be sorted before it leaves here.
    QStringList classes(seen.begin(), seen.end());
    // In the national order, so that no screen sorts them again.
    return sortByGesOrder(classes);
}

// One standard subject as seedNaCCASubjects writes it. The tier is not held here: it comes from
// the table the row stands in, and the row's position gives the order field.
struct SubjectSeed {
    const char *key, *name;
    int periods;
    bool highCognitive, ictLab;
};

// The rows take orders 0 to 10, so moving one changes the order of subjects seeded later but not
// of those already stored. The key becomes part of the document ID: with a changed key the next
// seeding finds no such document and adds a second subject.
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

// Numbered on from the primary table: "math" here takes order 11 and "french" takes 20. Keys may
// repeat those of the primary table, because the tier in front keeps the document IDs apart, but
// they must differ within this table.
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

// ---- The school and its classes ----------------------------------------------

ListenerRegistration SchoolDataService::school(const QString &schoolId, QObject *context, DocCallback onData,
                                               ErrorCallback onError)
{
    return streamDoc([&] { return records::schoolDoc(schoolId); }, context, std::move(onData), std::move(onError));
}

// Writes the given fields to the school document after dropping nulls and refusing gateway keys.
// Since nulls are dropped, passing a null leaves the stored field as it is and does not clear it.
QFuture<void> SchoolDataService::updateSchool(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        ValueMap kept;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            if (!it->isNull())
                kept.insert(it.key(), *it);
        // Set after the copying loop, so the server's time replaces any updatedAt the caller
        // passed.
        kept.insert(f::updatedAt, serverTime());

        // Gateway keys never reach the school document, which every member of
        // staff reads: only the server's vault takes them (savePaymentConfig).
        if (kept.value(f::paymentConfig).isMap()) {
            const ValueMap config = kept.value(f::paymentConfig).toMap();
            // One credential key is enough to refuse the whole update: the error is thrown before
            // the write is started, so the other fields are not stored either.
            for (auto it = config.cbegin(); it != config.cend(); ++it) {
                if (records::isGatewayCredentialKey(it.key()))
                    throw Error(errc::InvalidArgument,
                                QStringLiteral("Gateway keys are saved with the payment configuration, not in the school."));
            }
        }
        return db().update(records::schoolDoc(schoolId), kept);
    });
}

// Listens to the active students themselves and works out the classes again from each snapshot, so
// a class appears or disappears as its pupils change. It calls the database directly because its
// callback takes names, not the documents that streamDocs delivers.
ListenerRegistration SchoolDataService::schoolClasses(const QString &schoolId, QObject *context,
                                                      ClassesCallback onData, ErrorCallback onError)
{
    try {
        const Query query = activeStudents(schoolId);
        return db().listen(
            query, context,
            [onData = std::move(onData)](const QuerySnapshot &s) { onData(distinctClasses(s.documents)); },
            std::move(onError));
    } catch (const Error &e) {
        // When building the query fails there is no listener to report through, so the error goes
        // straight to the callback, if there is one, and the caller gets an empty registration.
        if (onError)
            onError(e);
        return {};
    }
}

// The same list as schoolClasses, read once: both use the same query and the same reduction, so a
// change to either helper reaches both.
QFuture<QStringList> SchoolDataService::schoolClassesOnce(const QString &schoolId)
{
    return guarded([&] {
        return db().get(activeStudents(schoolId)).then([](const QuerySnapshot &s) { return distinctClasses(s.documents); });
    });
}

// ---- Grades and attendance ---------------------------------------------------

ListenerRegistration SchoolDataService::grades(const QString &schoolId, QObject *context, DocsCallback onData,
                                               ErrorCallback onError, const QString &status)
{
    return streamDocs(
        [&] {
            Query q = inSchool(schoolId, c::grades);
            // An empty status means grades of every status. The filter is added before the limit,
            // so the 200 newest are counted among the matching grades, not picked first and
            // filtered afterwards.
            if (!status.isEmpty())
                q = q.whereEqualTo(f::status, status);
            return q.orderBy(f::createdAt, Direction::Descending).limit(200);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::attendance(const QString &schoolId, const QString &className,
                                                   QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return school_reads::streamNewest(schoolId, {c::attendance, f::className, className, f::date, 60}, context,
                                      std::move(onData), std::move(onError));
}

// Moves a grade to a status and stamps the time of that step. The stamps of other steps are not
// touched: a grade approved and later published is sent approvedAt by the first call and
// publishedAt by the second.
QFuture<void> SchoolDataService::updateGradeStatus(const QString &schoolId, const QString &gradeId,
                                                   const QString &status)
{
    return guarded([&] {
        ValueMap fields{{f::status, status}, {f::updatedAt, serverTime()}};
        // Approved, published and rejected each have a time field of their own. Any other status
        // writes just the status and updatedAt.
        if (status == v::gradeApproved)
            fields.insert(f::approvedAt, serverTime());
        else if (status == v::gradePublished)
            fields.insert(f::publishedAt, serverTime());
        else if (status == v::gradeRejected)
            fields.insert(f::rejectedAt, serverTime());
        return db().update(records::schoolRecord(schoolId, c::grades, gradeId), fields);
    });
}

// ---- Subjects ----------------------------------------------------------------

ListenerRegistration SchoolDataService::subjects(const QString &schoolId, QObject *context, DocsCallback onData,
                                                 ErrorCallback onError)
{
    return streamDocs([&] { return inSchool(schoolId, c::subjects).orderBy(f::order); }, context, std::move(onData),
                      std::move(onError));
}

// Stores a school's own subject under an ID the database gives, unlike the seeded ones, whose IDs
// are made from tier and key.
QFuture<QString> SchoolDataService::addSubject(const QString &schoolId, const ValueMap &fields)
{
    return guarded([&] {
        ValueMap subject;
        // Just these keys are taken from the caller and others are silently dropped; a new
        // editable field has to be added to this list to be stored. A key the caller leaves out is
        // left out of the record too.
        for (const QString &key : {f::name, f::tier, f::periodsPerWeek, f::isHighCognitive, f::requiresIctLab, f::category})
            if (fields.contains(key))
                subject.insert(key, fields.value(key));
        // Marks the subject as the school's own; seedNaCCASubjects writes true in the same field.
        subject.insert(f::isNaCCA, false);
        subject.insert(f::isActive, true);
        // Hand-made subjects list after the standard ones (0..20), in creation order.
        subject.insert(f::order, lorvane::clock().now().toMSecsSinceEpoch());
        subject.insert(f::createdAt, serverTime());
        return db().add(records::schoolCollection(schoolId, c::subjects), subject);
    });
}

QFuture<void> SchoolDataService::updateSubject(const QString &schoolId, const QString &subjectId, ValueMap fields)
{
    return guarded([&] {
        fields.insert(f::updatedAt, serverTime());
        return db().update(records::schoolRecord(schoolId, c::subjects, subjectId), fields);
    });
}

// Removes the document itself. If it was a standard subject, the next seedNaCCASubjects finds its
// ID free and creates it again with the table's values.
QFuture<void> SchoolDataService::deleteSubject(const QString &schoolId, const QString &subjectId)
{
    return guarded([&] { return db().remove(records::schoolRecord(schoolId, c::subjects, subjectId)); });
}

// Adds the standard subjects the school lacks and leaves those already there untouched, with any
// changes made to them. Running it again is therefore harmless: when all 21 exist, it writes
// nothing.
QFuture<void> SchoolDataService::seedNaCCASubjects(const QString &schoolId)
{
    return guarded([&] {
        const CollectionPath subjects = records::schoolCollection(schoolId, c::subjects);
        // Inside a transaction, so that a subject created meanwhile is never overwritten.
        return db().runTransaction([subjects](Transaction &t) {
            // What the reading pass hands to the writing pass. The row pointer leads into the
            // constant tables above, which last as long as the program, so it stays valid until
            // the writes.
            struct Planned {
                DocumentPath path;
                QString tier, key;
                const SubjectSeed *row;
                int order;
            };
            // The list and the counter live inside the transaction function, so if the transaction
            // is run again after a conflict, both start afresh and no subject is planned twice.
            QList<Planned> missing;
            int order = 0;
            const auto planTier = [&](const QString &tier, const auto &rows) {
                for (const SubjectSeed &row : rows) {
                    const QString key = QString::fromUtf8(row.key);
                    // The ID joins tier and key, for example "Primary_math" and "JHS_math". The
                    // stored id field holds the key alone, so it is "math" in both documents and
                    // does not identify one by itself.
                    const DocumentPath path = subjects.doc(tier + QLatin1Char('_') + key);
                    // The position is taken before the check for an existing document, so a
                    // subject already there still uses up its number. If just "sci" of the primary
                    // tier is missing, it gets order 2, its place in the table, not 0.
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
    // A profile with an account is already covered by the teachers list; adding it here would show
    // the same person twice.
    if (profile.str(f::userId).has_value())
        return std::nullopt;
    // A profile without a role counts as a teacher, and so does one whose role is empty text. Any
    // other role is passed over.
    const QString role = profile.strOr(f::role, v::roleTeacher);
    if (role != v::roleTeacher && !role.isEmpty())
        return std::nullopt;
    // Someone who has left is recognised by the status or by active being false. A profile with
    // neither field stays in the list.
    const QString status = profile.strOr(f::status);
    if (status == QLatin1String("inactive") || status == QLatin1String("terminated")
        || profile.data().value(f::active) == Value(false))
        return std::nullopt;
    QString name = profile.strOr(f::displayName).trimmed();
    if (name.isEmpty())
        name = records::joinedName(profile.data());
    // The result carries the name alone, under the profile's ID. Code that uses the merged list
    // can't expect other fields on these entries.
    return FirestoreDoc(profile.id(), {{f::name, name}});
}

// The state both listeners of timetableTeachers share. An empty optional means that source has not
// answered yet, which differs from an answer with no entries: the merged list waits for the first
// and accepts the second.
struct TimetableTeacherLists {
    std::optional<QList<FirestoreDoc>> accounts;
    std::optional<QList<FirestoreDoc>> profiles;
    cloud::ListenerRegistration accountsListener;
    cloud::ListenerRegistration profilesListener;
};

}  // namespace

// Merges two live sources into one list: the teachers with accounts, and staff profiles that teach
// but have none. Each listener stores its latest answer and calls deliver, which builds the whole
// list anew from both.
ListenerRegistration SchoolDataService::timetableTeachers(const QString &schoolId, QObject *context,
                                                          DocsCallback onData, ErrorCallback onError)
{
    auto lists = std::make_shared<TimetableTeacherLists>();
    // The callbacks hold the shared state weakly because that state owns the listeners that hold
    // the callbacks. A strong pointer there would form a cycle and keep the listeners alive after
    // the caller drops the registration.
    const std::weak_ptr<TimetableTeacherLists> weak = lists;
    const auto deliver = [weak, onData = std::move(onData)] {
        const auto held = weak.lock();
        // Nothing is delivered until both sources have answered, so the caller never sees a list
        // that lacks one half at the start. The locked pointer also keeps the state alive while
        // onData runs, even if the caller drops the registration inside it.
        if (!held || !held->accounts || !held->profiles)
            return;
        QList<FirestoreDoc> teachers = *held->accounts;
        for (const FirestoreDoc &profile : std::as_const(*held->profiles))
            if (const auto teacher = teacherWithoutAccount(profile))
                teachers.append(*teacher);
        // The appended profiles stand after all the accounts, so the whole list is sorted again by
        // name. The stable sort keeps an account ahead of a profile with the same name.
        std::stable_sort(teachers.begin(), teachers.end(), [](const FirestoreDoc &a, const FirestoreDoc &b) {
            return a.strOr(f::name).compare(b.strOr(f::name)) < 0;
        });
        onData(teachers);
    };
    lists->accountsListener = streamDocs(
        [&] { return inSchool(schoolId, c::teachers).orderBy(f::name); }, context,
        [weak, deliver](const QList<FirestoreDoc> &docs) {
            if (const auto held = weak.lock()) {
                held->accounts = docs;
                deliver();
            }
        },
        std::move(onError));
    // Profiles that cannot be read leave the accounts' list as it is.
    lists->profilesListener = streamDocs(
        [&] { return inSchool(schoolId, c::staffProfiles); }, context,
        [weak, deliver](const QList<FirestoreDoc> &docs) {
            if (const auto held = weak.lock()) {
                held->profiles = docs;
                deliver();
            }
        },
        [weak, deliver](const Error &) {
            if (const auto held = weak.lock()) {
                // An empty list, not an unset one: left unset, it would hold back the accounts'
                // list for good. If profiles had arrived before the error, their entries drop out
                // of the list now.
                held->profiles = QList<FirestoreDoc>();
                deliver();
            }
        });
    // The returned registration holds the one lasting strong pointer to the shared state, so the
    // state and both listeners live as long as it does. Ending it stops the two listeners
    // together.
    return ListenerRegistration([lists] {
        lists->accountsListener.reset();
        lists->profilesListener.reset();
    });
}

// Reads the one fixed document that saveTimetable writes, so a save shows up here without any ID
// being passed around.
ListenerRegistration SchoolDataService::savedTimetable(const QString &schoolId, QObject *context, DocCallback onData,
                                                       ErrorCallback onError)
{
    return streamDoc([&] { return records::schoolRecord(schoolId, c::timetable, records::currentTimetableId); },
                     context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::saveTimetable(const QString &schoolId, const ValueMap &schedule,
                                               const ValueMap &extra)
{
    return guarded([&] {
        ValueMap doc = schedule;
        // Extra fields go in after the schedule, so they win where both have the same key; savedAt
        // goes in last and wins over either.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            doc.insert(it.key(), *it);
        doc.insert(f::savedAt, serverTime());
        return db().set(records::schoolRecord(schoolId, c::timetable, records::currentTimetableId), doc);
    });
}

// ---- Substitutes -------------------------------------------------------------

ListenerRegistration SchoolDataService::substitutes(const QString &schoolId, QObject *context, DocsCallback onData,
                                                    ErrorCallback onError)
{
    return streamDocs(
        [&] {
            // The start day is worked out when the stream is set up: opened on 15 March, it begins
            // at 8 March and does not move on while the stream stays open. There is no upper
            // bound, so substitutes planned for later days are included.
            const QDate from = lorvane::clock().now().addSecs(-7 * 24 * 3600).toLocalTime().date();
            // Dates are stored as text, and the yyyy-MM-dd form makes text order the same as date
            // order. A date written in another form would be filtered and sorted wrongly.
            return inSchool(schoolId, c::substitutes)
                .where(f::date, FilterOp::GreaterOrEqual, from.toString(QStringLiteral("yyyy-MM-dd")))
                .orderBy(f::date, Direction::Descending)
                .limit(100);
        },
        context, std::move(onData), std::move(onError));
}

QFuture<std::optional<FirestoreDoc>> SchoolDataService::getSubstituteForClassDate(const QString &schoolId,
                                                                                   const QString &className,
                                                                                   const QString &date)
{
    return guarded([&] {
        // The date has to be the same text as stored, in the yyyy-MM-dd form that substitutes
        // compares with. No order is given, so if several records match, which one comes back is
        // not fixed.
        return db()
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

// Stores a new substitute as pending, whatever status the caller's fields hold, and gives its ID.
// With replacesId set, the earlier assignment is removed in the same batch, so the two changes
// take effect together.
QFuture<QString> SchoolDataService::assignSubstitute(const QString &schoolId, ValueMap fields,
                                                     const QString &replacesId)
{
    return guarded([&] {
        const CollectionPath substitutes = records::schoolCollection(schoolId, c::substitutes);
        fields.insert(f::status, v::substitutePending);
        fields.insert(f::assignedAt, serverTime());
        // The ID is made before the write because committing a batch does not give one back; it is
        // handed on once the commit succeeds.
        const QString id = db().newId();
        WriteBatch batch;
        if (!replacesId.isEmpty())
            batch.remove(substitutes.doc(replacesId));
        batch.set(substitutes.doc(id), fields);
        return db().commit(batch).then([id] { return id; });
    });
}

QFuture<void> SchoolDataService::revokeSubstitute(const QString &schoolId, const QString &substituteId)
{
    return guarded([&] { return db().remove(records::schoolRecord(schoolId, c::substitutes, substituteId)); });
}

// ---- Leave -------------------------------------------------------------------

ListenerRegistration SchoolDataService::leaveRequests(const QString &schoolId, QObject *context, DocsCallback onData,
                                                      ErrorCallback onError)
{
    return streamDocs(
        [&] { return inSchool(schoolId, c::leaveRequests).orderBy(f::createdAt, Direction::Descending).limit(150); },
        context, std::move(onData), std::move(onError));
}

// Records the decision and its time. The note is written even when empty, so a second review
// without a note replaces the earlier one.
QFuture<void> SchoolDataService::reviewLeaveRequest(const QString &schoolId, const QString &requestId,
                                                    const QString &status, const QString &adminNote)
{
    return guarded([&] {
        return db().update(records::schoolRecord(schoolId, c::leaveRequests, requestId),
                           {{f::status, status}, {f::adminNote, adminNote}, {f::reviewedAt, serverTime()}});
    });
}

// ---- Report-card details -----------------------------------------------------

QString SchoolDataService::reportCardMetaId(const QString &studentId, const QString &academicYear, const QString &term)
{
    return records::reportCardMetaId(studentId, academicYear, term);
}

// Gives no value when nothing has been saved for this student, year and term, which is not an
// error. The ID comes from the same function that saveReportCardMeta uses, so both reach the same
// document.
QFuture<std::optional<FirestoreDoc>> SchoolDataService::reportCardMeta(const QString &schoolId,
                                                                       const QString &studentId,
                                                                       const QString &academicYear,
                                                                       const QString &term)
{
    return guarded([&] {
        return db()
            .get(records::schoolRecord(schoolId, c::reportCardMeta, reportCardMetaId(studentId, academicYear, term)))
            .then([](const DocumentSnapshot &s) {
                return s.exists ? std::optional<FirestoreDoc>(FirestoreDoc::fromSnapshot(s)) : std::nullopt;
            });
    });
}

// Finds the class's records by their fields, not by ID. It relies on saveReportCardMeta writing
// class, term and year into each record; one lacking any of them would not match.
ListenerRegistration SchoolDataService::reportCardMetaForClass(const QString &schoolId, const QString &className,
                                                               const QString &term, const QString &academicYear,
                                                               QObject *context, DocsCallback onData,
                                                               ErrorCallback onError)
{
    return streamDocs(
        [&] {
            return inSchool(schoolId, c::reportCardMeta)
                .whereEqualTo(f::className, className)
                .whereEqualTo(f::term, term)
                .whereEqualTo(f::academicYear, academicYear);
        },
        context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::saveReportCardMeta(const QString &schoolId, const QString &academicYear,
                                                    const QString &className, ValueMap fields,
                                                    const QString &studentId, const QString &term)
{
    return guarded([&] {
        // These go in after the caller's own fields and replace any of the same name, so the
        // stored student, year and term agree with the document ID and the filters of
        // reportCardMetaForClass.
        fields.insert(f::studentId, studentId);
        fields.insert(f::className, className);
        fields.insert(f::academicYear, academicYear);
        fields.insert(f::term, term);
        fields.insert(f::updatedAt, serverTime());
        // Merges, so details saved earlier under other field names stay. The first save for a
        // student and term and later ones take the same path.
        return db().merge(
            records::schoolRecord(schoolId, c::reportCardMeta, reportCardMetaId(studentId, academicYear, term)), fields);
    });
}

}  // namespace lorvane
