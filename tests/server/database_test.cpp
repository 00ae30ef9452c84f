/*
 * Drives a running server through a signed-in client and checks its database requests: commits,
 * gets, queries, aggregates, listeners and transactions. The small helpers build CBOR argument
 * maps and decode what comes back, while okOf and errorOf open the answers. A request waits for
 * its answer; send only returns an id that waitAnswer takes later, so a test can have several
 * requests under way at once. Seeding and reading go past the client, which lets a test prepare
 * records, play another writer, or check what a commit really left in the store.
 */
#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QCborArray>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;
using cloud::CollectionPath;
using cloud::Query;
using cloud::Timestamp;
using cloud::WriteKind;
using cloud::WriteOperation;
using lorvane::test::await;

QCborMap pathArgs(const DocumentPath &path)
{
    return QCborMap{{QStringLiteral("path"), path.toString()}};
}

QCborMap writeArgs(const QList<WriteOperation> &writes)
{
    return QCborMap{{QStringLiteral("writes"), wire::encodeWrites(writes)}};
}

QCborMap queryArgs(const Query &query)
{
    return QCborMap{{QStringLiteral("query"), wire::encodeQuery(query)}};
}

// A missing record still decodes, to a snapshot whose exists is false, so callers test that flag
// rather than expect an error. Pushed snapshots of one record carry the same "doc" key and go
// through here too.
cloud::DocumentSnapshot docOf(const QCborMap &ok)
{
    return wire::decodeDocument(ok.value(QLatin1String("doc")));
}

// Serves both a query's answer and a query listener's pushed snapshot, so both must keep their
// records under "docs".
QList<cloud::DocumentSnapshot> docsOf(const QCborMap &message)
{
    return wire::decodeDocuments(message.value(QLatin1String("docs")));
}

class DatabaseOverWire : public EngineHostFixture {};

