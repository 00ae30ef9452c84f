#pragma once

#include "platform/cloud/snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace lorvane::server_host {

// The frames that carry listeners' snapshots to their connections. A change
// reaches every listener of its document as the same data (shared, not
// copied), so its encoding is made once and each listener's frame adds only
// its own few bytes around it: a document with a hundred listeners costs one
// encoding, not a hundred. The frames are what wire::encodeFrame would make of
// the same push.
class SnapshotFrames {
public:
    // `capacity`: documents whose encoding is kept, `maxKeptBytes` what
    // their encodings hold together (the data they were made from is about
    // as much again); past either, all are let go.
    explicit SnapshotFrames(qsizetype capacity = 4096, qint64 maxKeptBytes = 16 * 1024 * 1024);

    QByteArray documentPush(qint64 sub, const cloud::DocumentSnapshot &document);
    QByteArray queryPush(qint64 sub, const QList<cloud::DocumentSnapshot> &documents);

    // Documents whose encoding was reused since the start.
    qint64 reused() const { return reused_; }
    qsizetype kept() const { return kept_.size(); }
    qint64 keptBytes() const { return keptBytes_; }

private:
    struct Kept {
        // Holds the data it was made from, so that data alike by identity is
        // alike in content for as long as it is kept.
        cloud::DocumentSnapshot document;
        QByteArray bytes;
    };
    QByteArray encoded(const cloud::DocumentSnapshot &document);
    QByteArray frame(qint64 sub, const QByteArray &key, qsizetype payloadSize);

    qsizetype capacity_;
    qint64 maxKeptBytes_;
    QHash<QString, Kept> kept_;
    qint64 keptBytes_ = 0;
    qint64 reused_ = 0;
};

}  // namespace lorvane::server_host
