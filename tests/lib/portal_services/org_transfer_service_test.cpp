/*
 * Checks the organisation and transfer services at three levels. Plain model tests cover how
 * records are parsed; fixture tests run the services against a seeded store, with Probes
 * collecting what the watch streams deliver; and an end-to-end test joins the service to the
 * server's callables and database. Calls to the server pass through the invoker set on
 * CloudFunctions, which is global, so a test that installs one must clear it again. Streams answer
 * asynchronously, so the tests wait for a first delivery before they look at a Probe's value.
 */
#include "portal_services_fixture.h"

#include "lib/services/org_service.h"
#include "lib/services/transfer_service.h"
#include "school_server/portal_callables.h"
#include "school_server/server_runtime.h"

#include <QSet>

namespace lorvane::test {
namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
QStringList ids(const QList<TransferModel> &transfers)
{
    QStringList out;
    for (const TransferModel &t : transfers)
        out.append(t.id());
    return out;
}

// Names match by exact case and anything else becomes pending: "COMPLETED" is not read as
// completed, and "Pending" gives pending only through the fallback.
TEST(TransferModels, StatusNamesAndFallback)
{
    const struct {
        const char *text;
        TransferStatus::Value status;
    } cases[] = {{"pending", TransferStatus::pending},     {"accepted", TransferStatus::accepted},
                 {"rejected", TransferStatus::rejected},   {"cancelled", TransferStatus::cancelled},
                 {"completed", TransferStatus::completed}, {"failed", TransferStatus::failed},
                 {"Pending", TransferStatus::pending},     {"COMPLETED", TransferStatus::pending},
                 {"", TransferStatus::pending}};
    for (const auto &c : cases) {
        EXPECT_EQ(TransferStatus::fromString(c.text), c.status) << c.text;
        // Holds for the exact names alone, which must survive a round trip. "COMPLETED" reads as
        // pending, whose name is "pending", so it is passed over here.
        if (TransferStatus(c.status).name() == QLatin1String(c.text)) {
            EXPECT_EQ(TransferStatus::fromString(TransferStatus(c.status).name()), c.status);
        }
    }
}

TEST(TransferModels, RecordsReadWithDefaultsAndRefuseWrongTypes)
{
    const QDateTime created(QDate(2025, 3, 1), QTime(9, 0));
    // Absent fields take defaults: status becomes pending, a school name becomes "", and the
    // optional date stays empty.
    const TransferModel t = TransferModel::fromMap(
        "t1", {{"entityType", "student"}, {"entityName", "Ama"}, {"createdAt", created}, {"rejectReason", "Full"}});
    EXPECT_EQ(t.id(), "t1");
    EXPECT_EQ(t.status(), TransferStatus::pending);
    EXPECT_EQ(t.fromSchoolName(), "");
    EXPECT_EQ(t.createdAt(), created);
    EXPECT_EQ(t.effectiveDate(), std::nullopt);
    EXPECT_EQ(t.rejectReason(), QString("Full"));
    // A field that is present with the wrong type throws instead of taking the default, even where
    // a conversion looks easy, such as the text "2025-03-01" for a date.
    EXPECT_THROW(TransferModel::fromMap("t", {{"entityName", qint64(3)}}), Error);
    EXPECT_THROW(TransferModel::fromMap("t", {{"createdAt", "2025-03-01"}}), Error);
    EXPECT_THROW(TransferModel::fromMap("t", {{"toSchoolId", 1.0}}), Error);

    const OrgModel org = OrgModel::fromMap({{"name", "Golden"}});
    EXPECT_EQ(org.type(), "branch");
    EXPECT_TRUE(org.schoolIds().isEmpty());
    // One wrong element is enough to refuse the whole list; "A" is not kept on its own.
    EXPECT_THROW(OrgModel::fromMap({{"schoolIds", ValueList{"A", qint64(2)}}}), Error);
    EXPECT_THROW(OrgModel::fromMap({{"ownerUserId", qint64(2)}}), Error);
    const SchoolSummary school = SchoolSummary::fromMap("A", {{"name", "Alpha"}});
    EXPECT_EQ(school.studentCount(), std::nullopt);
    EXPECT_EQ(school.logoUrl(), std::nullopt);
    // A whole 12 is accepted as the count, while 12.5 is refused and not rounded.
    EXPECT_EQ(SchoolSummary::fromMap("A", {{"studentCount", qint64(12)}}).studentCount(), 12);
    EXPECT_THROW(SchoolSummary::fromMap("A", {{"studentCount", 12.5}}), Error);
    EXPECT_THROW(SchoolSummary::fromMap("A", {{"organizationType", true}}), Error);
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class OrgTransferServiceTest : public PortalServicesFixture {};

TEST_F(OrgTransferServiceTest, OrganisationAndItsSchoolsFollowTheStore)
{
    Probe<std::optional<OrgModel>> org;
    Probe<QList<SchoolSummary>> schools;
    auto r1 = OrgService::instance().watchOrg("O", &context_, org.callback(), org.onError());
    auto r2 = OrgService::instance().watchOrgSchools("O", &context_, schools.callback(), schools.onError());
    // Both first answers are awaited before anything is seeded, so the streams are seen to start
    // empty and then to follow the store.
    ASSERT_TRUE(org.next(0) && schools.next(0));
    // There are two layers here: the Probe's value is what the stream delivered, and the optional
    // inside it is empty because the organisation does not exist yet.
    EXPECT_FALSE(*org.value);
    EXPECT_TRUE(schools.value->isEmpty());

    seed(docPath({"organizations", "O"}), {{"name", "Golden"}, {"type", "group"}, {"schoolIds", ValueList{"A"}}});
    seed(docPath({"schools", "A"}), {{"name", "Alpha"}, {"organizationId", "O"}, {"studentCount", qint64(310)}});
    // Belongs to organisation P, so it must stay out of the list for O; the size of 1 awaited
    // below depends on that.
    seed(docPath({"schools", "Z"}), {{"name", "Elsewhere"}, {"organizationId", "P"}});
    // The two streams deliver independently, so the wait covers both before either is inspected.
    ASSERT_TRUE(waitUntil([&] { return *org.value && schools.value->size() == 1; }));
    EXPECT_EQ((*org.value)->type(), "group");
    EXPECT_EQ((*org.value)->schoolIds(), QStringList({"A"}));
    EXPECT_EQ(schools.value->first().name(), "Alpha");
    EXPECT_EQ(schools.value->first().studentCount(), 310);

    // A malformed record fails the stream instead of showing half a school.
    seed(docPath({"schools", "A"}), {{"name", qint64(7)}, {"organizationId", "O"}});
    ASSERT_TRUE(waitUntil([&] { return !schools.error.isEmpty(); }));
    EXPECT_EQ(schools.error, "invalid-argument");
}

TEST_F(OrgTransferServiceTest, AGroupFeeBillsEveryActiveStudentInBatchesTheStoreAccepts)
{
    // More students than one batch holds, over two campuses.
    const int perCampus = OrgService::kFeeBatch + 30;
    // Each campus gets kFeeBatch + 30 active students, so billing even one of them cannot fit in a
    // single batch.
    for (const char *campus : {"A", "B"}) {
        cloud::WriteBatch batch;
        for (int i = 0; i < perCampus; ++i) {
            batch.set(docPath({"schools", campus, "students", QString("s%1").arg(i)}),
                      {{"firstName", "Kojo"}, {"className", "Primary 2"}, {"active", true}});
            // Seeding is split as well: a full batch of 400 is committed and a fresh one begun, so
            // no commit here carries more than 400 writes, the final one with its extra student
            // included.
            if (batch.size() == 400) {
                await(db_->commit(batch));
                batch = {};
            }
        }
        // An inactive student on each campus, who must be neither billed nor counted.
        batch.set(docPath({"schools", campus, "students", "left"}), {{"firstName", "Old"}, {"active", false}});
        await(db_->commit(batch));
    }
    const ValueMap item{{"feeName", "PTA Levy"}, {"amount", 25.5}, {"category", "all"}, {"term", "Term 2"}};
    // The result is the number of students billed over both campuses, so the two inactive ones
    // would show up here as a surplus.
    EXPECT_EQ(await(OrgService::pushGroupFee({"A", "B"}, item)), 2 * perCampus);
    for (const char *campus : {"A", "B"}) {
        const auto records =
            await(db_->get(cloud::Query::collection(cloud::CollectionPath({"schools", campus, "feeRecords"})))).documents;
        // The set drops repeated ids. If one student were billed twice and another missed, the
        // record count would still be right but the set would be one short.
        QSet<QString> students;
        for (const auto &r : records)
            students.insert(r.data.value("studentId").toString());
        EXPECT_EQ(records.size(), perCampus) << campus;
        EXPECT_EQ(students.size(), perCampus) << campus;  // each student once
        EXPECT_FALSE(students.contains("left"));
        EXPECT_FALSE(records.first().data.contains("dueDate"));  // the item names no due date
    }
    // An amount given as text is refused with an error code and not read as a number.
    EXPECT_EQ(failureCode(OrgService::pushGroupFee({"A"}, {{"feeName", "Bad"}, {"amount", "ten"}})), "invalid-argument");
}

TEST_F(OrgTransferServiceTest, TransferStreamsFilterBySchoolOrganisationAndStatus)
{
    // Transfers are created whole minutes apart from one base time, so the newest-first order
    // expected below has no ties.
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const auto seedTransfer = [&](const QString &id, const QString &from, const QString &to, const QString &status,
                                  int minutes) {
        seed(docPath({"transfers", id}), {{"organizationId", "O"}, {"fromSchoolId", from}, {"toSchoolId", to},
                                          {"status", status}, {"createdAt", t0.addSecs(60 * minutes)}});
    };
    // The four records separate the filters: t3 differs from t1 and t2 in its status, and t4 runs
    // the other way, from B to A.
    seedTransfer("t1", "A", "B", "pending", 1);
    seedTransfer("t2", "A", "B", "pending", 2);
    seedTransfer("t3", "A", "B", "failed", 3);
    seedTransfer("t4", "B", "A", "pending", 4);

    auto &service = TransferService::instance();
    Probe<QList<TransferModel>> incoming, outgoing, org, failed;
    auto r1 = service.watchIncomingTransfers("B", &context_, incoming.callback(), incoming.onError());
    auto r2 = service.watchOutgoingTransfers("A", &context_, outgoing.callback(), outgoing.onError());
    // Passing no status asks for transfers in every state; the next call narrows the same query to
    // the failed ones.
    auto r3 = service.watchOrgTransfers("O", std::nullopt, &context_, org.callback(), org.onError());
    auto r4 = service.watchOrgTransfers("O", TransferStatus::failed, &context_, failed.callback(), failed.onError());
    ASSERT_TRUE(incoming.next(0) && outgoing.next(0) && org.next(0) && failed.next(0));
    // The incoming list holds pending transfers only, so t3 is missing although it is bound for B.
    // The outgoing list keeps it, whatever its status.
    EXPECT_EQ(ids(*incoming.value), QStringList({"t2", "t1"}));
    EXPECT_EQ(ids(*outgoing.value), QStringList({"t3", "t2", "t1"}));
    EXPECT_EQ(ids(*org.value), QStringList({"t4", "t3", "t2", "t1"}));
    EXPECT_EQ(ids(*failed.value), QStringList({"t3"}));

    // Accepted: it leaves the destination's pending list and stays outgoing.
    await(db_->update(docPath({"transfers", "t2"}), {{"status", "completed"}}));
    ASSERT_TRUE(waitUntil([&] { return incoming.value->size() == 1; }));
    EXPECT_EQ(ids(*outgoing.value), QStringList({"t3", "t2", "t1"}));
    // The list runs t3, t2, t1, so index 1 is the transfer just updated.
    EXPECT_EQ(outgoing.value->at(1).status(), TransferStatus::completed);
}

TEST_F(OrgTransferServiceTest, CallsSendTheirPayloadsAndNeedATransferId)
{
    // Records each call in order, so the checks below can look at both the function name and the
    // payload sent.
    QList<std::pair<QString, ValueMap>> calls;
    ValueMap answer{{"transferId", "new-id"}};
    // Stands in for the server. It captures calls and answer by reference, so assigning to answer
    // changes later replies, and it must be removed before those locals go out of scope.
    CloudFunctions::setInvoker([&](const QString &region, const QString &name, const ValueMap &data) {
        EXPECT_EQ(region, "us-central1");
        calls.append({name, data});
        return QtFuture::makeReadyFuture(answer);
    });
    auto &service = TransferService::instance();
    const QDateTime effective(QDate(2025, 9, 1), QTime(8, 0));
    // The arguments run: effective date, entity id, entity type, source school, reason, note,
    // destination school. Most are plain strings, so a swap would compile; the payload check below
    // is what catches it.
    EXPECT_EQ(await(service.initiateTransfer(effective, "s1", "student", "A", "Relocation", "", "B")), "new-id");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, "initiateTransfer");
    // The date travels as text with milliseconds and no zone, and the empty note is still sent as
    // "".
    EXPECT_EQ(calls[0].second, (ValueMap{{"entityType", "student"}, {"entityId", "s1"}, {"fromSchoolId", "A"},
                                         {"toSchoolId", "B"}, {"reason", "Relocation"}, {"reasonNote", ""},
                                         {"effectiveDate", "2025-09-01T08:00:00.000"}}));
    await(service.initiateTransfer(std::nullopt, "s1", "student", "A", "R", "", "B"));
    // Without a date the key is left out altogether, not sent as null.
    EXPECT_FALSE(calls[1].second.contains("effectiveDate"));

    // Three replies without a usable id: the null Value stands for a reply with no transferId key,
    // the others for an empty text and a number. Each must end in the same error and never in an
    // id handed to the caller.
    for (const Value &bad : {Value(), Value(""), Value(qint64(5))}) {
        answer = bad.isNull() ? ValueMap{} : ValueMap{{"transferId", bad}};
        try {
            await(service.initiateTransfer(std::nullopt, "s1", "student", "A", "R", "", "B"));
            // Reached only if no error was thrown, which would mean the bad reply had been
            // accepted.
            ADD_FAILURE() << "accepted " << bad.debugString().toStdString();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), "Server did not return a transfer id.");
        }
    }

    await(service.rejectTransfer("t1", "Class is full"));
    EXPECT_EQ(calls.last(), (std::pair<QString, ValueMap>{"rejectTransfer", {{"transferId", "t1"}, {"rejectReason", "Class is full"}}}));
    await(service.acceptTransfer("t1"));
    EXPECT_EQ(calls.last().first, "acceptTransfer");
    await(service.cancelTransfer("t1"));
    EXPECT_EQ(calls.last(), (std::pair<QString, ValueMap>{"cancelTransfer", {{"transferId", "t1"}}}));

    // Removing the invoker releases the references to this test's locals, and also sets up the
    // last check: with nothing to carry a call, it fails as "unavailable".
    CloudFunctions::setInvoker({});
    EXPECT_EQ(failureCode(service.acceptTransfer("t1")), "unavailable");
}