TEST_P(DatabaseOverWire, ValuesKeepTheirExactTypesBothWays)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const DocumentPath path = subjectDoc("A", "s1");
    // The same amount appears as an integer, a double and a text, so an encoding that folds 350.0
    // into 350 would show. The timestamp's last digits would be lost in a form that kept only
    // milliseconds.
    const ValueMap data = {
        {"whole", Value(qint64(350))},
        {"fee", Value(350.0)},
        {"born", Value(Timestamp{1'700'000'000'123'456})},
        {"note", Value(QStringLiteral("350"))},
        {"nothing", Value(nullptr)},
        {"active", Value(true)},
        {"marks", Value(cloud::ValueList{Value(qint64(1)), Value(2.5), Value(QStringLiteral("x"))})},
        {"guardian", Value(ValueMap{{"phone", Value(QStringLiteral("0244000000"))}, {"age", Value(qint64(41))}})},
    };
    okOf(admin->request(QStringLiteral("commit"), writeArgs({{WriteKind::Set, path, data}})));

    // What the store holds is exactly what was sent, and so is what comes back.
    EXPECT_EQ(read(path), data);
    const cloud::DocumentSnapshot fetched = docOf(okOf(admin->request(QStringLiteral("get"), pathArgs(path))));
    EXPECT_TRUE(fetched.exists);
    EXPECT_EQ(fetched.data, data);
    // Pins the two number types by themselves, whatever the map comparison above makes of 350
    // against 350.0.
    EXPECT_EQ(fetched.data.value("fee").type(), Value::Type::Double);
    EXPECT_EQ(fetched.data.value("whole").type(), Value::Type::Integer);

    // The write markers are applied by the server.
    okOf(admin->request(QStringLiteral("commit"),
                        writeArgs({{WriteKind::Update, path,
                                    {{"whole", Value::increment(Value(qint64(5)))},
                                     {"note", Value::deleteField()},
                                     {"seenAt", Value::serverTimestamp()}}}})));
    // The increment worked on the stored 350, so 350 + 5 = 355, and the deleted field is gone as a
    // key, not left as a null. The server's time can't be known beforehand, so only its type is
    // checked.
    const ValueMap after = read(path);
    EXPECT_EQ(after.value("whole"), Value(qint64(355)));
    EXPECT_FALSE(after.contains("note"));
    EXPECT_EQ(after.value("seenAt").type(), Value::Type::Timestamp);

    // A get of a record that was never written is answered as a success, with the absence told in
    // the snapshot.
    const cloud::DocumentSnapshot missing =
        docOf(okOf(admin->request(QStringLiteral("get"), pathArgs(subjectDoc("A", "nobody")))));
    EXPECT_FALSE(missing.exists);
}

// A client may send a get before the answer to its write has come: the get
// still reads what the write left, however the server serves it.
TEST_P(DatabaseOverWire, AGetSentRightBehindAWriteReadsWhatItWrote)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const DocumentPath path = subjectDoc("A", "s1");
    // Starting from 0 makes the first round's old value differ from the 1 it writes, so a stale
    // read can be told apart.
    seed(path, {{"edition", Value(qint64(0))}});
    for (int edition = 1; edition <= 20; ++edition) {
        const qint64 write = admin->send(QStringLiteral("commit"),
                                         writeArgs({{WriteKind::Update, path, {{"edition", Value(qint64(edition))}}}}));
        // Sent before the write's answer is awaited; waiting first would leave nothing to race. In
        // round 7, a get that overtook its write would read 6.
        const qint64 get = admin->send(QStringLiteral("get"), pathArgs(path));
        okOf(admin->waitAnswer(write));
        EXPECT_EQ(docOf(okOf(admin->waitAnswer(get))).data.value("edition"), Value(qint64(edition)))
            << "edition " << edition;
    }
}

// And the other way round: what a client sends behind a get runs after it,
// also where the get is sent to the database from the server's own loop.
TEST_P(DatabaseOverWire, AWriteSentRightBehindAGetRunsAfterIt)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const DocumentPath path = subjectDoc("A", "s1");
    seed(path, {{"edition", Value(qint64(0))}});
    for (int edition = 1; edition <= 20; ++edition) {
        // Three requests are under way together. In round 5 the first get must read 4, the write
        // then stores 5, and the last get must read 5.
        const qint64 get = admin->send(QStringLiteral("get"), pathArgs(path));
        const qint64 write = admin->send(QStringLiteral("commit"),
                                         writeArgs({{WriteKind::Update, path, {{"edition", Value(qint64(edition))}}}}));
        const qint64 after = admin->send(QStringLiteral("get"), pathArgs(path));
        // The value before this round's write is what the round before left, or the seeded 0 in
        // round 1. Reading the current edition here would mean the write had overtaken the get.
        EXPECT_EQ(docOf(okOf(admin->waitAnswer(get))).data.value("edition"), Value(qint64(edition - 1)))
            << "edition " << edition;
        okOf(admin->waitAnswer(write));
        EXPECT_EQ(docOf(okOf(admin->waitAnswer(after))).data.value("edition"), Value(qint64(edition)))
            << "edition " << edition;
    }
}

TEST_P(DatabaseOverWire, QueriesAndAggregatesAnswerAsTheStoreDoes)
{
    // Odd numbers land in Primary 4: s1 with 10.5 and s3 with 31.5. s2 with 21 and s4 with 42 are
    // there to be filtered out.
    for (int i = 1; i <= 4; ++i)
        seed(subjectDoc("A", QStringLiteral("s%1").arg(i)),
             {{"className", i % 2 ? "Primary 4" : "Primary 5"}, {"balance", Value(double(i) * 10.5)}});
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const Query primary4 = Query::collection(CollectionPath({"schools", "A", "subjects"}))
                               .whereEqualTo("className", Value(QStringLiteral("Primary 4")))
                               .orderBy("balance", cloud::Direction::Descending);

    const QList<cloud::DocumentSnapshot> docs = docsOf(okOf(admin->request(QStringLiteral("query"), queryArgs(primary4))));
    // An assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[0].id(), "s3");
    EXPECT_EQ(docs[1].id(), "s1");

    // An aggregate takes the same query argument, plus the fields to sum. 10.5 + 31.5 gives 42.0,
    // which is also s4's balance alone, so the count of 2 matters as much as the sum.
    QCborMap args = queryArgs(primary4);
    args.insert(QLatin1String("sums"), QCborArray{QStringLiteral("balance")});
    const QCborMap totals = okOf(admin->request(QStringLiteral("aggregate"), args));
    EXPECT_EQ(totals.value(QLatin1String("count")).toInteger(), 2);
    EXPECT_DOUBLE_EQ(totals.value(QLatin1String("sums")).toMap().value(QLatin1String("balance")).toDouble(), 42.0);
}

