// What only a shared server shows: several connections on one schema, and
// outside text that must stay data on its way into SQL.
#include "store_fixture.h"

#include "platform/cloud/engine_core/codec.h"
#include "platform/cloud/postgres/pg_query.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <QThread>
#include <libpq-fe.h>
#include <thread>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace lorvane::cloud::testing {
namespace {

class PostgresTest : public StoreTest {
protected:
    PostgresTest() { engine = Engine::Postgres; }

    // Another connection to the same schema, as another server process has.
    std::shared_ptr<PostgresStore> openOther()
    {
        PostgresStore::Options options;
        options.connectionString = postgresConnection();
        options.schema = schema;
        options.clock = clock;
        return PostgresStore::open(options);
    }

    // What `ask` asks of `client` waits together behind a transaction that
    // holds the client's thread of the pool until then, and commits as one
    // group. The holding transaction's future comes first, then `ask`'s.
    static QList<QFuture<void>> askAsOneGroup(Database &client, const std::function<QList<QFuture<void>>()> &ask)
    {
        const auto started = std::make_shared<std::atomic<bool>>(false);
        const auto queued = std::make_shared<std::atomic<bool>>(false);
        QList<QFuture<void>> futures{client.runTransaction([started, queued](Transaction &tx) {
            *started = true;
            while (!*queued)
                QThread::msleep(1);
            tx.set(doc("order", "first"), {{"i", 1}});
        })};
        while (!*started)
            QThread::msleep(1);
        futures.append(ask());
        *queued = true;
        return futures;
    }

    // Another connection whose sessions carry the schema's name, so that a
    // test ends or finds them without touching other tests' sessions.
    std::shared_ptr<PostgresStore> openNamed(QList<IndexDefinition> indexes = {})
    {
        return openPostgres(std::move(indexes), schema);
    }
};

TEST_F(PostgresTest, ListenersFollowCommitsOfAnotherConnection)
{
    const auto other = openOther();
    const auto theirs = other->server();
    const CollectionPath students({"schools", "s1", "students"});
    QObject context;
    QList<QStringList> results;
    QList<qint64> ages;
    ListenerRegistration query = db->listen(Query::collection(students).orderBy("age"), &context,
                                            [&](const QuerySnapshot &s) { results.append(ids(s)); });
    ListenerRegistration one = db->listen(students.doc("a"), &context, [&](const DocumentSnapshot &s) {
        ages.append(s.exists ? s.data.value("age").toInteger() : -1);
    });
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 1 && ages.size() == 1; }));

    test::await(theirs->set(students.doc("a"), {{"age", 7}}));
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 2 && ages.size() == 2; }));
    test::await(theirs->commit(WriteBatch().set(students.doc("b"), {{"age", 6}}).update(students.doc("a"), {{"age", 8}})));
    ASSERT_TRUE(test::waitUntil([&] { return ages.size() == 3 && !results.isEmpty() && results.last().size() == 2; }));
    test::await(theirs->remove(students.doc("a")));
    ASSERT_TRUE(test::waitUntil([&] { return ages.size() == 4; }));
    ASSERT_TRUE(test::waitUntil([&] { return results.last() == QStringList{"b"}; }));

    EXPECT_EQ(ages, (QList<qint64>{-1, 7, 8, -1}));
    EXPECT_EQ(results.first(), QStringList());
    EXPECT_EQ(results[1], QStringList{"a"});
    EXPECT_EQ(results[2], (QStringList{"b", "a"}));
    // Nothing else of theirs changed what this store's reads return.
    EXPECT_EQ(ids(run(Query::collection(students))), QStringList{"b"});
}

