// Two server replicas on one PostgreSQL schema: what one commits, the other's
// listeners see, and the duties both follow are done once for each change.
#include "store_fixture.h"

#include <libpq-fe.h>

#include <QScopeGuard>

#include <algorithm>
#include <mutex>
#include <thread>

namespace lorvane::cloud::testing {
namespace {

class ReplicaTest : public StoreTest {
protected:
    ReplicaTest() { engine = Engine::Postgres; }
};

class Clerk : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &, const PrivilegedReader &) const override { return std::nullopt; }
    QString actor() const override { return QStringLiteral("uid-clerk"); }
};

// Writers on both replicas while both follow one consumer whose handler counts
// the admissions in a document: every admission is counted once, and a listener
// on either replica ends with every admission.
TEST_F(ReplicaTest, BothReplicasFollowOneConsumerAndCountEachChangeOnce)
{
    const std::shared_ptr<StoreEngine> replicas[] = {openPostgres(), openPostgres()};
    const DocumentPath counter = doc("counts", "admissions");
    std::vector<ListenerRegistration> following;
    for (int r = 0; r < 2; ++r) {
        following.push_back(replicas[r]->followChanges("counts", [&, r](const QList<LoggedChange> &changes, Transaction &tx) {
            qint64 added = 0;
            for (const LoggedChange &c : changes) {
                if (c.path.parent().collectionId() != QLatin1String("admissions") || c.before)
                    continue;
                EXPECT_EQ(c.actor, QStringLiteral("uid-clerk"));
                tx.set(doc("handled", c.path.id()), {{"replica", r}});
                ++added;
            }
            if (added == 0)
                return;
            const qint64 n = tx.get(counter).data.value("n").toInteger();
            tx.set(counter, {{"n", n + added}});
        }));
    }
    QObject context;
    QList<qsizetype> sizes[2];
    std::vector<ListenerRegistration> listening;
    for (int r = 0; r < 2; ++r)
        listening.push_back(replicas[r]->server()->listen(Query::collection(CollectionPath::root("admissions")), &context,
                                                          [&, r](const QuerySnapshot &s) { sizes[r].append(s.size()); }));

    constexpr int perThread = 40;
    std::vector<std::thread> writers;
    std::atomic<int> finished{0};
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            const auto clerk = replicas[t % 2]->client(std::make_shared<Clerk>());
            for (int i = 0; i < perThread; ++i)
                clerk->set(doc("admissions", QStringLiteral("%1-%2").arg(t).arg(i)), {{"t", t}}).waitForFinished();
            ++finished;
        });
    }
    // The listeners' snapshots are handled here meanwhile: each write waits for them.
    EXPECT_TRUE(test::waitUntil([&] { return finished == 4; }));
    for (auto &w : writers)
        w.join();
    constexpr int total = 4 * perThread;
    ASSERT_TRUE(test::waitUntil([&] { return get(counter).data.value("n").toInteger() >= total; }));
    ASSERT_TRUE(test::waitUntil([&] { return !sizes[0].isEmpty() && sizes[0].last() == total && !sizes[1].isEmpty()
                                             && sizes[1].last() == total; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));  // nothing more arrives
    EXPECT_EQ(get(counter).data.value("n"), Value(total));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("handled"))).size(), total);
}

