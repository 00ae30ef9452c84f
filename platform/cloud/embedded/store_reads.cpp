/*
 * Answers document, query and aggregate reads from the SQLite tables. The job methods let the
 * fault hook fail a read first, then open a ReadScope so that judging and reading share one read
 * transaction. A query is validated, judged against the access policy and handed to runQuery,
 * which picks an index or scans the documents. Index bounds only reduce the rows looked at;
 * documentMatches decides what is returned. Collection paths become integer keys through a cache
 * the reads share.
 */
#include "platform/cloud/embedded/store_impl.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/engine_core/exact_sum.h"
#include "platform/cloud/engine_core/query_eval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace lorvane::cloud::embedded::internal {

// ---------------------------------------------------------------------------
// Reads

qint64 Store::collectionKey(const QString &collectionText, bool create, const QString &collectionId)
{
    // Looks in the cache first, then in the table, and inserts a row only when create is true. A
    // miss without create returns 0 and is not cached, so a collection written later is still
    // found. Callers take 0 as no such collection.
    auto it = collectionKeys_.constFind(collectionText);
    if (it != collectionKeys_.cend())
        return it.value();
    {
        Statement s(*statements_, "SELECT id FROM collections WHERE path = ?");
        s.bind(1, collectionText);
        if (s.step()) {
            const qint64 key = s.integer(0);
            collectionKeys_.insert(collectionText, key);
            return key;
        }
    }
    if (!create)
        return 0;
    Statement s(*statements_, "INSERT INTO collections(path, collection_id) VALUES(?, ?)");
    s.bind(1, collectionText).bind(2, collectionId).run();
    // The row id has to be read straight after the insert: another insert on this connection would
    // replace it.
    const qint64 key = sqlite3_last_insert_rowid(db_);
    collectionKeys_.insert(collectionText, key);
    newCollections_.append(collectionText);
    return key;
}

std::optional<StoredDocument> Store::loadDocument(const DocumentPath &path)
{
    const qint64 parent = collectionKey(path.parent().toString(), false);
    if (parent == 0)
        return std::nullopt;
    return loadDocument(parent, path.id());
}

std::optional<StoredDocument> Store::loadDocument(qint64 parentKey, const QString &id)
{
    return readStoredDocument(*statements_, parentKey, id);
}

std::optional<StoredDocument> readStoredDocument(StatementCache &statements, qint64 parentKey, const QString &id)
{
    Statement s(statements, "SELECT data, create_time, update_time FROM documents WHERE parent = ? AND id = ?");
    s.bind(1, parentKey).bind(2, id);
    if (!s.step())
        return std::nullopt;
    qsizetype size = 0;
    const char *bytes = s.blob(0, &size);
    StoredDocument doc;
    // The bytes belong to the statement's current row, so they are decoded into owned values
    // before the statement is stepped again or ends.
    doc.data = decodeDocument(bytes, size);
    doc.createTime = s.integer(1);
    doc.updateTime = s.integer(2);
    return doc;
}

