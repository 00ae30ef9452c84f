// The set-password links of accounts whose owners have no password yet: only
// the administrator of the account's school obtains one, and every one handed
// out is on the audit log.
#include "portal_fixture.h"

#include "school_server/parent_account_maker.h"

#include <QUrlQuery>

namespace lorvane::server::test {
namespace {

using lorvane::test::waitUntil;

class AccountLettersTest : public PortalFixture, public ::testing::WithParamInterface<Engine> {
protected:
    AccountLettersTest() { engine = GetParam(); }

    void SetUp() override
    {
        PortalFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        runtime->identity().setAccountPageUrl(QUrl("https://127.0.0.1:8443/account"));
        kojo = waiting("kojo@home.gh", "Kojo Mensah", "parent", "A");
        pupil = waiting("esi@pupils.gh", "Esi Mensah", "student", "A");
        other = waiting("yaa@home.gh", "Yaa Boateng", "parent", "B");
    }

    // An account made for its owner to choose the password of.
    QString waiting(const QString &email, const QString &name, const QString &role, const QString &school)
    {
        const QString uid = await(runtime->identity().createAccountWithoutPassword(email, name));
        seed(userDoc(uid), {{"role", role}, {"schoolId", school}, {"email", email}, {"displayName", name}});
        return uid;
    }
    QStringList awaitingOf(const QString &caller)
    {
        QStringList uids;
        for (const Value &entry : call("accountsAwaitingPassword", {}, caller).value("accounts").toList())
            uids.append(entry.toMap().value("uid").toString());
        return uids;
    }
    QList<ValueMap> linkAudits() const
    {
        QList<ValueMap> entries;
        for (const cloud::DocumentSnapshot &entry : all("auditLogs"))
            if (entry.data.value("action") == Value("view"))
                entries.append(entry.data);
        return entries;
    }

    // A pupil of school A and A's own link of its parent's address, as an
    // import writes them; `linkedBy` another school when that one linked the
    // address first.
    void importParent(const QString &id, const QString &parentName, const QString &email,
                      const QString &linkedBy = QStringLiteral("A"))
    {
        if (linkedBy != "A")
            seed(path({"parentSchoolLinks", email}), {{"schoolId", linkedBy}});
        seed(path({"schools", "A", "students", id}),
             {{"firstName", "Kofi"}, {"lastName", parentName.section(' ', -1)}, {"active", true},
              {"parent1", ValueMap{{"name", parentName}, {"email", email}}}});
        seed(path({"schools", "A", "parentLinks", email}), {{"updatedAt", Value::serverTimestamp()}});
    }
    // The pending parent accounts are all taken up or held for the day.
    bool makerIsDone() const
    {
        for (const cloud::DocumentSnapshot &doc : all("pendingParentAccounts"))
            if (doc.data.value("heldOn") != Value(ParentAccountMaker::allowanceDay()))
                return false;
        return true;
    }