// Both replicas commit to one school's records at once, many writes in flight
// on each: the change feed hands every change once, to one consumer followed
// on both replicas as to each replica's own, and each record's changes in the
// order they committed (checked inside the handlers' transactions, which may
// run more than once); a listener on either replica never goes back to an
// older state of a record and ends with its last.
TEST_F(ReplicaTest, ConcurrentCommitsOnBothReplicasReachEveryConsumerOnceInOrder)
{
    const std::shared_ptr<StoreEngine> replicas[] = {openPostgres(), openPostgres()};
    constexpr int kRecords = 6;
    constexpr int kClientsPerReplica = 3;
    constexpr int kWritesPerClient = 40;
    const CollectionPath records = doc("schools", "s1").collection("records");
    for (int i = 0; i < kRecords; ++i)
        test::await(db->set(records.doc(QString::number(i)), {{"v", 0}}));

    // Each consumer keeps, per record, the last version it handled, and notes
    // a version that does not follow it.
    const auto handler = [&](const QString &consumer) {
        return [&, consumer](const QList<LoggedChange> &changes, Transaction &tx) {
            for (const LoggedChange &c : changes) {
                if (c.path.parent() != records || !c.origin.isEmpty() || !c.before || !c.after)
                    continue;
                const DocumentPath progress = doc("progress", consumer + QLatin1Char('-') + c.path.id());
                const qint64 last = tx.get(progress).data.value("v").toInteger();
                const qint64 v = c.after->value("v").toInteger();
                if (v != last + 1)
                    tx.set(doc("faults", QStringLiteral("%1-%2-%3").arg(consumer, c.path.id()).arg(v)), {{"last", last}});
                tx.set(progress, {{"v", v}});
            }
        };
    };
    std::vector<ListenerRegistration> following;
    for (int r = 0; r < 2; ++r) {
        following.push_back(replicas[r]->followChanges("shared", handler(QStringLiteral("shared"))));
        following.push_back(replicas[r]->followChanges(QStringLiteral("own%1").arg(r), handler(QStringLiteral("own%1").arg(r))));
    }
    QObject context;
    QList<qint64> seen[2][kRecords];
    std::vector<ListenerRegistration> listening;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < kRecords; ++i)
            listening.push_back(replicas[r]->server()->listen(records.doc(QString::number(i)), &context,
                                                              [&seen, r, i](const DocumentSnapshot &s) {
                                                                  seen[r][i].append(s.data.value("v").toInteger());
                                                              }));
    // Each replica's consumers are registered before its writes that follow.
    for (int r = 0; r < 2; ++r)
        test::await(replicas[r]->server()->set(doc("markers", QString::number(r)), {{"ready", true}}));

    QList<QFuture<void>> writes;
    qint64 writesOf[kRecords] = {};
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < kClientsPerReplica; ++k) {
            const std::shared_ptr<Database> clerk = replicas[r]->client(std::make_shared<Clerk>());
            for (int n = 0; n < kWritesPerClient; ++n) {
                const int record = (k + n) % kRecords;
                ++writesOf[record];
                writes.append(clerk->update(records.doc(QString::number(record)), {{"v", Value::increment(1)}}));
            }
        }
    }
    for (const QFuture<void> &write : std::as_const(writes))
        test::await(write);

    const QStringList consumers{QStringLiteral("shared"), QStringLiteral("own0"), QStringLiteral("own1")};
    const auto allHandled = [&] {
        for (const QString &consumer : consumers)
            for (int i = 0; i < kRecords; ++i)
                if (get(doc("progress", consumer + QLatin1Char('-') + QString::number(i))).data.value("v")
                    != Value(writesOf[i]))
                    return false;
        return true;
    };
    const bool handled = test::waitUntil(allHandled);
    QStringList progress;
    for (const DocumentSnapshot &p : run(Query::collection(CollectionPath::root("progress"))).documents)
        progress << p.path.id() + QLatin1Char('=') + QString::number(p.data.value("v").toInteger());
    QStringList faults;
    for (const DocumentSnapshot &f : run(Query::collection(CollectionPath::root("faults"))).documents)
        faults << f.path.id() + QLatin1Char('/') + QString::number(f.data.value("last").toInteger());
    ASSERT_TRUE(handled) << progress.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < kRecords; ++i)
                if (seen[r][i].isEmpty() || seen[r][i].last() != writesOf[i])
                    return false;
        return true;
    }));
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < kRecords; ++i) {
            SCOPED_TRACE(QStringLiteral("replica %1, record %2").arg(r).arg(i).toStdString());
            // Each snapshot newer than the one before.
            EXPECT_EQ(std::adjacent_find(seen[r][i].cbegin(), seen[r][i].cend(),
                                         [](qint64 before, qint64 after) { return after <= before; }),
                      seen[r][i].cend());
        }
    }
}

// Another replica's commit reaches a listener as soon as it is announced,
// not when the store next looks at the log on its own: here that is hourly.
TEST_F(ReplicaTest, AnAnnouncedCommitReachesTheOtherReplicaWithoutWaitingForItsLook)
{
    PostgresStore::Options options;
    options.connectionString = postgresConnection();
    options.schema = schema;
    options.clock = clock;
    options.idleLookInterval = std::chrono::hours(1);
    const std::shared_ptr<PostgresStore> listening = PostgresStore::open(options);
    const std::shared_ptr<PostgresStore> writing = openPostgres();
    QObject context;
    QList<qsizetype> sizes;
    const ListenerRegistration registration = listening->server()->listen(
        Query::collection(CollectionPath::root("notices")), &context,
        [&](const QuerySnapshot &s) { sizes.append(s.size()); });
    ASSERT_TRUE(test::waitUntil([&] { return !sizes.isEmpty(); }));
    // One after another, each when the listening store's thread is asleep again.
    for (int i = 1; i <= 3; ++i) {
        test::await(writing->server()->set(doc("notices", QString::number(i)), {{"n", i}}));
        ASSERT_TRUE(test::waitUntil([&] { return sizes.last() == i; })) << i;
    }
}

