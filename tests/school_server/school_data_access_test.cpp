// The application's data service against the server's access rules and duties:
// what each role's screens do must pass for that role and be refused for others.
#include "server_fixture.h"

#include "lib/services/academics_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/communication_service.h"
#include "lib/services/finance_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/services/students_service.h"

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::await;
using lorvane::test::waitUntil;

// Satisfies the identity part that CloudApp::initialize takes, for tests in which the acting user
// is fixed by the database client. Nobody is signed in, signOut does nothing, and each operation
// that returns a future fails with Unimplemented.
class NoIdentity final : public auth::Identity {
public:
    std::optional<AccountInfo> currentUser() const override { return std::nullopt; }
    QFuture<AccountInfo> signInWithEmailAndPassword(const QString &, const QString &) override { return no<AccountInfo>(); }
    QFuture<AccountInfo> signInWithGoogle() override { return no<AccountInfo>(); }
    QFuture<void> verifyPhoneNumber(const QString &) override { return no<void>(); }
    void signOut() override {}
    QFuture<QString> createAccount(const QString &, const QString &, const QString &) override { return no<QString>(); }
    QFuture<auth::MailDelivery> sendPasswordResetEmail(const QString &) override { return no<auth::MailDelivery>(); }
    QFuture<void> reauthenticate(const QString &, const QString &) override { return no<void>(); }
    QFuture<void> updatePassword(const QString &) override { return no<void>(); }
    QFuture<void> updateProfile(const QString &, const QString &) override { return no<void>(); }
    // Returns an empty connection and drops the callback, so code that listens for sign-in changes
    // is not told of any.
    QMetaObject::Connection onAuthStateChanged(QObject *, std::function<void()>) override { return {}; }

private:
    // The future is already finished with the error, so a caller that awaits an identity operation
    // gets an exception at once instead of waiting for an answer.
    template <typename T>
    static QFuture<T> no()
    {
        return QtFuture::makeExceptionalFuture<T>(Error(errc::Unimplemented, QStringLiteral("No identity here.")));
    }
};

// Runs the application's own service classes against a real server runtime, each acting through a
// client bound to one account. The school and its three accounts are seeded before each test.
class SchoolDataAccessTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
        seed(userDoc("admin"), {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Abena"}});
        seed(userDoc("cashier"), {{"role", "accountant"}, {"schoolId", "A"}, {"displayName", "Kojo"}});
        seed(userDoc("teacher"), {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "Yaw"}});
        // Limits the cashier to two accountant privileges. The tests rely on neither of them
        // allowing bills to be created.
        seed(DocumentPath({"schools", "A", "userPrivileges", "cashier"}),
             {{"accountantPrivileges", cloud::ValueList{"receive_payments", "view_daily_collections"}}});
    }
    // Drops the application's hold on its client before the fixture tears down the runtime that
    // supplied it.
    void TearDown() override
    {
        CloudApp::shutdown();
        ServerFixture::TearDown();
    }
    // Points the application's global database at a client that acts as the given account; no
    // password is involved. Calling it again switches the account, so a service built from
    // CloudApp::database() should be made after the call for its user.
    void signInAs(const QString &uid) const
    {
        CloudApp::initialize({runtime->clientFor(uid), std::make_shared<NoIdentity>()});
    }
    static DocumentPath record(const QString &collection, const QString &id)
    {
        return DocumentPath({"schools", "A", collection, id});
    }
    // Reads through the server instead of the signed-in client, so it shows what is stored even
    // where the acting role could not list it.
    QList<cloud::DocumentSnapshot> all(const QString &collection) const
    {
        return await(server().get(Query::collection(CollectionPath({"schools", "A", collection})))).documents;
    }
};