TEST_F(OrgTransferServiceTest, ACentralAdministratorSeesOnlyTheirOrganisation)
{
    // Two organisations with matching records, one the caller's own and one foreign. All of it is
    // stored before the access rules are switched on, so the setup does not depend on what they
    // allow.
    seed(docPath({"organizations", "O"}), {{"name", "Golden"}, {"schoolIds", ValueList{"A"}}});
    seed(docPath({"organizations", "P"}), {{"name", "Other"}});
    seed(docPath({"schools", "A"}), {{"name", "Alpha"}, {"organizationId", "O"}});
    seed(docPath({"schools", "Z"}), {{"name", "Zeta"}, {"organizationId", "P"}});
    seed(docPath({"transfers", "t1"}), {{"organizationId", "O"}, {"status", "pending"},
                                        {"createdAt", QDateTime::currentDateTimeUtc()}});
    seed(docPath({"transfers", "t2"}), {{"organizationId", "P"}, {"status", "pending"},
                                        {"createdAt", QDateTime::currentDateTimeUtc()}});
    ValueMap record = userRecord("central_admin", QString());
    // Ties the account to O; this is what should separate the streams that are answered from those
    // that are refused.
    record.insert("organizationId", "O");
    createUser("central@golden.gh", record);
    usePortalAccessRules();
    // Signing in comes before the watches, since what each stream may show depends on who is
    // asking.
    await(identity_->signInWithEmailAndPassword("central@golden.gh", kPassword));

    Probe<std::optional<OrgModel>> own, other;
    Probe<QList<SchoolSummary>> schools, otherSchools;
    Probe<QList<TransferModel>> transfers, otherTransfers;
    auto &orgs = OrgService::instance();
    auto r1 = orgs.watchOrg("O", &context_, own.callback(), own.onError());
    auto r2 = orgs.watchOrg("P", &context_, other.callback(), other.onError());
    auto r3 = orgs.watchOrgSchools("O", &context_, schools.callback(), schools.onError());
    auto r4 = orgs.watchOrgSchools("P", &context_, otherSchools.callback(), otherSchools.onError());
    auto r5 = TransferService::instance().watchOrgTransfers("O", std::nullopt, &context_, transfers.callback(),
                                                            transfers.onError());
    auto r6 = TransferService::instance().watchOrgTransfers("P", std::nullopt, &context_, otherTransfers.callback(),
                                                            otherTransfers.onError());
    // The refused streams deliver an error and no value, so this wait relies on next() being
    // satisfied by either.
    ASSERT_TRUE(own.next(0) && other.next(0) && schools.next(0) && otherSchools.next(0) && transfers.next(0)
                && otherTransfers.next(0));
    EXPECT_EQ((*own.value)->name(), "Golden");
    EXPECT_EQ(schools.value->size(), 1);
    EXPECT_EQ(ids(*transfers.value), QStringList({"t1"}));
    // Asking for another organisation is answered with an error and not an empty result, for the
    // record, its schools and its transfers alike.
    EXPECT_EQ(other.error, "permission-denied");
    EXPECT_EQ(otherSchools.error, "permission-denied");
    EXPECT_EQ(otherTransfers.error, "permission-denied");
}

