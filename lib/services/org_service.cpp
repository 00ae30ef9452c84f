/*
 * Follows an organisation, its schools and its broadcasts live, and bills one fee item to the
 * students of several campuses. A billing run keeps its state in one shared GroupFeePush: pushFrom
 * reads a campus, billCampus turns its students into records, and the push cuts these into
 * batches. Nothing is written before the last campus has been read; then the batches go to the
 * commit together with the paths they create.
 */
#include "lib/services/org_service.h"

#include "lib/services/portal_streams.h"
#include "records/school_records.h"

#include <memory>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;
using portal_plumbing::commitAllOrNothing;
using portal_plumbing::serverTime;

namespace {

// The level a student's class belongs to, as the fee structure names levels.
QString studentCategory(const ValueMap &student)
{
    // A category stored on the student wins; the class name is looked at when it is missing, empty
    // or not a string. "KG 2" is lowered to "kg 2" and gives pre_school, "JHS 1" gives jhs, and
    // anything else, a missing class name included, gives primary.
    const Value stored = student.value(f::category);
    if (stored.isString() && !stored.toString().isEmpty())
        return stored.toString();
    const Value className = student.value(f::className);
    const QString name = className.isString() ? className.toString().trimmed().toLower() : QString();
    if (name == QLatin1String("nursery") || name.startsWith(QLatin1String("kg")))
        return QStringLiteral("pre_school");
    if (name.startsWith(QLatin1String("jhs")))
        return QStringLiteral("jhs");
    return QStringLiteral("primary");
}

// The state of one billing run. Entry i of created lists the documents that entry i of batches
// writes, so the two lists must grow together. current and currentDocs are the batch still being
// filled, and records counts over the whole run.
struct GroupFeePush {
    QStringList campusIds;
    ValueMap item;
    QList<WriteBatch> batches;
    QList<QList<DocumentPath>> created;
    int records = 0;
    WriteBatch current;
    QList<DocumentPath> currentDocs;

    void add(const DocumentPath &path, const ValueMap &record)
    {
        current.set(path, record);
        currentDocs.append(path);
        ++records;
        // A batch is closed the moment it reaches kFeeBatch: 1000 records become batches of 450,
        // 450 and 100, the last one closed by pushFrom.
        if (currentDocs.size() >= OrgService::kFeeBatch)
            close();
    }
    void close()
    {
        // Nothing is open when the count is an exact multiple of kFeeBatch or no student matched,
        // and an empty batch must not reach the commit.
        if (currentDocs.isEmpty())
            return;
        batches.append(current);
        created.append(currentDocs);
        // A fresh batch is needed here, or the next one would write the records of this one again.
        current = WriteBatch();
        currentDocs.clear();
    }
};

// Adds one unpaid record for each student of the campus whose category fits the item. It only
// fills the push and writes nothing to the store.
void billCampus(GroupFeePush &push, const QString &campusId, const QuerySnapshot &students)
{
    const ValueMap &item = push.item;
    // A category that is missing or not a string is treated as empty, and an empty one bills every
    // student, as "all" does.
    const QString category = item.value(f::category).isString() ? item.value(f::category).toString() : QString();
    const Value due = item.value(f::dueDate);
    const std::optional<QDateTime> dueMoment = records::feeDueMoment(due);
    const CollectionPath feeRecords = records::schoolCollection(campusId, c::feeRecords);
    for (const DocumentSnapshot &student : students.documents) {
        if (!category.isEmpty() && category != QLatin1String("all") && studentCategory(student.data) != category)
            continue;
        ValueMap record{{f::studentId, student.id()},
                        {f::studentName, records::joinedName(student.data)},
                        {f::className, student.data.value(f::className).isString()
                                           ? student.data.value(f::className).toString()
                                           : QString()},
                        {f::feeName, item.value(f::feeName)},
                        {f::description, item.value(f::feeName)},
                        {f::amount, item.value(f::amount)},
                        {f::paid, 0.0},
                        {f::category, item.value(f::category)},
                        {f::term, item.value(f::term)},
                        {f::status, v::feeUnpaid},
                        {f::source, v::groupTemplateSource},
                        {f::createdAt, serverTime()},
                        {f::updatedAt, serverTime()}};
        // Without a due moment the field is left out of the record instead of being stored as
        // null.
        if (dueMoment)
            record.insert(f::dueDate, *dueMoment);
        // The id is made here and not by the store, so the record's path is known before the
        // commit and can be listed in created.
        push.add(feeRecords.doc(db().newId()), record);
    }
}

// Reads the campuses' students one campus after the other, then commits.
QFuture<int> pushFrom(std::shared_ptr<GroupFeePush> push, qsizetype index)
{
    // The end of the recursion, reached at once for an empty campus list. The last, partly filled
    // batch has to be closed before the commit, or its records would be counted but not written.
    if (index >= push->campusIds.size()) {
        push->close();
        const int total = push->records;
        return commitAllOrNothing(push->batches, push->created).then([total] { return total; });
    }
    const QString campusId = push->campusIds.at(index);
    // The next campus is read from the continuation of this one. A failed read skips that
    // continuation and fails the whole future, and since no batch has been committed yet, no
    // campus is billed.
    return db()
        .get(Query::collection(records::schoolCollection(campusId, c::students)).whereEqualTo(f::active, true))
        .then(uiScope(),
              [push, index, campusId](const QuerySnapshot &students) {
                  billCampus(*push, campusId, students);
                  return pushFrom(push, index + 1);
              })
        .unwrap();
}

}  // namespace

