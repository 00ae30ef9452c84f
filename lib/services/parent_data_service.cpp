/*
 * Follows the student records that name a parent, folds records joined by moves into one entry per
 * child, and works out how long a child who left stays readable. linkedStudents delivers every
 * matching record, currentChildren reduces such a list to the records no move leads on from, and
 * activeChild picks one entry of a list. The access rules measure from the stored deactivation
 * moment to the program's clock. No state is kept between calls.
 */
#include "lib/services/parent_data_service.h"

#include "lib/services/portal_streams.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;

namespace {

constexpr qint64 kDayMs = 86'400'000LL;

// Milliseconds since the child was deactivated; none when no moment is stored.
std::optional<qint64> elapsedSinceDeactivation(const LinkedChild &child)
{
    const std::optional<QDateTime> at = child.deactivatedAt();
    if (!at)
        return std::nullopt;
    // Positive for a moment in the past. A moment ahead of the clock gives a negative value, which
    // both access rules count as inside the window.
    return at->msecsTo(lorvane::clock().now());
}

// A record the child left by a move: it names the transfer that took them
// away, or the record the move made.
bool leftByMove(const LinkedChild &child)
{
    // The reason alone is not enough: a child marked as transferred with neither a transfer nor a
    // target record has nothing to be folded into, and stays listed as one who left.
    return !child.active() && child.deactivationReason() == records::value::deactivationTransferred
           && (!child.transferId().isEmpty() || !child.doc().strOr(f::movedToStudentId).isEmpty());
}

}  // namespace

ListenerRegistration ParentDataService::linkedStudents(const std::optional<QString> &schoolId, const QString &uid,
                                                       QObject *context, ChildrenCallback onData,
                                                       ErrorCallback onError)
{
    const auto makeQuery = [&] {
        // With a school the query reads that school's own collection; without one, the collection
        // group covers the students collections of all schools, and the school must then be taken
        // from each record's path.
        if (schoolId)
            return Query::collection(records::schoolCollection(*schoolId, c::students))
                .whereEqualTo(f::parentUserId, uid);
        return Query::collectionGroup(c::students).whereEqualTo(f::parentUserId, uid);
    };
    // A copy for the mapping lambda, which runs for later snapshots, when the schoolId reference
    // may no longer be valid.
    const std::optional<QString> given = schoolId;
    return streamMapped<QList<LinkedChild>>(
        makeQuery, context,
        [given](const QuerySnapshot &snapshot) {
            QList<LinkedChild> children;
            children.reserve(snapshot.documents.size());
            for (const DocumentSnapshot &d : snapshot.documents) {
                // schools/{schoolId}/students/{studentId}
                const QStringList &segments = d.path.segments();
                // The path "schools/s1/students/a7" gives "s1". A path too short to hold a school
                // gives an empty id instead of reading past the end.
                const QString school = given ? *given : (segments.size() >= 2 ? segments.at(1) : QString());
                children.append(LinkedChild(school, FirestoreDoc::fromSnapshot(d)));
            }
            return children;
        },
        std::move(onData), std::move(onError));
}

