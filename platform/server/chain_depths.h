#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <deque>
#include <utility>

namespace lorvane::server {

// How many trigger rounds led to each document the triggers wrote, kept until
// the document's change comes back through the change feed. With several
// servers on one database another server may handle that change, and then it
// never comes back here: so only the newest `bound` writes are kept, the
// oldest let go first, and a server under steady writes holds no more than
// that however long it runs.
class ChainDepths {
public:
    explicit ChainDepths(qsizetype bound) : bound_(std::max<qsizetype>(bound, 1)) {}

    // Keeps the larger depth when the document was written before.
    void note(const QString &path, int depth);
    // The depth noted for `path` (0 when none), forgetting it.
    int take(const QString &path);

    qsizetype size() const { return depths_.size(); }
    // The order of writes kept, stale places included: bounded too.
    qsizetype orderSize() const { return qsizetype(order_.size()); }

private:
    struct Entry {
        int depth = 0;
        quint64 stamp = 0;  // which place in `order_` is this entry's
    };
    void compactOrder();

    qsizetype bound_;
    QHash<QString, Entry> depths_;
    std::deque<std::pair<QString, quint64>> order_;  // oldest write first
    quint64 nextStamp_ = 0;
};

}  // namespace lorvane::server