TEST_P(DatabaseOverWire, ListenersGetTheirSnapshotsBeforeTheCommitsAnswer)
{
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const DocumentPath path = subjectDoc("A", "s1");
    const Query subjects = Query::collection(CollectionPath({"schools", "A", "subjects"}));

    QCborMap docListen = pathArgs(path);
    // The client picks this number, and the snapshots of the listener are later looked up by it.
    // It must differ from the other listener's on the same connection.
    docListen.insert(QLatin1String("sub"), 1);
    okOf(admin->request(QStringLiteral("listenDoc"), docListen));
    QCborMap queryListen = queryArgs(subjects);
    queryListen.insert(QLatin1String("sub"), 2);
    okOf(admin->request(QStringLiteral("listenQuery"), queryListen));
    // Each listener is first told how things stand, even when nothing is there. Waiting for both
    // before the commit fixes these as the first two snapshots received, which the positions
    // checked below rely on.
    ASSERT_TRUE(admin->waitSnapshots(1, 1));
    ASSERT_TRUE(admin->waitSnapshots(2, 1));
    EXPECT_FALSE(docOf(admin->snapshots(1).first()).exists);
    EXPECT_TRUE(docsOf(admin->snapshots(2).first()).isEmpty());

    // Sent rather than requested, because the id is needed to find this answer among the received
    // messages.
    const qint64 commit = admin->send(QStringLiteral("commit"), writeArgs({{WriteKind::Set, path, {{"firstName", "Esi"}}}}));
    okOf(admin->waitAnswer(commit));
    // Both listeners' snapshots of the write arrived ahead of its answer.
    qsizetype answerAt = -1;
    QList<qsizetype> snapshotsAt;
    // Messages are kept in the order they arrived, so their positions can be compared. One without
    // an id reads as -1 and is not taken for the commit's answer.
    for (qsizetype i = 0; i < admin->received().size(); ++i) {
        const QCborMap &message = admin->received()[i];
        if (message.value(QLatin1String("id")).toInteger(-1) == commit)
            answerAt = i;
        else if (message.value(QLatin1String("push")).toString() == QLatin1String("snapshot"))
            snapshotsAt.append(i);
    }
    // Two opening snapshots and one per listener for the commit make four, so entries 2 and 3
    // belong to the commit. Had the answer not been found, its position would still be -1 and both
    // comparisons would fail.
    ASSERT_EQ(snapshotsAt.size(), 4);
    EXPECT_LT(snapshotsAt[2], answerAt);
    EXPECT_LT(snapshotsAt[3], answerAt);
    EXPECT_EQ(docOf(admin->snapshots(1).last()).data.value("firstName"), Value(QStringLiteral("Esi")));
    EXPECT_EQ(docsOf(admin->snapshots(2).last()).size(), 1);

    // A change made by someone else reaches the listener too; after unlisten nothing does.
    seed(path, {{"firstName", "Ama"}});
    // Three for this listener: the opening one, Esi and Ama.
    ASSERT_TRUE(admin->waitSnapshots(1, 3));
    // The answer is awaited before the next change, so that change comes after the listener has
    // ended.
    okOf(admin->request(QStringLiteral("unlisten"), QCborMap{{QStringLiteral("sub"), 1}}));
    seed(path, {{"firstName", "Yaw"}});
    // The other listener's fourth snapshot shows that the last change was pushed. Only then does a
    // count still at 3 for the ended listener mean something; the events are processed once more
    // to let a stray one in.
    ASSERT_TRUE(admin->waitSnapshots(2, 4));
    lorvane::test::processEvents();
    EXPECT_EQ(admin->snapshots(1).size(), 3);
}

