#include "school_server/server_fixture.h"

#include <QThread>

#include <atomic>
#include <mutex>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;
using lorvane::test::waitUntil;

using Kind = TriggerEvent::Kind;

class ServerTriggersTest : public EngineFixture {
protected:
    // What the handlers saw; they run on the store's thread.
    template <typename T>
    struct Shared {
        std::mutex mutex;
        QList<T> items;

        void append(T item)
        {
            std::lock_guard lock(mutex);
            items.append(std::move(item));
        }
        QList<T> all()
        {
            std::lock_guard lock(mutex);
            return items;
        }
    };
};

TEST_P(ServerTriggersTest, TriggersSeeEachChangeWithItsWildcards)
{
    using Seen = std::tuple<Kind, QString, QString, QString, QString>;
    Shared<Seen> seen;
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [&](const TriggerEvent &event, cloud::Transaction &) {
        seen.append({event.kind(), event.params.value("schoolId"), event.params.value("clubId"), event.actor,
                     event.origin});
    });
    const DocumentPath club({"schools", "A", "clubs", "s1"});
    seed(club, {{"firstName", "Esi"}});
    await(server().update(club, {{"firstName", "Esi Ama"}}));
    await(server().remove(club));
    seed(DocumentPath({"schools", "A", "staffProfiles", "p1"}), {{"firstName", "Yaw"}});

    // Server code writes as nobody, and not as a trigger.
    const QList<Seen> expected = {
        {Kind::Created, "A", "s1", "", ""}, {Kind::Updated, "A", "s1", "", ""}, {Kind::Deleted, "A", "s1", "", ""}};
    ASSERT_TRUE(waitUntil([&] { return seen.all().size() == 3; }));
    EXPECT_EQ(seen.all(), expected);
}

TEST_P(ServerTriggersTest, TriggerWritesAppearWithoutAnyCallerWaitingAndFireTheirOwnTriggers)
{
    // Keeps a count on the school, as the server side keeps studentCount.
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [](const TriggerEvent &event, cloud::Transaction &tx) {
        const int delta = event.kind() == Kind::Created ? 1 : event.kind() == Kind::Deleted ? -1 : 0;
        if (delta != 0)
            tx.merge(schoolDoc(event.params.value("schoolId")), {{"studentCount", Value::increment(delta)}});
    });
    Shared<QString> schoolChanges;  // the origin of each change of the school
    runtime->triggers().onWrite("schools/{schoolId}", [&](const TriggerEvent &event, cloud::Transaction &) {
        schoolChanges.append(event.origin);
    });
    // A failing trigger is logged and does not stop the others or undo the write.
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [](const TriggerEvent &, cloud::Transaction &) {
        throw lorvane::Error("internal", "boom");
    });

    seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}, {"lockedAdminUid", "admin"}});
    seed(userDoc("admin"), {{"role", "admin"}, {"schoolId", "A"}});
    // The administrator may not write the school's counts, but a trigger may.
    auto admin = runtime->clientFor("admin");
    EXPECT_EQ(failureCode(admin->update(schoolDoc("A"), {{"studentCount", 99}})), "permission-denied");
    // Nobody waits for the triggers: the writes return, and their effects follow.
    server().set(DocumentPath({"schools", "A", "clubs", "s1"}), {{"firstName", "Esi"}});
    server().set(DocumentPath({"schools", "A", "clubs", "s2"}), {{"firstName", "Kojo"}});
    server().remove(DocumentPath({"schools", "A", "clubs", "s1"}));

    ASSERT_TRUE(waitUntil([&] { return read(schoolDoc("A")).value("studentCount") == Value(1); }));
    EXPECT_TRUE(exists(DocumentPath({"schools", "A", "clubs", "s2"})));
    // The trigger's writes come back to the triggers as the registry's own.
    ASSERT_TRUE(waitUntil([&] { return schoolChanges.all().size() >= 2; }));
    const QList<QString> origins = schoolChanges.all();
    EXPECT_EQ(origins.first(), "");
    for (qsizetype i = 1; i < origins.size(); ++i)
        EXPECT_EQ(origins.at(i), runtime->triggers().consumer());
}

TEST_P(ServerTriggersTest, TriggerThatWritesWhatItWatchesStops)
{
    std::atomic_int runs = 0;
    runtime->triggers().onWrite("loops/{id}", [&](const TriggerEvent &event, cloud::Transaction &tx) {
        ++runs;
        tx.merge(event.path, {{"n", Value::increment(1)}});
    });
    std::atomic_bool marked = false;
    runtime->triggers().onWrite("marks/{id}", [&](const TriggerEvent &, cloud::Transaction &) { marked = true; });
    seed(DocumentPath({"loops", "x"}), {{"n", 0}});
    // Once the chain has stopped, a later change is handled and the loop stays still.
    ASSERT_TRUE(waitUntil([&] { return runs >= 16; }));
    seed(DocumentPath({"marks", "m"}), {{"at", 1}});
    ASSERT_TRUE(waitUntil([&] { return marked.load(); }));
    EXPECT_LE(runs, 20);
    EXPECT_EQ(read(DocumentPath({"loops", "x"})).value("n"), Value(runs.load()));
}

// A change's triggers may only be skipped for the chain that led to it. A
// duty that works once per delivery writes for everything the delivery held:
// a runaway chain delivered beside a client's write must not make that
// write's effects count as rounds of the runaway, or their own triggers would
// be skipped.
TEST_P(ServerTriggersTest, AClientWriteDeliveredBesideARunawayChainKeepsItsEffectsTriggers)
{
    struct Round {
        std::mutex mutex;
        QStringList clubs;  // created by clients since the last round
        bool any = false;
    };
    auto round = std::make_shared<Round>();
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [round](const TriggerEvent &event, cloud::Transaction &) {
        std::lock_guard lock(round->mutex);
        round->any = true;
        if (event.kind() == Kind::Created && event.origin.isEmpty())
            round->clubs.append(event.params.value("clubId"));
    });
    // A tally that answers its own change: a runaway chain, stopped by the guard.
    runtime->triggers().onWrite("tallies/{id}", [round](const TriggerEvent &, cloud::Transaction &) {
        std::lock_guard lock(round->mutex);
        round->any = true;
    });
    runtime->triggers().afterBatch([round](cloud::Transaction &tx) {
        QStringList clubs;
        {
            std::lock_guard lock(round->mutex);
            if (!std::exchange(round->any, false))
                return;
            clubs = std::exchange(round->clubs, {});
        }
        // Slow enough that clients' writes land while the chain runs.
        QThread::msleep(3);
        tx.merge(DocumentPath({"tallies", "t"}), {{"n", Value::increment(1)}});
        for (const QString &club : clubs)
            tx.set(DocumentPath({"marks", club}), {{"club", club}});
    });
    Shared<QString> marked;
    runtime->triggers().onWrite("marks/{id}", [&](const TriggerEvent &event, cloud::Transaction &) {
        marked.append(event.params.value("id"));
    });

    constexpr int kClubs = 60;
    for (int i = 0; i < kClubs; ++i)
        await(server().set(DocumentPath({"schools", "A", "clubs", QStringLiteral("c%1").arg(i)}), {{"n", i}}));
    ASSERT_TRUE(waitUntil([&] { return marked.all().size() == kClubs; }, std::chrono::seconds(10)))
        << marked.all().size() << " of " << kClubs << " marks reached their trigger";
}

LORVANE_SERVER_ON_EVERY_ENGINE(ServerTriggersTest);

}  // namespace
}  // namespace lorvane::server::test
