/*
 * Streams a class's published grade submissions for one term: the query picks them by equality on
 * class, term and status, and each snapshot is sorted in memory before it reaches the caller's
 * callback.
 */
#include "lib/services/teacher_pages_data.h"

#include "lib/services/portal_streams.h"
#include "records/school_records.h"

#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

ListenerRegistration TeacherPagesData::classPublishedGrades(const QString &schoolId, const QString &className,
                                                            const QString &term, QObject *context,
                                                            DocsCallback onData, ErrorCallback onError)
{
    // Ordered here rather than by the query: an ordered query leaves out the
    // documents without the field, and an old submission must still count.
    return streamDocs(
        [&] {
            return Query::collection(records::schoolCollection(schoolId, c::grades))
                .whereEqualTo(f::className, className)
                .whereEqualTo(f::term, term)
                .whereEqualTo(f::status, v::gradePublished);
        },
        context,
        [onData = std::move(onData)](QList<FirestoreDoc> docs) {
            std::stable_sort(docs.begin(), docs.end(), [](const FirestoreDoc &a, const FirestoreDoc &b) {
                const auto ta = a.dateTime(f::createdAt);
                const auto tb = b.dateTime(f::createdAt);
                if (ta && tb)
                    return *ta > *tb;
                // Reached when at least one date is missing: a dated document goes before an
                // undated one, and two undated ones compare equal, so the stable sort leaves them
                // in the order they arrived. Dates of 3 March, none and 5 March come out as 5
                // March, 3 March, none.
                return ta.has_value() && !tb.has_value();
            });
            onData(docs);
        },
        std::move(onError));
}

}  // namespace lorvane