// The whole way: the service, the callables and the access rules of the server.
class TransferEndToEndTest : public ::testing::Test {
protected:
    // Opens the server runtime first, then points the application at that runtime's database, so
    // what a callable writes is what the services' streams observe.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        server::ServerOptions options;
        options.dataDir = dir.filePath("data");
        options.sessionFile = dir.filePath("session");
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime = server::ServerRuntime::open(options);
        // Registered before the invoker is set, so the functions exist by the time the first call
        // is forwarded.
        server::registerPortalCallables(runtime->callables(), {});
        // The application's own identity seam is not used here: the callers
        // are named to the callables directly.
        auth::IdentityOptions identity;
        identity.databaseFile = dir.filePath("app-identity.db");
        identity.sessionFile = dir.filePath("app-session");
        identity.hashLimits = options.hashLimits;
        CloudApp::initialize(
            {runtime->server(), std::shared_ptr<auth::Identity>(auth::IdentityService::open(identity))});
        // Hands each call straight to the server's callables. The caller is read at the moment of
        // the call, so a test changes user by assigning to it, and the captured this is why
        // TearDown() has to clear the invoker.
        CloudFunctions::setInvoker([this](const QString &, const QString &name, const ValueMap &data) {
            return runtime->callables().call(name, data, server::Principal{caller});
        });
    }
    // Runs before the fixture's members are destroyed, so the global invoker and application let
    // go of the runtime while it still exists.
    void TearDown() override
    {
        CloudFunctions::setInvoker({});
        CloudApp::shutdown();
    }
    // Creates the account, then stores its user record under the same uid, which carries the role
    // and the school or organisation. The uid returned is what a test assigns to caller.
    QString user(const QString &email, const ValueMap &record)
    {
        const QString uid = await(runtime->identity().createAccount(email, "secret-pass-42", "Someone"));
        await(runtime->server()->set(docPath({"users", uid}), record));
        return uid;
    }

    // Declared before the runtime so that it is destroyed after it, once the files inside are no
    // longer in use.
    QTemporaryDir dir;
    std::unique_ptr<server::ServerRuntime> runtime;
    // The uid that callables are run as; empty until a test sets it.
    QString caller;
    QObject context;
};