namespace {

// How one index would serve a query: entries with low <= key < high are read. equalities is the
// number of leading index fields pinned by equality filters.
struct IndexPlan {
    const StoredIndex *index = nullptr;
    QByteArray low;
    QByteArray high;
    bool ordered = false;  // the index order is the result order
    int equalities = 0;
};

const Filter *equalityOn(const Query &query, const QString &field)
{
    for (const Filter &f : query.filters())
        if (f.op == FilterOp::Equal && f.field == field)
            return &f;
    return nullptr;
}

bool referenced(const Query &query, const QString &field)
{
    for (const Filter &f : query.filters())
        if (f.field == field)
            return true;
    for (const OrderBy &o : query.orders())
        if (o.field == field)
            return true;
    return false;
}

// Works out the key range of one index for the query. Example: for an index on city and age, both
// ascending, and a query for city equal to X and age above 30, ordered by age, the prefix is the
// key of X, equalities is 1, ordered is true, and the range runs from prefix plus the key of 30 up
// to prefix plus 0x31.
std::optional<IndexPlan> planFor(const StoredIndex &index, const Query &query)
{
    const QList<OrderBy> &fields = index.def.fields;
    // Documents lacking an indexed field have no entry, so the index can only
    // serve a query that requires every one of its fields.
    for (const OrderBy &f : fields)
        if (!referenced(query, f.field))
            return std::nullopt;
    IndexPlan plan;
    plan.index = &index;
    QByteArray prefix;
    int k = 0;
    // Equality filters can pin only a leading run of index fields: after the first field without
    // one, equal values of later fields are no longer next to each other in the index.
    for (; k < fields.size(); ++k) {
        const Filter *eq = equalityOn(query, fields[k].field);
        if (!eq)
            break;
        appendIndexKey(prefix, eq->value, fields[k].direction);
    }
    plan.equalities = k;
    // Orders on fields held equal by a filter do not change the result order.
    QList<OrderBy> effective;
    for (const OrderBy &o : query.orders())
        if (!equalityOn(query, o.field))
            effective.append(o);
    QList<OrderBy> rest = fields.mid(k);
    // Sizes are compared first because this form of std::equal reads as many elements from rest as
    // effective holds. With no orders and no index fields left the plan is ordered too: entries
    // then come by ref, which is path order.
    plan.ordered = effective.size() == rest.size()
        && std::equal(effective.cbegin(), effective.cend(), rest.cbegin(), [](const OrderBy &a, const OrderBy &b) {
               return a.field == b.field && a.direction == b.direction;
           });
    plan.low = prefix;
    // Without equalities the range is the whole index: a key starts with a type byte of at most
    // 0x80, or at most 0xef when inverted for a descending field, so one 0xff byte lies above them
    // all.
    plan.high = prefix.isEmpty() ? QByteArray(1, char(0xff)) : prefixSuccessor(prefix);
    if (plan.high.isEmpty())
        plan.high = QByteArray(prefix.size() + 1, char(0xff));
    // Range filters narrow only the first field after the pinned ones, and only when it is
    // ascending. For a descending field the range stays wider and documentMatches drops the extra
    // rows.
    if (k < fields.size() && fields[k].direction == Direction::Ascending) {
        for (const Filter &f : query.filters()) {
            if (f.field != fields[k].field || f.op == FilterOp::Equal || f.op == FilterOp::In)
                continue;
            QByteArray low, high;
            QByteArray withValue = prefix;
            appendIndexKey(withValue, f.value);
            const char type = indexTypeByte(f.value);
            if (f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual) {
                // Both > and >= start at the value itself; documentMatches drops the equal entry
                // for >. The end is the type byte plus one, so a bound of 30 reads numbers only,
                // from 0x30 up to 0x31.
                low = withValue;
                high = prefix + char(type + 1);
            } else {
                // The bare type byte as lower end keeps values of other types out. The upper end
                // is the successor of the value's key, so an equal entry stays in range for <= and
                // is dropped later for <.
                low = prefix + type;
                high = prefixSuccessor(withValue);
                if (high.isEmpty())
                    continue;
            }
            // Several range filters on the field intersect. For age > 20 and age < 10, low ends up
            // above high and the SELECT finds nothing.
            if (low > plan.low)
                plan.low = low;
            if (high < plan.high)
                plan.high = high;
        }
    }
    return plan;
}

}  // namespace

DocumentSnapshot Store::readDocumentChecked(const DocumentPath &path, const AccessPolicy *policy)
{
    return readJudged(*this, path, policy);
}

