/*
 * Builds the CBOR pushes that carry one document or a query's documents to a subscription, joining
 * ready pieces rather than encoding a whole map for each message. Both pushes take document bytes
 * from encoded, which keeps them by id, then have frame write everything but the last value, which
 * they append themselves. The kept bytes and counters change without a lock, so calls on one
 * object must not overlap.
 */
#include "server/snapshot_frames.h"

#include "platform/core/error.h"
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"

#include <QCborValue>

#include <algorithm>

namespace lorvane::server_host {

namespace protocol = remote::protocol;
namespace wire = remote::wire;

namespace {

QByteArray cborText(const char *text)
{
    return QCborValue(QString::fromLatin1(text)).toCbor();
}

// The head of a CBOR item of major type `major` and length `length`.
void appendHead(QByteArray &out, quint8 major, quint64 length)
{
    const auto byte = [&out](quint64 b) { out.append(char(quint8(b))); };
    const quint8 type = quint8(major << 5);
    // Lengths under 24 sit in the low five bits of the first byte, so a map of 3 is the single
    // byte 0xa3. Longer ones follow in big-endian order: an array of 300 gives 0x99 0x01 0x2c.
    if (length < 24) {
        byte(type | length);
        return;
    }
    int bytes = 8;
    quint8 info = 27;
    if (length <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (length <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (length <= 0xffffffffULL) {
        bytes = 4;
        info = 26;
    }
    byte(type | info);
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        byte(length >> shift);
}

constexpr quint8 kArray = 4;
constexpr quint8 kMap = 5;

bool sameDocument(const cloud::DocumentSnapshot &a, const cloud::DocumentSnapshot &b)
{
    // Shared data is the same data; data alike but not shared is encoded anew.
    return a.data.isSharedWith(b.data) && a.exists == b.exists && a.updateTime == b.updateTime
        && a.createTime == b.createTime && a.path == b.path;
}

}  // namespace

// The floor of 64 keeps the limit for one document, maxKeptBytes_ / 64, at a byte or more; the
// default 16 MiB allows 256 KiB each.
SnapshotFrames::SnapshotFrames(qsizetype capacity, qint64 maxKeptBytes)
    : capacity_(std::max<qsizetype>(1, capacity)), maxKeptBytes_(std::max<qint64>(64, maxKeptBytes))
{
}

QByteArray SnapshotFrames::encoded(const cloud::DocumentSnapshot &document)
{
    // Documents with equal ids share one slot. As sameDocument compares the path too, a clash
    // costs a new encoding but does not hand out the other's bytes.
    const QString key = document.path.id();
    auto it = kept_.find(key);
    if (it != kept_.end() && sameDocument(it->document, document)) {
        ++reused_;
        return it->bytes;
    }
    QByteArray bytes = QCborValue(wire::encodeDocument(document)).toCbor();
    // The outdated entry goes before the limits are tested, so its bytes are not counted twice and
    // it does not linger when the new encoding is too large to keep.
    if (it != kept_.end()) {
        keptBytes_ -= it->bytes.size();
        kept_.erase(it);
    }
    // A large document is encoded for each listener rather than held.
    if (bytes.size() > maxKeptBytes_ / 64)
        return bytes;
    // Bounded in count and bytes: a burst of many documents lets go of all
    // kept before it.
    if (kept_.size() >= capacity_ || keptBytes_ + bytes.size() > maxKeptBytes_) {
        kept_.clear();
        keptBytes_ = 0;
    }
    keptBytes_ += bytes.size();
    return kept_.insert(key, Kept{document, std::move(bytes)})->bytes;
}

// The map head promises three entries and the third has only its key here, so the caller must
// append exactly one CBOR item. payloadSize only reserves room.
QByteArray SnapshotFrames::frame(qint64 sub, const QByteArray &key, qsizetype payloadSize)
{
    static const QByteArray subKey = cborText("sub");
    static const QByteArray pushKey = cborText("push");
    static const QByteArray snapshot = cborText(protocol::Snapshot);
    const QByteArray subValue = QCborValue(sub).toCbor();
    QByteArray out;
    out.reserve(1 + subKey.size() + subValue.size() + pushKey.size() + snapshot.size() + key.size() + payloadSize);
    appendHead(out, kMap, 3);
    out.append(subKey).append(subValue).append(pushKey).append(snapshot).append(key);
    return out;
}

QByteArray SnapshotFrames::documentPush(qint64 sub, const cloud::DocumentSnapshot &document)
{
    static const QByteArray docKey = cborText("doc");
    const QByteArray doc = encoded(document);
    QByteArray out = frame(sub, docKey, doc.size());
    out.append(doc);
    if (out.size() > wire::kMaxFrameBytes)
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The message is too large to send."));
    return out;
}

QByteArray SnapshotFrames::queryPush(qint64 sub, const QList<cloud::DocumentSnapshot> &documents)
{
    static const QByteArray docsKey = cborText("docs");
    QList<QByteArray> docs;
    docs.reserve(documents.size());
    qsizetype size = 9;  // the array's head at most
    for (const cloud::DocumentSnapshot &document : documents) {
        docs.append(encoded(document));
        size += docs.last().size();
        // Stops before the remaining documents are encoded. The nine bytes assumed are fewer than
        // the frame's own entries take, so nothing is refused here that the check at the end would
        // pass.
        if (size > wire::kMaxFrameBytes)
            throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The message is too large to send."));
    }
    QByteArray out = frame(sub, docsKey, size);
    appendHead(out, kArray, quint64(docs.size()));
    for (const QByteArray &doc : docs)
        out.append(doc);
    if (out.size() > wire::kMaxFrameBytes)
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("The message is too large to send."));
    return out;
}

}  // namespace lorvane::server_host
