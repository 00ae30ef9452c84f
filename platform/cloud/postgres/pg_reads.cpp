// Reads of documents, queries and aggregates, with the rules judged against
// what the reading connection sees.
#include "platform/cloud/postgres/pg_store.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/exact_sum.h"
#include "platform/cloud/engine_core/query_eval.h"
#include "platform/cloud/postgres/pg_query.h"

namespace lorvane::cloud::postgres {

namespace {

using engine_core::refusal;

}  // namespace

std::optional<ValueMap> Store::loadData(const DocumentPath &path)
{
    // What the rules read besides: a record the get did not bring along.
    const PgResult r = db().execPrepared("SELECT data FROM documents WHERE path = $1::text", {path.toString().toUtf8()});
    // A missing document is an answer for the rules, not an error.
    if (r.rows() != 1)
        return std::nullopt;
    return engine_core::decodeDocument(r.bytes(0, 0));
}

// The document's own path must stay first: judgedGet takes paths[0] as the document and the rest
// as records for the rules. Nothing here uses a connection, so the loop reader can build the same
// statement on its own thread.
Store::GetStatement Store::getStatement(const DocumentPath &path, const AccessPolicy *policy)
{
    // What the rules read every time comes in the document's own round trip.
    const QList<DocumentPath> alsoRead = policy ? policy->readsEveryTime() : QList<DocumentPath>();
    GetStatement statement;
    statement.paths = {path.toString().toUtf8()};
    statement.sql = "SELECT path, data, create_time, update_time FROM documents WHERE path IN ($1::text";
    // The placeholder number is taken after the append, so a skipped invalid path leaves no gap.
    // Two valid records give "IN ($1::text, $2::text, $3::text)".
    for (const DocumentPath &other : alsoRead) {
        if (!other.isValid())
            continue;
        statement.paths.append(other.toString().toUtf8());
        statement.sql += ", $" + QByteArray::number(statement.paths.size()) + "::text";
    }
    statement.sql += ')';
    return statement;
}

// Makes the snapshot from the rows and has the policy judge it, throwing if it refuses. The
// statement must be the one that produced r, as rows are matched to its paths. What know receives
// has to reach reader, since the policy then reads through that; the pool's reads and the loop
// reader each pass their own pair.
DocumentSnapshot Store::judgedGet(const DocumentPath &path, const AccessPolicy *policy, const GetStatement &statement,
                                  const PgResult &r, const KnowAlready &know, const PrivilegedReader &reader)
{
    DocumentSnapshot snap;
    snap.path = path;
    // IN returns rows in no promised order, gives none for a missing path and a single one for a
    // path named twice, so rows are found by path and not by position.
    QHash<QByteArray, int> rowOf;
    for (int row = 0; row < r.rows(); ++row)
        rowOf.insert(r.text(row, 0).toUtf8(), row);
    // Missing records are reported too, as nullopt: the loop reader's BroughtAlong throws for a
    // path it was never told of, which would send the get through the pool. This has to be done
    // before the policy is checked.
    for (qsizetype i = 1; i < statement.paths.size(); ++i) {
        const int row = rowOf.value(statement.paths[i], -1);
        know(DocumentPath::fromString(QString::fromUtf8(statement.paths[i])),
             row < 0 ? std::nullopt : std::optional<ValueMap>(engine_core::decodeDocument(r.bytes(row, 1))));
    }
    if (const int row = rowOf.value(statement.paths.first(), -1); row >= 0) {
        snap.exists = true;
        snap.data = engine_core::decodeDocument(r.bytes(row, 1));
        snap.createTime = Timestamp{r.integer(row, 2)};
        snap.updateTime = Timestamp{r.integer(row, 3)};
    }
    if (policy) {
        AccessRequest request;
        request.action = AccessRequest::Action::Get;
        request.path = path;
        // A missing document is judged as well, with a null existing. The pointer refers to the
        // local snapshot, so it holds only for the duration of the check.
        request.existing = snap.exists ? &snap.data : nullptr;
        if (auto refused = policy->check(request, reader))
            throw refusal(std::move(refused));
    }
    return snap;
}

DocumentSnapshot Store::readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy)
{
    if (!path.isValid())
        throw Error(errc::InvalidArgument, QStringLiteral("A read needs a valid document path."));
    StoreReader reader(*this);
    const GetStatement statement = getStatement(path, policy);
    // Every get runs this statement (its text varies only with how many
    // records the rules read every time).
    const PgResult r = db().execPrepared(statement.sql, statement.paths);
    return judgedGet(path, policy, statement, r,
                     [&reader](const DocumentPath &p, std::optional<ValueMap> data) { reader.knowAlready(p, std::move(data)); },
                     reader);
}

