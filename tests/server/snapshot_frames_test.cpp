// Listeners' snapshots are encoded once for all the connections they go to:
// the frames must be the ones the server would have encoded for each, and a
// document's kept encoding must never stand in for other data.
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "server/snapshot_frames.h"

#include <QCborMap>
#include <gtest/gtest.h>

namespace lorvane::server_host {
namespace {

namespace wire = remote::wire;
using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Timestamp;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

DocumentSnapshot student(const QString &id, ValueMap data, qint64 updatedMs = 1700000000123)
{
    DocumentSnapshot doc;
    doc.path = DocumentPath({QStringLiteral("schools"), QStringLiteral("s1"), QStringLiteral("students"), id});
    doc.exists = true;
    doc.data = std::move(data);
    doc.createTime = Timestamp::fromMillis(1600000000000);
    doc.updateTime = Timestamp::fromMillis(updatedMs);
    return doc;
}

QByteArray expectedDocumentPush(qint64 sub, const DocumentSnapshot &doc)
{
    QCborMap push;
    push.insert(QLatin1String("sub"), sub);
    push.insert(QLatin1String("push"), QLatin1String(remote::protocol::Snapshot));
    push.insert(QLatin1String("doc"), wire::encodeDocument(doc));
    return wire::encodeFrame(push);
}

QByteArray expectedQueryPush(qint64 sub, const QList<DocumentSnapshot> &docs)
{
    QCborMap push;
    push.insert(QLatin1String("sub"), sub);
    push.insert(QLatin1String("push"), QLatin1String(remote::protocol::Snapshot));
    push.insert(QLatin1String("docs"), wire::encodeDocuments(docs));
    return wire::encodeFrame(push);
}

TEST(SnapshotFrames, FramesAreWhatTheServerEncodesForEachListener)
{
    const ValueMap rich{{QStringLiteral("firstName"), QStringLiteral("Ama")},
                        {QStringLiteral("fees"), 1250.5},
                        {QStringLiteral("age"), 11},
                        {QStringLiteral("active"), true},
                        {QStringLiteral("note"), nullptr},
                        {QStringLiteral("seen"), Timestamp::fromMillis(1700000000999)},
                        {QStringLiteral("tags"), ValueList{QStringLiteral("a"), 2, ValueMap{{QStringLiteral("k"), 3}}}}};
    DocumentSnapshot gone;
    gone.path = DocumentPath({QStringLiteral("schools"), QStringLiteral("s1")});
    // Subscription numbers are the client's own: any integer, each length of
    // its encoding.
    const QList<qint64> subs = {0, 23, 24, 255, 256, 65536, qint64(1) << 40, -1, -25, -(qint64(1) << 40)};
    SnapshotFrames frames;
    for (const qint64 sub : subs) {
        SCOPED_TRACE(sub);
        for (const DocumentSnapshot &doc : {student(QStringLiteral("st1"), rich), student(QStringLiteral("st2"), {}), gone}) {
            const QByteArray frame = frames.documentPush(sub, doc);
            EXPECT_EQ(frame, expectedDocumentPush(sub, doc));
            EXPECT_EQ(wire::decodeDocument(wire::decodeFrame(frame).value(QLatin1String("doc"))).data, doc.data);
        }
        QList<DocumentSnapshot> many;
        for (int i = 0; i < 30; ++i)
            many.append(student(QStringLiteral("q%1").arg(i), {{QStringLiteral("n"), i}}));
        for (const QList<DocumentSnapshot> &docs : {QList<DocumentSnapshot>(), many.mid(0, 1), many})
            EXPECT_EQ(frames.queryPush(sub, docs), expectedQueryPush(sub, docs));
    }
}

TEST(SnapshotFrames, AKeptEncodingServesOnlyTheSameData)
{
    SnapshotFrames frames;
    const DocumentSnapshot first = student(QStringLiteral("st1"), {{QStringLiteral("otherNames"), QStringLiteral("L1")}});
    // Every listener of the document gets the change's data, shared.
    const DocumentSnapshot sameChange = first;
    EXPECT_EQ(frames.documentPush(1, first), expectedDocumentPush(1, first));
    EXPECT_EQ(frames.documentPush(2, sameChange), expectedDocumentPush(2, sameChange));
    EXPECT_EQ(frames.reused(), 1);

    // Two commits of one record may share an update time (whole milliseconds):
    // the later one's data goes out, not what was kept for the earlier.
    const DocumentSnapshot sameTime = student(QStringLiteral("st1"), {{QStringLiteral("otherNames"), QStringLiteral("L2")}});
    ASSERT_EQ(sameTime.updateTime, first.updateTime);
    // Alike in content but not shared, and one deleted at the same moment.
    const DocumentSnapshot alike = student(QStringLiteral("st1"), {{QStringLiteral("otherNames"), QStringLiteral("L2")}});
    DocumentSnapshot deleted = sameTime;
    deleted.exists = false;
    deleted.data = {};
    // Another collection's document of the same id.
    DocumentSnapshot elsewhere = first;
    elsewhere.path = DocumentPath({QStringLiteral("schools"), QStringLiteral("s2"), QStringLiteral("students"), QStringLiteral("st1")});
    for (const DocumentSnapshot &doc : {sameTime, alike, deleted, elsewhere, first}) {
        EXPECT_EQ(frames.documentPush(3, doc), expectedDocumentPush(3, doc));
        EXPECT_EQ(frames.queryPush(4, {doc}), expectedQueryPush(4, {doc}));
    }
}

TEST(SnapshotFrames, KeepsAtMostItsBoundsWhateverComes)
{
    struct Case {
        const char *what;
        qsizetype capacity;
        int fieldBytes;
        bool reused;  // whether a listener after the first gets the kept encoding
    };
    constexpr qint64 kBytes = 64 * 1024;  // documents over a 64th of it are not kept
    for (const Case &c : {Case{"more documents than it keeps", 8, 10, true},
                          Case{"more bytes than it keeps", 1000, 700, true},
                          Case{"documents too large to keep", 1000, 40 * 1024, false}}) {
        SCOPED_TRACE(c.what);
        SnapshotFrames frames(c.capacity, kBytes);
        for (int i = 0; i < 100; ++i) {
            const DocumentSnapshot doc =
                student(QStringLiteral("st%1").arg(i), {{QStringLiteral("n"), QString(c.fieldBytes, QLatin1Char('x'))}});
            EXPECT_EQ(frames.documentPush(i, doc), expectedDocumentPush(i, doc));
            EXPECT_EQ(frames.documentPush(i + 1, doc), expectedDocumentPush(i + 1, doc));
            EXPECT_LE(frames.kept(), c.capacity);
            EXPECT_LE(frames.keptBytes(), kBytes);
        }
        EXPECT_EQ(frames.reused(), c.reused ? 100 : 0);
    }
}

}  // namespace
}  // namespace lorvane::server_host
