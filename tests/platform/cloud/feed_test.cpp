// The durable change feed the server's duties follow.
#include "store_fixture.h"

#include <QHash>
#include <QSet>
#include <mutex>

namespace lorvane::cloud::testing {
namespace {

class ActorPolicy : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &, const PrivilegedReader &) const override { return std::nullopt; }
    QString actor() const override { return QStringLiteral("uid-ama"); }
};

// What a consumer was handed, guarded: handlers run on the store's thread.
struct Seen {
    std::mutex m;
    QList<LoggedChange> changes;

    void add(const QList<LoggedChange> &batch)
    {
        std::lock_guard lock(m);
        changes.append(batch);
    }
    qsizetype size()
    {
        std::lock_guard lock(m);
        return changes.size();
    }
    QList<LoggedChange> all()
    {
        std::lock_guard lock(m);
        return changes;
    }
};

using FeedTest = EngineTest;

TEST_P(FeedTest, AConsumerSeesEveryChangeOnceInCommitOrder)
{
    Seen seen;
    const auto follow = [&] {
        return engineStore().followChanges("duties", [&](const QList<LoggedChange> &changes, Transaction &tx) {
            seen.add(changes);
            // The handler's own writes come back marked as its own.
            for (const LoggedChange &c : changes)
                if (c.origin.isEmpty())
                    tx.set(doc("audit", QString::number(c.sequence)), {{"path", c.path.toString()}});
        });
    };
    ListenerRegistration following = follow();
    test::await(db->set(doc("a", "1"), {{"x", 1}}));
    clock->advance(1000);
    test::await(db->commit(WriteBatch().update(doc("a", "1"), {{"x", 2}}).set(doc("a", "2"), {{"y", 1}}).remove(doc("a", "none"))));
    test::await(engineStore().client(std::make_shared<ActorPolicy>())->set(doc("a", "3"), {{"z", 1}}));
    test::await(db->remove(doc("a", "2")));
    // Another connection on the data (as another process or replica would be).
    auto other = openOther();
    test::await(other->server()->set(doc("a", "4"), {{"w", 1}}));
    other.reset();

    // Six changes, the other connection's last, and the audit write of each:
    // twelve in all, each audit after the change it answers.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 12; }));
    const QList<LoggedChange> all = seen.all();
    QList<LoggedChange> mine, audit;
    for (const LoggedChange &c : all)
        (c.origin.isEmpty() ? mine : audit).append(c);
    ASSERT_EQ(mine.size(), 6);
    // A document's changes come in the order of their commits; changes of
    // different documents may come in their transactions' order instead.
    QHash<QString, qint64> lastOfPath;
    QSet<qint64> sequences;
    for (const LoggedChange &c : all) {
        const QString path = c.path.toString();
        if (lastOfPath.contains(path))
            EXPECT_LT(lastOfPath.value(path), c.sequence) << path.toStdString();
        lastOfPath.insert(path, c.sequence);
        EXPECT_FALSE(sequences.contains(c.sequence)) << "a change handed over twice";
        sequences.insert(c.sequence);
    }
    EXPECT_EQ(mine[0].path, doc("a", "1"));
    EXPECT_FALSE(mine[0].before.has_value());
    EXPECT_EQ(*mine[0].after, (ValueMap{{"x", 1}}));
    EXPECT_EQ(mine[1].path, doc("a", "1"));
    EXPECT_EQ(*mine[1].before, (ValueMap{{"x", 1}}));
    EXPECT_EQ(*mine[1].after, (ValueMap{{"x", 2}}));
    EXPECT_EQ(mine[1].commitTime, mine[2].commitTime);  // one batch, one time
    EXPECT_LT(mine[0].commitTime, mine[1].commitTime);
    EXPECT_EQ(mine[2].path, doc("a", "2"));
    EXPECT_EQ(mine[3].actor, QStringLiteral("uid-ama"));
    EXPECT_TRUE(mine[0].actor.isEmpty());
    EXPECT_EQ(mine[4].path, doc("a", "2"));
    EXPECT_FALSE(mine[4].after.has_value());
    EXPECT_EQ(mine[5].path, doc("a", "4"));
    EXPECT_EQ(all.last().origin, QStringLiteral("duties"));
    EXPECT_EQ(run(Query::collection(CollectionPath::root("audit"))).size(), 6);

    // Restarted: nothing is handed out twice; what was committed meanwhile is.
    following.reset();
    const qsizetype before = seen.size();
    test::await(db->set(doc("a", "5"), {{"late", true}}));
    reopen();
    following = follow();
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= before + 2; }));
    test::processEvents();
    const QList<LoggedChange> after = seen.all().mid(before);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].path, doc("a", "5"));
    EXPECT_EQ(after[1].origin, QStringLiteral("duties"));
}

