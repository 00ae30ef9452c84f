#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "platform/server/mail_outbox.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QCborArray>

// What a school's administrator can make of the accounts they hand out, tried
// over the wire as a hostile administrator would: a role that follows a pupil
// to another school, a commit that mails hundreds of strangers, a role changed
// to take another account's link.
namespace lorvane::server_host::test {
namespace school_accounts_wire {

namespace wire = remote::wire;
using cloud::WriteKind;
using lorvane::test::await;
using lorvane::test::waitUntil;

struct Write {
    WriteKind kind;
    DocumentPath path;
    ValueMap data;
};

QCborMap commitArgs(const QList<Write> &writes)
{
    QCborArray list;
    for (const Write &write : writes)
        list.append(QCborArray{qint64(write.kind), write.path.toString(), wire::encodeMap(write.data)});
    return {{QStringLiteral("writes"), list}};
}

QCborMap callArgs(const QString &name, const ValueMap &data)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("data"), wire::encodeMap(data)}};
}

// What a callable answered.
ValueMap resultOf(const QCborMap &answer)
{
    return wire::decodeMap(okOf(answer).value(QLatin1String("data")));
}

DocumentPath userDoc(const QString &uid)
{
    return DocumentPath({QStringLiteral("users"), uid});
}

DocumentPath schoolRecord(const QString &school, const QString &collection, const QString &id)
{
    return DocumentPath({QStringLiteral("schools"), school, collection, id});
}

class SchoolAccountsOverWire : public EngineHostFixture {
protected:
    static constexpr int kConfirmedSchoolsAllowance = 3;

    HostOptions options() const override
    {
        HostOptions options = EngineHostFixture::options();
        options.parentAccountsPerSchoolPerDay = kConfirmedSchoolsAllowance;
        return options;
    }

    QList<cloud::DocumentSnapshot> all(const QString &collection) const
    {
        return await(server().get(cloud::Query::collection(cloud::CollectionPath::root(collection)))).documents;
    }

    // The mails queued for addresses ending in `domain`.
    QList<ValueMap> mailsTo(const QString &domain) const
    {
        QList<ValueMap> mails;
        for (const cloud::DocumentSnapshot &mail : all(QString::fromLatin1(server::kMailOutboxCollection)))
            if (mail.data.value(QStringLiteral("to")).toString().endsWith(domain))
                mails.append(mail.data);
        return mails;
    }

    // Parent accounts held back till tomorrow, for addresses ending in `domain`.
    int heldFor(const QString &domain) const
    {
        int held = 0;
        for (const cloud::DocumentSnapshot &pending : all(QStringLiteral("pendingParentAccounts")))
            held += pending.data.contains(QStringLiteral("heldOn"))
                            && pending.data.value(QStringLiteral("email")).toString().endsWith(domain)
                        ? 1
                        : 0;
        return held;
    }

    // One commit, as an import sends it: each pupil with a parent's name and
    // address, and the address linked to the school.
    QCborMap pupilsWithParents(const QString &school, const QList<std::pair<QString, QString>> &parents) const
    {
        QList<Write> writes;
        for (const auto &[name, email] : parents) {
            const QString id = email.section(QLatin1Char('@'), 0, 0);
            writes.append({WriteKind::Set, schoolRecord(school, QStringLiteral("students"), id),
                           {{"firstName", "Kofi"}, {"lastName", id}, {"active", true},
                            {"parent1", ValueMap{{"name", name}, {"email", email}}}}});
            writes.append({WriteKind::Set, schoolRecord(school, QStringLiteral("parentLinks"), email),
                           {{"updatedAt", Value::serverTimestamp()}}});
        }
        return commitArgs(writes);
    }
};