TEST_F(PostgresTest, TransactionsOnSeveralConnectionsLoseNoIncrement)
{
    const DocumentPath counter = doc("counters", "receipts");
    const auto other = openOther();
    const std::shared_ptr<Database> stores[] = {db, other->server()};
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                try {
                    stores[t % 2]
                        ->runTransaction([&](Transaction &tx) {
                            ++runs;
                            const qint64 n = tx.get(counter).data.value("n").toInteger();
                            tx.set(counter, {{"n", n + 1}});
                        })
                        .waitForFinished();
                } catch (const Error &e) {
                    ADD_FAILURE() << e.toString().toStdString();
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(get(counter).data.value("n"), Value(100));
    // The two connections did meet: some attempts were asked to run again.
    EXPECT_GT(runs, 100);
}

TEST_F(PostgresTest, WritesOfOneDocumentOnTwoConnectionsLoseNoFieldAndUndoNoRemoval)
{
    // Batches read only what they write: what keeps them from undoing each
    // other is their lock on the rows, not a serializable snapshot.
    const auto other = openOther();
    const std::shared_ptr<Database> stores[] = {db, other->server()};

    const DocumentPath shared = doc("merged", "one");
    test::await(db->set(shared, {{"start", true}}));
    QList<QFuture<void>> merges;
    for (int i = 0; i < 40; ++i)
        for (int s = 0; s < 2; ++s)
            merges.append(stores[s]->update(shared, {{QStringLiteral("f%1_%2").arg(s).arg(i), i}}));
    for (const QFuture<void> &f : merges)
        test::await(f);
    EXPECT_EQ(get(shared).data.size(), 81);

    // Updates that read the document before it was removed and commit after
    // must not bring it back: each either precedes the removal or finds nothing.
    for (int round = 0; round < 10; ++round) {
        const DocumentPath removed = doc("removed", QString::number(round));
        test::await(db->set(removed, {{"n", -1}}));
        QList<QFuture<void>> updates;
        for (int i = 0; i < 30; ++i)
            updates.append(stores[0]->update(removed, {{"n", i}}));
        const QFuture<void> removal = stores[1]->remove(removed);
        test::await(removal);
        for (const QFuture<void> &f : updates) {
            const QString code = failure(f);
            if (!code.isEmpty())
                EXPECT_EQ(code, QStringLiteral("not-found"));
        }
        EXPECT_FALSE(get(removed).exists) << "round " << round;
    }
}

TEST_F(PostgresTest, ClientsOfOneStoreCommitBesideEachOther)
{
    // One client's transaction stays open until another client's commit is
    // through: on one connection the second would wait behind the first.
    const auto first = engineStore().client(nullptr);
    std::atomic<bool> secondDone{false};
    std::atomic<bool> sawSecondWhileOpen{false};
    QFuture<void> held = first->runTransaction([&](Transaction &tx) {
        tx.get(doc("held", "a"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!secondDone.load() && std::chrono::steady_clock::now() < until)
            QThread::msleep(1);
        sawSecondWhileOpen = secondDone.load();
        tx.set(doc("held", "a"), {{"v", 1}});
    });
    QFuture<void> quick;
    // Spread over the pool in turn: the next client may share the first's
    // thread, the one after does not.
    for (int i = 0; i < 4 && !secondDone.load(); ++i) {
        quick = engineStore().client(nullptr)->set(doc("quick", QString::number(i)), {{"v", i}});
        if (test::waitUntil([&] { return quick.isFinished(); }, std::chrono::seconds(2)))
            secondDone = true;
    }
    test::await(held);
    EXPECT_TRUE(sawSecondWhileOpen);
    EXPECT_EQ(get(doc("held", "a")).data.value("v"), Value(1));
}

TEST_F(PostgresTest, AClientWithNothingWaitingWritesOnAnIdleThreadNotBehindABusyOne)
{
    // Clients are given the pool's threads in turn as they are made: the one
    // made a round after the first starts on the first's thread. Holding
    // nothing there, its write goes to a thread that idles instead of behind
    // the first's open transaction.
    const auto first = engineStore().client(nullptr);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    QFuture<void> held = first->runTransaction([&](Transaction &tx) {
        started = true;
        while (!release.load())
            QThread::msleep(1);
        tx.set(doc("held", "a"), {{"v", 1}});
    });
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
    std::vector<std::shared_ptr<Database>> between;
    for (int i = 1; i < PostgresStore::Options().poolSize; ++i)
        between.push_back(engineStore().client(nullptr));
    const auto sharing = engineStore().client(nullptr);
    const QFuture<void> written = sharing->set(doc("quick", "a"), {{"v", 1}});
    const bool beside = test::waitUntil([&] { return written.isFinished(); }, std::chrono::seconds(10));
    release = true;
    test::await(held);
    test::await(written);
    EXPECT_TRUE(beside);
    EXPECT_EQ(get(doc("quick", "a")).data.value("v"), Value(1));
}

TEST_F(PostgresTest, EachClientsWritesStayInOrderAndListenersEndOnTheStoredState)
{
    constexpr int clients = 6;
    constexpr int writes = 30;
    QObject context;
    QList<qint64> own[clients];
    std::vector<ListenerRegistration> regs;
    std::vector<std::shared_ptr<Database>> dbs;
    DocumentSnapshot shared;
    regs.push_back(db->listen(doc("order", "shared"), &context, [&](const DocumentSnapshot &s) { shared = s; }));
    for (int c = 0; c < clients; ++c) {
        dbs.push_back(engineStore().client(nullptr));
        regs.push_back(db->listen(doc("order", QString::number(c)), &context, [&own, c](const DocumentSnapshot &s) {
            if (s.exists)
                own[c].append(s.data.value("n").toInteger());
        }));
    }
    QList<QFuture<void>> futures;
    // Nobody waits between writes: each client's must still land in the
    // order asked, and every client also writes one document they share.
    for (int i = 0; i < writes; ++i) {
        for (int c = 0; c < clients; ++c) {
            futures.append(dbs[size_t(c)]->set(doc("order", QString::number(c)), {{"n", i}}));
            futures.append(dbs[size_t(c)]->set(doc("order", "shared"), {{"by", c}, {"n", i}}));
        }
    }
    for (const QFuture<void> &f : futures)
        test::await(f);
    for (int c = 0; c < clients; ++c) {
        EXPECT_EQ(get(doc("order", QString::number(c))).data.value("n"), Value(writes - 1));
        ASSERT_TRUE(test::waitUntil([&] { return !own[c].isEmpty() && own[c].last() == writes - 1; }));
        EXPECT_TRUE(std::is_sorted(own[c].cbegin(), own[c].cend())) << "client " << c;
    }
    // The shared document's listener shows what is stored, not an older state
    // that reached it later.
    const DocumentSnapshot stored = get(doc("order", "shared"));
    ASSERT_TRUE(test::waitUntil([&] { return shared.exists && shared.data == stored.data; }));
    test::processEvents();
    EXPECT_EQ(shared.data, stored.data);
}

// A read runs beside the store's thread, which tells listeners of a write and
// then finishes the write's future; the read that sees the write must still
// not finish first, nor before what waits on the write has run.
TEST_F(PostgresTest, AReadAfterAWriteFinishesAfterTheWrite)
{
    const auto client = engineStore().client(nullptr);
    const DocumentPath path = doc("outbox", "m1");
    QObject context;
    int heard = 0;
    const ListenerRegistration reg = client->listen(path, &context, [&heard](const DocumentSnapshot &) { ++heard; });
    ASSERT_TRUE(test::waitUntil([&] { return heard > 0; }));
    for (int round = 1; round <= 6; ++round) {
        const bool fromWorker = round % 2 == 0;
        std::atomic<int> continued{0};
        QFuture<void> write;
        if (fromWorker) {
            // A thread that takes no events sees its continuation run where the
            // write finishes; nothing here handles the listener meanwhile.
            std::thread([&] {
                write = client->set(path, {{"attempts", round}});
                write.then([&continued, round] { continued = round; });
            }).join();
        } else {
            write = client->set(path, {{"attempts", round}});
        }
        const DocumentSnapshot read = test::await(client->get(path));
        EXPECT_EQ(read.data.value("attempts"), Value(round));
        EXPECT_TRUE(write.isFinished()) << "round " << round;
        if (fromWorker)
            EXPECT_EQ(continued.load(), round);
        test::await(write);
    }
}

TEST_F(PostgresTest, TransactionsOfOneStoresClientsLoseNoIncrement)
{
    const DocumentPath counter = doc("counters", "local");
    QList<QFuture<void>> futures;
    for (int c = 0; c < 4; ++c) {
        const auto client = engineStore().client(nullptr);
        for (int i = 0; i < 10; ++i)
            futures.append(client->runTransaction([counter](Transaction &tx) {
                const qint64 n = tx.get(counter).data.value("n").toInteger();
                tx.set(counter, {{"n", n + 1}});
            }));
    }
    for (const QFuture<void> &f : futures)
        test::await(f);
    EXPECT_EQ(get(counter).data.value("n"), Value(40));
}

TEST_F(PostgresTest, AFailingWriteAmongWaitingOnesFailsAlone)
{
    // Writes asked without waiting commit together where they queue up; one
    // that fails takes nothing of the others with it, and they keep their order.
    const auto client = engineStore().client(nullptr);
    faults().failWritesTo("refused", 1000);
    QList<QFuture<void>> kept, refused;
    for (int i = 0; i < 40; ++i) {
        kept.append(client->set(doc("kept", "one"), {{"n", i}}));
        refused.append(client->set(doc("refused", QString::number(i)), {{"n", i}}));
        kept.append(client->set(doc("kept", QString::number(i)), {{"n", i}}));
    }
    for (const QFuture<void> &f : kept)
        test::await(f);
    for (QFuture<void> f : refused)
        EXPECT_EQ(failure(f), QStringLiteral("unavailable"));
    faults().clear();
    EXPECT_EQ(get(doc("kept", "one")).data.value("n"), Value(39));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("kept"))).size(), 41);
    EXPECT_TRUE(run(Query::collection(CollectionPath::root("refused"))).isEmpty());
}

TEST_F(PostgresTest, WritesOfAGroupAskedToRunAgainEachCommitOnceAndInOrder)
{
    // Writes queued behind each other commit together; the server asks that
    // group to run again, more than once. Each write still commits once, in
    // the order it was asked.
    const auto client = engineStore().client(nullptr);
    const DocumentPath counter = doc("counters", "grouped");
    std::atomic<bool> started = false;  // the first write holds its thread of the pool
    std::atomic<bool> queued = false;   // until the others queued up behind it
    std::atomic<bool> armed = false;    // and the group waits for the server's refusals
    QList<QFuture<void>> futures{client->runTransaction([&started, &queued](Transaction &tx) {
        started = true;
        while (!queued)
            QThread::msleep(1);
        tx.set(doc("order", "first"), {{"i", -1}});
    })};
    while (!started)
        QThread::msleep(1);
    for (int i = 0; i < 30; ++i) {
        futures.append(client->runTransaction([counter, i, &armed](Transaction &tx) {
            while (!armed)
                QThread::msleep(1);
            const ValueMap before = tx.get(counter).data;
            const bool inOrder = i == 0 ? !before.contains("n")
                                        : before.value("inOrder") == Value(true) && before.value("last") == Value(i - 1);
            tx.set(counter, {{"n", before.value("n").toInteger() + 1}, {"last", i}, {"inOrder", inOrder}});
        }));
        futures.append(client->set(doc("order", QString::number(i)), {{"i", i}}));
    }
    queued = true;
    test::await(futures.first());
    faults().failNextTransactionAttempts(6);
    armed = true;
    for (const QFuture<void> &f : futures)
        test::await(f);
    const ValueMap stored = get(counter).data;
    EXPECT_EQ(stored.value("n"), Value(30));
    EXPECT_EQ(stored.value("inOrder"), Value(true));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("order"))).size(), 31);
}

