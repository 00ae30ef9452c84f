/*
 * Builds queries on one school's collections and turns a filtered, ordered and limited one into a
 * live listener, building that query inside the callback handed to streamDocs.
 */
#include "lib/services/school_reads.h"

#include "lib/services/portal_plumbing.h"

namespace lorvane::school_reads {

cloud::Query inSchool(const QString &schoolId, const QString &collectionId)
{
    return cloud::Query::collection(records::schoolCollection(schoolId, collectionId));
}

cloud::Query Newest::query(const QString &schoolId) const
{
    return inSchool(schoolId, collectionId)
        .whereEqualTo(field, value)
        .orderBy(order, cloud::Direction::Descending)
        .limit(limit);
}

cloud::ListenerRegistration streamNewest(const QString &schoolId, const Newest &read, QObject *context,
                                         portal_plumbing::DocsCallback onData, cloud::ErrorCallback onError)
{
    // The lambda holds schoolId and read by reference, so it must run before this call returns.
    return portal_plumbing::streamDocs([&] { return read.query(schoolId); }, context, std::move(onData),
                                          std::move(onError));
}

}  // namespace lorvane::school_reads
