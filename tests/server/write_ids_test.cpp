#include "host_fixture.h"

#include "platform/cloud/store_engine.h"
#include "platform/remote/wire.h"
#include "support/test_support.h"

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;
using cloud::WriteKind;
using cloud::WriteOperation;

class WriteIdsOverWire : public EngineHostFixture {
protected:
    HostOptions options() const override
    {
        HostOptions few = HostFixture::options();
        few.writeIdsPerAccount = 3;
        return few;
    }
    static QCborMap commitArgs(const QList<WriteOperation> &writes, const QString &writeId)
    {
        return QCborMap{{QStringLiteral("writes"), wire::encodeWrites(writes)}, {QStringLiteral("writeId"), writeId}};
    }
    QList<WriteOperation> bump() const
    {
        return {{WriteKind::Update, subjectDoc("A", "counter"), {{"n", Value::increment(Value(qint64(1)))}}}};
    }
};

// An id goes with a write that stores something: an empty batch under an id
// keeps nothing, so a real write under that id afterwards is applied.
TEST_P(WriteIdsOverWire, AnEmptyBatchKeepsNoId)
{
    seed(subjectDoc("A", "counter"), {{"n", Value(qint64(0))}});
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    okOf(admin->request(QStringLiteral("commit"), commitArgs({}, QStringLiteral("w1"))));
    okOf(admin->request(QStringLiteral("txCommit"), commitArgs({}, QStringLiteral("w2"))));
    okOf(admin->request(QStringLiteral("commit"), commitArgs(bump(), QStringLiteral("w1"))));
    okOf(admin->request(QStringLiteral("txCommit"), commitArgs(bump(), QStringLiteral("w2"))));
    EXPECT_EQ(read(subjectDoc("A", "counter")).value("n"), Value(qint64(2)));
}

// One account may have only so many ids kept at once: past its allowance a
// write under an id is refused in plain words and stores nothing, the
// allowance fills again as time passes, other accounts have their own, and
// strangers' writes keep none (nor use anyone's allowance).
TEST_P(WriteIdsOverWire, AnAccountsKeptIdsAreBounded)
{
    seed(subjectDoc("A", "counter"), {{"n", Value(qint64(0))}});
    auto stranger = connectClient();
    for (int i = 0; i < 5; ++i)
        stranger->request(QStringLiteral("commit"), commitArgs({}, QStringLiteral("s%1").arg(i)));
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    for (int i = 0; i < 3; ++i)
        okOf(admin->request(QStringLiteral("commit"), commitArgs(bump(), QStringLiteral("w%1").arg(i))));
    const QCborMap refused = admin->request(QStringLiteral("commit"), commitArgs(bump(), QStringLiteral("w3")));
    EXPECT_EQ(errorOf(refused), "resource-exhausted");
    EXPECT_TRUE(refused.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString().contains(
        QLatin1String("wait a few minutes")));
    EXPECT_EQ(read(subjectDoc("A", "counter")).value("n"), Value(qint64(3)));

    auto teacher = signedInClient(QStringLiteral("admin@b.test"));
    seed(subjectDoc("B", "counter"), {{"n", Value(qint64(0))}});
    okOf(teacher->request(QStringLiteral("commit"),
                          commitArgs({{WriteKind::Update, subjectDoc("B", "counter"), {{"n", Value(qint64(1))}}}},
                                     QStringLiteral("w0"))));

    // A third of the ten minutes an id is kept gives one back.
    clock->advance(cloud::kWriteIdsKeptForMicros / 1000 / 3 + 1);
    okOf(admin->request(QStringLiteral("commit"), commitArgs(bump(), QStringLiteral("w3"))));
    EXPECT_EQ(read(subjectDoc("A", "counter")).value("n"), Value(qint64(4)));
}

// A program that lost a write's answer asks whether its write was applied:
// only about its own account's ids. An id stands for the write it was kept
// with; other writes sent under it are refused and not stored.
TEST_P(WriteIdsOverWire, AnAccountAsksAboutItsOwnIdsAndAnIdStandsForOneWrite)
{
    seed(subjectDoc("A", "counter"), {{"n", Value(qint64(0))}});
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    okOf(admin->request(QStringLiteral("commit"), commitArgs(bump(), QStringLiteral("w1"))));
    QCborMap other = commitArgs({{WriteKind::Set, subjectDoc("A", "counter"), {{"n", Value(qint64(50))}}}},
                                QStringLiteral("w1"));
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("commit"), other)), "failed-precondition");
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), other)), "failed-precondition");
    EXPECT_EQ(read(subjectDoc("A", "counter")).value("n"), Value(qint64(1)));

    const auto applied = [](WireClient &client, const char *id) {
        const QCborMap answer =
            client.request(QStringLiteral("wasApplied"), QCborMap{{QStringLiteral("writeId"), QLatin1String(id)}});
        if (!errorOf(answer).isEmpty())
            return errorOf(answer);
        return okOf(answer).value(QLatin1String("applied")).toBool() ? QStringLiteral("applied")
                                                                      : QStringLiteral("not applied");
    };
    EXPECT_EQ(applied(*admin, "w1"), "applied");
    EXPECT_EQ(applied(*admin, "w2"), "not applied");
    auto otherSchool = signedInClient(QStringLiteral("admin@b.test"));
    EXPECT_EQ(applied(*otherSchool, "w1"), "not applied");
    auto stranger = connectClient();
    EXPECT_EQ(applied(*stranger, "w1"), "unauthenticated");
}

LORVANE_SERVED_ON_EVERY_ENGINE(WriteIdsOverWire);

}  // namespace
}  // namespace lorvane::server_host::test