    QString kojo, pupil, other;
};

TEST_P(AccountLettersTest, OnlyTheSchoolsAdministratorSeesItsWaitingAccountsAndTheirLinks)
{
    // The accounts with passwords (staff, the parent of the fixture) wait for nothing.
    EXPECT_EQ(awaitingOf(adminA), (QStringList{pupil, kojo}));
    EXPECT_EQ(awaitingOf(adminB), QStringList{other});
    EXPECT_EQ(call("accountsAwaitingPassword", {}, adminA).value("mailQueuedOnly"), Value(true));

    const struct {
        const char *what;
        QString caller;
        ValueMap data;
        const char *code;
    } refused[] = {
        {"a teacher of the school", teacherA, {{"uid", kojo}, {"use", "copy"}}, "permission-denied"},
        {"the account's own parent", parent, {{"uid", kojo}, {"use", "copy"}}, "permission-denied"},
        {"the organisation's central administrator", central, {{"uid", kojo}, {"use", "letter"}}, "permission-denied"},
        {"another school's administrator", adminB, {{"uid", kojo}, {"use", "copy"}}, "not-found"},
        {"an administrator for another school's account", adminA, {{"uid", other}, {"use", "copy"}}, "not-found"},
        {"an account with a password", adminA, {{"uid", parent}, {"use", "copy"}}, "failed-precondition"},
        {"a staff account of the school", adminA, {{"uid", adminA}, {"use", "copy"}}, "not-found"},
        {"a use other than copy or letter", adminA, {{"uid", kojo}, {"use", "mail"}}, "invalid-argument"},
        {"a path for an id", adminA, {{"uid", "../users/x"}, {"use", "copy"}}, "invalid-argument"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(callCode("accountPasswordLink", c.data, c.caller), QLatin1String(c.code)) << c.what;
    for (const QString &caller : {teacherA, central})
        EXPECT_EQ(callCode("accountsAwaitingPassword", {}, caller), "permission-denied");
    EXPECT_TRUE(linkAudits().isEmpty());

    // The copied link is replaced by the printed one, which sets the password.
    const QString copied = call("accountPasswordLink", {{"uid", kojo}, {"use", "copy"}}, adminA).value("link").toString();
    const QString printed = call("accountPasswordLink", {{"uid", kojo}, {"use", "letter"}}, adminA).value("link").toString();
    ASSERT_TRUE(printed.startsWith("https://127.0.0.1:8443/account?code="));
    const QString oldCode = QUrlQuery(QUrl(copied)).queryItemValue("code");
    const QString code = QUrlQuery(QUrl(printed)).queryItemValue("code");
    EXPECT_THROW(runtime->identity().accountForCode(oldCode), lorvane::Error);
    EXPECT_EQ(runtime->identity().accountForCode(code), "kojo@home.gh");

    const QList<ValueMap> audits = linkAudits();
    ASSERT_EQ(audits.size(), 2);
    QStringList details;
    for (const ValueMap &entry : audits) {
        EXPECT_EQ(entry.value("schoolId"), Value("A"));
        EXPECT_EQ(entry.value("targetId"), Value(kojo));
        EXPECT_EQ(entry.value("userEmail"), Value("admin@alpha.gh"));
        details.append(entry.value("details").toString());
    }
    details.sort();
    EXPECT_EQ(details, (QStringList{"Set-password link of kojo@home.gh copied",
                                    "Set-password link of kojo@home.gh printed in a letter"}));

    // Once the parent has chosen a password the account waits no longer.
    await(runtime->identity().confirmPasswordReset(code, kPassword));
    EXPECT_EQ(awaitingOf(adminA), QStringList{pupil});
    EXPECT_EQ(callCode("accountPasswordLink", {{"uid", kojo}, {"use", "copy"}}, adminA), "failed-precondition");
}

// A staff member granted access with a password the administrator typed
// waits for their link like a parent until they sign in; till then nobody
// gives the account another role (and takes its link under that role).
TEST_P(AccountLettersTest, AStaffAccountWaitsForItsOwnerAndKeepsItsRoleTillTheySignIn)
{
    seed(path({"schools", "A", "staffProfiles", "p1"}), {{"firstName", "Kwame"}, {"role", "teacher"}});
    const QString uid = await(runtime->identity().createAccount("kwame@alpha.gh", "temporary-pass-1", "Kwame Asante"));
    auto admin = runtime->clientFor(adminA);
    const ValueMap record{{"displayName", "Kwame Asante"}, {"email", "kwame@alpha.gh"}, {"role", "teacher"},
                          {"schoolId", "A"}, {"staffProfileId", "p1"}, {"active", true}};
    ValueMap unmarked = record;
    unmarked.insert("waitsForOwner", false);
    EXPECT_EQ(failureCode(admin->set(userDoc(uid), unmarked)), "permission-denied") << "a mark only the server sets";
    await(admin->set(userDoc(uid), record));
    ASSERT_TRUE(waitUntil([&] { return awaitingOf(adminA).contains(uid); }));
    EXPECT_FALSE(call("accountPasswordLink", {{"uid", uid}, {"use", "copy"}}, adminA).value("link").toString().isEmpty());
    for (const char *role : {"admin", "accountant", "parent"})
        EXPECT_EQ(failureCode(admin->update(userDoc(uid), {{"role", role}})), "permission-denied") << role;

    // The owner signs in; the portal records the session.
    await(runtime->clientFor(uid)->set(path({"schools", "A", "loginSessions", "first"}), {{"userId", uid}, {"schoolId", "A"}}));
    ASSERT_TRUE(waitUntil([&] { return !awaitingOf(adminA).contains(uid); }));
    EXPECT_EQ(callCode("accountPasswordLink", {{"uid", uid}, {"use", "copy"}}, adminA), "failed-precondition");
    EXPECT_EQ(failureCode(admin->update(userDoc(uid), {{"role", "accountant"}})), "");
}

// Reset Password handed over without mail, as a new account's link is.
TEST_P(AccountLettersTest, AResetLinkIsHandedOverByTheSchoolOrTheOperatorAndAudited)
{
    const QString op = createUser("op@lorvane.gh", kPassword, {{"role", "super_admin"}});
    const QString coAdmin = createUser("second@alpha.gh", kPassword, {{"role", "admin"}, {"schoolId", "A"}});
    const struct {
        const char *what;
        QString caller;
        QString target;
        const char *code;  // empty: a link
    } cases[] = {
        {"the administrator, a parent of the school", adminA, parent, ""},
        {"the administrator, a teacher of the school", adminA, teacherA, ""},
        {"the administrator, a co-administrator", adminA, coAdmin, "not-found"},
        {"the administrator, another school's administrator", adminA, adminB, "not-found"},
        {"the administrator, the central administrator", adminA, central, "not-found"},
        {"a teacher", teacherA, parent, "permission-denied"},
        {"the operator, an administrator", op, adminB, ""},
        {"the operator, another operator", op, op, "not-found"},
    };
    for (const auto &c : cases) {
        const ValueMap data{{"uid", c.target}, {"use", "letter"}};
        if (QLatin1String(c.code).isEmpty())
            EXPECT_TRUE(call("accountResetLink", data, c.caller).value("link").toString().startsWith("https://"))
                << c.what;
        else
            EXPECT_EQ(callCode("accountResetLink", data, c.caller), QLatin1String(c.code)) << c.what;
    }

    // The link sets a new password, and the handing over is on record.
    const QString link = call("accountResetLink", {{"uid", parent}, {"use", "copy"}}, adminA).value("link").toString();
    await(runtime->identity().confirmPasswordReset(QUrlQuery(QUrl(link)).queryItemValue("code", QUrl::FullyDecoded),
                                                   "a-fresh-password"));
    EXPECT_EQ(await(runtime->identity().signInWithEmailAndPassword("parent@home.gh", "a-fresh-password")).uid, parent);
    int audited = 0;
    for (const ValueMap &entry : linkAudits())
        audited += entry.value("details") == Value("Password reset link of parent@home.gh copied") ? 1 : 0;
    EXPECT_EQ(audited, 1);
}

TEST_P(AccountLettersTest, AnImportLearnsHowManyParentAccountsWaitForAMail)
{
    seed(path({"parentSchoolLinks", "Kojo@Home.gh"}), {{"schoolId", "A"}});
    seed(path({"parentSchoolLinks", "new@home.gh"}), {{"schoolId", "A"}});
    seed(path({"parentSchoolLinks", "yaa@home.gh"}), {{"schoolId", "B"}});
    seed(path({"parentSchoolLinks", "parent@home.gh"}), {{"schoolId", "A"}});
    const ValueMap state = call("accountMailState",
                                {{"emails", cloud::ValueList{"kojo@home.gh", "Kojo@Home.gh", "new@home.gh", "yaa@home.gh",
                                                             "parent@home.gh", "stranger@home.gh"}}},
                                adminA);
    // Kojo's account waits and one is being made for the new address; Yaa's is
    // another school's, the fixture's parent has a password, and an address
    // the school never linked tells nothing.
    EXPECT_EQ(state.value("parentAccounts"), Value(qint64(2)));
    EXPECT_EQ(state.value("mailQueuedOnly"), Value(true));
    EXPECT_EQ(callCode("accountMailState", {{"emails", cloud::ValueList{"kojo@home.gh"}}}, teacherA), "permission-denied");
}

TEST_P(AccountLettersTest, AnImportCrossingTheAllowanceHearsWhatIsHeldAtOnceAndCountsItOnce)
{
    const int parents = ParentAccountMaker::kUnconfirmedPerDay + 3;
    cloud::ValueList emails;
    for (int i = 0; i < parents; ++i) {
        const QString email = QStringLiteral("mum%1@home.gh").arg(i);
        importParent(QStringLiteral("m%1").arg(i),
                     QStringLiteral("Ama %1%2").arg(QChar('A' + i / 26)).arg(QChar('a' + i % 26)), email);
        emails.append(email);
    }
    // Asked as soon as the links are written, before the accounts are made,
    // and again once they are: the same answer, the held ones not among the made.
    settleDuties();
    const ValueMap asked = call("accountMailState", {{"emails", emails}}, adminA);
    EXPECT_EQ(asked.value("parentAccountsHeld"), Value(qint64(3)));
    EXPECT_EQ(asked.value("parentAccounts"), Value(qint64(ParentAccountMaker::kUnconfirmedPerDay)));
    ASSERT_TRUE(waitUntil([&] { return makerIsDone(); }));
    settleDuties();
    EXPECT_EQ(call("accountMailState", {{"emails", emails}}, adminA), asked);
}

// An address held elsewhere answers as a new address does, with the day's
// allowance left or spent, before and after the accounts are made, and uses
// the allowance alike, whoever holds it (another school's parent account that
// is still to prove the address, another school's staff, or another school's
// parent who proved the address under another name) and whichever school
// linked it first. A parent typed without a
// name is given no account, wherever the address is held. An address of the
// school's own accounts is the school's to know, and so is a parent who could
// not be given one: the address is a staff member's, or its parent account's
// name is another.
TEST_P(AccountLettersTest, AnAddressHeldElsewhereAnswersAsANewOne)
{
    waiting("ekua@home.gh", "Ekua Boateng", "parent", "B");
    waiting("fiifi@home.gh", "Fiifi Boateng", "parent", "B");
    waiting("nana@home.gh", "Nana Boateng", "parent", "B");
    waiting("efo@home.gh", "Efo Mensah", "parent", "A");
    const QString bursar = createUser("bursar@beta.gh", kPassword, {{"role", "accountant"}, {"schoolId", "B"}});
    const QString clerk = createUser("clerk@beta.gh", kPassword, {{"role", "teacher"}, {"schoolId", "B"}});
    const QString cook = createUser("cook@beta.gh", kPassword, {{"role", "accountant"}, {"schoolId", "B"}});
    const auto provenParent = [&](const QString &email, const QString &name) {
        return createUser(email, kPassword,
                          {{"role", "parent"}, {"schoolId", "B"}, {"displayName", name}, {"addressConfirmed", true}});
    };
    const QString darko = provenParent("darko@home.gh", "Akosua Darko");
    const QString quaye = provenParent("quaye@home.gh", "Esi Quaye");
    const QString mensa = provenParent("mensa@home.gh", "Adwoa Mensa");
    const QString owusu = provenParent("owusu@home.gh", "Afua Owusu");
    const QString counter = QStringLiteral("A_%1").arg(ParentAccountMaker::allowanceDay());
    struct Case {
        const char *address;
        QString name;
        QString email;
        bool spent;
        qint64 made;
        qint64 held;
        qint64 notGiven = 0;
        QString linkedBy = QStringLiteral("A");
    };
    const QList<Case> cases = {
        {"new", "Adjoa Asante", "adjoa@home.gh", false, 1, 0},
        {"held by another school", "Yaa Boateng", "yaa@home.gh", false, 1, 0},
        {"held by another school's staff", "Kwame Asare", "admin@beta.gh", false, 1, 0},
        {"held by another school's proven parent of another name", "Kofi Darko", "darko@home.gh", false, 1, 0},
        {"held here", "Kojo Mensah", "kojo@home.gh", false, 1, 0},
        {"new, without a name", "", "nameless@home.gh", false, 0, 0, 1},
        {"held by another school, without a name", "", "fiifi@home.gh", false, 0, 0, 1},
        {"held here by staff", "Efua Mensah", "teacher@alpha.gh", false, 0, 0, 1},
        {"held here under another name", "Kafui Dzah", "efo@home.gh", false, 0, 0, 1},
        {"linked by another school, no account yet", "Kweku Asante", "kweku@home.gh", false, 1, 0, 0, "B"},
        {"linked first and held by another school's staff", "Kwabena Ofori", "clerk@beta.gh", false, 1, 0, 0, "B"},
        {"linked first and held by another school's proven parent of another name", "Yaw Mensa", "mensa@home.gh", false,
         1, 0, 0, "B"},
        {"new", "Abla Asante", "abla@home.gh", true, 0, 1},
        {"held by another school", "Ekua Boateng", "ekua@home.gh", true, 0, 1},
        {"held by another school's staff", "Kwaku Ofori", "bursar@beta.gh", true, 0, 1},
        {"held by another school's proven parent of another name", "Ato Quaye", "quaye@home.gh", true, 0, 1},
        {"held here", "Kojo Mensah", "kojo@home.gh", true, 1, 0},
        {"new, without a name", "", "nobody@home.gh", true, 0, 0, 1},
        {"held by another school, without a name", "", "nana@home.gh", true, 0, 0, 1},
        {"linked by another school, no account yet", "Kobby Asante", "kobby@home.gh", true, 0, 1, 0, "B"},
        {"linked first and held by another school's staff", "Kwaku Boadu", "cook@beta.gh", true, 0, 1, 0, "B"},
        {"linked first and held by another school's proven parent of another name", "Kofi Owusu", "owusu@home.gh", true,
         0, 1, 0, "B"},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &row = cases.at(i);
        SCOPED_TRACE(QStringLiteral("%1, allowance %2").arg(row.address, row.spent ? "spent" : "left").toStdString());
        if (row.spent && !cases.at(i - 1).spent) {
            // Each named address but those of the school's own accounts used one of the day's accounts.
            EXPECT_EQ(read(path({"accountMailDailyCounts", counter})).value("count"), Value(qint64(7)));
            seed(path({"accountMailDailyCounts", counter}),
                 {{"schoolId", "A"}, {"day", ParentAccountMaker::allowanceDay()},
                  {"count", qint64(ParentAccountMaker::kUnconfirmedPerDay)}});
        }
        const QString pupil = QStringLiteral("row%1").arg(i);
        importParent(pupil, row.name, row.email, row.linkedBy);
        const ValueMap asked{{"emails", cloud::ValueList{row.email}}};
        settleDuties();
        const ValueMap expected{{"mailQueuedOnly", true},
                                {"parentAccounts", row.made},
                                {"parentAccountsHeld", row.held},
                                {"parentAccountsNotGiven", row.notGiven}};
        EXPECT_EQ(call("accountMailState", asked, adminA), expected);
        ASSERT_TRUE(waitUntil([&] { return makerIsDone(); }));
        settleDuties();
        EXPECT_EQ(call("accountMailState", asked, adminA), expected);
        // A later import of a brother or sister hears the same and uses nothing more.
        importParent(pupil + "b", row.name, row.email, row.linkedBy);
        settleDuties();
        ASSERT_TRUE(waitUntil([&] { return makerIsDone(); }));
        EXPECT_EQ(call("accountMailState", asked, adminA), expected);
    }
    // No import of A reaches an account of another school: no pupil is tied to
    // it, no wait names it, its record stays as it was, and A obtains no link.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        if (!QLatin1String(cases.at(i).address).contains(QLatin1String("held by another school")))
            continue;
        for (const QString &pupil : {QStringLiteral("row%1").arg(i), QStringLiteral("row%1b").arg(i)})
            EXPECT_FALSE(read(path({"schools", "A", "students", pupil})).contains("parentUserId")) << pupil.toStdString();
    }
    QStringList waits;
    for (const cloud::DocumentSnapshot &wait : all("parentAddressWaits"))
        waits.append(wait.data.value("email").toString());
    waits.sort();
    EXPECT_EQ(waits.join(' ').toStdString(), "ekua@home.gh yaa@home.gh");
    const struct {
        QString uid;
        const char *role;
        const char *name;
    } elsewhere[] = {{adminB, "admin", ""},
                     {bursar, "accountant", ""},
                     {clerk, "teacher", ""},
                     {cook, "accountant", ""},
                     {darko, "parent", "Akosua Darko"},
                     {quaye, "parent", "Esi Quaye"},
                     {mensa, "parent", "Adwoa Mensa"},
                     {owusu, "parent", "Afua Owusu"}};
    for (const auto &account : elsewhere) {
        const ValueMap user = read(userDoc(account.uid));
        EXPECT_EQ(user.value("role"), Value(account.role));
        EXPECT_EQ(user.value("schoolId"), Value("B"));
        EXPECT_FALSE(user.contains("waitsForOwner")) << account.role;
        if (*account.name)
            EXPECT_EQ(user.value("displayName"), Value(account.name));
        EXPECT_FALSE(awaitingOf(adminA).contains(account.uid)) << account.role;
        EXPECT_EQ(callCode("accountPasswordLink", {{"uid", account.uid}, {"use", "copy"}}, adminA), "not-found");
        EXPECT_EQ(callCode("accountResetLink", {{"uid", account.uid}, {"use", "copy"}}, adminA), "not-found");
    }
    // The new addresses' owners were mailed; so was the one another school
    // linked first, whose account this school made, and its pupil joined it.
    QStringList mailed;
    for (const cloud::DocumentSnapshot &mail : all("mailOutbox"))
        mailed.append(mail.data.value("to").toString());
    mailed.sort();
    EXPECT_EQ(mailed.join(' ').toStdString(), "adjoa@home.gh kweku@home.gh");
    const auto kweku = runtime->identity().accountByEmail("kweku@home.gh");
    ASSERT_TRUE(kweku.has_value());
    for (const char *pupil : {"row9", "row9b"})
        EXPECT_EQ(read(path({"schools", "A", "students", pupil})).value("parentUserId"), Value(kweku->uid)) << pupil;
}

LORVANE_SERVER_ON_EVERY_ENGINE(AccountLettersTest);

}  // namespace
}  // namespace lorvane::server::test
