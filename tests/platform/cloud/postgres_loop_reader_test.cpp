// Gets a server thread sends from its own loop, on a connection of their own:
// they answer as the pool's gets do, and whatever they cannot answer goes
// through the pool without a failure reaching the caller.
#include "store_fixture.h"

namespace lorvane::cloud::testing {
namespace {

// Reads the caller's record on every request (as the school's rules do), and
// for a record under "private" also its grant, which no get brings along.
class GrantedReads : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &request, const PrivilegedReader &reader) const override
    {
        if (!reader.read(doc("users", "me")))
            return Error("permission-denied", "Nobody.");
        if (request.path.parent().collectionId() == QLatin1String("private")
            && !reader.read(doc("grants", request.path.id())))
            return Error("permission-denied", "Not granted.");
        return std::nullopt;
    }
    QList<DocumentPath> readsEveryTime() const override { return {doc("users", "me")}; }
};

// What a get gave: its data, whether the record exists, or the failure's code.
struct GetOutcome {
    QString failure;
    bool exists = false;
    ValueMap data;
    bool operator==(const GetOutcome &) const = default;
};

GetOutcome outcomeOf(QFuture<DocumentSnapshot> future)
{
    if (!test::waitUntil([&] { return future.isFinished(); }))
        return GetOutcome{QStringLiteral("unanswered"), false, {}};
    try {
        future.waitForFinished();  // throws what the get failed with
    } catch (const Error &error) {
        return GetOutcome{error.code(), false, {}};
    }
    // A get dropped unanswered has neither result nor failure.
    if (future.resultCount() == 0)
        return GetOutcome{QStringLiteral("dropped"), false, {}};
    const DocumentSnapshot snapshot = future.result();
    return GetOutcome{QString(), snapshot.exists, snapshot.data};
}

void PrintTo(const GetOutcome &o, std::ostream *os)
{
    *os << (o.failure.isEmpty() ? (o.exists ? "a record" : "no record") : qPrintable(o.failure));
}

class LoopReaderTest : public StoreTest {
protected:
    LoopReaderTest() { engine = Engine::Postgres; }

    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        // Its sessions carry the schema's name, so that the test can end them.
        named = openPostgres({}, schema);
        reader = named->loopReader();
        ASSERT_TRUE(reader);
        client = named->client(policy);
        test::await(db->set(doc("users", "me"), {{"role", "staff"}}));
    }

    void TearDown() override
    {
        reader.reset();
        client.reset();
        named.reset();
        StoreTest::TearDown();
    }

    // The reader's get once it takes one: until it has its connection (and
    // for a moment after one ended) the caller goes through the pool.
    QFuture<DocumentSnapshot> readerGet(const DocumentPath &path)
    {
        std::optional<QFuture<DocumentSnapshot>> sent;
        EXPECT_TRUE(test::waitUntil([&] { return (sent = reader->get(path, policy, client)).has_value(); }));
        return sent.value_or(client->get(path));
    }

    // The reader's get where it takes it, the pool's otherwise.
    QFuture<DocumentSnapshot> anyGet(const DocumentPath &path)
    {
        return reader->get(path, policy, client).value_or(client->get(path));
    }

    std::shared_ptr<const AccessPolicy> policy = std::make_shared<GrantedReads>();
    std::shared_ptr<PostgresStore> named;
    std::unique_ptr<LoopReader> reader;
    std::shared_ptr<Database> client;
};

TEST_F(LoopReaderTest, AnswersAsThePoolDoesAndAsksThePoolForWhatItDidNotBringAlong)
{
    test::await(db->set(doc("classes", "b1"), {{"n", 1}}));
    test::await(db->set(doc("private", "p1"), {{"n", 2}}));
    test::await(db->set(doc("grants", "p1"), {{"to", "me"}}));
    test::await(db->set(doc("private", "p2"), {{"n", 3}}));
    const struct {
        const char *what;
        DocumentPath path;
        GetOutcome expected;
    } cases[] = {
        {"a record", doc("classes", "b1"), {QString(), true, {{"n", 1}}}},
        {"a missing record", doc("classes", "none"), {}},
        {"a record the rules read a grant for", doc("private", "p1"), {QString(), true, {{"n", 2}}}},
        {"a record whose grant is missing", doc("private", "p2"), {QStringLiteral("permission-denied"), false, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcomeOf(readerGet(c.path)), c.expected);
        EXPECT_EQ(outcomeOf(client->get(c.path)), c.expected);
    }

    // Several out at once come back each with its own record.
    QList<std::pair<qint64, QFuture<DocumentSnapshot>>> out;
    for (qint64 n = 0; n < 40; ++n) {
        test::await(db->set(doc("many", QString::number(n)), {{"n", n}}));
        out.append({n, anyGet(doc("many", QString::number(n)))});
    }
    for (const auto &[n, future] : out)
        EXPECT_EQ(outcomeOf(future), (GetOutcome{QString(), true, {{"n", n}}})) << n;

    // Without the caller's record the rules refuse, as they do on the pool.
    test::await(db->remove(doc("users", "me")));
    EXPECT_EQ(outcomeOf(readerGet(doc("classes", "b1"))).failure, QStringLiteral("permission-denied"));
}

TEST_F(LoopReaderTest, FailsWithTheReadFaultATestAskedFor)
{
    test::await(db->set(doc("classes", "b1"), {{"n", 1}}));
    EXPECT_TRUE(outcomeOf(readerGet(doc("classes", "b1"))).failure.isEmpty());
    named->faults().failNextReads(1);
    EXPECT_EQ(outcomeOf(readerGet(doc("classes", "b1"))).failure, QStringLiteral("unavailable"));
    EXPECT_EQ(outcomeOf(readerGet(doc("classes", "b1"))).data, (ValueMap{{"n", 1}}));
}

// The server ends the reader's session (as a restart does): gets sent on it
// before this thread's loop heard of the end are answered through the pool,
// and once the server takes connections the reader has a new one and reads
// what was written meanwhile.
TEST_F(LoopReaderTest, GetsOnASessionTheServerEndedAreAnsweredAllTheSame)
{
    const DocumentPath path = doc("classes", "b1");
    test::await(db->set(path, {{"n", 1}}));
    EXPECT_EQ(outcomeOf(readerGet(path)).data, (ValueMap{{"n", 1}}));
    ASSERT_FALSE(terminatePostgresSessions(schema).isEmpty());
    // The loop has not run since: the first goes out on the ended session.
    const std::optional<QFuture<DocumentSnapshot>> first = reader->get(path, policy, client);
    ASSERT_TRUE(first.has_value());
    QList<QFuture<DocumentSnapshot>> out{*first};
    for (int i = 0; i < 3; ++i)
        out.append(anyGet(path));
    for (const QFuture<DocumentSnapshot> &future : out)
        EXPECT_EQ(outcomeOf(future), (GetOutcome{QString(), true, {{"n", 1}}}));

    test::await(db->set(path, {{"n", 2}}));
    EXPECT_EQ(outcomeOf(anyGet(path)).data, (ValueMap{{"n", 2}}));
    EXPECT_EQ(outcomeOf(readerGet(path)).data, (ValueMap{{"n", 2}}));
}

}  // namespace
}  // namespace lorvane::cloud::testing