TEST_P(DatabaseOverWire, ListenersAreBoundedAndTheirIdsUnique)
{
    // The fixture's host is let go before another starts with a lower limit. The client signs in
    // after the swap, so that it talks to the new one.
    host.reset();
    HostOptions few = options();
    few.maxListenersPerConnection = 2;
    host = ServerHost::start(few);
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    // Gives the error code, or an empty text when the listener was accepted.
    const auto listen = [&](qint64 sub) {
        QCborMap args = pathArgs(subjectDoc("A", "s1"));
        args.insert(QLatin1String("sub"), sub);
        return errorOf(admin->request(QStringLiteral("listenDoc"), args));
    };
    // The repeated id is refused without using up a place, since 2 still fits under the limit of
    // two. Ending listener 1 frees its place for 3. All of them watch the same record, so
    // listeners are counted, not records.
    EXPECT_EQ(listen(1), "");
    EXPECT_EQ(listen(1), "invalid-argument");
    EXPECT_EQ(listen(2), "");
    EXPECT_EQ(listen(3), "resource-exhausted");
    okOf(admin->request(QStringLiteral("unlisten"), QCborMap{{QStringLiteral("sub"), 1}}));
    EXPECT_EQ(listen(3), "");
}

// A transaction read a record and a query; the commit goes through only
// while neither changed.
TEST_P(DatabaseOverWire, TransactionsCommitOnlyOverUnchangedReads)
{
    const DocumentPath counter = subjectDoc("A", "counter");
    seed(counter, {{"next", Value(qint64(1))}});
    const Query subjects = Query::collection(CollectionPath({"schools", "A", "subjects"}));
    auto admin = signedInClient(QStringLiteral("admin@a.test"));

    // Builds a transaction that writes the counter and states what it was based on: the record
    // read, with its existence and update time, and the query, with the path and update time of
    // each record it listed.
    const auto txArgs = [&](const cloud::DocumentSnapshot &read, const QList<cloud::DocumentSnapshot> &listed,
                            qint64 next) {
        QCborArray queryDocs;
        for (const cloud::DocumentSnapshot &doc : listed)
            queryDocs.append(QCborMap{{QStringLiteral("path"), doc.path.toString()},
                                      {QStringLiteral("updateTime"), doc.updateTime.micros}});
        QCborMap args = writeArgs({{WriteKind::Set, counter, {{"next", Value(next)}}}});
        args.insert(QLatin1String("reads"), QCborArray{QCborMap{{QStringLiteral("path"), read.path.toString()},
                                                                {QStringLiteral("exists"), read.exists},
                                                                {QStringLiteral("updateTime"), read.updateTime.micros}}});
        args.insert(QLatin1String("queries"), QCborArray{QCborMap{{QStringLiteral("query"), wire::encodeQuery(subjects)},
                                                                  {QStringLiteral("docs"), queryDocs}}});
        return args;
    };
    const auto readNow = [&] {
        return std::make_pair(docOf(okOf(admin->request(QStringLiteral("get"), pathArgs(counter)))),
                              docsOf(okOf(admin->request(QStringLiteral("query"), queryArgs(subjects)))));
    };

    // The counter lies in the queried collection, so it is among the listed records as well as
    // being the record read.
    auto [seen, listed] = readNow();
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), txArgs(seen, listed, 2))), "");
    EXPECT_EQ(read(counter).value("next"), Value(qint64(2)));

    // The record read changed since: aborted, nothing written.
    std::tie(seen, listed) = readNow();
    // Moves the counter from 2 to 10 behind the transaction's back; the refused commit must leave
    // 10, not its own 3.
    seed(counter, {{"next", Value(qint64(10))}});
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), txArgs(seen, listed, 3))), "aborted");
    EXPECT_EQ(read(counter).value("next"), Value(qint64(10)));

    // A record joined the query's result since.
    std::tie(seen, listed) = readNow();
    // The counter stays as it was read, so only the query's changed result can cause this abort.
    seed(subjectDoc("A", "s9"), {{"firstName", "Kofi"}});
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), txArgs(seen, listed, 11))), "aborted");

    // A record read as missing was made since.
    const cloud::DocumentSnapshot absent = docOf(okOf(admin->request(QStringLiteral("get"), pathArgs(subjectDoc("A", "new")))));
    std::tie(seen, listed) = readNow();
    seed(subjectDoc("A", "new"), {{"firstName", "Abena"}});
    QCborMap args = txArgs(seen, listed, 11);
    // Replaces the counter's entry, leaving the absent record as the only read. It has no update
    // time to state, just that it did not exist.
    args.insert(QLatin1String("reads"), QCborArray{QCborMap{{QStringLiteral("path"), absent.path.toString()},
                                                            {QStringLiteral("exists"), false}}});
    // The new record would also have joined the query's result; without the queries, the abort can
    // come only from the read.
    args.remove(QLatin1String("queries"));
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), args)), "aborted");
    EXPECT_EQ(read(counter).value("next"), Value(qint64(10)));
}

