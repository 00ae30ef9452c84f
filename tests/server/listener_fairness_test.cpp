#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "server/listener_quota.h"
#include "server/push_fan_out.h"
#include "support/test_support.h"

#include <QCborArray>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;
using cloud::CollectionPath;
using cloud::Query;

// A connection with `left` snapshots to send, noting each in one shared log.
class CountingSource : public PushSource {
public:
    CountingSource(QString lane, int left, QStringList &log) : lane_(std::move(lane)), left_(left), log_(log) {}
    QString lane() const override { return lane_; }
    int sendWaiting(int most) override
    {
        const int sent = std::min(most, left_);
        for (int i = 0; i < sent; ++i)
            log_.append(lane_);
        left_ -= sent;
        return sent;
    }
    bool hasWaiting() const override { return left_ > 0; }
    void add(int more) { left_ += more; }

private:
    QString lane_;
    int left_;
    QStringList &log_;
};

// One school's ten thousand snapshots go out a turn at a time: what the loop
// takes up meanwhile (another connection's request) runs after the first
// turn, and another school's one snapshot goes out in that first turn.
TEST(PushFanOutTest, OneSchoolsFloodHoldsNoOtherWorkBehindIt)
{
    QStringList log;
    PushFanOut fanOut(/*perTurn=*/64, /*perSlice=*/8);
    CountingSource hostile1(QStringLiteral("school:A"), 5000, log);
    CountingSource hostile2(QStringLiteral("school:A"), 5000, log);
    CountingSource other(QStringLiteral("school:B"), 0, log);
    fanOut.ready(&hostile1);
    fanOut.ready(&hostile2);
    other.add(1);
    fanOut.ready(&other);
    qsizetype sentBeforeRequest = -1;
    // Another connection's request, read by the loop after the flood began.
    QMetaObject::invokeMethod(&fanOut, [&] { sentBeforeRequest = log.size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return fanOut.waiting() == 0; }));

    EXPECT_EQ(sentBeforeRequest, 64) << "the request waited behind more than one turn";
    EXPECT_EQ(log.size(), 10001);
    EXPECT_LE(fanOut.largestTurn(), 64);
    // School B's snapshot went out within the first slices, not after A's ten thousand.
    EXPECT_LT(log.indexOf(QStringLiteral("school:B")), 16);
}

// Schools take turns, and a school's own connections take turns within its share.
TEST(PushFanOutTest, SchoolsAndTheirConnectionsTakeTurns)
{
    QStringList log;
    PushFanOut fanOut(/*perTurn=*/1000, /*perSlice=*/2);
    CountingSource a1(QStringLiteral("A1"), 4, log);
    CountingSource b(QStringLiteral("B"), 4, log);
    // Two connections of one school are one lane.
    struct Named : CountingSource {
        using CountingSource::CountingSource;
        QString lane() const override { return CountingSource::lane().left(1); }
    };
    QStringList named;
    Named x1(QStringLiteral("A1"), 4, named), x2(QStringLiteral("A2"), 4, named), y(QStringLiteral("B"), 4, named);
    fanOut.ready(&x1);
    fanOut.ready(&x2);
    fanOut.ready(&y);
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return fanOut.waiting() == 0; }));
    EXPECT_EQ(named.join(QLatin1Char(' ')), QStringLiteral("A1 A1 B B A2 A2 B B A1 A1 A2 A2"));
    // A connection that went is never asked again.
    fanOut.ready(&a1);
    fanOut.forget(&a1);
    fanOut.ready(&b);
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return fanOut.waiting() == 0; }));
    EXPECT_EQ(log.join(QLatin1Char(' ')), QStringLiteral("B B B B"));
}

QCborMap listenArgs(qint64 sub, const Query &query)
{
    return QCborMap{{QStringLiteral("sub"), sub}, {QStringLiteral("query"), wire::encodeQuery(query)}};
}

class ListenerCaps : public EngineHostFixture {
protected:
    HostOptions options() const override
    {
        HostOptions few = HostFixture::options();
        few.maxListenersPerConnection = 40;
        few.maxListenersPerAccount = 60;
        few.maxListenersPerSchool = 80;
        few.pushesPerTurn = 16;
        few.pushesPerSlice = 4;
        return few;
    }
    Query subjects(const char *school) const
    {
        return Query::collection(CollectionPath({QStringLiteral("schools"), QLatin1String(school), QStringLiteral("subjects")}));
    }
    // Opens listeners from `first` on until one is refused or `count` are open;
    // returns the refusal's message, empty when none was refused.
    QString listenUpTo(WireClient &client, qint64 first, int count, const char *school, int *opened)
    {
        *opened = 0;
        for (qint64 sub = first; sub < first + count; ++sub) {
            const QCborMap answer = client.request(QStringLiteral("listenQuery"), listenArgs(sub, subjects(school)));
            if (!errorOf(answer).isEmpty()) {
                EXPECT_EQ(errorOf(answer), "resource-exhausted");
                return answer.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString();
            }
            ++*opened;
        }
        return {};
    }
};