TEST_F(PostgresTest, QuotesAndSqlInNamesAndValuesStayData)
{
    const QString hostile = QStringLiteral("x'); DROP TABLE documents; --");
    const QString field = QStringLiteral("na\"me') OR true --");
    const CollectionPath odd({"schools", hostile, "students"});
    test::await(db->set(odd.doc(hostile), {{field, hostile}, {"n", 1}}));
    test::await(db->set(odd.doc("plain"), {{field, "other"}, {"n", 2}}));

    EXPECT_EQ(ids(run(Query::collection(odd).whereEqualTo(field, hostile))), QStringList{hostile});
    EXPECT_EQ(ids(run(Query::collection(odd).orderBy(field, Direction::Descending))), (QStringList{hostile, "plain"}));
    EXPECT_EQ(ids(run(Query::collectionGroup("students").where(field, FilterOp::Greater, "p"))), QStringList{hostile});
    EXPECT_EQ(get(odd.doc(hostile)).data.value(field), Value(hostile));
    EXPECT_EQ(test::await(db->count(Query::collection(odd))), 2);
}

// The server ends the store's session (as a restart does): the store connects
// again, catches up on what was committed meanwhile and goes on writing.
TEST_F(PostgresTest, AStoreWhoseSessionEndedConnectsAgainAndCatchesUp)
{
    const auto mine = openNamed();
    const auto ours = mine->server();
    const DocumentPath path = doc("classes", "b1");
    QObject context;
    QList<qint64> seen;
    ListenerRegistration reg = ours->listen(path, &context, [&](const DocumentSnapshot &s) {
        seen.append(s.exists ? s.data.value("n").toInteger() : 0);
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));

    const QList<QByteArray> ended = terminatePostgresSessions(schema);
    ASSERT_EQ(ended.size(), 1) << "the store's one session";
    test::await(db->set(path, {{"n", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty() && seen.last() == 1; }));

    // Its own writes go through as well: its connection is found dead first.
    test::await(ours->set(path, {{"n", 2}}));
    EXPECT_EQ(get(path).data.value("n"), Value(2));
    ASSERT_TRUE(test::waitUntil([&] { return seen.last() == 2; }));
}

// Reads the caller's record with every request, as the school's rules do.
class ReadsCaller : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &, const PrivilegedReader &reader) const override
    {
        if (!reader.read(doc("users", "me")))
            return Error("permission-denied", "Nobody.");
        return std::nullopt;
    }
    QList<DocumentPath> readsEveryTime() const override { return {doc("users", "me")}; }
};

// A session keeps the get's statement ready once it has run it; the session
// the store opens after the old one ended has none, and its gets read the
// stored state all the same (with and without the caller's record beside).
TEST_F(PostgresTest, GetsReadOnAfterTheStoresSessionsEnded)
{
    const auto mine = openNamed();
    const DocumentPath path = doc("classes", "b1");
    test::await(db->set(path, {{"n", 1}}));
    test::await(db->set(doc("users", "me"), {{"role", "staff"}}));
    const std::shared_ptr<Database> readers[] = {mine->server(), mine->client(std::make_shared<ReadsCaller>())};
    for (const auto &reader : readers)
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(test::await(reader->get(path)).data.value("n"), Value(1));

    ASSERT_FALSE(terminatePostgresSessions(schema).isEmpty());
    test::await(db->set(path, {{"n", 2}}));
    for (const auto &reader : readers) {
        EXPECT_EQ(test::await(reader->get(path)).data.value("n"), Value(2));
        EXPECT_EQ(test::await(reader->get(path)).data.value("n"), Value(2));
    }
}

// The server ends every session of the store (as a restart does) while the
// pool's connections lie idle: each is found dead before it is given a
// request, so that no request fails once the server takes connections again,
// whether a read, a batch or a transaction comes first on a connection.
TEST_F(PostgresTest, EveryPooledConnectionServesItsNextRequestAfterTheSessionsEnded)
{
    const auto mine = openNamed();
    // Clients are given the pool's connections in turn: twice round it.
    QList<std::shared_ptr<Database>> clients;
    for (int i = 0; i < 2 * PostgresStore::Options().poolSize; ++i)
        clients.append(mine->client(nullptr));
    const DocumentPath path = doc("classes", "b1");
    test::await(db->set(path, {{"n", 0}}));
    for (const auto &client : clients)
        test::await(client->get(path));

    qint64 n = 0;
    const QList<std::pair<const char *, std::function<void(Database &)>>> firsts = {
        {"a get", [&](Database &client) { EXPECT_EQ(test::await(client.get(path)).data.value("n"), Value(n)); }},
        {"a batch", [&](Database &client) { test::await(client.update(path, {{"n", ++n}})); }},
        {"a transaction", [&](Database &client) {
             test::await(client.runTransaction([&](Transaction &t) {
                 t.update(path, {{"n", t.get(path).data.value("n").toInteger() + 1}});
             }));
             ++n;
         }},
    };
    for (const auto &[what, first] : firsts) {
        ASSERT_GE(terminatePostgresSessions(schema).size(), PostgresStore::Options().poolSize) << what;
        for (const auto &client : clients) {
            try {
                first(*client);
            } catch (const Error &e) {
                ADD_FAILURE() << what << " failed: " << e.toString().toStdString();
            }
        }
    }
    EXPECT_EQ(get(path).data.value("n"), Value(n));
}