// A write sent again under its write id is answered as the first was and not
// applied again: a batch, and a transaction whose reads changed since (by its
// own first commit). An id names an account's write only: another account's
// write under the same id is its own.
TEST_P(DatabaseOverWire, AWriteSentAgainUnderItsIdIsAppliedOnce)
{
    const DocumentPath counter = subjectDoc("A", "counter");
    seed(counter, {{"n", Value(qint64(0))}});
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    // Works on its own copy and replaces an id already there, so the same arguments can be sent
    // again under another id.
    const auto withId = [](QCborMap args, const QString &id) {
        args.insert(QLatin1String("writeId"), id);
        return args;
    };
    // An increment shows a repeat where a plain set would hide it: applied twice, the counter
    // would stand at 2 instead of 1.
    const QCborMap bump = withId(writeArgs({{WriteKind::Update, counter, {{"n", Value::increment(Value(qint64(1)))}}}}),
                                 QStringLiteral("w1"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(errorOf(admin->request(QStringLiteral("commit"), bump)), "") << i;
    EXPECT_EQ(read(counter).value("n"), Value(qint64(1)));

    const cloud::DocumentSnapshot seen = docOf(okOf(admin->request(QStringLiteral("get"), pathArgs(counter))));
    QCborMap pay = withId(writeArgs({{WriteKind::Set, counter, {{"n", Value(qint64(2))}}},
                                     {WriteKind::Set, subjectDoc("A", "payment"), {{"amount", Value(50.0)}}}}),
                          QStringLiteral("w2"));
    // The update time is the one left by the increment. The transaction's first commit changes the
    // counter itself, so its second sending no longer matches this read and can succeed only
    // through its write id.
    pay.insert(QLatin1String("reads"), QCborArray{QCborMap{{QStringLiteral("path"), counter.toString()},
                                                           {QStringLiteral("exists"), true},
                                                           {QStringLiteral("updateTime"), seen.updateTime.micros}}});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), pay)), "") << i;
    EXPECT_EQ(read(counter).value("n"), Value(qint64(2)));
    // The same transaction under a new id is a new write, over reads now changed.
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"), withId(pay, QStringLiteral("w3")))), "aborted");

    // This account uses "w1" as the first one did. Were ids shared between accounts, the increment
    // would count as already done and the counter would stay at 0.
    auto adminB = signedInClient(QStringLiteral("admin@b.test"));
    seed(subjectDoc("B", "counter"), {{"n", Value(qint64(0))}});
    EXPECT_EQ(errorOf(adminB->request(QStringLiteral("commit"),
                                      withId(writeArgs({{WriteKind::Update, subjectDoc("B", "counter"),
                                                         {{"n", Value::increment(Value(qint64(1)))}}}}),
                                             QStringLiteral("w1")))),
              "");
    EXPECT_EQ(read(subjectDoc("B", "counter")).value("n"), Value(qint64(1)));

    // Refused ids: an empty one, one of 65 characters and a number in place of text. Each replaces
    // "w1" in a copy, so the arguments are otherwise ones that were accepted before.
    for (const QCborValue &bad : {QCborValue(QString()), QCborValue(QString(65, QLatin1Char('x'))), QCborValue(7)}) {
        QCborMap args = bump;
        args.insert(QLatin1String("writeId"), bad);
        EXPECT_EQ(errorOf(admin->request(QStringLiteral("commit"), args)), "invalid-argument")
            << bad.toDiagnosticNotation().toStdString();
    }
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so a new suite of
// this kind needs such a line too.
LORVANE_SERVED_ON_EVERY_ENGINE(DatabaseOverWire);

}  // namespace
}  // namespace lorvane::server_host::test