// Runs the query with no rules applied; judging it and leaving out unlisted documents is up to the
// callers. The column numbers below follow the order of the select list.
QList<DocumentSnapshot> Store::fetch(const Query &query)
{
    const SqlQuery q = translate(query, "path, data, create_time, update_time", *indexedFields());
    const PgResult r = db().exec(q.sql.constData(), q.params);
    QList<DocumentSnapshot> docs;
    docs.reserve(r.rows());
    for (int row = 0; row < r.rows(); ++row) {
        DocumentSnapshot snap;
        snap.path = DocumentPath::fromString(r.text(row, 0));
        snap.exists = true;
        snap.data = engine_core::decodeDocument(r.bytes(row, 1));
        snap.createTime = Timestamp{r.integer(row, 2)};
        snap.updateTime = Timestamp{r.integer(row, 3)};
        docs.append(std::move(snap));
    }
    return docs;
}

// Under a policy, a collection group query may match documents at paths the policy does not list,
// and these are dropped after the fetch. Other queries return as fetched.
QList<DocumentSnapshot> Store::runQuery(const Query &query, const AccessPolicy *policy)
{
    QList<DocumentSnapshot> docs = fetch(query);
    if (!policy || !query.isCollectionGroup())
        return docs;
    const auto unlisted = [policy](const DocumentSnapshot &d) { return !policy->listsDocumentAt(d.path); };
    const qsizetype fetched = docs.size();
    docs.removeIf(unlisted);
    const std::optional<int> limit = query.limitCount();
    // A fetch that fell short of the limit had already seen every match. With a limit of 10, 7
    // fetched and 2 dropped, the 5 left are complete; with 10 fetched and 3 dropped, more matches
    // may lie beyond the cut.
    if (docs.size() == fetched || !limit || fetched < *limit)
        return docs;
    // Documents left out took places of the limit: read the whole group and
    // apply the limit to what is kept.
    Query whole = Query::collectionGroup(query.collectionId());
    // Filters and orders are carried over but the limit is not, so the second fetch holds the
    // group's every match in memory before it is cut down.
    for (const Filter &f : query.filters())
        whole = whole.where(f.field, f.op, f.value);
    for (const OrderBy &o : query.orders())
        whole = whole.orderBy(o.field, o.direction);
    docs = fetch(whole);
    docs.removeIf(unlisted);
    if (docs.size() > *limit)
        docs.resize(*limit);
    return docs;
}

void Store::judgeQuery(const Query &query, const AccessPolicy *policy)
{
    judgeQuery(query, policy, StoreReader(*this));
}

// Judges the query as asked, with no document in the request. It is validated first so that the
// policy never sees a malformed one; without a policy, translate still validates it.
void Store::judgeQuery(const Query &query, const AccessPolicy *policy, const PrivilegedReader &reader)
{
    if (!policy)
        return;
    engine_core::validateQuery(query);
    AccessRequest request;
    request.action = AccessRequest::Action::List;
    request.query = &query;
    if (auto refused = policy->check(request, reader))
        throw refusal(std::move(refused));
}

QList<DocumentSnapshot> Store::runQueryChecked(const Query &query, const AccessPolicy *policy)
{
    // Judged before anything is read, and on what the query asks alone.
    judgeQuery(query, policy);
    return runQuery(query, policy);
}

DocumentSnapshot Store::getJob(const DocumentPath &path, const AccessPolicy *policy)
{
    // Comes before any use of the connection, as the loop reader also does before it sends a get.
    faults_.throwIfReadFails(path);
    return readDocumentChecked(path, policy);
}

QuerySnapshot Store::queryJob(const Query &query, const AccessPolicy *policy)
{
    faults_.throwIfReadFails(query);
    return QuerySnapshot{runQueryChecked(query, policy)};
}

// Counts in the database where it can, and otherwise fetches the documents and works on them here.
// Empty sum fields are refused before anything is read.
AggregateSnapshot Store::aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy)
{
    faults_.throwIfReadFails(query);
    for (const QString &field : sumFields)
        if (field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A sum needs a field."));
    AggregateSnapshot out;
    // A group query under a policy cannot be counted in SQL, because the count would include
    // documents the policy does not list.
    if (sumFields.isEmpty() && !(policy && query.isCollectionGroup())) {
        judgeQuery(query, policy);
        // Selecting the constant 1 avoids returning document data. The limit stays inside the
        // subquery, so 25 matches under a limit of 10 count as 10.
        const SqlQuery q = translate(query, "1", *indexedFields());
        out.count = db().exec(("SELECT count(*) FROM (" + q.sql + ") AS found").constData(), q.params).integer(0, 0);
        return out;
    }
    const QList<DocumentSnapshot> docs = runQueryChecked(query, policy);
    out.count = docs.size();
    // Every sum runs over the same fetched documents, so the sums and the count agree with each
    // other. A document without the field adds nothing to its sum but is still counted.
    for (const QString &field : sumFields) {
        engine_core::ExactSum sum;
        for (const DocumentSnapshot &d : docs)
            if (const Value *v = engine_core::lookupField(d.data, field))
                sum.add(*v);
        out.sums.insert(field, sum.value());
    }
    return out;
}

}  // namespace lorvane::cloud::postgres