TEST_F(TransferEndToEndTest, AStudentTransferIsStartedWatchedAndAccepted)
{
    // The setup writes straight to the server's database and involves no callable, so no caller is
    // needed yet.
    auto &db = *runtime->server();
    await(db.set(docPath({"organizations", "O"}), {{"name", "Golden"}, {"schoolIds", ValueList{"A", "B"}}}));
    await(db.set(docPath({"schools", "A"}), {{"name", "Alpha"}, {"organizationId", "O"}}));
    await(db.set(docPath({"schools", "B"}), {{"name", "Beta"}, {"organizationId", "O"}}));
    await(db.set(docPath({"schools", "A", "students", "s1"}), {{"firstName", "Ama"}, {"lastName", "Owusu"}}));
    const QString central = user("c@golden.gh", {{"role", "central_admin"}, {"organizationId", "O"}});
    const QString adminB = user("b@beta.gh", {{"role", "admin"}, {"schoolId", "B"}});

    Probe<QList<TransferModel>> incoming;
    // The watch starts before the transfer exists, so the one stream shows it both arriving and
    // leaving.
    auto reg = TransferService::instance().watchIncomingTransfers("B", &context, incoming.callback(), incoming.onError());
    ASSERT_TRUE(incoming.next(0));
    EXPECT_TRUE(incoming.value->isEmpty());

    // The transfer is started as the central administrator and later accepted as the administrator
    // of school B.
    caller = central;
    const QString id = await(TransferService::instance().initiateTransfer(std::nullopt, "s1", "student", "A",
                                                                          "Relocation", "", "B"));
    ASSERT_TRUE(waitUntil([&] { return incoming.value->size() == 1; }));
    // The call sent ids and no names, so both names were filled in on the server: "Ama Owusu" from
    // the student's first and last name, "Beta" from the school record.
    EXPECT_EQ(incoming.value->first().entityName(), "Ama Owusu");
    EXPECT_EQ(incoming.value->first().toSchoolName(), "Beta");

    caller = adminB;
    await(TransferService::instance().acceptTransfer(id));
    // An accepted transfer is no longer pending, so it drops out of the incoming list.
    ASSERT_TRUE(waitUntil([&] { return incoming.value->isEmpty(); }));
    // Acceptance has to move more than a status: the student must now exist at school B, under the
    // same id.
    EXPECT_TRUE(await(db.get(docPath({"schools", "B", "students", "s1"}))).exists);
}

}  // namespace
}  // namespace lorvane::test
