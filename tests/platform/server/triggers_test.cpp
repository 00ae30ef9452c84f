#include "school_server/server_fixture.h"

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

using Kind = TriggerEvent::Kind;

class ServerTriggersTest : public ServerFixture {};

TEST_F(ServerTriggersTest, TriggersSeeEachChangeWithItsWildcards)
{
    QList<std::tuple<Kind, QString, QString>> seen;
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [&](const TriggerEvent &event, cloud::Database &) {
        seen.append({event.kind(), event.params.value("schoolId"), event.params.value("clubId")});
    });
    const DocumentPath student({"schools", "A", "clubs", "s1"});
    seed(student, {{"firstName", "Esi"}});
    await(server().update(student, {{"firstName", "Esi Ama"}}));
    await(server().remove(student));
    seed(DocumentPath({"schools", "A", "staffProfiles", "p1"}), {{"firstName", "Yaw"}});

    const QList<std::tuple<Kind, QString, QString>> expected = {
        {Kind::Created, "A", "s1"}, {Kind::Updated, "A", "s1"}, {Kind::Deleted, "A", "s1"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ServerTriggersTest, TriggerWritesRunWithServerRightsAndFireTheirOwnTriggers)
{
    // Keeps a count on the school, as the server side keeps studentCount.
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [](const TriggerEvent &event, cloud::Database &db) {
        const int delta = event.kind() == Kind::Created ? 1 : event.kind() == Kind::Deleted ? -1 : 0;
        if (delta != 0)
            db.merge(schoolDoc(event.params.value("schoolId")), {{"studentCount", Value::increment(delta)}}).waitForFinished();
    });
    int schoolChanges = 0;
    runtime->triggers().onWrite("schools/{schoolId}", [&](const TriggerEvent &, cloud::Database &) { ++schoolChanges; });
    // A failing trigger is logged and does not stop the others or undo the write.
    runtime->triggers().onWrite("schools/{schoolId}/clubs/{clubId}", [](const TriggerEvent &, cloud::Database &) {
        throw lorvane::Error("internal", "boom");
    });

    seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}, {"lockedAdminUid", "admin"}});
    seed(userDoc("admin"), {{"role", "admin"}, {"schoolId", "A"}});
    // The administrator may not write studentCount, but the trigger may.
    auto admin = runtime->clientFor("admin");
    EXPECT_EQ(failureCode(admin->update(schoolDoc("A"), {{"studentCount", 99}})), "permission-denied");
    seed(DocumentPath({"schools", "A", "clubs", "s1"}), {{"firstName", "Esi"}});
    seed(DocumentPath({"schools", "A", "clubs", "s2"}), {{"firstName", "Kojo"}});
    await(server().remove(DocumentPath({"schools", "A", "clubs", "s1"})));

    EXPECT_EQ(read(schoolDoc("A")).value("studentCount"), Value(1));
    EXPECT_TRUE(exists(DocumentPath({"schools", "A", "clubs", "s2"})));
    EXPECT_EQ(schoolChanges, 1 + 3);
}

TEST_F(ServerTriggersTest, TriggerThatWritesWhatItWatchesStops)
{
    int runs = 0;
    runtime->triggers().onWrite("loops/{id}", [&](const TriggerEvent &event, cloud::Database &db) {
        ++runs;
        db.merge(event.path, {{"n", Value::increment(1)}}).waitForFinished();
    });
    seed(DocumentPath({"loops", "x"}), {{"n", 0}});
    EXPECT_GT(runs, 1);
    EXPECT_LE(runs, 20);
}

}  // namespace
}  // namespace lorvane::server::test