// A session prepares the statements it runs often once; the sessions the
// store opens after the old ones ended have none, and prepare them again.
// Writes sent once and sent again under their ids, writes that queue up and
// commit together, the change feed and a listener all go on over them.
TEST_F(PostgresTest, WritesTheFeedAndListenersGoOnOverTheSessionsThatReplaceEndedOnes)
{
    const auto mine = openNamed();
    const auto client = mine->client(nullptr);
    auto *repeatable = dynamic_cast<RepeatableWrites *>(client.get());
    ASSERT_NE(repeatable, nullptr);
    const DocumentPath counter = doc("counters", "paid");
    // By entry: a batch that runs again meets its entries again.
    std::mutex fedMutex;
    QSet<qint64> fed;
    const auto fedCount = [&] {
        std::lock_guard lock(fedMutex);
        return fed.size();
    };
    ListenerRegistration following = mine->followChanges("paid", [&](const QList<LoggedChange> &changes, Transaction &) {
        std::lock_guard lock(fedMutex);
        for (const LoggedChange &c : changes)
            if (c.path == counter)
                fed.insert(c.sequence);
    });
    QObject context;
    QList<qint64> seen;
    ListenerRegistration listening = mine->server()->listen(counter, &context, [&](const DocumentSnapshot &s) {
        seen.append(s.exists ? s.data.value("n").toInteger() : 0);
    });
    WriteBatch bump;
    bump.update(counter, {{"n", Value::increment(1)}});
    test::await(db->set(counter, {{"n", 0}}));
    int bumps = 0;
    for (int round = 0; round < 3; ++round) {
        if (round > 0)
            ASSERT_FALSE(terminatePostgresSessions(schema).isEmpty()) << "round " << round;
        for (int i = 0; i < 3; ++i) {
            test::await(repeatable->commitOnce(QStringLiteral("bump/%1/%2").arg(round).arg(i), bump));
            ++bumps;
        }
        // Sent again after its session ended: kept on the old one, found on the new.
        test::await(repeatable->commitOnce(QStringLiteral("bump/0/0"), bump));
        QList<QFuture<void>> queued;
        for (int i = 0; i < 10; ++i)
            queued.append(client->set(doc("queued", QString::number(i)), {{"round", round}}));
        for (const QFuture<void> &f : queued)
            test::await(f);
        EXPECT_EQ(get(counter).data.value("n"), Value(bumps)) << "round " << round;
        EXPECT_EQ(run(Query::collection(CollectionPath::root("queued")).whereEqualTo("round", round)).size(), 10);
    }
    EXPECT_TRUE(test::waitUntil([&] { return !seen.isEmpty() && seen.last() == bumps; }));
    // Each bump, and the first set, reached the feed once.
    EXPECT_TRUE(test::waitUntil([&] { return fedCount() >= bumps + 1; }));
    EXPECT_EQ(fedCount(), bumps + 1);
}

// A transaction whose session ends while it runs fails whole, even when its
// function carries on past the failed read: nothing may be written without it.
TEST_F(PostgresTest, ATransactionThatLostItsSessionWritesNothing)
{
    const auto mine = openNamed();
    const auto ours = mine->server();
    const DocumentPath a = doc("counters", "a"), b = doc("counters", "b");
    test::await(db->set(a, {{"n", 1}}));

    int runs = 0;
    const QString code = failure(ours->runTransaction([&](Transaction &tx) {
        ++runs;
        if (runs == 1)
            terminatePostgresSessions(schema);
        qint64 n = 0;
        try {
            n = tx.get(a).data.value("n").toInteger();
        } catch (const Error &) {
            // Carries on regardless.
        }
        tx.set(a, {{"n", n + 1}});
        tx.set(b, {{"n", n + 1}});
    }));
    EXPECT_EQ(code, QStringLiteral("unavailable"));
    EXPECT_EQ(get(a).data.value("n"), Value(1));
    EXPECT_FALSE(get(b).exists);
    // The store connects again for the next write.
    test::await(ours->set(b, {{"n", 5}}));
    EXPECT_EQ(get(b).data.value("n"), Value(5));
}

// The fields a store reads from `index_keys` once `declared` are built.
postgres::IndexedFields indexedFieldsOf(const QList<IndexDefinition> &declared)
{
    postgres::IndexedFields fields;
    for (const IndexDefinition &index : declared)
        for (const OrderBy &f : index.fields)
            fields.insert(postgres::indexedFieldKey(index.collectionId, f.field));
    return fields;
}

// The plan PostgreSQL chooses for a query as a store with `declared` runs it.
QString planOf(const QString &schema, const Query &query, const QList<IndexDefinition> &declared = {})
{
    const postgres::SqlQuery q = postgres::translate(query, "path, data", indexedFieldsOf(declared));
    PGconn *conn = PQconnectdb(postgresConnection().toUtf8().constData());
    const QByteArray name = schema.toUtf8();
    const char *schemaParam[] = {name.constData()};
    PQclear(PQexecParams(conn, "SELECT set_config('search_path', $1::text, false)", 1, nullptr, schemaParam, nullptr,
                         nullptr, 0));
    QList<const char *> values;
    for (const QByteArray &p : q.params)
        values.append(p.constData());
    PGresult *r = PQexecParams(conn, QByteArray("EXPLAIN " + q.sql).constData(), int(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    QString plan;
    for (int row = 0; row < PQntuples(r); ++row)
        plan += QString::fromUtf8(PQgetvalue(r, row, 0)) + QLatin1Char('\n');
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        plan = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(conn);
    return plan;
}

// A school's queries read that school's entries only, however many schools share
// the platform: the declared indexes are real PostgreSQL indexes that the planner
// uses, in the order the query asks for, without sorting.
TEST_F(PostgresTest, DeclaredIndexesServeASchoolsQueriesInOrder)
{
    const QList<IndexDefinition> declared = {
        {"students", {{"classId"}, {"lastName"}}},
        {"students", {{"parentUserId"}}, IndexScope::CollectionGroup},
        {"payments", {{"studentId"}, {"createdAt", Direction::Descending}}},
    };
    reopen(declared);
    const QStringList classes = {"KG1", "B1", "B2", "B3", "JHS1"};
    for (int school = 0; school < 20; ++school) {
        WriteBatch students, payments;
        for (int i = 0; i < 100; ++i) {
            const QString base = QString::number(school);
            const QString id = QStringLiteral("s%1").arg(i);
            students.set(CollectionPath({"schools", base, "students"}).doc(id),
                         {{"classId", classes[i % classes.size()]}, {"lastName", QStringLiteral("Mensah %1").arg(i)},
                          {"parentUserId", QStringLiteral("p%1-%2").arg(school).arg(i / 2)}});
            payments.set(CollectionPath({"schools", base, "payments"}).doc(id), {{"studentId", QStringLiteral("s%1").arg(i % 10)},
                                                               {"createdAt", Timestamp{i}}, {"amount", 10.5}});
        }
        test::await(db->commit(students));
        test::await(db->commit(payments));
    }
    PGconn *conn = PQconnectdb(postgresConnection().toUtf8().constData());
    PQclear(PQexec(conn, QByteArray("ANALYZE \"" + schema.toUtf8() + "\".documents").constData()));
    PQfinish(conn);

    const CollectionPath students({"schools", "7", "students"}), payments({"schools", "7", "payments"});
    const struct {
        const char *what;
        Query query;
        qsizetype found;
        bool readInOrder;  // a few rows may as well be sorted; a class of pupils is read in order
    } cases[] = {
        {"a class of one school, by name",
         Query::collection(students).whereEqualTo("classId", "B2").orderBy("lastName"), 20, true},
        {"a parent's children across every school",
         Query::collectionGroup("students").whereEqualTo("parentUserId", "p7-3"), 2, false},
        {"a student's newest payments first",
         Query::collection(payments).whereEqualTo("studentId", "s4")
             .orderBy("createdAt", Direction::Descending).limit(5), 5, true},
    };
    for (const auto &c : cases) {
        const QString plan = planOf(schema, c.query, declared);
        EXPECT_TRUE(plan.contains(QLatin1String("declared_"))) << c.what << "\n" << plan.toStdString();
        EXPECT_FALSE(c.readInOrder && plan.contains(QLatin1String("Sort"))) << c.what << "\n" << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("Seq Scan"))) << c.what << "\n" << plan.toStdString();
        EXPECT_EQ(run(c.query).size(), c.found) << c.what;
    }
    // Without a declared index a school's collection is still read on its own.
    const QString plan = planOf(schema, Query::collection(students).orderBy("lastName"));
    EXPECT_FALSE(plan.contains(QLatin1String("Seq Scan"))) << plan.toStdString();
    // The newest payments come first, as the index keeps them.
    const QuerySnapshot newest = run(cases[2].query);
    EXPECT_EQ(newest.documents.value(0).data.value("createdAt"), Value(Timestamp{94}));
}