// A student transfer moves a student's account, nobody's role: a pupil's
// account the old school made an administrator arrives at the new school as
// no administrator of it.
TEST_P(SchoolAccountsOverWire, AStudentAccountMadeAnAdministratorIsNoAdministratorOfTheSchoolItIsTransferredTo)
{
    seed(DocumentPath({QStringLiteral("organizations"), QStringLiteral("O")}),
         {{"name", "Golden Net"}, {"schoolIds", cloud::ValueList{"A", "B"}}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("A")}), {{"name", "Alpha"}, {"status", "active"}, {"organizationId", "O"}});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("B")}), {{"name", "Beta"}, {"status", "active"}, {"organizationId", "O"}});
    createUser(QStringLiteral("central@golden.test"), {{"role", "central_admin"}, {"organizationId", "O"}, {"schoolId", "A"}});
    const QString pupil = createUser(QStringLiteral("pupil@a.test"), {{"role", "student"}, {"schoolId", "A"}});
    seed(schoolRecord("A", "students", "s1"),
         {{"firstName", "Yaw"}, {"lastName", "Mensah"}, {"active", true}, {"admissionNumber", "A/001"}, {"userId", pupil}});
    const DocumentPath payment = schoolRecord("B", "payments", "p1");
    seed(payment, {{"studentId", "b1"}, {"amount", 250.0}});

    // School A's administrator gives the pupil's account the administrator's role.
    auto adminOfA = signedInClient(QStringLiteral("admin@a.test"));
    ASSERT_EQ(errorOf(adminOfA->request(QStringLiteral("commit"),
                                        commitArgs({{WriteKind::Update, userDoc(pupil), {{"role", "admin"}}}}))),
              "");
    // The organisation moves the pupil to B, and B takes them.
    const ValueMap started = resultOf(signedInClient(QStringLiteral("central@golden.test"))
                                          ->request(QStringLiteral("call"),
                                                    callArgs(QStringLiteral("initiateTransfer"),
                                                             {{"entityType", "student"}, {"entityId", "s1"},
                                                              {"fromSchoolId", "A"}, {"toSchoolId", "B"},
                                                              {"reason", "Relocation"}})));
    const QString transfer = started.value(QStringLiteral("transferId")).toString();
    ASSERT_FALSE(transfer.isEmpty());
    auto adminOfB = signedInClient(QStringLiteral("admin@b.test"));
    EXPECT_EQ(resultOf(adminOfB->request(QStringLiteral("call"),
                                         callArgs(QStringLiteral("acceptTransfer"), {{"transferId", transfer}})))
                  .value(QStringLiteral("status")),
              Value("completed"));

    auto moved = signedInClient(QStringLiteral("pupil@a.test"));
    const QCborMap readPayment{{QStringLiteral("path"), payment.toString()}};
    EXPECT_EQ(errorOf(moved->request(QStringLiteral("get"), readPayment)), "permission-denied");
    const QCborMap everyPayment{
        {QStringLiteral("query"),
         wire::encodeQuery(cloud::Query::collection(cloud::CollectionPath({"schools", "B", "payments"})))}};
    EXPECT_EQ(errorOf(moved->request(QStringLiteral("query"), everyPayment)), "permission-denied");
    const DocumentPath notice = schoolRecord("B", "announcements", "n1");
    EXPECT_EQ(errorOf(moved->request(QStringLiteral("commit"),
                                     commitArgs({{WriteKind::Set, notice, {{"title", "School closed tomorrow"}}}}))),
              "permission-denied");
    EXPECT_TRUE(read(notice).isEmpty());
    EXPECT_NE(read(userDoc(pupil)).value(QStringLiteral("schoolId")), Value("B"));
    // B's own administrator reads the payment: the refusal is the account's, not the path's.
    EXPECT_EQ(errorOf(adminOfB->request(QStringLiteral("get"), readPayment)), "");
}

// One commit naming many made-up parents makes no more accounts, nor mails,
// than the school's allowance for the day; a name that is not a plain name is
// not repeated to the stranger the mail goes to.
TEST_P(SchoolAccountsOverWire, ParentAccountsAndTheirMailsAreBoundedPerSchoolPerDayAndGreetOnlyAPlainName)
{
    // B is confirmed by the operator: its allowance is the server's setting.
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("B")}),
         {{"name", "Beta"}, {"status", "active"}, {"smsConfirmed", true}});
    auto adminOfA = signedInClient(QStringLiteral("admin@a.test"));

    ASSERT_EQ(errorOf(adminOfA->request(
                  QStringLiteral("commit"),
                  pupilsWithParents("A", {{QStringLiteral("Visit http://claim.example to claim"), QStringLiteral("bait@a-home.test")}}))),
              "");
    ASSERT_TRUE(waitUntil([&] { return mailsTo(QStringLiteral("@a-home.test")).size() == 1; }));
    const QString greeting = mailsTo(QStringLiteral("@a-home.test")).constFirst().value(QStringLiteral("text")).toString();
    EXPECT_TRUE(greeting.startsWith(QLatin1String("Hello,\n"))) << greeting.toStdString();
    EXPECT_FALSE(greeting.contains(QLatin1String("claim"))) << greeting.toStdString();

    // A school the operator has not confirmed: ParentAccountMaker's 30 a day.
    QList<std::pair<QString, QString>> many;
    for (int i = 0; i < 31; ++i)
        many.append({QStringLiteral("Ama Owusu"), QStringLiteral("p%1@a-home.test").arg(i)});
    ASSERT_EQ(errorOf(adminOfA->request(QStringLiteral("commit"), pupilsWithParents("A", many))), "");
    // Each mail is queued by the duties after its account is made: both counts are waited for.
    ASSERT_TRUE(waitUntil([&] {
        return heldFor(QStringLiteral("@a-home.test")) == 2 && mailsTo(QStringLiteral("@a-home.test")).size() == 30;
    }));

    QList<std::pair<QString, QString>> few;
    for (int i = 0; i < kConfirmedSchoolsAllowance + 2; ++i)
        few.append({QStringLiteral("Kwesi Appiah"), QStringLiteral("q%1@b-home.test").arg(i)});
    ASSERT_EQ(errorOf(signedInClient(QStringLiteral("admin@b.test"))->request(QStringLiteral("commit"), pupilsWithParents("B", few))),
              "");
    ASSERT_TRUE(waitUntil([&] {
        return heldFor(QStringLiteral("@b-home.test")) == 2
               && mailsTo(QStringLiteral("@b-home.test")).size() == kConfirmedSchoolsAllowance;
    }));
    const QList<ValueMap> mailsOfB = mailsTo(QStringLiteral("@b-home.test"));
    const QString named = mailsOfB.constFirst().value(QStringLiteral("text")).toString();
    EXPECT_TRUE(named.startsWith(QLatin1String("Hello Kwesi Appiah,\n"))) << named.toStdString();
    int accounts = 0;
    for (const auto &[name, email] : many + few)
        accounts += host->runtime().identity().accountByEmail(email) ? 1 : 0;
    EXPECT_EQ(accounts, 29 + kConfirmedSchoolsAllowance);
}