// A duty whose write met another replica's commit, and which caught that
// failure and went on, is run again on fresh data rather than skipped.
TEST_F(ReplicaTest, AHandlerThatSwallowsAConflictHasItsBatchRunAgain)
{
    const auto other = openPostgres();
    const DocumentPath tally = doc("tallies", "admissions");
    test::await(db->set(tally, {{"n", 0}}));
    std::atomic<int> runs{0};
    ListenerRegistration following = postgres->followChanges("tally", [&](const QList<LoggedChange> &changes, Transaction &tx) {
        if (std::none_of(changes.cbegin(), changes.cend(), [](const LoggedChange &c) {
                return c.path.parent().collectionId() == QLatin1String("admissions");
            }))
            return;
        // The other replica changes the tally after this batch's transaction began.
        if (++runs == 1)
            other->server()->set(tally, {{"n", 100}}).waitForFinished();
        tx.update(tally, {{"n", Value::increment(1)}});
        try {
            tx.get(doc("tallies", "probe"));  // applies the update first
        } catch (const Error &) {
            // Carries on regardless, as a careless duty might.
        }
    });
    test::await(db->set(doc("admissions", "a1"), {{"name", "Esi"}}));
    EXPECT_TRUE(test::waitUntil([&] { return get(tally).data.value("n") == Value(101); }))
        << get(tally).data.value("n").debugString().toStdString();
    EXPECT_EQ(runs, 2);
}

// While a batch is being handled its consumer's place is claimed in the
// handler's transaction: a follower whose lock of the consumer's name did not
// keep it out (its session was replaced, say) cannot take the place meanwhile,
// and the batch is handled once.
TEST_F(ReplicaTest, APlaceBeingHandledCannotBeTakenByAnotherFollower)
{
    PGconn *conn = PQconnectdb(postgresConnection().toUtf8().constData());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const auto closeConn = qScopeGuard([conn] { PQfinish(conn); });
    PQclear(PQexec(conn, "SET search_path TO \"" + schema.toUtf8() + "\""));
    // What another follower does first: claim the place, without waiting.
    const auto takePlace = [conn] {
        PQclear(PQexec(conn, "BEGIN"));
        PGresult *r = PQexec(conn, "SELECT cursor FROM feed_consumers WHERE name = 'tally' FOR UPDATE NOWAIT");
        const bool taken = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        PQclear(r);
        if (taken)
            PQclear(PQexec(conn, "UPDATE feed_consumers SET cursor_xid = pg_current_xact_id() WHERE name = 'tally'"));
        PQclear(PQexec(conn, taken ? "COMMIT" : "ROLLBACK"));
        return taken;
    };
    const DocumentPath tally = doc("tallies", "admissions");
    test::await(db->set(tally, {{"n", 0}}));
    std::atomic<int> runs{0};
    std::atomic<bool> takenMeanwhile{false};
    ListenerRegistration following = postgres->followChanges("tally", [&](const QList<LoggedChange> &changes, Transaction &tx) {
        if (std::none_of(changes.cbegin(), changes.cend(), [](const LoggedChange &c) {
                return c.path.parent().collectionId() == QLatin1String("admissions");
            }))
            return;
        if (++runs == 1)
            takenMeanwhile = takePlace();
        tx.update(tally, {{"n", Value::increment(1)}});
    });
    test::await(db->set(doc("admissions", "a1"), {{"name", "Esi"}}));
    ASSERT_TRUE(test::waitUntil([&] { return get(tally).data.value("n") == Value(1); }));
    EXPECT_FALSE(takenMeanwhile.load());
    test::await(db->set(doc("admissions", "a2"), {{"name", "Kofi"}}));
    ASSERT_TRUE(test::waitUntil([&] { return get(tally).data.value("n") == Value(2); }));
    EXPECT_EQ(runs, 2);
}