// A session of the test's own on the server, beside the stores'. It connects
// on first use, so that a fixture holding one skips like every other
// PostgreSQL test when no server is given.
class SqlSession {
public:
    SqlSession() = default;
    ~SqlSession()
    {
        if (conn_)
            PQfinish(conn_);
    }
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;

    // The first column of every row; a failure fails the test.
    QStringList exec(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        if (!conn_) {
            conn_ = PQconnectdb(postgresConnection().toUtf8().constData());
            EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        }
        QList<const char *> values;
        for (const QByteArray &p : params)
            values.append(p.constData());
        PGresult *r = PQexecParams(conn_, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        QStringList rows;
        const ExecStatusType status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << sql.toStdString() << ": " << PQresultErrorMessage(r);
        for (int row = 0; row < PQntuples(r); ++row)
            rows.append(QString::fromUtf8(PQgetvalue(r, row, 0)));
        PQclear(r);
        return rows;
    }

    // The statement's SQLSTATE: empty where it went through.
    QString sqlState(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        exec("SELECT 1");
        QList<const char *> values;
        for (const QByteArray &p : params)
            values.append(p.constData());
        PGresult *r = PQexecParams(conn_, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        const QString state = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK
            ? QString()
            : QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        PQclear(r);
        return state;
    }

private:
    PGconn *conn_ = nullptr;
};

class PostgresIndexBuildTest : public PostgresTest {
protected:
    // Holds the documents table as a writer does in the middle of its
    // transaction: every other writer goes on, an index build waits for it.
    void holdAsAWriter()
    {
        blocker.exec("BEGIN");
        blocker.exec("LOCK TABLE \"" + schema.toUtf8() + "\".documents IN ROW EXCLUSIVE MODE");
    }
    void letGo() { blocker.exec("ROLLBACK"); }

    // The store's concurrent build of an index, waiting for the writer's
    // transaction to end (not, say, a moment for the catalogue's files to grow,
    // before the build has left anything behind).
    bool buildWaiting()
    {
        return !probe.exec("SELECT pid FROM pg_stat_activity WHERE application_name = $1"
                           " AND query LIKE 'CREATE INDEX CONCURRENTLY%' AND wait_event_type = 'Lock'"
                           " AND wait_event = 'virtualxid'",
                           {schema.toUtf8()})
                    .isEmpty();
    }

    // "t" or "f" for each declared index of the schema.
    QStringList declaredValidity()
    {
        return probe.exec("SELECT i.indisvalid FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid"
                          " JOIN pg_namespace n ON n.oid = x.relnamespace"
                          " WHERE n.nspname = $1 AND x.relname LIKE 'declared\\_%'",
                          {schema.toUtf8()});
    }

    SqlSession blocker;
    SqlSession probe;
    const IndexDefinition byClass{"students", {{"classId"}, {"lastName"}}};
    const CollectionPath students{"schools", "s1", "students"};
};

// Building an index on a live database holds no writer back, of this store or
// of another, however long the build itself has to wait.
TEST_F(PostgresIndexBuildTest, WritesCommitWhileAnIndexIsBeingBuilt)
{
    const auto mine = openNamed();
    const auto ours = mine->server();
    test::await(ours->set(students.doc("a"), {{"classId", "B1"}, {"lastName", "Owusu"}}));

    holdAsAWriter();
    const QFuture<void> built = mine->addIndex(byClass);
    ASSERT_TRUE(test::waitUntil([&] { return buildWaiting(); }));

    test::await(ours->set(students.doc("b"), {{"classId", "B1"}, {"lastName", "Asante"}}));
    test::await(db->set(students.doc("c"), {{"classId", "B2"}, {"lastName", "Boateng"}}));
    EXPECT_EQ(ids(test::await(ours->get(Query::collection(students).whereEqualTo("classId", "B1").orderBy("lastName")))),
              (QStringList{"b", "a"}));
    EXPECT_FALSE(built.isFinished()) << "the build did not wait for the writer: the test shows nothing";

    letGo();
    test::await(built);
    EXPECT_EQ(declaredValidity(), QStringList{"t"});
    EXPECT_EQ(ids(run(Query::collection(students).whereEqualTo("classId", "B1").orderBy("lastName"))), (QStringList{"b", "a"}));
}

// A build that broke off (its session ended mid-way) leaves an invalid index,
// which PostgreSQL never reads; the next store to declare it builds it again.
TEST_F(PostgresIndexBuildTest, AnIndexLeftInvalidByABrokenBuildIsBuiltAgain)
{
    auto mine = openNamed();
    test::await(mine->server()->set(students.doc("a"), {{"classId", "B1"}, {"lastName", "Owusu"}}));

    holdAsAWriter();
    const QFuture<void> broken = mine->addIndex(byClass);
    ASSERT_TRUE(test::waitUntil([&] { return buildWaiting(); }));
    probe.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1"
               " AND query LIKE 'CREATE INDEX CONCURRENTLY%'",
               {schema.toUtf8()});
    EXPECT_FALSE(failure(broken).isEmpty());
    letGo();
    ASSERT_EQ(declaredValidity(), QStringList{"f"});

    // A replica starting with the index declared, and one adding it while it runs.
    mine.reset();
    mine = openNamed({byClass});
    EXPECT_EQ(declaredValidity(), QStringList{"t"});
    probe.exec("UPDATE pg_index SET indisvalid = false WHERE indexrelid IN (SELECT x.oid FROM pg_class x"
               " JOIN pg_namespace n ON n.oid = x.relnamespace WHERE n.nspname = $1 AND x.relname LIKE 'declared\\_%')",
               {schema.toUtf8()});
    ASSERT_EQ(declaredValidity(), QStringList{"f"});
    test::await(mine->addIndex(byClass));
    EXPECT_EQ(declaredValidity(), QStringList{"t"});
    EXPECT_EQ(ids(run(Query::collection(students).whereEqualTo("classId", "B1").orderBy("lastName"))), QStringList{"a"});
}

// A write of fields no index names leaves every index as it was: PostgreSQL
// updates the record in place (a heap-only update), which a busy school's
// records need to keep the database's work and log small. A write of an
// indexed field is still found by that field's new value only.
TEST_F(PostgresIndexBuildTest, AWriteOfFieldsNoIndexNamesLeavesTheIndexesAlone)
{
    reopen({byClass});
    test::await(db->set(students.doc("a"), {{"classId", "B1"}, {"lastName", "Owusu"}, {"note", "n0"}}));
    constexpr int kNotes = 8;
    for (int i = 1; i <= kNotes; ++i)
        test::await(db->update(students.doc("a"), {{"note", QStringLiteral("n%1").arg(i)}}));
    test::await(db->update(students.doc("a"), {{"classId", "B2"}}));
    EXPECT_EQ(ids(run(Query::collection(students).whereEqualTo("classId", "B2").orderBy("lastName"))), QStringList{"a"});
    EXPECT_TRUE(run(Query::collection(students).whereEqualTo("classId", "B1")).documents.isEmpty());

    // A session's counts reach the statistics when it ends.
    close();
    db.reset();
    QStringList counts;
    ASSERT_TRUE(test::waitUntil([&] {
        probe.exec("SELECT pg_stat_clear_snapshot()");
        counts = probe.exec("SELECT n_tup_upd || ' ' || n_tup_hot_upd FROM pg_stat_user_tables"
                            " WHERE schemaname = $1 AND relname = 'documents'",
                            {schema.toUtf8()});
        return counts == QStringList{QStringLiteral("%1 %2").arg(kNotes + 1).arg(kNotes)};
    })) << "updates, of them in place: " << counts.join(QLatin1Char(',')).toStdString();
}

// A schema whose indexes an older store built over every field's key (and
// whose rows hold no `index_keys`) is brought over when a store starts: the
// rows are filled in, the indexes built anew, the older ones dropped. The
// database keeps `index_keys` itself, so a write of a store that knows
// nothing of it (an older replica still running), and a store that declares
// fewer indexes than another, leave every row found as it is.
TEST_F(PostgresIndexBuildTest, IndexKeysAreKeptForEveryWriterOfTheSchema)
{
    const QByteArray quoted = '"' + schema.toUtf8() + '"';
    const QByteArray olderIndex = "declared_"
        + QCryptographicHash::hash(QByteArray("collection\0students\0classId\0lastName", 36),
                                   QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    // Whatever an older store writes of a student: its data and keys as a
    // store writes them, and nothing of `index_keys`.
    const auto writeAsAnOlderStore = [&](const QString &id, const QString &classId, const QString &lastName) {
        const DocumentPath path = students.doc(id);
        const ValueMap data{{"classId", classId}, {"lastName", lastName}};
        const QByteArray keys = QJsonDocument(postgres::fieldKeys(data)).toJson(QJsonDocument::Compact);
        blocker.exec("INSERT INTO " + quoted + ".documents(path, parent, collection_id, path_key, data, keys,"
                     " create_time, update_time) VALUES ($1, $2, 'students', $3, decode($4, 'hex'), $5::jsonb, 1, 1)"
                     " ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, keys = EXCLUDED.keys",
                     {path.toString().toUtf8(), students.toString().toUtf8(), postgres::pathKey(path.toString()),
                      engine_core::encodeDocument(data).toHex(), keys});
    };
    const auto classB1 = [&] { return ids(run(Query::collection(students).whereEqualTo("classId", "B1").orderBy("lastName"))); };

    reopen();
    test::await(db->set(students.doc("a"), {{"classId", "B1"}, {"lastName", "Owusu"}}));
    test::await(db->set(students.doc("b"), {{"classId", "B2"}, {"lastName", "Asante"}}));
    close();
    db.reset();
    // The schema as an older store left it.
    for (const QByteArray &statement :
         {"DROP TRIGGER documents_index_keys ON " + quoted + ".documents",
          "DROP FUNCTION " + quoted + ".documents_index_keys()", "DROP TABLE " + quoted + ".indexed_fields",
          "ALTER TABLE " + quoted + ".documents DROP COLUMN index_keys, RESET (fillfactor)",
          "CREATE INDEX " + olderIndex + " ON " + quoted + ".documents(parent, ((keys ->> 'classId') COLLATE \"C\"),"
              " ((keys ->> 'lastName') COLLATE \"C\"), path_key) WHERE collection_id = 'students'"})
        blocker.exec(statement);
    writeAsAnOlderStore("c", "B1", "Boateng");

    reopen({byClass});
    EXPECT_EQ(classB1(), (QStringList{"c", "a"}));
    // Only the schema's own indexes are read: other tests drop theirs meanwhile.
    EXPECT_EQ(probe.exec("WITH mine AS MATERIALIZED (SELECT x.oid FROM pg_class x JOIN pg_namespace n ON n.oid = x.relnamespace"
                         " WHERE n.nspname = $1 AND x.relkind = 'i'),"
                         " defs AS MATERIALIZED (SELECT pg_get_indexdef(oid) AS def FROM mine)"
                         " SELECT def FROM defs WHERE def LIKE '%(keys ->>%'",
                         {schema.toUtf8()}),
              QStringList());
    EXPECT_EQ(declaredValidity(), QStringList{"t"});

    // An older replica still running.
    writeAsAnOlderStore("b", "B1", "Asante");
    writeAsAnOlderStore("c", "B3", "Boateng");
    EXPECT_EQ(classB1(), (QStringList{"b", "a"}));

    // A replica that declares no index writes beside one that declares it.
    const auto undeclared = openNamed();
    test::await(undeclared->server()->set(students.doc("d"), {{"classId", "B1"}, {"lastName", "Darko"}}));
    test::await(undeclared->server()->update(students.doc("a"), {{"classId", "B2"}}));
    EXPECT_EQ(classB1(), (QStringList{"b", "d"}));
}

// Trimming the change log can wait on the database for long (another
// replica's trim of the same entries, a slow commit): meanwhile the store's
// listeners are told of its commits all the same.
TEST_F(PostgresTest, ListenersAreToldWhileATrimOfTheLogWaits)
{
    const auto mine = openNamed();
    const auto ours = mine->server();
    const DocumentPath watched = doc("classes", "b1");
    QObject context;
    QList<qint64> seen;
    ListenerRegistration reg = ours->listen(watched, &context, [&](const DocumentSnapshot &s) {
        seen.append(s.exists ? s.data.value("n").toInteger() : 0);
    });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));