// Runs the query without judging it: callers use judgeQuery first, and policy serves here only to
// drop single paths from a collection group query. When fields is given it must hold every field
// the query filters or orders by, or matching and sorting would not see them.
QList<Store::Candidate> Store::runQuery(const Query &query, const QStringList *fields, const AccessPolicy *policy)
{
    validateQuery(query);
    const QString collectionId = query.collectionId();
    std::optional<IndexPlan> best;
    for (const StoredIndex &index : indexes_) {
        if (index.def.collectionId != collectionId)
            continue;
        if ((index.def.scope == IndexScope::CollectionGroup) != query.isCollectionGroup())
            continue;
        auto plan = planFor(index, query);
        if (!plan)
            continue;
        // An index that gives the result order beats one with more equalities, because only an
        // ordered plan can stop at the limit: ordered with 0 equalities wins over unordered with
        // 2. Among equals the first index found stays.
        if (!best || (plan->ordered && !best->ordered)
            || (plan->ordered == best->ordered && plan->equalities > best->equalities))
            best = std::move(plan);
    }
    // An index that neither narrows the read nor lets a limit stop it early
    // would only cost a lookup of every document it lists: reading the
    // collection through and sorting it is cheaper.
    if (best && best->equalities == 0 && best->low.isEmpty() && best->high == QByteArray(1, char(0xff))
        && !query.limitCount())
        best.reset();

    QList<Candidate> results;
    const int limit = query.limitCount().value_or(std::numeric_limits<int>::max());
    const bool screenPaths = policy && query.isCollectionGroup();
    auto consider = [&](QString pathText, QString id, const char *bytes, qsizetype size, qint64 created,
                        qint64 updated) {
        if (screenPaths && !policy->listsDocumentAt(DocumentPath::fromString(pathText)))
            return;
        ValueMap data = fields ? decodeDocumentFields(bytes, size, *fields) : decodeDocument(bytes, size);
        if (!documentMatches(query, data))
            return;
        results.append(Candidate{std::move(pathText), std::move(id), std::move(data), created, updated});
    };

    const bool group = query.isCollectionGroup();
    const QString collectionText = group ? QString() : query.collectionPath().toString();
    const qint64 collection = group ? 0 : collectionKey(collectionText, false);
    if (!group && collection == 0) {
        // Never written: nothing to read.
    } else if (best) {
        Statement entries(*statements_,
                          "SELECT ref FROM index_entries WHERE index_id = ? AND scope = ? AND key >= ? AND key < ?"
                          " ORDER BY key, ref");
        entries.bind(1, best->index->id).bind(2, collection).bindBlobStatic(3, best->low).bindBlobStatic(4, best->high);
        while (entries.step()) {
            qsizetype size = 0;
            const char *p = entries.blob(0, &size);
            const QString ref = pathFromSortKey(p, size);
            QString pathText;
            qint64 parent = collection;
            QString id;
            // In a group index ref is the full document path, whose last segment is the escaped
            // id; in a collection index it is the escaped id alone.
            if (group) {
                pathText = ref;
                const qsizetype slash = ref.lastIndexOf(QLatin1Char('/'));
                parent = collectionKey(ref.left(slash), false);
                id = unescapePathSegment(ref.mid(slash + 1));
            } else {
                pathText = collectionText + QLatin1Char('/') + ref;
                id = unescapePathSegment(ref);
            }
            Statement doc(*statements_, "SELECT data, create_time, update_time FROM documents WHERE parent = ? AND id = ?");
            doc.bind(1, parent).bind(2, id);
            if (!doc.step())
                continue;
            qsizetype dataSize = 0;
            const char *bytes = doc.blob(0, &dataSize);
            consider(std::move(pathText), std::move(id), bytes, dataSize, doc.integer(1), doc.integer(2));
            // Stopping early is right only in index order; otherwise a later entry could sort
            // before the ones already found. The count is of matching documents, not of entries
            // read.
            if (best->ordered && results.size() >= limit)
                break;
        }
    } else if (group) {
        Statement s(*statements_,
                    "SELECT c.path, d.id, d.data, d.create_time, d.update_time FROM collections c"
                    " JOIN documents d ON d.parent = c.id WHERE c.collection_id = ?");
        s.bind(1, collectionId);
        while (s.step()) {
            qsizetype size = 0;
            const char *bytes = s.blob(2, &size);
            // The path is made before the call: arguments are evaluated in no
            // set order, and one of them takes the id away.
            QString id = s.text(1);
            QString pathText = s.text(0) + QLatin1Char('/') + escapePathSegment(id);
            consider(std::move(pathText), std::move(id), bytes, size, s.integer(3), s.integer(4));
        }
    } else {
        Statement s(*statements_, "SELECT id, data, create_time, update_time FROM documents WHERE parent = ?");
        s.bind(1, collection);
        while (s.step()) {
            qsizetype size = 0;
            const char *bytes = s.blob(1, &size);
            QString id = s.text(0);
            QString pathText = collectionText + QLatin1Char('/') + escapePathSegment(id);
            consider(std::move(pathText), std::move(id), bytes, size, s.integer(2), s.integer(3));
        }
    }

    if (!best || !best->ordered) {
        // Each document's order-by values are found once, not at every comparison.
        const QList<OrderBy> &orders = query.orders();
        const qsizetype fieldCount = orders.size();
        // One flat table, with field f of document i at i * fieldCount + f: with 2 orders, the
        // second value of document 1 is at 3. The pointers reach into results, which must not
        // change until the sort is done, and the comparison needs each of them to be non-null.
        std::vector<const Value *> values(size_t(results.size() * fieldCount));
        for (qsizetype i = 0; i < results.size(); ++i)
            for (qsizetype f = 0; f < fieldCount; ++f)
                values[size_t(i * fieldCount + f)] = lookupField(results[i].data, orders[f].field);
        std::vector<qsizetype> order(size_t(results.size()));
        std::iota(order.begin(), order.end(), 0);
        // Positions are sorted instead of the candidates, so no document moves while the values
        // table points into it. The path breaks ties, which gives documents with equal order
        // values a fixed order.
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            for (qsizetype f = 0; f < fieldCount; ++f) {
                const auto c = Value::compare(*values[size_t(a * fieldCount + f)], *values[size_t(b * fieldCount + f)]);
                if (c != 0)
                    return orders[f].direction == Direction::Ascending ? c < 0 : c > 0;
            }
            return results[a].pathText < results[b].pathText;
        });
        const qsizetype kept = std::min<qsizetype>(results.size(), limit);
        QList<Candidate> sorted;
        sorted.reserve(kept);
        for (qsizetype i = 0; i < kept; ++i)
            sorted.append(std::move(results[order[size_t(i)]]));
        results = std::move(sorted);
    }
    return results;
}