// Listeners are counted per connection, per account over its connections and
// per school over its accounts; each refusal says which cap it met, and a
// listener given back makes room. Another school is not touched.
TEST_P(ListenerCaps, EachCapRefusesPlainlyAndGivesRoomBack)
{
    auto first = signedInClient(QStringLiteral("admin@a.test"));
    auto second = signedInClient(QStringLiteral("admin@a.test"));
    auto colleague = signedInClient(QStringLiteral("teacher@a.test"));
    auto otherSchool = signedInClient(QStringLiteral("teacher@b.test"));
    struct Row {
        WireClient *client;
        qint64 firstSub;
        int opened;
        const char *capNamed;
    };
    const Row rows[] = {
        {first.get(), 1, 40, "connection"},
        {second.get(), 1, 20, "account"},
        {colleague.get(), 1, 20, "school"},
    };
    for (const Row &row : rows) {
        int opened = 0;
        const QString refusal = listenUpTo(*row.client, row.firstSub, 100, "A", &opened);
        EXPECT_EQ(opened, row.opened) << row.capNamed;
        EXPECT_TRUE(refusal.contains(QLatin1String(row.capNamed))) << refusal.toStdString();
    }
    int opened = 0;
    EXPECT_EQ(listenUpTo(*otherSchool, 1, 30, "B", &opened), "");
    EXPECT_EQ(opened, 30);

    okOf(first->request(QStringLiteral("unlisten"), QCborMap{{QStringLiteral("sub"), 1}}));
    EXPECT_EQ(errorOf(colleague->request(QStringLiteral("listenQuery"), listenArgs(500, subjects("A")))), "");
    // A closed connection gives all of its listeners back.
    first.reset();
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return host->listenerQuota().heldIn(QStringLiteral("A")) == 41; }));
    EXPECT_EQ(listenUpTo(*second, 100, 20, "A", &opened), "");
}

// A school holding its listeners' cap gets a steady stream of changes; the
// other school's administrator is answered all along, each answer after the
// snapshots its own write caused, while no turn of the server sent more than
// its bound and every listener of the busy school still ends on the newest
// state.
TEST_P(ListenerCaps, ABusySchoolsListenersHoldNoOtherSchoolUp)
{
    auto first = signedInClient(QStringLiteral("admin@a.test"));
    auto second = signedInClient(QStringLiteral("teacher@a.test"));
    int opened = 0;
    listenUpTo(*first, 1, 40, "A", &opened);
    listenUpTo(*second, 1, 40, "A", &opened);
    auto other = signedInClient(QStringLiteral("admin@b.test"));
    okOf(other->request(QStringLiteral("listenDoc"),
                        QCborMap{{QStringLiteral("sub"), 7}, {QStringLiteral("path"), subjectDoc("B", "maths").toString()}}));
    ASSERT_TRUE(other->waitSnapshots(7, 1));

    for (int round = 1; round <= 10; ++round) {
        // Changes the busy school's listeners all see, not waited for.
        for (int change = 0; change < 5; ++change)
            (void)server().set(subjectDoc("A", "s1"), {{"round", Value(qint64(round * 10 + change))}});
        const qint64 id = other->send(
            QStringLiteral("commit"),
            QCborMap{{QStringLiteral("writes"),
                      wire::encodeWrites({{cloud::WriteKind::Set, subjectDoc("B", "maths"), {{"round", Value(qint64(round))}}}})}});
        okOf(other->waitAnswer(id));
        // The snapshot of its own write came before the answer.
        qsizetype answerAt = -1, snapshotAt = -1;
        for (qsizetype i = 0; i < other->received().size(); ++i) {
            const QCborMap &message = other->received()[i];
            if (message.value(QLatin1String("id")).toInteger(-1) == id)
                answerAt = i;
            if (message.value(QLatin1String("sub")).toInteger(-1) == 7
                && wire::decodeDocument(message.value(QLatin1String("doc"))).data.value(QStringLiteral("round"))
                       == Value(qint64(round)))
                snapshotAt = i;
        }
        ASSERT_GE(snapshotAt, 0) << "round " << round;
        EXPECT_LT(snapshotAt, answerAt) << "round " << round;
    }
    EXPECT_LE(host->fanOut().largestTurn(), 16);
    const auto newest = [](WireClient &client, qint64 sub) {
        const QList<QCborMap> snapshots = client.snapshots(sub);
        if (snapshots.isEmpty())
            return Value();
        for (const cloud::DocumentSnapshot &doc : wire::decodeDocuments(snapshots.last().value(QLatin1String("docs"))))
            return doc.data.value(QStringLiteral("round"));
        return Value();
    };
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        for (qint64 sub = 1; sub <= 40; ++sub) {
            if (newest(*first, sub) != Value(qint64(104)) || newest(*second, sub) != Value(qint64(104)))
                return false;
        }
        return true;
    }));
}

LORVANE_SERVED_ON_EVERY_ENGINE(ListenerCaps);

}  // namespace
}  // namespace lorvane::server_host::test