    // Ends before the store closes (declared after it), so that the trim is let go.
    SqlSession holder;
    SqlSession probe;
    holder.exec("BEGIN");
    holder.exec("LOCK TABLE \"" + schema.toUtf8() + "\".applied_writes IN SHARE MODE");
    // The two hundredth commit asks for a trim. Neither commits nor listeners
    // wait for it: seconds are plenty.
    const std::chrono::seconds soon(10);
    for (int i = 0; i < 200; ++i)
        test::await(ours->set(doc("classes", QStringLiteral("c%1").arg(i)), {{"n", i}}), soon);
    ASSERT_TRUE(test::waitUntil([&] {
        return !probe.exec("SELECT pid FROM pg_stat_activity WHERE application_name = $1"
                           " AND query LIKE 'DELETE FROM applied_writes%' AND wait_event_type = 'Lock'",
                           {schema.toUtf8()})
                    .isEmpty();
    }));

    test::await(ours->set(watched, {{"n", 1}}), soon);
    EXPECT_TRUE(test::waitUntil([&] { return seen.last() == 1; }, soon));
    holder.exec("ROLLBACK");
}

// Transactions commit out of the order of their ids. A change committed by a
// transaction older than one already shown reaches another store's listeners
// at once, not when every transaction older than it has ended.
TEST_F(PostgresTest, AChangeCommittedBehindOneAlreadyShownIsNotHeldByAnOlderTransaction)
{
    const auto other = openOther();
    const DocumentPath early = doc("classes", "early");
    const DocumentPath late = doc("classes", "late");
    QObject context;
    QList<qint64> earlySeen, lateSeen;
    const auto follow = [&](const DocumentPath &path, QList<qint64> &seen) {
        return db->listen(path, &context, [&seen](const DocumentSnapshot &s) {
            seen.append(s.exists ? s.data.value("n").toInteger() : 0);
        });
    };
    ListenerRegistration earlyReg = follow(early, earlySeen);
    ListenerRegistration lateReg = follow(late, lateSeen);
    ASSERT_TRUE(test::waitUntil([&] { return earlySeen.size() == 1 && lateSeen.size() == 1; }));

    // Declared after the stores, so that they end first and let the stores close.
    SqlSession oldest;  // holds the horizon below everything that follows
    SqlSession behind;  // commits last with an id older than the store's commit
    oldest.exec("BEGIN");
    oldest.exec("SELECT pg_current_xact_id()");
    behind.exec("BEGIN");
    behind.exec("SELECT pg_current_xact_id()");

    // Committed by another store with a newer id, and shown ahead of the horizon.
    test::await(other->server()->set(early, {{"n", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return earlySeen.last() == 1; }));

    const QByteArray in = "\"" + schema.toUtf8() + "\".";
    const QByteArray after = engine_core::encodeDocument({{"n", Value(2)}}).toHex();
    behind.exec("INSERT INTO " + in + "documents(path, parent, collection_id, path_key, data, keys, create_time,"
                " update_time) VALUES ($1, $2, 'classes', $3, decode($4, 'hex'), '{}', 1, 1)",
                {late.toString().toUtf8(), late.parent().toString().toUtf8(), postgres::pathKey(late.toString()), after});
    behind.exec("INSERT INTO " + in + "changes(seq, pos, path, parent, collection_id, commit_time, after, create_time)"
                " SELECT n, n, $1, $2, 'classes', 1, decode($3, 'hex'), 1 FROM (SELECT nextval('" + in +
                    "changes_seq_seq') AS n) s",
                {late.toString().toUtf8(), late.parent().toString().toUtf8(), after});
    behind.exec("COMMIT");
    behind.exec("NOTIFY \"" + schema.toUtf8() + "\"");

    EXPECT_TRUE(test::waitUntil([&] { return lateSeen.last() == 2; }, std::chrono::seconds(5)))
        << "the change waited for the oldest transaction";
    oldest.exec("ROLLBACK");
    EXPECT_EQ(earlySeen, (QList<qint64>{0, 1}));
    EXPECT_TRUE(test::waitUntil([&] { return lateSeen.last() == 2; }));
    EXPECT_EQ(lateSeen, (QList<qint64>{0, 2}));
}

// Writes queued behind one another commit together. Were each to lock its own
// documents as it ran, a group could hold one student while it waited for
// another that a second group held, itself waiting for the first's: both then
// stood until the server's deadlock check ended one. The group takes all its
// documents first, in path order, before any write of it holds one.
TEST_F(PostgresTest, AGroupTakesItsDocumentsInPathOrderBeforeItsWritesRun)
{
    const auto named = openNamed();
    const auto client = named->client(nullptr);
    const DocumentPath earlier = doc("classes", "a");
    const DocumentPath later = doc("classes", "b");
    test::await(db->set(earlier, {{"n", 0}}));
    test::await(db->set(later, {{"n", 0}}));
    const QByteArray documents = "\"" + schema.toUtf8() + "\".documents";
    const QByteArray lockOne = "SELECT 1 FROM " + documents + " WHERE path = $1 FOR UPDATE";
    SqlSession holder;  // declared after the stores, so that they end first
    SqlSession probe;
    holder.exec("BEGIN");
    holder.exec(lockOne, {earlier.toString().toUtf8()});

    // Asked in the order opposite to their paths'.
    const QList<QFuture<void>> futures = askAsOneGroup(*client, [&] {
        return QList<QFuture<void>>{client->set(later, {{"n", 1}}), client->set(earlier, {{"n", 2}})};
    });

    ASSERT_TRUE(test::waitUntil([&] {
        return probe.exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = $1"
                          " AND wait_event_type = 'Lock'",
                          {schema.toUtf8()})
                   .value(0)
            == QLatin1String("1");
    })) << "the group waits for the document held";
    EXPECT_EQ(probe.sqlState(lockOne + " NOWAIT", {later.toString().toUtf8()}), QString())
        << "the group held the later document while it waited for the earlier";
    holder.exec("ROLLBACK");
    for (const QFuture<void> &f : futures)
        test::await(f);
    EXPECT_EQ(get(later).data.value("n"), Value(1));
    EXPECT_EQ(get(earlier).data.value("n"), Value(2));
}