// A co-administrator whose owner has not yet signed in keeps their role: the
// administrator cannot make it a teacher's to take its set-password link.
TEST_P(SchoolAccountsOverWire, AnAccountWaitingForItsOwnerKeepsItsRoleUntilTheOwnerSignsIn)
{
    seed(schoolRecord("A", "staffProfiles", "p9"), {{"firstName", "Kwame"}, {"lastName", "Asante"}, {"role", "admin"}});
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    const QCborMap made = admin->request(QStringLiteral("createAccount"),
                                         {{QStringLiteral("email"), QStringLiteral("kwame@a.test")},
                                          {QStringLiteral("password"), QLatin1String(kPassword)},
                                          {QStringLiteral("displayName"), QStringLiteral("Kwame Asante")}});
    const QString uid = okOf(made).value(QLatin1String("uid")).toString();
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_EQ(errorOf(admin->request(QStringLiteral("commit"),
                                     commitArgs({{WriteKind::Set, userDoc(uid),
                                                  {{"displayName", "Kwame Asante"}, {"email", "kwame@a.test"},
                                                   {"role", "admin"}, {"schoolId", "A"}, {"staffProfileId", "p9"},
                                                   {"active", true}}}}))),
              "");
    ASSERT_TRUE(waitUntil([&] { return read(userDoc(uid)).value(QStringLiteral("waitsForOwner")) == Value(true); }));

    for (const char *role : {"teacher", "accountant"}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(errorOf(admin->request(QStringLiteral("commit"),
                                         commitArgs({{WriteKind::Update, userDoc(uid), {{"role", role}}}}))),
                  "permission-denied");
        EXPECT_EQ(errorOf(admin->request(QStringLiteral("txCommit"),
                                         commitArgs({{WriteKind::Update, userDoc(uid), {{"role", role}}}}))),
                  "permission-denied");
    }
    EXPECT_EQ(read(userDoc(uid)).value(QStringLiteral("role")), Value("admin"));
    // An administrator's link is not handed over.
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("call"),
                                     callArgs(QStringLiteral("accountPasswordLink"), {{"uid", uid}, {"use", "copy"}}))),
              "not-found");

    // Once the owner has signed in, the school decides the role again.
    auto owner = signedInClient(QStringLiteral("kwame@a.test"));
    ASSERT_EQ(errorOf(owner->request(QStringLiteral("commit"),
                                     commitArgs({{WriteKind::Set, schoolRecord("A", "loginSessions", "first"),
                                                  {{"userId", uid}, {"schoolId", "A"}}}}))),
              "");
    ASSERT_TRUE(waitUntil([&] { return !read(userDoc(uid)).contains(QStringLiteral("waitsForOwner")); }));
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("commit"),
                                     commitArgs({{WriteKind::Update, userDoc(uid), {{"role", "teacher"}}}}))),
              "");
}

LORVANE_SERVED_ON_EVERY_ENGINE(SchoolAccountsOverWire);

}  // namespace school_accounts_wire

}  // namespace lorvane::server_host::test