TEST_F(SchoolDataAccessTest, AdministratorsWorkThroughTheServiceAndTheDutiesFollow)
{
    signInAs("admin");
    SchoolSettingsService settings(CloudApp::database());
    AcademicsService academics(CloudApp::database());
    StudentsService students(CloudApp::database());
    // Both rows below carry this same father, so the import has one parent address with two
    // children, which the last part of the test depends on.
    const ValueMap father{{"name", "Kojo Boateng"}, {"phone", "0241"}, {"email", "kojo@example.com"}};
    const QList<ValueMap> rows = {
        {{"firstName", "Esi"}, {"lastName", "Boateng"}, {"className", "Primary 4"}, {"parent1", father}},
        {{"firstName", "Ama"}, {"lastName", "Boateng"}, {"className", "Primary 4"}, {"parent1", father}},
    };
    EXPECT_EQ(await(students.bulkImportStudents("A", rows)), 2);
    // The import does not write the count in this test; it is compared here to show that the two
    // new students were counted on the school document.
    EXPECT_EQ(read(schoolDoc("A")).value("studentCount"), Value(2));
    const QString esi = all("students").first().id();

    // The finance service is given the client itself, by dereferencing, so this local keeps the
    // client in hand while the service is used.
    const auto admin = runtime->clientFor("admin");
    FinanceService finance(*admin);
    // One bill for each student of the class, hence 2. A class name that did not match the
    // imported rows would bill nobody.
    EXPECT_EQ(await(finance.createBulkFeeRecords("A", "Primary 4", "Tuition", QDateTime::currentDateTime(), 100.0)), 2);
    await(finance.recordPayment("A", {{"studentId", esi}, {"studentName", "Esi"}, {"amount", 40.0}}));
    EXPECT_TRUE(read(schoolDoc("A")).value("lastPaymentAt").isTimestamp());

    // Gateway keys go to the server's vault only, never through the school.
    EXPECT_EQ(failureCode(settings.updateSchool(
                  "A", {{"paymentConfig", ValueMap{{"mode", "online"}, {"paystackSecretKey", "sk_live_1"}}}})),
              "invalid-argument");
    EXPECT_FALSE(exists(record("gatewayCredentials", "keys")));

    // The first call returns the id of the new assignment. Passing that id to the second call
    // makes it save over the same record, which is why one substitute remains and not two.
    const QString first = await(academics.assignSubstitute("A", {{"className", "Primary 4"}, {"date", "2026-02-02"},
                                                                 {"substituteId", "teacher"}}));
    await(academics.assignSubstitute("A", {{"className", "Primary 4"}, {"date", "2026-02-02"},
                                           {"substituteId", "teacher"}}, first));
    EXPECT_EQ(all("substitutes").size(), 1);
    EXPECT_EQ(await(finance.seedFeeTemplates("A")), 8);

    // The parent account made for the imported e-mail reaches both children.
    ASSERT_TRUE(waitUntil([&] {
        // The links are filled in by the server after the import has returned, so the test polls
        // until both students carry one. Inside the lambda, students is the list of documents and
        // hides the service of that name.
        const auto students = all("students");
        return std::all_of(students.cbegin(), students.cend(),
                           [](const auto &s) { return s.data.contains("parentUserId"); });
    }));

    // The audit tab's query passes the rules and lists what was done.
    QObject context;
    // The listener's callbacks write to these two variables, which are declared before it so that
    // they outlive it when the test ends.
    QList<FirestoreDoc> entries;
    bool failed = false;
    CommunicationService communication(CloudApp::database());
    auto listener = communication.auditLogs(
        "A", "fee", &context, [&](const QList<FirestoreDoc> &docs) { entries = docs; },
        [&](const Error &) { failed = true; });
    // A refused query also ends the wait, so the test fails at the check below and does not sit
    // out the deadline. The three entries come from the finance work done above.
    ASSERT_TRUE(waitUntil([&] { return failed || entries.size() >= 3; }));
    EXPECT_FALSE(failed);
}

TEST_F(SchoolDataAccessTest, AccountantAndTeacherAreHeldToTheirPart)
{
    // One active student with one unpaid bill of 100, the least a payment needs to have something
    // to settle.
    seed(record("students", "s1"), {{"firstName", "Esi"}, {"className", "Primary 4"}, {"active", true}});
    seed(record("feeRecords", "f1"), {{"studentId", "s1"}, {"amount", 100.0}, {"paid", 0.0}, {"status", "unpaid"},
                                      {"dueDate", "2026-01-10"}});
    seed(record("grades", "g1"), {{"className", "Primary 4"}, {"status", "pending"}});

    // A cashier takes payments but does not bill.
    signInAs("cashier");
    const auto cashier = runtime->clientFor("cashier");
    FinanceService cashierMoney(*cashier);
    // The payment names the student but no bill. The service finds the open one and raises its
    // paid amount from 0 to 30, so the cashier needs both to create a payment and to update a
    // bill.
    await(cashierMoney.recordPayment("A", {{"studentId", "s1"}, {"studentName", "Esi"}, {"amount", 30.0}}));
    EXPECT_EQ(read(record("feeRecords", "f1")).value("paid"), Value(30.0));
    EXPECT_EQ(failureCode(
                  cashierMoney.createBulkFeeRecords("A", "Primary 4", "Levy", QDateTime::currentDateTime(), 10.0)),
              "permission-denied");
    EXPECT_EQ(failureCode(cashierMoney.createFeeTemplate("A", {{"name", "PTA"}, {"amount", 30.0}})),
              "permission-denied");
    // Still only the seeded bill: the refused bulk billing stored nothing for the class's one
    // student.
    EXPECT_EQ(all("feeRecords").size(), 1);

    // A teacher writes report-card notes but neither money nor approvals.
    signInAs("teacher");
    AcademicsService academics(CloudApp::database());
    const auto teacher = runtime->clientFor("teacher");
    FinanceService teacherMoney(*teacher);
    await(academics.saveReportCardMeta("A", "2025/2026", "Primary 4", {{"conduct", "Good"}}, "s1", "1"));
    EXPECT_EQ(failureCode(teacherMoney.recordPayment("A", {{"studentId", "s1"}, {"amount", 5.0}})),
              "permission-denied");
    EXPECT_EQ(failureCode(academics.updateGradeStatus("A", "g1", "approved")), "permission-denied");
    // The cashier's payment alone; the teacher's refused 5.0 left no record.
    EXPECT_EQ(all("payments").size(), 1);
}

}  // namespace
}  // namespace lorvane::server::test