// A group reads its batches' documents and their rules' records once, ahead:
// each write of it still finds what the writes before it in the group left,
// and nothing of a write that was refused.
TEST_F(PostgresTest, EachWriteOfAGroupFindsWhatTheWritesBeforeItLeft)
{
    const DocumentPath a = doc("classes", "a");
    const DocumentPath me = doc("users", "me");
    test::await(db->set(me, {{"role", "staff"}}));
    std::mutex m;
    QList<LoggedChange> logged;
    ListenerRegistration following =
        engineStore().followChanges("grouped", [&](const QList<LoggedChange> &changes, Transaction &) {
            std::lock_guard lock(m);
            for (const LoggedChange &c : changes)
                if (c.path == a)
                    logged.append(c);
        });
    const auto client = engineStore().client(std::make_shared<ReadsCaller>());
    const QList<QFuture<void>> asked = askAsOneGroup(*client, [&] {
        return QList<QFuture<void>>{
            client->set(a, {{"n", 1}}),
            client->update(a, {{"n", 2}}),
            client->update(doc("classes", "missing"), {{"n", 1}}),
            client->update(a, {{"m", 3}}),
            client->remove(me),  // the caller's record, which the rules read
            client->set(a, {{"n", 9}}),
        };
    });
    const QFuture<void> first = asked.first();
    const QList<QFuture<void>> futures = asked.mid(1);
    test::await(first);
    const QStringList expected{"", "", "not-found", "", "", "permission-denied"};
    for (qsizetype i = 0; i < futures.size(); ++i) {
        if (expected[i].isEmpty())
            EXPECT_NO_THROW(test::await(futures[i])) << "write " << i;
        else
            EXPECT_EQ(failure(futures[i]), expected[i]) << "write " << i;
    }
    EXPECT_EQ(get(a).data, (ValueMap{{"n", 2}, {"m", 3}}));
    EXPECT_FALSE(get(me).exists);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(m);
        return logged.size() >= 3;
    }));
    std::lock_guard lock(m);
    ASSERT_EQ(logged.size(), 3);
    EXPECT_FALSE(logged[0].before.has_value());
    EXPECT_EQ(logged[1].before, (ValueMap{{"n", 1}}));
    EXPECT_EQ(logged[2].before, (ValueMap{{"n", 2}}));
    EXPECT_EQ(logged[2].after, (ValueMap{{"n", 2}, {"m", 3}}));
}

