#pragma once

#include "platform/cloud/path.h"
#include "platform/cloud/value.h"

#include <QList>

namespace lorvane::cloud {

// One document as read: its full path (so a collection-group result tells its
// parent), whether it exists, and its data (empty when it does not exist).
struct DocumentSnapshot {
    DocumentPath path;
    bool exists = false;
    ValueMap data;
    Timestamp createTime;
    Timestamp updateTime;

    QString id() const { return path.id(); }
};

struct QuerySnapshot {
    QList<DocumentSnapshot> documents;

    int size() const { return int(documents.size()); }
    bool isEmpty() const { return documents.isEmpty(); }
};

}  // namespace lorvane::cloud