QList<LinkedChild> ParentDataService::currentChildren(const QList<LinkedChild> &linked)
{
    // successor[i]: the index of the record the move away from record i made:
    // the one it names, else (a record moved before records named it) the one
    // that shares its transfer.
    QList<qsizetype> successor(linked.size(), -1);
    // Finds at most one successor per record, the first match in list order. A record whose target
    // is not in the list keeps -1 and so stays an entry of its own.
    for (qsizetype i = 0; i < linked.size(); ++i) {
        const LinkedChild &left = linked.at(i);
        if (!leftByMove(left))
            continue;
        const QString toSchool = left.doc().strOr(f::movedToSchoolId);
        const QString toStudent = left.doc().strOr(f::movedToStudentId);
        // The school and the student id must both match, because a student id names a record only
        // within its school.
        for (qsizetype j = 0; j < linked.size() && successor.at(i) < 0; ++j) {
            const LinkedChild &other = linked.at(j);
            if (j != i && !toStudent.isEmpty() && other.schoolId() == toSchool && other.studentId() == toStudent)
                successor[i] = j;
        }
        // Tried only for a record that names no target student. leftByMove then guarantees a
        // transfer id, so two empty ids cannot be taken for a match. The candidate must not have
        // left by a move itself, which keeps two departures from pointing at each other.
        for (qsizetype j = 0; j < linked.size() && successor.at(i) < 0 && toStudent.isEmpty(); ++j) {
            const LinkedChild &other = linked.at(j);
            if (j != i && !leftByMove(other) && other.transferId() == left.transferId())
                successor[i] = j;
        }
    }
    QList<LinkedChild> children;
    for (qsizetype i = 0; i < linked.size(); ++i) {
        // This record is reported through its successor, among the earlier records of the entry
        // where the moves end.
        if (successor.at(i) >= 0)
            continue;
        LinkedChild child = linked.at(i);
        QList<EarlierRecord> earlier;
        // Walks back through the moves, newest first; each record is met once.
        QList<qsizetype> frontier{i};
        // For moves from A to B to C only C becomes an entry: taking C from the frontier finds B,
        // taking B finds A, and earlier ends up as B, A.
        while (!frontier.isEmpty()) {
            const qsizetype at = frontier.takeFirst();
            for (qsizetype k = 0; k < linked.size(); ++k) {
                if (successor.at(k) != at)
                    continue;
                const EarlierRecord record{linked.at(k).schoolId(), linked.at(k).studentId()};
                if (!earlier.contains(record)) {
                    earlier.append(record);
                    frontier.append(k);
                }
            }
        }
        child.setEarlier(std::move(earlier));
        children.append(std::move(child));
    }
    return children;
}

std::optional<LinkedChild> ParentDataService::activeChild(const QList<LinkedChild> &children,
                                                          const std::optional<QString> &selectedId)
{
    if (children.isEmpty())
        return std::nullopt;
    // The match is on the student id alone. A selection that has left the list is no error and
    // falls through to the first child.
    if (selectedId) {
        for (const LinkedChild &child : children) {
            if (child.studentId() == *selectedId)
                return child;
        }
    }
    return children.first();
}

bool ParentDataService::isChildAccessible(const LinkedChild &child)
{
    if (child.active())
        return true;
    const std::optional<qint64> elapsed = elapsedSinceDeactivation(child);
    // Without a stored moment there is no window, so access is refused. The comparison is strict:
    // at exactly 90 days the window is closed, in step with the 0 that accessDaysRemaining gives
    // then.
    return elapsed && *elapsed < kReadOnlyWindowMs;
}

std::optional<qint64> ParentDataService::accessDaysRemaining(const LinkedChild &child)
{
    if (child.active())
        return std::nullopt;
    const std::optional<qint64> elapsed = elapsedSinceDeactivation(child);
    // 0 and not none, since none would say that the child is still enrolled.
    if (!elapsed)
        return 0;
    const qint64 left = kReadOnlyWindowMs - *elapsed;
    // Rounds up to whole days, so that a window still open never shows 0: 1 ms left gives 1, and
    // 86,400,001 ms, just over a day, gives 2.
    return left > 0 ? (left + kDayMs - 1) / kDayMs : 0;
}

QString deactivationLabel(const std::optional<QString> &reason)
{
    const QString r = reason.value_or(QString());
    if (r == records::value::deactivationCompleted)
        return QStringLiteral("has completed and is no longer enrolled");
    if (r == records::value::deactivationWithdrawn)
        return QStringLiteral("has withdrawn and is no longer enrolled");
    if (r == records::value::deactivationTransferred)
        return QStringLiteral("has transferred and is no longer enrolled");
    // Also the answer for a missing reason and for one that is not known here.
    return QStringLiteral("is no longer enrolled");
}

}  // namespace lorvane