// The server ends every session of both replicas, again and again, while one of
// them writes (as a restart of the server does): each batch is there whole or
// not at all, and the other's listener ends on what was committed.
TEST_F(ReplicaTest, SessionsEndedUnderLoadLeaveNoHalfCommitAndListenersRecover)
{
    // The replicas' sessions carry a name of their own, so that ending them
    // leaves other tests' sessions on the same server alone.
    const auto writing = openPostgres({}, schema);
    const auto watching = openPostgres({}, schema);
    const Query firsts = Query::collection(CollectionPath::root("load")).whereEqualTo("i", 0);
    QObject context;
    QStringList listened;
    bool failed = false;
    ListenerRegistration reg = watching->server()->listen(firsts, &context, [&](const QuerySnapshot &s) { listened = ids(s); },
                                                          [&](const Error &) { failed = true; });

    constexpr int batchSize = 50;
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::mutex m;
    QStringList unexpected;
    std::thread writer([&] {
        const auto db = writing->server();
        for (int b = 0; !stop; ++b) {
            WriteBatch batch;
            for (int i = 0; i < batchSize; ++i)
                batch.set(doc("load", QStringLiteral("%1-%2").arg(b).arg(i)), {{"batch", b}, {"i", i}});
            try {
                db->commit(batch).waitForFinished();
                ++committed;
            } catch (const Error &e) {
                // A commit caught by the end of its session fails as unavailable.
                if (e.code() != QLatin1String("unavailable")) {
                    std::lock_guard lock(m);
                    unexpected << e.toString();
                }
            }
        }
    });
    for (int round = 1; round <= 3; ++round) {
        EXPECT_TRUE(test::waitUntil([&] { return committed >= 5 * round; }));
        // Between rounds both stores may still be making their sessions again.
        EXPECT_TRUE(test::waitUntil([&] { return !terminatePostgresSessions(schema).isEmpty(); }));
    }
    EXPECT_TRUE(test::waitUntil([&] { return committed >= 20; }));
    stop = true;
    writer.join();
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();

    QMap<qint64, int> perBatch;
    for (const DocumentSnapshot &d : run(Query::collection(CollectionPath::root("load"))).documents)
        ++perBatch[d.data.value("batch").toInteger()];
    for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it)
        EXPECT_EQ(it.value(), batchSize) << "batch " << it.key();
    EXPECT_GE(perBatch.size(), committed.load());
    const QStringList committedFirsts = ids(run(firsts));
    EXPECT_TRUE(test::waitUntil([&] { return listened == committedFirsts; }))
        << listened.size() << " listened, " << committedFirsts.size() << " committed";
    EXPECT_FALSE(failed);
}

// A schema whose log was kept the older way (entries numbered by whoever read
// the log next; one numbered out of insertion order, one not numbered yet) is
// taken over by a store of today: a consumer goes on exactly after its
// cursor, in the log's old order, and then with what commits now.
TEST_F(ReplicaTest, AnOlderLogIsTakenOverInItsOrderWithItsConsumersCursors)
{
    const QString older = schema + QStringLiteral("_older");
    const QByteArray name = older.toUtf8();
    PGconn *conn = PQconnectdb(postgresConnection().toUtf8().constData());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const auto sql = [conn](const QByteArray &statement) {
        PGresult *r = PQexec(conn, statement.constData());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << statement.toStdString() << ": " << PQresultErrorMessage(r);
        PQclear(r);
    };
    sql("CREATE SCHEMA \"" + name + "\"");
    sql("SET search_path TO \"" + name + "\"");
    sql("CREATE TABLE changes(seq bigserial PRIMARY KEY, path text COLLATE \"C\" NOT NULL,"
        " parent text COLLATE \"C\" NOT NULL, collection_id text COLLATE \"C\" NOT NULL, commit_time bigint NOT NULL,"
        " before bytea, after bytea, create_time bigint, actor text NOT NULL DEFAULT '',"
        " origin text NOT NULL DEFAULT '', pos bigint)");
    sql("CREATE UNIQUE INDEX changes_by_pos ON changes(pos)");
    sql("CREATE TABLE feed_consumers(name text COLLATE \"C\" PRIMARY KEY, cursor bigint NOT NULL)");
    sql("INSERT INTO changes(path, parent, collection_id, commit_time, pos) VALUES"
        " ('a/1', 'a', 'a', 1, 2), ('a/2', 'a', 'a', 1, 1), ('a/3', 'a', 'a', 1, 3), ('a/4', 'a', 'a', 1, NULL)");
    sql("INSERT INTO feed_consumers VALUES ('duties', 1)");
    PQfinish(conn);
    const auto dropOlder = qScopeGuard([&older] { dropPostgresSchema(postgresConnection(), older); });

    PostgresStore::Options options;
    options.connectionString = postgresConnection();
    options.schema = older;
    options.clock = clock;
    const std::shared_ptr<PostgresStore> store = PostgresStore::open(options);
    std::mutex m;
    QStringList handled;
    const ListenerRegistration following =
        store->followChanges("duties", [&](const QList<LoggedChange> &changes, Transaction &) {
            std::lock_guard lock(m);
            for (const LoggedChange &c : changes)
                handled.append(c.path.toString());
        });
    test::await(store->server()->set(doc("b", "1"), {{"n", 1}}));
    const auto count = [&] {
        std::lock_guard lock(m);
        return handled.size();
    };
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 4; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));  // nothing more arrives
    std::lock_guard lock(m);
    EXPECT_EQ(handled, (QStringList{"a/1", "a/3", "a/4", "b/1"}));
}

}  // namespace
}  // namespace lorvane::cloud::testing
