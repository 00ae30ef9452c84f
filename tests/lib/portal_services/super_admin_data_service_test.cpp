/*
 * Runs the operator's service for schools, organisations and user accounts on a real store, then
 * reads the raw documents back to see which fields are set, null or gone. A membership lives in
 * several places: the organisation's schoolIds, the school's organizationId, and the
 * organizationId of the school's administrators. The tests change a link from one end and check
 * that the others moved with it. Later tests cover what deleting a school removes, what it leaves
 * and when it refuses.
 */
#include "portal_services_fixture.h"

#include "lib/services/auth_service.h"
#include "lib/services/super_admin_data_service.h"

namespace lorvane::test {
namespace {

using SA = SuperAdminDataService;

class SuperAdminDataServiceTest : public PortalServicesFixture {
protected:
    // Documents can exist under a school that has no document of its own, so a deletion is checked
    // by counting what is left in the collections themselves.
    int countOf(const cloud::Query &query) { return await(db_->get(query)).size(); }
    static cloud::Query collection(std::initializer_list<QString> segments)
    {
        return cloud::Query::collection(cloud::CollectionPath(QStringList(segments)));
    }
};

TEST_F(SuperAdminDataServiceTest, SchoolsAreRegisteredEditedSuspendedAndReactivated)
{
    // Status and createdAt are supplied by the service; the caller gives just a name and a region.
    const DocumentPath school = await(SA::registerSchool({{"name", "Alpha"}, {"region", "Ashanti"}}));
    ValueMap data = stored(school);
    EXPECT_EQ(data.value("status"), Value("active"));
    EXPECT_TRUE(data.value("createdAt").isTimestamp());

    // An argument left as nullopt writes nothing: the phone key stays absent and is not stored as
    // null.
    await(SA::updateSchoolInfo(school.id(), "Alpha Academy", QString("info@alpha.gh"), std::nullopt, QString("Kumasi")));
    data = stored(school);
    EXPECT_EQ(data.value("name"), Value("Alpha Academy"));
    EXPECT_EQ(data.value("contactEmail"), Value("info@alpha.gh"));
    EXPECT_FALSE(data.contains("contactPhone"));
    EXPECT_EQ(data.value("address"), Value("Kumasi"));

    await(SA::suspendSchool(school.id()));
    EXPECT_EQ(stored(school).value("status"), Value("suspended"));
    EXPECT_TRUE(stored(school).value("suspendedAt").isTimestamp());
    await(SA::activateSchool(school.id()));
    EXPECT_EQ(stored(school).value("status"), Value("active"));
    EXPECT_TRUE(stored(school).value("suspendedAt").isNull());
    // Reactivation leaves the key in place with a null value; this check tells that from a removed
    // key.
    EXPECT_TRUE(stored(school).contains("suspendedAt"));

    EXPECT_EQ(failureCode(SA::suspendSchool("missing")), "not-found");
    EXPECT_EQ(failureCode(SA::updateSchoolInfo("missing", "X")), "not-found");
}

TEST_F(SuperAdminDataServiceTest, MembershipIsKeptOnBothSidesAtOnce)
{
    seed(docPath({"schools", "A"}), {{"name", "Alpha"}});
    const DocumentPath org = await(SA::createOrganization("Golden", "branch"));
    EXPECT_EQ(stored(org).value("schoolIds"), Value(ValueList{}));

    await(SA::addSchoolToOrg(org.id(), "A"));
    // Adding a school twice must not list it twice.
    await(SA::addSchoolToOrg(org.id(), "A"));
    EXPECT_EQ(stored(org).value("schoolIds"), Value(ValueList{"A"}));
    EXPECT_EQ(stored(docPath({"schools", "A"})).value("organizationId"), Value(org.id()));

    // Neither side changes when the other is missing.
    EXPECT_EQ(failureCode(SA::addSchoolToOrg(org.id(), "missing")), "not-found");
    EXPECT_EQ(stored(org).value("schoolIds"), Value(ValueList{"A"}));

    await(SA::removeSchoolFromOrg(org.id(), "A"));
    EXPECT_EQ(stored(org).value("schoolIds"), Value(ValueList{}));
    // The two sides end differently: the organisation keeps an empty list, while the school loses
    // the field altogether.
    EXPECT_FALSE(stored(docPath({"schools", "A"})).contains("organizationId"));
}

// Five users separate the conditions: head and deputy are administrators of A and follow it, the
// teacher has the wrong role, "elsewhere" the wrong school, and "group" sits in A but was
// appointed to P.
TEST_F(SuperAdminDataServiceTest, ASchoolsAdministratorsFollowItsMembership)
{
    seed(docPath({"schools", "A"}), {{"name", "Alpha"}});
    seed(docPath({"users", "head"}), {{"role", "admin"}, {"schoolId", "A"}});
    seed(docPath({"users", "deputy"}), {{"role", "admin"}, {"schoolId", "A"}});
    seed(docPath({"users", "teacher"}), {{"role", "teacher"}, {"schoolId", "A"}});
    seed(docPath({"users", "elsewhere"}), {{"role", "admin"}, {"schoolId", "B"}});
    seed(docPath({"users", "group"}), {{"role", "central_admin"}, {"schoolId", "A"}, {"organizationId", "P"}});
    const DocumentPath org = await(SA::createOrganization("Golden", "branch"));
    // The marker stands for an absent key, so a field stored as empty text would not pass for a
    // removed one.
    const auto orgOf = [&](const char *uid) {
        const ValueMap user = stored(docPath({"users", uid}));
        return user.contains("organizationId") ? user.value("organizationId").toString() : QStringLiteral("<none>");
    };

    await(SA::addSchoolToOrg(org.id(), "A"));
    EXPECT_EQ(orgOf("head"), org.id());
    EXPECT_EQ(orgOf("deputy"), org.id());
    EXPECT_EQ(orgOf("teacher"), "<none>");
    EXPECT_EQ(orgOf("elsewhere"), "<none>");
    EXPECT_EQ(orgOf("group"), "P");  // a central administrator's organisation is an appointment

    // A central administrator sent back to a linked school joins its organisation.
    await(SA::revokeCentralAdmin("group"));
    // Group takes the organisation of school A, linked just above, and does not return to P.
    EXPECT_EQ(orgOf("group"), org.id());

    await(SA::removeSchoolFromOrg(org.id(), "A"));
    // Group is an ordinary administrator by now, so this time the removal reaches it as well.
    for (const char *uid : {"head", "deputy", "group", "teacher"})
        EXPECT_EQ(orgOf(uid), "<none>") << uid;

    // Revoked while the school belongs to no organisation: none.
    await(SA::assignCentralAdmin("head", org.id()));
    await(SA::revokeCentralAdmin("head"));
    // A lost its organisation above, so the revoked head has nothing to inherit and the appointed
    // organisation is cleared.
    EXPECT_EQ(orgOf("head"), "<none>");
    EXPECT_EQ(stored(docPath({"users", "head"})).value("role"), Value("admin"));
}

TEST_F(SuperAdminDataServiceTest, CentralAdministratorsAndAccounts)
{
    seed(docPath({"users", "u1"}), {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Ama"}});
    // No document is seeded for O, so the appointment does not depend on the organisation
    // existing. The schoolId must survive it, because revoking sends the user back to that school.
    await(SA::assignCentralAdmin("u1", "O"));
    ValueMap user = stored(docPath({"users", "u1"}));
    EXPECT_EQ(user.value("role"), Value("central_admin"));
    EXPECT_EQ(user.value("organizationId"), Value("O"));
    EXPECT_EQ(user.value("schoolId"), Value("A"));

    Probe<QList<FirestoreDoc>> admins;
    auto reg = SA::orgCentralAdmins("O", &context_, admins.callback(), admins.onError());
    ASSERT_TRUE(admins.next(0));
    EXPECT_EQ(admins.value->size(), 1);

    await(SA::revokeCentralAdmin("u1"));
    user = stored(docPath({"users", "u1"}));
    EXPECT_EQ(user.value("role"), Value("admin"));
    EXPECT_FALSE(user.contains("organizationId"));
    EXPECT_EQ(user.value("schoolId"), Value("A"));
    // The live read is still open and answers the revocation by itself. Waiting for the empty
    // list, not for a count of deliveries, holds however many arrive in between.
    ASSERT_TRUE(waitUntil([&] { return admins.value->isEmpty(); }));

    await(SA::deactivateUser("u1"));
    EXPECT_EQ(stored(docPath({"users", "u1"})).value("active"), Value(false));
    EXPECT_TRUE(stored(docPath({"users", "u1"})).value("deactivatedAt").isTimestamp());
    await(SA::reactivateUser("u1"));
    EXPECT_EQ(stored(docPath({"users", "u1"})).value("active"), Value(true));
    EXPECT_TRUE(stored(docPath({"users", "u1"})).value("deactivatedAt").isNull());
    EXPECT_EQ(failureCode(SA::deactivateUser("nobody")), "not-found");
}

// Twelve schools S0 to S11 have one administrator each. Only the first ten ids passed in are
// searched, so admin10 and admin11 are missing from the result. Central administrators count as
// eligible too, as central1 in S1 shows, and teachers do not.
TEST_F(SuperAdminDataServiceTest, EligibleCentralAdminsLookAtTheFirstTenSchoolsOnly)
{
    QStringList schools;
    for (int i = 0; i < 12; ++i) {
        schools.append(QString("S%1").arg(i));
        seed(docPath({"users", QString("admin%1").arg(i)}), {{"role", "admin"}, {"schoolId", schools.last()}});
    }
    seed(docPath({"users", "teacher0"}), {{"role", "teacher"}, {"schoolId", "S0"}});
    seed(docPath({"users", "central1"}), {{"role", "central_admin"}, {"schoolId", "S1"}});
    EXPECT_TRUE(await(SA::eligibleCentralAdmins({})).isEmpty());
    QStringList found;
    for (const FirestoreDoc &d : await(SA::eligibleCentralAdmins(schools)))
        found.append(d.id());
    // Sorted so that the check does not rest on the order of the result. Text order suits these
    // ids because the highest number expected is 9.
    found.sort();
    EXPECT_EQ(found, QStringList({"admin0", "admin1", "admin2", "admin3", "admin4", "admin5", "admin6", "admin7",
                                  "admin8", "admin9", "central1"}));
}

// The result is 0 for an unknown school, an empty id and a refused read, and none of them throws.
// A 0 is therefore no proof that a school has no students.
TEST_F(SuperAdminDataServiceTest, StudentCountIsZeroWheneverItCannotBeRead)
{
    seed(docPath({"schools", "A", "students", "a"}), {{"active", true}});
    seed(docPath({"schools", "A", "students", "b"}), {{"active", false}});
    EXPECT_EQ(await(SA::studentCount("A")), 1);
    EXPECT_EQ(await(SA::studentCount("missing")), 0);
    EXPECT_EQ(await(SA::studentCount("")), 0);
    useServerAccessRules();  // nobody signed in: every read is refused
    EXPECT_EQ(await(SA::studentCount("A")), 0);
}

TEST_F(SuperAdminDataServiceTest, DeletingASchoolClearsItsDataAndDetachesItsPeople)
{
    seed(docPath({"organizations", "O"}), {{"name", "Golden"}, {"schoolIds", ValueList{"A", "B"}}});
    seed(docPath({"schools", "A"}), {{"name", "Alpha"}, {"organizationId", "O"}});
    seed(docPath({"schools", "B"}), {{"name", "Beta"}});
    cloud::WriteBatch batch;
    for (int i = 0; i < 950; ++i) {
        batch.set(docPath({"schools", "A", "students", QString("s%1").arg(i)}), {{"active", true}});
        if (batch.size() == 475) {
            await(db_->commit(batch));
            batch = {};
        }
    }
    // 950 is twice 475, so the loop commits at i = 474 and i = 949 and this commit carries an
    // empty batch. With another number of students it would write the remainder.
    await(db_->commit(batch));
    seed(docPath({"schools", "A", "grades", "g"}), {{"status", "pending"}});
    seed(docPath({"schools", "A", "teachers", "t"}), {{"name", "T"}});
    seed(docPath({"schools", "B", "students", "keep"}), {{"active", true}});
    seed(docPath({"parentSchoolLinks", "a@home.gh"}), {{"schoolId", "A"}});
    seed(docPath({"parentSchoolLinks", "b@home.gh"}), {{"schoolId", "B"}});
    seed(docPath({"users", "u1"}), {{"role", "teacher"}, {"schoolId", "A"}, {"active", true}});
    seed(docPath({"users", "u2"}), {{"role", "admin"}, {"schoolId", "B"}});
    seed(docPath({"users", "c1"}), {{"role", "central_admin"}, {"schoolId", "A"}, {"organizationId", "O"}});
    seed(docPath({"auditLogs", "e1"}), {{"schoolId", "A"}});
    seed(docPath({"transfers", "t1"}), {{"fromSchoolId", "A"}});

    const auto calls = checkCallThreads();
    await(SA::deleteSchool("A"));
    EXPECT_EQ(calls->offThreadCalls(), QStringList());
    EXPECT_FALSE(exists(docPath({"schools", "A"})));
    EXPECT_EQ(countOf(collection({"schools", "A", "students"})), 0);
    EXPECT_EQ(countOf(collection({"schools", "A", "grades"})), 0);
    EXPECT_EQ(countOf(collection({"schools", "A", "teachers"})), 0);
    EXPECT_TRUE(exists(docPath({"schools", "B", "students", "keep"})));
    EXPECT_FALSE(exists(docPath({"parentSchoolLinks", "a@home.gh"})));
    EXPECT_TRUE(exists(docPath({"parentSchoolLinks", "b@home.gh"})));
    const ValueMap u1 = stored(docPath({"users", "u1"}));
    EXPECT_FALSE(u1.contains("schoolId"));
    EXPECT_EQ(u1.value("role"), Value("teacher"));
    // Its people can no longer sign in; a central administrator keeps the group's other schools.
    EXPECT_EQ(u1.value("active"), Value(false));
    EXPECT_TRUE(u1.value("deactivatedAt").isTimestamp());
    const ValueMap group = stored(docPath({"users", "c1"}));
    EXPECT_FALSE(group.contains("schoolId"));
    // c1 was seeded without the flag, so its absence shows that the deletion did not switch this
    // account off.
    EXPECT_FALSE(group.contains("active"));
    EXPECT_EQ(stored(docPath({"users", "u2"})).value("schoolId"), Value("B"));
    EXPECT_FALSE(stored(docPath({"users", "u2"})).contains("active"));
    EXPECT_EQ(stored(docPath({"organizations", "O"})).value("schoolIds"), Value(ValueList{"B"}));
    // Audit entries and transfers that name the school outlive it.
    EXPECT_TRUE(exists(docPath({"auditLogs", "e1"})));
    EXPECT_TRUE(exists(docPath({"transfers", "t1"})));
}

TEST_F(SuperAdminDataServiceTest, TheOperatorDeletesASchoolThroughTheAccessRules)
{
    setSchool("A", "active");
    // One document in each collection makes the operator's deletion meet the access rules with
    // something to delete; with empty collections a refusal could go unnoticed. Inside the loop
    // the name collection hides the test class's helper.
    for (const char *collection : {"students", "staffProfiles", "grades", "attendance", "feeRecords", "expenses",
                                   "loginSessions", "notifications", "teachers", "leaveRequests", "substitutes",
                                   "parentLinks"})
        seed(docPath({"schools", "A", collection, "x"}), {{"schoolId", "A"}});
    seed(docPath({"schools", "A", "gatewayCredentials", "keys"}), {{"paystackSecretKey", "sk_live_x"}});
    seed(docPath({"schools", "A", "gatewayCredentials", "saved"}), {{"paystackSecretKey", true}});
    seed(docPath({"parentSchoolLinks", "a@home.gh"}), {{"schoolId", "A"}});
    const QString admin = createUser("admin@alpha.gh", userRecord("admin", "A"));
    createUser("op@lorvane.gh", userRecord("super_admin", QString()));
    useServerAccessRules();
    await(identity_->signInWithEmailAndPassword("op@lorvane.gh", kPassword));

    await(SA::deleteSchool("A"));
    EXPECT_FALSE(exists(docPath({"schools", "A"})));
    EXPECT_FALSE(exists(docPath({"schools", "A", "gatewayCredentials", "keys"})));
    EXPECT_FALSE(exists(docPath({"schools", "A", "students", "x"})));
    EXPECT_FALSE(exists(docPath({"schools", "A", "parentLinks", "x"})));
    EXPECT_FALSE(exists(docPath({"parentSchoolLinks", "a@home.gh"})));
    EXPECT_FALSE(stored(docPath({"users", admin})).contains("schoolId"));

    // The school's administrator is turned away at sign-in with the reason.
    identity_->signOut();
    // Stays empty if the sign-in goes through, and then the check on its beginning fails, so the
    // try block needs no failure call of its own.
    QString refusal;
    try {
        await(AuthService::instance().signInWithEmail("admin@alpha.gh", kPassword));
    } catch (const Error &e) {
        refusal = e.message();
    }
    EXPECT_TRUE(refusal.startsWith("This account has been disabled")) << refusal.toStdString();
    // The operator signed out before the attempt, so an empty session here shows that the refused
    // sign-in left nobody signed in.
    EXPECT_FALSE(identity_->currentUser().has_value());
}

// Two separate signs of payment block the deletion: a document in payments, and lastPaymentAt on
// the school.
TEST_F(SuperAdminDataServiceTest, ASchoolWithPaymentsIsNotDeleted)
{
    seed(docPath({"schools", "A"}), {{"name", "Alpha"}});
    seed(docPath({"schools", "A", "students", "s"}), {{"active", true}});
    seed(docPath({"schools", "A", "payments", "p"}), {{"amount", 100.0}});
    EXPECT_EQ(failureCode(SA::deleteSchool("A")), "failed-precondition");
    // The refusal comes before the clearing starts: the student is still there.
    EXPECT_TRUE(exists(docPath({"schools", "A", "students", "s"})));

    // The payment record is gone but the school's books say it was paid.
    await(db_->remove(docPath({"schools", "A", "payments", "p"})));
    // With the payment document removed, this field alone has to hold the deletion back.
    await(db_->update(docPath({"schools", "A"}), {{"lastPaymentAt", QDateTime::currentDateTimeUtc()}}));
    EXPECT_EQ(failureCode(SA::deleteSchool("A")), "failed-precondition");
    EXPECT_TRUE(exists(docPath({"schools", "A"})));
    EXPECT_EQ(failureCode(SA::deleteSchool("")), "invalid-argument");
}

TEST_F(SuperAdminDataServiceTest, ListsOrderAndLimit)
{
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    // Ordering by createdAt leaves out documents without that field: of the four schools seeded in
    // this test, "undated" and "member" are not delivered by allSchools. Users without a
    // displayName are left out in the same way, as x shows.
    seed(docPath({"schools", "old"}), {{"createdAt", t0}});
    seed(docPath({"schools", "new"}), {{"createdAt", t0.addSecs(60)}});
    seed(docPath({"schools", "undated"}), {{"name", "No date"}});
    seed(docPath({"users", "b"}), {{"displayName", "Bea"}});
    seed(docPath({"users", "a"}), {{"displayName", "Abe"}});
    seed(docPath({"users", "x"}), {{"role", "teacher"}});
    // The logs sit under a school and not at the top level, so the system-wide read has to gather
    // them from there. They are one second apart; with a limit of 2 the newest, e2, comes first
    // and one of the three is cut off.
    for (int i = 0; i < 3; ++i)
        seed(docPath({"schools", "old", "auditLogs", QString("e%1").arg(i)}), {{"timestamp", t0.addSecs(i)}});

    seed(docPath({"organizations", "o1"}), {{"name", "First"}, {"createdAt", t0}});
    seed(docPath({"organizations", "o2"}), {{"name", "Second"}, {"createdAt", t0.addSecs(5)}});
    seed(docPath({"schools", "member"}), {{"organizationId", "o1"}});

    Probe<QList<FirestoreDoc>> schools, users, logs, orgs, members;
    auto r1 = SA::allSchools(&context_, schools.callback(), schools.onError());
    auto r4 = SA::allOrganizations(&context_, orgs.callback(), orgs.onError());
    auto r5 = SA::orgSchools("o1", &context_, members.callback(), members.onError());
    auto r2 = SA::allUsers(&context_, users.callback(), users.onError());
    auto r3 = SA::systemAuditLogs(2, &context_, logs.callback(), logs.onError());
    ASSERT_TRUE(schools.next(0) && users.next(0) && logs.next(0) && orgs.next(0) && members.next(0));
    ASSERT_EQ(orgs.value->size(), 2);
    EXPECT_EQ(orgs.value->at(0).id(), "o2");
    ASSERT_EQ(members.value->size(), 1);
    EXPECT_EQ(members.value->at(0).id(), "member");
    ASSERT_EQ(schools.value->size(), 2);
    EXPECT_EQ(schools.value->at(0).id(), "new");
    ASSERT_EQ(users.value->size(), 2);
    EXPECT_EQ(users.value->at(0).id(), "a");
    ASSERT_EQ(logs.value->size(), 2);
    EXPECT_EQ(logs.value->at(0).id(), "e2");
}

}  // namespace
}  // namespace lorvane::test