// A group looks its batches' write ids up ahead and keeps each with the
// statement that writes: an id kept before, or by a write ahead in the group,
// is applied once; one that was refused keeps none.
TEST_F(PostgresTest, WritesOfAGroupKeepTheirIdsOnce)
{
    const auto client = engineStore().client(nullptr);
    auto *repeatable = dynamic_cast<RepeatableWrites *>(client.get());
    ASSERT_NE(repeatable, nullptr);
    const DocumentPath counter = doc("counters", "paid");
    const DocumentPath late = doc("counters", "late");
    test::await(db->set(counter, {{"n", 0}}));
    WriteBatch bump;
    bump.update(counter, {{"n", Value::increment(1)}});
    WriteBatch bumpLate;
    bumpLate.update(late, {{"n", Value::increment(1)}});
    WriteBatch other;
    other.update(counter, {{"n", Value::increment(10)}});
    test::await(repeatable->commitOnce(QStringLiteral("before"), bump, "bump"));

    const QList<QFuture<void>> asked = askAsOneGroup(*client, [&] {
        return QList<QFuture<void>>{
            repeatable->commitOnce(QStringLiteral("before"), bump, "bump"),
            repeatable->commitOnce(QStringLiteral("ahead"), bump, "bump"),
            repeatable->commitOnce(QStringLiteral("ahead"), bump, "bump"),
            repeatable->commitOnce(QStringLiteral("ahead"), other, "other"),
            repeatable->commitOnce(QStringLiteral("late"), bumpLate, "late"),
            client->set(late, {{"n", 0}}),
            repeatable->commitOnce(QStringLiteral("late"), bumpLate, "late"),
        };
    });
    const QFuture<void> first = asked.first();
    const QList<QFuture<void>> futures = asked.mid(1);
    test::await(first);
    const QStringList expected{"", "", "", "failed-precondition", "not-found", "", ""};
    for (qsizetype i = 0; i < futures.size(); ++i) {
        if (expected[i].isEmpty())
            EXPECT_NO_THROW(test::await(futures[i])) << "write " << i;
        else
            EXPECT_EQ(failure(futures[i]), expected[i]) << "write " << i;
    }
    EXPECT_EQ(get(counter).data.value("n"), Value(2));
    EXPECT_EQ(get(late).data.value("n"), Value(1));
    // Kept for good: sent again, nothing is applied again.
    test::await(repeatable->commitOnce(QStringLiteral("ahead"), bump, "bump"));
    test::await(repeatable->commitOnce(QStringLiteral("late"), bumpLate, "late"));
    EXPECT_EQ(get(counter).data.value("n"), Value(2));
    EXPECT_EQ(get(late).data.value("n"), Value(1));
}

// Lets a write through while the caller's record allows it, and names
// another record to read each time it is asked, as rules that follow what
// they last judged do: the group's read ahead never holds them all.
class AllowsWhileAllowed : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &, const PrivilegedReader &reader) const override
    {
        const std::optional<ValueMap> me = reader.read(doc("users", "me"));
        if (!me || me->value("allowed") != Value(true))
            return Error("permission-denied", "Not now.");
        return std::nullopt;
    }
    QList<DocumentPath> readsEveryTime() const override
    {
        return {doc("users", "me"), doc("users", QStringLiteral("other%1").arg(++asked_))};
    }

private:
    mutable std::atomic<int> asked_{0};
};

// A batch of a group that reads for itself after all keeps its id only if it
// is let through: refused, it is stored when sent again under that id.
TEST_F(PostgresTest, ABatchOfAGroupRefusedAfterItsOwnReadKeepsNoId)
{
    const DocumentPath me = doc("users", "me");
    const DocumentPath a = doc("classes", "a");
    test::await(db->set(me, {{"allowed", false}}));
    const auto client = engineStore().client(std::make_shared<AllowsWhileAllowed>());
    auto *repeatable = dynamic_cast<RepeatableWrites *>(client.get());
    ASSERT_NE(repeatable, nullptr);
    WriteBatch write;
    write.set(a, {{"n", 1}});

    const QList<QFuture<void>> asked = askAsOneGroup(*client, [&] {
        return QList<QFuture<void>>{
            repeatable->commitOnce(QStringLiteral("w"), write, "w"),
            client->set(doc("classes", "b"), {{"n", 1}}),
        };
    });
    const QFuture<void> first = asked.first();
    const QList<QFuture<void>> futures = asked.mid(1);
    EXPECT_EQ(failure(first), QStringLiteral("permission-denied"));
    EXPECT_EQ(failure(futures[0]), QStringLiteral("permission-denied"));
    EXPECT_EQ(failure(futures[1]), QStringLiteral("permission-denied"));

    test::await(db->set(me, {{"allowed", true}}));
    test::await(repeatable->commitOnce(QStringLiteral("w"), write, "w"));
    EXPECT_TRUE(get(a).exists) << "the refused write kept its id";
}

// A batch of a group has no savepoint of its own. One whose statement the
// server refuses (here a trigger does, as a full disk would) fails alone: the
// group's other writes, before and after it, commit once each.
TEST_F(PostgresTest, AWriteTheServerRefusesFailsAloneInItsGroup)
{
    const auto client = engineStore().client(nullptr);
    const DocumentPath counter = doc("counters", "n");
    test::await(db->set(counter, {{"n", 0}}));
    const QByteArray in = "\"" + schema.toUtf8() + "\".";
    SqlSession sql;
    sql.exec("CREATE FUNCTION " + in + "refuse() RETURNS trigger LANGUAGE plpgsql AS"
             " $$ BEGIN IF NEW.path LIKE 'refused/%' THEN RAISE EXCEPTION 'no room'; END IF; RETURN NEW; END $$");
    sql.exec("CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON " + in + "documents FOR EACH ROW EXECUTE FUNCTION " + in
             + "refuse()");
    const QList<QFuture<void>> asked = askAsOneGroup(*client, [&] {
        return QList<QFuture<void>>{
            client->update(counter, {{"n", Value::increment(1)}}),
            client->set(doc("refused", "a"), {{"n", 1}}),
            client->update(counter, {{"n", Value::increment(1)}}),
        };
    });
    const QFuture<void> first = asked.first();
    const QList<QFuture<void>> futures = asked.mid(1);
    test::await(first);
    EXPECT_NO_THROW(test::await(futures[0]));
    EXPECT_EQ(failure(futures[1]), QStringLiteral("internal"));
    EXPECT_NO_THROW(test::await(futures[2]));
    EXPECT_EQ(get(counter).data.value("n"), Value(2));
    EXPECT_FALSE(get(doc("refused", "a")).exists);
}

// The change feed hands entries out in the order of their transactions' ids as
// numbers, each once: where the ids gain a digit as well.
TEST_F(PostgresTest, TheFeedKeepsTheLogsOrderWhereTransactionIdsGainADigit)
{
    SqlSession sql;
    const QByteArray in = "\"" + schema.toUtf8() + "\".";
    // Entries of four transactions that ended long ago, and a consumer placed before them.
    sql.exec("INSERT INTO " + in + "feed_consumers(name, cursor, cursor_xid) VALUES ('duties', 0, '3')");
    for (const int xid : {101, 98, 100, 99})
        sql.exec("INSERT INTO " + in + "changes(path, parent, collection_id, commit_time, pos, xid)"
                 " VALUES ($1, 'logs', 'logs', 1, 1, $2::xid8)",
                 {QStringLiteral("logs/t%1").arg(xid).toUtf8(), QByteArray::number(xid)});
    std::mutex m;
    QStringList handled;
    const auto seen = [&] {
        std::lock_guard lock(m);
        return handled;
    };
    ListenerRegistration following =
        engineStore().followChanges("duties", [&](const QList<LoggedChange> &changes, Transaction &) {
            std::lock_guard lock(m);
            for (const LoggedChange &c : changes)
                handled.append(c.path.toString());
        });
    // A change made now comes after them all: once it is handled, so is every one before it.
    test::await(db->set(doc("logs", "now"), {{"n", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return seen().contains("logs/now"); }));
    EXPECT_EQ(seen().join(' ').toStdString(), "logs/t98 logs/t99 logs/t100 logs/t101 logs/now");
}

}  // namespace
}  // namespace lorvane::cloud::testing
