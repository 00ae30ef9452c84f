/*
 * Checks who may read and write organisations, transfers and a few server-kept documents under the
 * application's rules extended with the portal rules. The fixture builds that rule set itself and
 * opens database clients bound to it and to one uid, so a test exercises the rules without going
 * through the callables. The tables give the expected error code for each person, where an empty
 * string means the access is allowed. The whole suite is parameterised by storage engine.
 */
#include "portal_fixture.h"

namespace lorvane::server::test {
namespace {

class PortalRulesTest : public PortalFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // The engine is chosen in the constructor because googletest runs SetUp after it, and the base
    // SetUp must find the choice already made.
    PortalRulesTest() { engine = GetParam(); }

    void SetUp() override
    {
        PortalFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Works on a copy of the application's rules, so adding the portal rules leaves the shared
        // set unchanged.
        auto set = std::make_shared<RuleSet>(*applicationRules());
        addPortalRules(*set);
        rules = set;
        operatorUid = createUser("op@lorvane.gh", kPassword, {{"role", "super_admin"}});
        seed(path({"transfers", "t1"}), {{"organizationId", "O"}, {"fromSchoolId", "A"}, {"toSchoolId", "B"},
                                         {"status", "pending"}, {"entityType", "student"}});
        seed(path({"organizations", "O", "feeStructure", "jhs"}), {{"amount", 500.0}});
    }

    // A client that sees the store as this account does under the test's rules; an empty uid gives
    // one that is not signed in.
    std::shared_ptr<cloud::Database> as(const QString &uid) const
    {
        return runtime->store()->client(AccessRules::forUid(rules, uid));
    }
    QString getCode(const QString &uid, const DocumentPath &doc) const { return failureCode(as(uid)->get(doc)); }
    QString listCode(const QString &uid, const cloud::Query &query) const { return failureCode(as(uid)->get(query)); }
    // Merging one extra field keeps the rest of the document, so an allowed write does not disturb
    // the fields that later cases rely on.
    QString writeCode(const QString &uid, const DocumentPath &doc) const
    {
        return failureCode(as(uid)->merge(doc, {{"touched", true}}));
    }

    std::shared_ptr<const RuleSet> rules;
    QString operatorUid;
};

TEST_P(PortalRulesTest, OrganisationsAreReadByTheirCentralAdministratorsAndKeptByTheOperator)
{
    const DocumentPath org = path({"organizations", "O"});
    const DocumentPath fees = path({"organizations", "O", "feeStructure", "jhs"});
    // The fee structure has its own write column because the central administrator may change the
    // fees but not the organisation above them. Reading follows the same column for both
    // documents.
    const struct {
        const char *who;
        QString uid;
        const char *read;
        const char *write;
        const char *feeWrite;
    } cases[] = {
        {"nobody", QString(), "permission-denied", "permission-denied", "permission-denied"},
        {"the organisation's central administrator", central, "", "permission-denied", ""},
        {"another organisation's central administrator", otherCentral, "permission-denied", "permission-denied",
         "permission-denied"},
        {"a member school's administrator", adminA, "permission-denied", "permission-denied", "permission-denied"},
        {"a parent", parent, "permission-denied", "permission-denied", "permission-denied"},
        {"the operator", operatorUid, "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(getCode(c.uid, org), QLatin1String(c.read)) << c.who;
        EXPECT_EQ(getCode(c.uid, fees), QLatin1String(c.read)) << c.who;
        EXPECT_EQ(writeCode(c.uid, org), QLatin1String(c.write)) << c.who;
        EXPECT_EQ(writeCode(c.uid, fees), QLatin1String(c.feeWrite)) << c.who;
    }
}

TEST_P(PortalRulesTest, TransfersAreReadByTheirSchoolsAndOrganisationAndWrittenByNoClient)
{
    const DocumentPath t1 = path({"transfers", "t1"});
    const auto transfers = cloud::Query::collection(cloud::CollectionPath({"transfers"}));
    const auto incomingOfB = transfers.whereEqualTo("toSchoolId", "B").whereEqualTo("status", "pending");
    const auto outgoingOfA = transfers.whereEqualTo("fromSchoolId", "A");
    const auto ofO = transfers.whereEqualTo("organizationId", "O");
    // Each asks as its own screen does; a query is judged by what it asks, so
    // one naming the transfers of others is refused even where all it would
    // find is the caller's.
    const struct {
        const char *who;
        QString uid;
        const char *read;
        cloud::Query list;
    } cases[] = {
        {"nobody", QString(), "permission-denied", incomingOfB},
        {"the origin's administrator", adminA, "", outgoingOfA},
        {"the destination's administrator", adminB, "", incomingOfB},
        {"the organisation's central administrator", central, "", ofO},
        {"another organisation's central administrator", otherCentral, "permission-denied", ofO},
        {"a teacher of the origin", teacherA, "permission-denied", outgoingOfA},
        {"a parent", parent, "permission-denied", incomingOfB},
        {"the operator", operatorUid, "", transfers},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(getCode(c.uid, t1), QLatin1String(c.read)) << c.who;
        EXPECT_EQ(listCode(c.uid, c.list), QLatin1String(c.read)) << c.who;
        EXPECT_EQ(writeCode(c.uid, t1), "permission-denied") << c.who;
        // Creating a transfer is tried apart from changing one, and both are refused even to the
        // operator.
        EXPECT_EQ(failureCode(as(c.uid)->add(cloud::CollectionPath({"transfers"}), {{"status", "completed"}})),
                  "permission-denied")
            << c.who;
    }
    // The seeded transfer goes from A to B within O, so both callers may read it by itself. The
    // query names only the destination, which does not limit it to A's transfers or to those of O,
    // and so it is refused.
    EXPECT_EQ(listCode(adminA, incomingOfB), "permission-denied");
    EXPECT_EQ(listCode(central, incomingOfB), "permission-denied");
}

TEST_P(PortalRulesTest, TheProbeIsReadableBySignedInAccountsOnlyAndServerRecordsByNoClient)
{
    const DocumentPath probe = path({"_ping", "latency_test"});
    // This test stores no document at the probe's path: an empty code means the read was
    // permitted, not that something was found.
    EXPECT_EQ(getCode(parent, probe), "");
    EXPECT_EQ(getCode(operatorUid, probe), "");
    EXPECT_EQ(getCode(QString(), probe), "permission-denied");
    EXPECT_EQ(writeCode(operatorUid, probe), "permission-denied");
    // Reading is refused even to a school administrator.
    for (const char *collection : {kSmsOutboxCollection, kPaymentLinkRequestsCollection})
        EXPECT_EQ(getCode(adminA, path({collection, "x"})), "permission-denied") << collection;
}

// A TEST_P suite produces no runs until it is instantiated with parameters, which happens here.
LORVANE_SERVER_ON_EVERY_ENGINE(PortalRulesTest);

}  // namespace
}  // namespace lorvane::server::test
