/*
 * Delivers live queries and single documents as FirestoreDoc values, leaving the listening and the
 * routing of errors to the shared mapping templates.
 */
#include "lib/services/portal_streams.h"

namespace lorvane::portal_detail {

QList<FirestoreDoc> toDocs(const cloud::QuerySnapshot &snapshot)
{
    QList<FirestoreDoc> docs;
    docs.reserve(snapshot.documents.size());
    for (const cloud::DocumentSnapshot &d : snapshot.documents)
        docs.append(FirestoreDoc::fromSnapshot(d));
    return docs;
}

cloud::ListenerRegistration streamDocs(const std::function<cloud::Query()> &makeQuery, QObject *context,
                                       DocsCallback onData, cloud::ErrorCallback onError)
{
    // The type is spelled out because T cannot be deduced from a plain function passed as a
    // std::function parameter.
    return streamMapped<QList<FirestoreDoc>>(makeQuery, context, &toDocs, std::move(onData), std::move(onError));
}

cloud::ListenerRegistration streamDoc(const std::function<cloud::DocumentPath()> &makePath, QObject *context,
                                      DocCallback onData, cloud::ErrorCallback onError)
{
    // The conversion runs only for an existing document; a missing one reaches onData as nullopt.
    return streamDocMapped<FirestoreDoc>(
        makePath, context, [](const cloud::DocumentSnapshot &s) { return FirestoreDoc::fromSnapshot(s); },
        std::move(onData), std::move(onError));
}

}  // namespace lorvane::portal_detail