TEST_P(FeedTest, HandlerWritesAreAtomicWithTheCursorAndAFailingBatchIsSkipped)
{
    Seen seen;
    std::atomic<bool> readSawWrite{false};
    std::atomic<bool> metBad{false};
    ListenerRegistration following = engineStore().followChanges("duties", [&](const QList<LoggedChange> &changes, Transaction &tx) {
        for (const LoggedChange &c : changes) {
            if (!c.origin.isEmpty())
                continue;
            const DocumentPath mark = doc("marks", c.path.id());
            tx.set(mark, {{"seen", true}});
            // Reads may follow writes here, and see them: the document, and a
            // query of its collection or its collection group, also after a
            // read that could not see the write.
            const bool elsewhere = !tx.get(doc("elsewhere", c.path.id())).exists;
            const auto holds = [&mark](const QuerySnapshot &s) {
                return std::any_of(s.documents.cbegin(), s.documents.cend(),
                                   [&mark](const DocumentSnapshot &d) { return d.path == mark; });
            };
            readSawWrite = elsewhere && tx.get(mark).exists
                && holds(tx.get(Query::collection(mark.parent()).whereEqualTo("seen", true)))
                && holds(tx.get(Query::collectionGroup("marks")));
            if (c.path.id() == QLatin1String("bad")) {
                metBad = true;
                throw Error("internal", "Cannot handle this one.");
            }
        }
        seen.add(changes);
    });
    test::await(db->set(doc("a", "good"), {{"x", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return get(doc("marks", "good")).exists; }));
    EXPECT_TRUE(readSawWrite);

    test::await(db->set(doc("a", "bad"), {{"x", 1}}));
    // Written once the failing batch was read, so that it is not skipped with it.
    ASSERT_TRUE(test::waitUntil([&] { return metBad.load(); }));
    test::await(db->set(doc("a", "after"), {{"x", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return get(doc("marks", "after")).exists; }));
    // The failing batch's writes were rolled back and it was not handed out again.
    EXPECT_FALSE(get(doc("marks", "bad")).exists);
    for (const LoggedChange &c : seen.all())
        EXPECT_NE(c.path.id(), QStringLiteral("bad"));
}

TEST_P(FeedTest, TwoConnectionsFollowingOneConsumerHandleEachChangeOnce)
{
    auto other = openOther();
    std::mutex m;
    QList<qint64> handled;
    const auto handler = [&](const QList<LoggedChange> &changes, Transaction &) {
        std::lock_guard lock(m);
        for (const LoggedChange &c : changes)
            handled.append(c.sequence);
    };
    ListenerRegistration a = engineStore().followChanges("duties", handler);
    ListenerRegistration b = other->followChanges("duties", handler);
    QList<QFuture<void>> writes;
    for (int i = 0; i < 100; ++i)
        writes.append((i % 2 ? db : other->server())->set(doc("shared", QString::number(i)), {{"i", i}}));
    for (auto &w : writes)
        test::await(w);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(m);
        return handled.size() >= 100;
    }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(500));  // nothing more arrives
    std::lock_guard lock(m);
    EXPECT_EQ(handled.size(), 100);
    EXPECT_EQ(QSet<qint64>(handled.cbegin(), handled.cend()).size(), 100);
}

LORVANE_ON_EVERY_ENGINE(FeedTest);

}  // namespace
}  // namespace lorvane::cloud::testing
