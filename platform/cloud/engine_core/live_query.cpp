/*
 * Keeps a query's result up to date from committed changes instead of running the query again.
 * reset() loads a fresh result; apply() then picks out the changes that concern the query and has
 * each one inserted, removed or moved by binary search. `documents_` and `keys_` run in parallel
 * and `members_` holds the same documents by path text, so the three must change together. When
 * the held documents cannot settle the new result, apply() asks for a requery and goes on doing so
 * until the next reset().
 */
#include "platform/cloud/engine_core/live_query.h"

#include "platform/cloud/engine_core/query_eval.h"

#include <QSet>
#include <algorithm>

namespace lorvane::cloud::engine_core {

LiveQueryResult::LiveQueryResult(Query query) : query_(std::move(query))
{
}

void LiveQueryResult::reset(QList<DocumentSnapshot> documents, const QStringList &pathTexts)
{
    Q_ASSERT(pathTexts.isEmpty() || pathTexts.size() == documents.size());
    documents_ = std::move(documents);
    keys_.clear();
    keys_.reserve(documents_.size());
    members_.clear();
    members_.reserve(documents_.size());
    // Texts passed in save building each path's text again; without them they are made from the
    // paths.
    const bool known = pathTexts.size() == documents_.size();
    for (qsizetype i = 0; i < documents_.size(); ++i) {
        const DocumentSnapshot &d = documents_.at(i);
        const QString text = known ? pathTexts.at(i) : d.path.toString();
        keys_.append(sortKey(d.data, text));
        members_.insert(text, d.data);
    }
    // A window filled to its limit may have more documents behind it.
    complete_ = !windowFull();
    stale_ = false;
}

LiveQueryResult::Outcome LiveQueryResult::apply(const QList<ChangedDocument> &changes,
                                                const std::function<bool(const DocumentPath &)> &listed)
{
    // Changes ahead of the one that forced a requery are already applied by then, so the held
    // result is only partly updated and must not be built upon.
    if (stale_)
        return Outcome::NeedsRequery;
    bool changed = false;
    for (const ChangedDocument &change : changes) {
        if (!change.path.isValid() || !queryCovers(query_, change.path.parent()))
            continue;
        if (listed && !listed(change.path))
            continue;
        switch (applyOne(change.path.toString(), change)) {
        case Step::Unchanged:
            break;
        case Step::Changed:
            changed = true;
            break;
        case Step::NeedsRequery:
            stale_ = true;
            return Outcome::NeedsRequery;
        }
    }
    return changed ? Outcome::Changed : Outcome::Unchanged;
}

LiveQueryResult::Step LiveQueryResult::applyOne(const QString &pathText, const ChangedDocument &change)
{
    // A deleted document counts as one that does not match, so both leave the result the same way.
    const bool matches = change.after && change.after->exists && documentMatches(query_, change.after->data);
    const auto member = members_.constFind(pathText);
    const qsizetype n = documents_.size();

    if (member == members_.cend()) {
        if (!matches)
            return Step::Unchanged;
        DocumentSnapshot snapshot = *change.after;
        snapshot.path = change.path;
        SortKey key = sortKey(snapshot.data, pathText);
        const qsizetype at = lowerBound(0, n, key);
        if (windowFull()) {
            // It joins whatever lies past the window, or pushes the last one there.
            complete_ = false;
            // With limit 3 and keys 10, 20, 30, a new 40 gets index 3 and stays outside, while 15
            // gets index 1 and pushes 30 out. A limit of 0 also ends here, since `at` and `n` are
            // both 0.
            if (at >= n)
                return Step::Unchanged;
            removeAt(n - 1);
        }
        insertAt(at, std::move(key), std::move(snapshot));
        return Step::Changed;
    }

    const ValueMap oldData = member.value();
    // Searched with the old data, because `keys_` is still sorted by it.
    const qsizetype i = lowerBound(0, n, sortKey(oldData, pathText));
    Q_ASSERT(i < n && keys_.at(i).path == pathText);

    if (!matches) {
        // The next document past a window with unknown documents behind it is unknown.
        if (!complete_)
            return Step::NeedsRequery;
        // Nothing waits behind a complete window, so it simply gets shorter.
        removeAt(i);
        return Step::Changed;
    }

    DocumentSnapshot snapshot = *change.after;
    snapshot.path = change.path;
    if (snapshot.data == oldData) {
        // Only its times changed: kept, so the next snapshot carries them, but the
        // result as listeners compare it is the same.
        const DocumentSnapshot &kept = documents_.at(i);
        if (kept.createTime != snapshot.createTime || kept.updateTime != snapshot.updateTime)
            documents_[i] = std::move(snapshot);
        return Step::Unchanged;
    }

    SortKey key = sortKey(snapshot.data, pathText);
    // `to` is the index once the document has left its old place, hence the -1 when moving back.
    // In 10, 20, 30, 40, when 10 becomes 35, the search from index 2 gives 3, so `to` is 2: 20,
    // 30, 35, 40. If both neighbours are still in order, it stays where it is.
    qsizetype to = i;
    if (i > 0 && compareAt(i - 1, key) > 0)
        to = lowerBound(0, i - 1, key);
    else if (i + 1 < n && compareAt(i + 1, key) < 0)
        to = lowerBound(i + 2, n, key) - 1;
    // Documents behind the window sort after its last one as it was; a document
    // ending up last with a later key might now sort after some of them.
    if (!complete_ && to == n - 1 && compareAt(n - 1, key) < 0)
        return Step::NeedsRequery;
    // moveTo() touches only the two lists, so the map is updated here, and only after the last
    // requery check has passed.
    members_.insert(pathText, snapshot.data);
    moveTo(i, to, std::move(key), std::move(snapshot));
    return Step::Changed;
}

LiveQueryResult::SortKey LiveQueryResult::sortKey(const ValueMap &data, const QString &pathText) const
{
    SortKey key;
    key.values.reserve(query_.orders().size());
    for (const OrderBy &o : query_.orders()) {
        // A missing field takes a default Value, so a key has one value per order and compareAt()
        // can index both sides alike.
        const Value *v = lookupField(data, o.field);
        key.values.append(v ? *v : Value());
    }
    key.path = pathText;
    return key;
}

std::strong_ordering LiveQueryResult::compareAt(qsizetype index, const SortKey &key) const
{
    const SortKey &at = keys_.at(index);
    const QList<OrderBy> &orders = query_.orders();
    for (qsizetype f = 0; f < orders.size(); ++f) {
        const std::strong_ordering c = Value::compare(at.values.at(f), key.values.at(f));
        // `0 <=> c` swaps less and greater for a descending field.
        if (c != 0)
            return orders.at(f).direction == Direction::Ascending ? c : 0 <=> c;
    }
    // The path breaks ties, ascending whatever the field directions. As paths are unique, no two
    // members compare equal and a search lands on exactly one.
    return at.path.compare(key.path) <=> 0;
}

qsizetype LiveQueryResult::lowerBound(qsizetype from, qsizetype to, const SortKey &key) const
{
    // Searches the half-open range and returns the first index whose key is not less than `key`,
    // or `to` if there is none.
    while (from < to) {
        const qsizetype mid = from + (to - from) / 2;
        if (compareAt(mid, key) < 0)
            from = mid + 1;
        else
            to = mid;
    }
    return from;
}

qsizetype LiveQueryResult::indexOf(const QString &pathText) const
{
    // Only meaningful for a member: any other path yields an insertion position, not -1.
    return lowerBound(0, documents_.size(), sortKey(members_.value(pathText), pathText));
}

bool LiveQueryResult::windowFull() const
{
    const std::optional<int> limit = query_.limitCount();
    // Without a limit the window is never full; with a limit of 0 it is full even when empty.
    return limit && documents_.size() >= *limit;
}

void LiveQueryResult::insertAt(qsizetype index, SortKey key, DocumentSnapshot snapshot)
{
    members_.insert(key.path, snapshot.data);
    documents_.insert(index, std::move(snapshot));
    keys_.insert(index, std::move(key));
}

void LiveQueryResult::removeAt(qsizetype index)
{
    // The path is read from `keys_`, so this must come before the key is removed.
    members_.remove(keys_.at(index).path);
    documents_.removeAt(index);
    keys_.removeAt(index);
}

void LiveQueryResult::moveTo(qsizetype from, qsizetype to, SortKey key, DocumentSnapshot snapshot)
{
    // Rotating shifts the documents in between by one and keeps their order: moving index 3 to 1
    // turns A B C D into A D B C. The old entry, now at `to`, is then overwritten with the new
    // one.
    if (to < from) {
        std::rotate(documents_.begin() + to, documents_.begin() + from, documents_.begin() + from + 1);
        std::rotate(keys_.begin() + to, keys_.begin() + from, keys_.begin() + from + 1);
    } else if (to > from) {
        std::rotate(documents_.begin() + from, documents_.begin() + from + 1, documents_.begin() + to + 1);
        std::rotate(keys_.begin() + from, keys_.begin() + from + 1, keys_.begin() + to + 1);
    }
    documents_[to] = std::move(snapshot);
    keys_[to] = std::move(key);
}

}  // namespace lorvane::cloud::engine_core
