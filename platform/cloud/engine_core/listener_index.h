#pragma once

// How both engines keep their open listeners and tell whether a fresh result
// differs from what a listener was last shown.

#include "platform/cloud/snapshot.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace lorvane::cloud::engine_core {

inline bool sameDocument(const DocumentSnapshot &a, const DocumentSnapshot &b)
{
    return a.exists == b.exists && a.path == b.path && a.data == b.data;
}

inline bool sameDocuments(const QList<DocumentSnapshot> &a, const QList<DocumentSnapshot> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameDocument(a[i], b[i]))
            return false;
    return true;
}

// The open listeners, kept by what they watch (a document by its path, a
// collection query by its collection, a group query by its collection id), so
// that a commit visits only the listeners its documents can concern instead of
// every open one. Lists come out in the order the listeners were opened, as
// they are delivered. Released listeners are swept out once as many adds and
// prunes have passed as there are listeners, so keeping the index costs O(1)
// per operation; until then they are skipped.
template <typename State>
class ListenerIndex {
public:
    void add(std::shared_ptr<State> l)
    {
        const quint64 seq = ++added_;
        ++sinceSweep_;
        insertKeyed(seq, l);
        all_.insert(seq, std::move(l));
    }

    bool isEmpty() const { return all_.isEmpty(); }
    void clear()
    {
        all_.clear();
        for (auto &bucket : buckets_)
            bucket.clear();
    }
    // Every listener, released ones too (for closing the store).
    auto begin() { return all_.begin(); }
    auto end() { return all_.end(); }

    template <typename Dead>
    void prune(Dead dead)
    {
        if (++sinceSweep_ < all_.size())
            return;
        sinceSweep_ = 0;
        for (auto it = all_.begin(); it != all_.end();)
            it = dead(**it) ? all_.erase(it) : std::next(it);
        for (auto &bucket : buckets_)
            bucket.clear();
        for (auto it = all_.cbegin(); it != all_.cend(); ++it)
            insertKeyed(it.key(), it.value());
    }

    template <typename Dead>
    QList<std::shared_ptr<State>> all(Dead dead) const
    {
        QList<std::shared_ptr<State>> found;
        for (const auto &l : all_)
            if (!dead(*l))
                found.append(l);
        return found;
    }

    // The listeners that may be concerned by changes to these documents.
    template <typename Dead>
    QList<std::shared_ptr<State>> concerned(const QList<DocumentPath> &documents, Dead dead) const
    {
        QSet<QString> keys[kKinds];
        for (const DocumentPath &path : documents) {
            const CollectionPath parent = path.parent();
            keys[Document].insert(path.toString());
            keys[Collection].insert(parent.toString());
            keys[Group].insert(parent.collectionId());
        }
        std::vector<std::pair<quint64, std::shared_ptr<State>>> found;
        for (int kind = 0; kind < kKinds; ++kind) {
            for (const QString &key : std::as_const(keys[kind])) {
                const auto bucket = buckets_[kind].constFind(key);
                if (bucket == buckets_[kind].cend())
                    continue;
                for (const auto &entry : *bucket)
                    if (!dead(*entry.second))
                        found.push_back(entry);
            }
        }
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<std::shared_ptr<State>> ordered;
        ordered.reserve(qsizetype(found.size()));
        for (auto &entry : found)
            ordered.append(std::move(entry.second));
        return ordered;
    }

private:
    enum Kind { Document, Collection, Group, kKinds };

    void insertKeyed(quint64 seq, const std::shared_ptr<State> &l)
    {
        if (!l->isQuery)
            buckets_[Document][l->path.toString()].append({seq, l});
        else if (l->query.isCollectionGroup())
            buckets_[Group][l->query.collectionId()].append({seq, l});
        else
            buckets_[Collection][l->query.collectionPath().toString()].append({seq, l});
    }

    QMap<quint64, std::shared_ptr<State>> all_;
    QHash<QString, QList<std::pair<quint64, std::shared_ptr<State>>>> buckets_[kKinds];
    quint64 added_ = 0;
    qsizetype sinceSweep_ = 0;
};

}  // namespace lorvane::cloud::engine_core