OrgService::OrgService(QObject *parent) : QObject(parent) {}

OrgService &OrgService::instance()
{
    QObject *scope = CloudApp::serviceScope();
    if (auto *existing = scope->findChild<OrgService *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new OrgService(scope);
}

ListenerRegistration OrgService::watchOrg(const QString &orgId, QObject *context, OrgCallback onData,
                                          ErrorCallback onError)
{
    // The path lambda borrows orgId by reference, so it has to run before this call returns. The
    // mapping lambda captures nothing and can serve later snapshots.
    return streamDocMapped<OrgModel>(
        [&] { return records::topLevelDoc(c::organizations, orgId); }, context,
        [](const DocumentSnapshot &s) { return OrgModel::fromMap(s.data); }, std::move(onData), std::move(onError));
}

ListenerRegistration OrgService::watchOrgSchools(const QString &orgId, QObject *context, SchoolsCallback onData,
                                                 ErrorCallback onError)
{
    return streamMapped<QList<SchoolSummary>>(
        [&] { return Query::collection(CollectionPath::root(c::schools)).whereEqualTo(f::organizationId, orgId); },
        context,
        [](const QuerySnapshot &s) {
            QList<SchoolSummary> schools;
            schools.reserve(s.documents.size());
            for (const DocumentSnapshot &d : s.documents)
                schools.append(SchoolSummary::fromMap(d.id(), d.data));
            return schools;
        },
        std::move(onData), std::move(onError));
}

QFuture<int> OrgService::pushGroupFee(const QStringList &campusIds, const ValueMap &item)
{
    return guarded([&] {
        // The same amount is copied into every record, so it is checked once, before the first
        // campus is read.
        if (!records::isFiniteNumber(item.value(f::amount)))
            throw Error(errc::InvalidArgument, QStringLiteral("The fee amount must be a finite number."));
        // Shared, because the continuations go on using the push after this function has returned.
        auto push = std::make_shared<GroupFeePush>();
        push->campusIds = campusIds;
        push->item = item;
        return pushFrom(push, 0);
    });
}

std::optional<QStringList> OrgService::broadcastAudiencesFor(const QString &role)
{
    namespace v = records::value;
    if (role == v::roleAdmin)
        return std::nullopt;
    if (role == v::roleParent)
        return QStringList{v::audienceAll, v::audienceParents};
    if (role == v::roleStudent)
        return QStringList{v::audienceAll, v::audienceStudents};
    if (role == v::roleTeacher)
        return QStringList{v::audienceAll, v::audienceTeachers};
    if (role == v::roleAccountant)
        return QStringList{v::audienceAll};
    // An empty list, not none: none means that every audience may be read, so a caller must keep
    // the two apart for a role not listed above.
    return QStringList{};
}

ListenerRegistration OrgService::watchGroupBroadcasts(const QString &schoolId, QObject *context,
                                                      std::function<void(const QList<FirestoreDoc> &)> onData,
                                                      ErrorCallback onError, const std::optional<QString> &audience)
{
    return streamDocs(
        [&] {
            // The audience is fixed in the query, so the access rules can
            // prove that the reader is one it was sent to.
            Query query = Query::collection(records::schoolCollection(schoolId, c::notifications))
                              .whereEqualTo(f::source, records::value::groupBroadcastSource);
            // One query takes one audience. A parent, who hears "all" and "parents", therefore
            // needs two streams, each with its own limit of 50.
            if (audience)
                query = query.whereEqualTo(f::audience, *audience);
            // The limit applies after the ordering, which is what makes these the newest
            // broadcasts and not just some of them.
            return query.orderBy(f::createdAt, Direction::Descending).limit(50);
        },
        context, std::move(onData), std::move(onError));
}

}  // namespace lorvane
