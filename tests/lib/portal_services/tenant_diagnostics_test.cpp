/*
 * Runs the super admin diagnostics and latency probe against schools, users and students seeded by
 * the fixture helpers. The school documents are handed to runDiagnostics directly, while the user
 * and student counts have to be read from the store. Switching to the server's access rules with
 * nobody signed in makes those reads fail, so the tests do it only after seeding.
 */
#include "portal_services_fixture.h"

#include "lib/services/super_admin_data_service.h"

namespace lorvane::test {
namespace {

using SA = SuperAdminDataService;

class TenantDiagnosticsTest : public PortalServicesFixture {
protected:
    // Stores the school and returns a document built from the same id and data, without reading it
    // back.
    FirestoreDoc school(const QString &id, const ValueMap &data)
    {
        seed(docPath({"schools", id}), data);
        return FirestoreDoc(id, data);
    }
    // The first ids are the active ones: students("ok", 5, 2) writes s0 to s6, of which s5 and s6
    // are inactive.
    void students(const QString &schoolId, int active, int inactive = 0)
    {
        cloud::WriteBatch batch;
        for (int i = 0; i < active + inactive; ++i) {
            batch.set(docPath({"schools", schoolId, "students", QString("s%1").arg(i)}), {{"active", i < active}});
            // Full batches are committed at 500 writes, so 1500 students make three commits and
            // leave an empty batch that must not be sent.
            if (batch.size() == 500) {
                await(db_->commit(batch));
                batch = {};
            }
        }
        if (!batch.isEmpty())
            await(db_->commit(batch));
    }
    void users(const QString &schoolId, int count)
    {
        // Users of all schools share one collection, so the school id is part of the document id,
        // as in ok0 and ok1.
        for (int i = 0; i < count; ++i)
            seed(docPath({"users", schoolId + QString::number(i)}), {{"schoolId", schoolId}, {"role", "teacher"}});
    }
};

TEST_F(TenantDiagnosticsTest, IssuesAndHealthPerSchoolInOrder)
{
    const FirestoreDoc suspended = school("sus", {{"name", "Sleepy"}, {"status", "suspended"}});
    const FirestoreDoc empty = school("emp", {{"name", "Empty"}, {"status", "active"}});
    users("emp", 3);
    // A name that is not text must come back as no name, and a missing status must not count as
    // inactive.
    const FirestoreDoc fine = school("ok", {{"name", qint64(42)}});
    users("ok", 2);
    students("ok", 5, 2);
    const FirestoreDoc big = school("big", {{"name", "Big"}});
    users("big", 1);
    students("big", 1500);

    const auto calls = checkCallThreads();
    const QList<TenantDiagnostic> result = await(SA::runDiagnostics({suspended, empty, fine, big}));
    EXPECT_EQ(calls->offThreadCalls(), QStringList());
    ASSERT_EQ(result.size(), 4);
    EXPECT_EQ(result[0].schoolId, "sus");
    // The order of the issues is part of the check: users, then students, then the school's
    // status.
    EXPECT_EQ(result[0].issues, QStringList({"No users registered", "No active students", "School is inactive"}));
    EXPECT_EQ(result[0].health, "critical");
    EXPECT_EQ(result[1].issues, QStringList({"No active students"}));
    EXPECT_EQ(result[1].health, "warning");
    EXPECT_EQ(result[1].users, 3);
    EXPECT_EQ(result[2].name, std::nullopt);
    EXPECT_EQ(result[2].activeStudents, 5);
    EXPECT_TRUE(result[2].issues.isEmpty());
    EXPECT_EQ(result[2].health, "healthy");
    // Of the 1500 active students only 1000 are reported, because the count stops at that limit.
    EXPECT_EQ(result[3].activeStudents, 1000);
    EXPECT_EQ(result[3].name, QString("Big"));

    EXPECT_TRUE(await(SA::runDiagnostics({})).isEmpty());
}

TEST_F(TenantDiagnosticsTest, UnreadableCountsAreErrorsNotHealth)
{
    const FirestoreDoc active = school("A", {{"name", "Alpha"}});
    const FirestoreDoc suspended = school("S", {{"status", "suspended"}});
    for (const char *id : {"A", "S"}) {
        students(id, 2);
        users(id, 1);
    }
    useServerAccessRules();  // nobody signed in: every count is refused
    const QList<TenantDiagnostic> result = await(SA::runDiagnostics({active, suspended}));
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].activeStudents, std::nullopt);
    EXPECT_EQ(result[0].users, std::nullopt);
    // A refused count must not be taken for zero, which would wrongly report missing users and
    // students.
    EXPECT_TRUE(result[0].issues.isEmpty());
    EXPECT_EQ(result[0].health, "error");
    EXPECT_EQ(result[1].issues, QStringList({"School is inactive"}));
    // Suspension is known from the document itself, so it outranks the error from the unreadable
    // counts.
    EXPECT_EQ(result[1].health, "critical");
}

TEST_F(TenantDiagnosticsTest, AFailedProbeGivesNoTime)
{
    const std::optional<qint64> ok = await(SA::pingLatency());
    ASSERT_TRUE(ok.has_value());
    EXPECT_GE(*ok, 0);
    useServerAccessRules();  // nobody signed in: the probe read is refused
    EXPECT_EQ(await(SA::pingLatency()), std::nullopt);
}

}  // namespace
}  // namespace lorvane::test