namespace {

DocumentSnapshot snapshotOf(Store::Candidate &&c, const CollectionPath &parent)
{
    DocumentSnapshot snap;
    snap.path = parent.doc(c.id);
    snap.exists = true;
    snap.data = std::move(c.data);
    snap.createTime = Timestamp{c.createTime};
    snap.updateTime = Timestamp{c.updateTime};
    return snap;
}

}  // namespace

void Store::judgeQuery(const Query &query, const AccessPolicy *policy)
{
    if (!policy)
        return;
    AccessRequest request;
    request.action = AccessRequest::Action::List;
    request.query = &query;
    if (auto refused = policy->check(request, StoreReader(*this)))
        throw refusal(std::move(refused));
}

QList<DocumentSnapshot> Store::runQueryChecked(const Query &query, const AccessPolicy *policy, QStringList *pathTexts)
{
    validateQuery(query);
    judgeQuery(query, policy);
    QList<Candidate> found = runQuery(query, nullptr, policy);
    QList<DocumentSnapshot> docs;
    docs.reserve(found.size());
    if (pathTexts) {
        pathTexts->clear();
        pathTexts->reserve(found.size());
    }
    // Each parent collection's path is parsed once, not once per document.
    QHash<QString, CollectionPath> parents;
    for (Candidate &c : found) {
        const CollectionPath *parent = &query.collectionPath();
        if (query.isCollectionGroup()) {
            const QString parentText = c.pathText.left(c.pathText.lastIndexOf(QLatin1Char('/')));
            auto it = parents.find(parentText);
            if (it == parents.end())
                it = parents.insert(parentText, CollectionPath::fromString(parentText));
            parent = &it.value();
        }
        if (pathTexts)
            pathTexts->append(c.pathText);
        docs.append(snapshotOf(std::move(c), *parent));
    }
    return docs;
}

DocumentSnapshot Store::getDocumentJob(const DocumentPath &path, const AccessPolicy *policy)
{
    faults_.throwIfReadFails(path);
    // The rules read the caller's record beside the document: one read
    // transaction for both takes the file's locks once, and the rules judge
    // the document against the caller as of the same commit.
    ReadScope scope(db_, inTransaction_);
    return readDocumentChecked(path, policy);
}

QuerySnapshot Store::getQueryJob(const Query &query, const AccessPolicy *policy)
{
    faults_.throwIfReadFails(query);
    ReadScope scope(db_, inTransaction_);
    return QuerySnapshot{runQueryChecked(query, policy)};
}

AggregateSnapshot Store::aggregateJob(const Query &query, const QStringList &sumFields, const AccessPolicy *policy)
{
    faults_.throwIfReadFails(query);
    validateQuery(query);
    for (const QString &field : sumFields)
        if (field.isEmpty())
            throw Error(errc::InvalidArgument, QStringLiteral("A sum needs a field."));
    ReadScope scope(db_, inTransaction_);
    judgeQuery(query, policy);
    AggregateSnapshot out;
    // The shortcut needs all of these conditions: a limit would cap the count, and a group has no
    // single parent to count under.
    if (sumFields.isEmpty() && query.filters().isEmpty() && query.orders().isEmpty() && !query.limitCount()
        && !query.isCollectionGroup()) {
        // A plain count of a collection needs no document at all.
        const qint64 collection = collectionKey(query.collectionPath().toString(), false);
        if (collection != 0) {
            Statement s(*statements_, "SELECT count(*) FROM documents WHERE parent = ?");
            s.bind(1, collection);
            s.step();
            out.count = s.integer(0);
        }
        return out;
    }
    // Only the fields that filter, order and are summed are decoded.
    QStringList fields;
    // decodeDocumentFields compares whole top-level keys, so for a nested field such as a.b.c both
    // a.b.c and a are asked for: a brings the map the value sits in.
    const auto need = [&fields](const QString &field) {
        if (!fields.contains(field))
            fields.append(field);
        const qsizetype dot = field.indexOf(QLatin1Char('.'));
        if (dot > 0 && !fields.contains(field.left(dot)))
            fields.append(field.left(dot));
    };
    for (const Filter &f : query.filters())
        need(f.field);
    for (const OrderBy &o : query.orders())
        need(o.field);
    for (const QString &s : sumFields)
        need(s);
    // The limit applies before counting and summing: with a limit of 10, count is at most 10.
    const QList<Candidate> found = runQuery(query, &fields, policy);
    out.count = found.size();
    for (const QString &field : sumFields) {
        ExactSum sum;
        // A document without the field adds nothing to the sum but is still in count.
        for (const Candidate &c : found)
            if (const Value *v = lookupField(c.data, field))
                sum.add(*v);
        out.sums.insert(field, sum.value());
    }
    return out;
}

}  // namespace lorvane::cloud::embedded::internal
