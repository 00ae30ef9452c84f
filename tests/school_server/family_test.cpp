// A family across a group's campuses: one parent account holds every child
// whose record names its address, at any school, but only through an address
// its owner has proven; a child who moves is read at both schools; group
// broadcasts reach their audience alone.
#include "portal_fixture.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::waitUntil;

// Each test runs once per store engine. Records are seeded through the server, the server's duties
// tie pupils to accounts in the background, and the checks then read as a given user through
// clientFor, so the access rules take part in the result.
class FamilyTest : public PortalFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // The engine is set in the constructor because GoogleTest calls SetUp only afterwards, and the
    // base SetUp must already find it chosen.
    FamilyTest() { engine = GetParam(); }

    void SetUp() override
    {
        PortalFixture::SetUp();
        // A skip or a fatal assertion in the base SetUp leaves only that function, so without this
        // check the next line would run on a runtime that may not have been opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        runtime->identity().setAccountPageUrl(QUrl("https://127.0.0.1:8443/account"));
    }

    static DocumentPath pupil(const QString &school, const QString &id)
    {
        return path({"schools", school, "students", id});
    }
    static ValueMap parentMap(const QString &name, const QString &email)
    {
        return {{"name", name}, {"email", email}};
    }
    // What a school's import writes for one of its parents' addresses.
    void linkAddress(const QString &school, const QString &email)
    {
        await(server().set(path({"parentSchoolLinks", email}), {{"schoolId", school}}));
    }
    // Empty while the record has no parentUserId, which is how the tests tell a pupil that is
    // still waiting from one that is tied to an account.
    QString tiedTo(const DocumentPath &student) const { return read(student).value("parentUserId").toString(); }
    // A mail to an address.
    QString mailTo(const QString &email, const QString &subject = "Set your Lorvane password") const
    {
        // Takes the first mail that matches both recipient and subject, and gives an empty string
        // when there is none, so a missing mail shows up as a failed match in the caller.
        for (const auto &mail : all("mailOutbox"))
            if (mail.data.value("to") == Value(email) && mail.data.value("subject") == Value(subject))
                return mail.data.value("text").toString();
        return {};
    }
    void choosePasswordFrom(const QString &link, const QString &password)
    {
        // Full decoding restores characters that were percent-escaped in the link; a code still
        // escaped would not equal the one that was issued.
        const QString code = QUrlQuery(QUrl(link)).queryItemValue("code", QUrl::FullyDecoded);
        await(runtime->identity().confirmPasswordReset(code, password));
    }
    static QString linkIn(const QString &text)
    {
        // The link runs up to the next white space. Without a match captured(1) is empty.
        return QRegularExpression("(https?://\\S+)").match(text).captured(1);
    }
    // Lists the pupils that the user's own client can find, as school/pupil. The query spans the
    // students collections of every school, so the school has to be taken from the path: in
    // schools/A/students/akua segment 1 is A, which gives "A/akua". Sorting makes the result
    // comparable whatever order the store returns.
    QStringList childrenOf(const QString &uid) const
    {
        QStringList found;
        const auto snapshot = await(runtime->clientFor(uid)->get(
            Query::collectionGroup("students").whereEqualTo("parentUserId", uid)));
        for (const auto &doc : snapshot.documents)
            found.append(doc.path.segments().at(1) + "/" + doc.id());
        found.sort();
        return found;
    }
    // Tells whether the query is permitted, not whether it finds anything: a permitted query with
    // no results also has an empty failure code.
    bool mayQuery(const QString &uid, const Query &query) const
    {
        return failureCode(runtime->clientFor(uid)->get(query)).isEmpty();
    }
    static Query ofStudent(const QString &school, const QString &collection, const QString &studentId)
    {
        return Query::collection(CollectionPath({"schools", school, collection})).whereEqualTo("studentId", studentId);
    }
};

// Kwame's address is on Akua and Kojo at Alpha and on Kwesi at Beta; Kojo
// then moves to Beta while Akua stays.
TEST_P(FamilyTest, AParentSeesEveryChildAtEveryCampusAndAMovedChildsOldFees)
{
    const ValueMap kwame = parentMap("Kwame Boateng", "kwame@mail.gh");
    seed(pupil("A", "akua"), {{"firstName", "Akua"}, {"className", "P4"}, {"active", true}, {"parent1", kwame}});
    seed(pupil("A", "kojo"), {{"firstName", "Kojo"}, {"className", "P6"}, {"active", true}, {"parent1", kwame}});
    linkAddress("A", "kwame@mail.gh");
    // The account comes into being as a duty after the seeding, so both ties must be there before
    // accountByEmail is dereferenced on the next line.
    ASSERT_TRUE(waitUntil([&] { return !tiedTo(pupil("A", "akua")).isEmpty() && !tiedTo(pupil("A", "kojo")).isEmpty(); }));
    const QString uid = runtime->identity().accountByEmail("kwame@mail.gh")->uid;

    // Beta's child joins the account made from the address: only its mail opens it.
    seed(pupil("B", "kwesi"), {{"firstName", "Kwesi"}, {"className", "JHS 1"}, {"active", true}, {"parent1", kwame}});
    ASSERT_TRUE(waitUntil([&] { return tiedTo(pupil("B", "kwesi")) == uid; }));
    // …so Alpha may no longer hand its link to anyone.
    EXPECT_EQ(callCode("accountPasswordLink", {{"uid", uid}, {"use", "copy"}}, adminA), "failed-precondition");

    choosePasswordFrom(linkIn(mailTo("kwame@mail.gh")), kPassword);
    // The password was set through the mailed link, and the reads from here on are made as the
    // parent. The list shows that the single account spans both schools.
    EXPECT_EQ(childrenOf(uid), (QStringList{"A/akua", "A/kojo", "B/kwesi"}));
    settleDuties();
    EXPECT_TRUE(await(runtime->clientFor(uid)->get(schoolDoc("B"))).exists) << "the name of the child's school";
    EXPECT_TRUE(mayQuery(uid, ofStudent("B", "feeRecords", "kwesi")));

    // Kojo moves to Beta while Akua stays at Alpha, owing ₵150 there.
    seed(path({"schools", "A", "feeRecords", "f1"}),
         {{"studentId", "kojo"}, {"amount", 350.0}, {"paid", 200.0}, {"status", "partial"}});
    seed(path({"schools", "A", "payments", "p1"}),
         {{"studentId", "kojo"}, {"amount", 200.0}, {"receiptNumber", "RCP-00101"}});
    seed(path({"schools", "B", "grades", "g1"}), {{"className", "P6"}, {"status", "published"}});
    // A transfer takes two calls by different users: the central administrator starts it, and the
    // receiving school's administrator accepts it with the id returned here.
    const QString id = call("initiateTransfer",
                            {{"entityType", "student"}, {"entityId", "kojo"}, {"fromSchoolId", "A"}, {"toSchoolId", "B"}},
                            central)
                           .value("transferId")
                           .toString();
    call("acceptTransfer", {{"transferId", id}}, adminB);
    settleDuties();

    // The moved child is listed twice, since the record at the old school stays and keeps its tie
    // while a second one appears at the new school. The checks below tell them apart by the active
    // flag and the movedTo fields.
    EXPECT_EQ(childrenOf(uid), (QStringList{"A/akua", "A/kojo", "B/kojo", "B/kwesi"}));
    const ValueMap left = read(pupil("A", "kojo"));
    EXPECT_EQ(left.value("active"), Value(false));
    EXPECT_EQ(left.value("movedToSchoolId"), Value("B"));
    EXPECT_EQ(left.value("movedToStudentId"), Value("kojo"));
    EXPECT_EQ(read(pupil("B", "kojo")).value("active"), Value(true));
    // The old school's open fee and receipt, and the new school's grades.
    auto parent = runtime->clientFor(uid);
    // Read through the parent's client, so a size of 1 proves both that the record is still there
    // and that the parent may see it although the child is no longer active at that school.
    EXPECT_EQ(await(parent->get(ofStudent("A", "feeRecords", "kojo"))).documents.size(), 1);
    EXPECT_EQ(await(parent->get(ofStudent("A", "payments", "kojo"))).documents.size(), 1);
    EXPECT_TRUE(await(parent->get(path({"schools", "B", "grades", "g1"}))).exists);
    EXPECT_EQ(read(userDoc(uid)).value("schoolId"), Value("A")) << "Akua is still at Alpha";
}

// A stranger registers school C and claims two parents' addresses first: one
// by an account with no name, one by importing a pupil and taking the link.
TEST_P(FamilyTest, AClaimedAddressReachesNoOtherSchoolsPupil)
{
    const QString adminC = createUser("admin@gamma.gh", kPassword, {{"role", "admin"}, {"schoolId", "C"}});
    // The null display name makes this the account without a name; the address is registered but
    // nobody has opened a mail sent to it.
    const QString nameless = await(runtime->identity().createAccount("efua@mail.gh", kPassword, QString()));
    seed(userDoc(nameless), {{"role", "parent"}, {"schoolId", "C"}, {"email", "efua@mail.gh"}});
    seed(pupil("C", "bait"), {{"firstName", "Bait"}, {"parent1", parentMap("Ama Owusu", "ama@mail.gh")}});
    linkAddress("C", "ama@mail.gh");
    ASSERT_TRUE(waitUntil([&] { return !tiedTo(pupil("C", "bait")).isEmpty(); }));
    const QString claimed = tiedTo(pupil("C", "bait"));
    // The administrator takes the link from the callable's answer and not from the mailbox, so
    // setting a password with it proves nothing about who owns the address.
    choosePasswordFrom(call("accountPasswordLink", {{"uid", claimed}, {"use", "copy"}}, adminC).value("link").toString(),
                       kPassword);

    // Alpha's pupils of those addresses, under their parents' real names.
    seed(pupil("A", "kofi"), {{"firstName", "Kofi"}, {"active", true}, {"parent1", parentMap("Efua Mensah", "efua@mail.gh")}});
    seed(pupil("A", "yaw"), {{"firstName", "Yaw"}, {"active", true}, {"parent1", parentMap("Ama Owusu", "ama@mail.gh")}});
    linkAddress("A", "efua@mail.gh");
    // Nothing is expected to change, so there is no condition to wait for: the duties have to run
    // first, or the emptiness checks below would pass simply because nothing had happened yet.
    settleDuties(3);
    EXPECT_TRUE(tiedTo(pupil("A", "kofi")).isEmpty());
    EXPECT_TRUE(tiedTo(pupil("A", "yaw")).isEmpty());
    // Both ways of claiming an address are tried against both pupils, which covers the pupil
    // sharing the account's address as well as the unrelated one.
    for (const QString &stranger : {nameless, claimed}) {
        EXPECT_EQ(failureCode(runtime->clientFor(stranger)->get(pupil("A", "kofi"))), "permission-denied");
        EXPECT_EQ(failureCode(runtime->clientFor(stranger)->get(pupil("A", "yaw"))), "permission-denied");
    }
    // Guessing the code mailed to Ama's address gets the stranger nowhere.
    call("sendAddressCode", {}, claimed);
    // Sends 100000 to 100005 in turn; every guess must be refused with the same code, and the
    // pupil must still be untied afterwards.
    for (int guess = 0; guess < 6; ++guess)
        EXPECT_EQ(callCode("confirmAddressCode", {{"code", QString::number(100000 + guess)}}, claimed),
                  "invalid-argument");
    EXPECT_TRUE(tiedTo(pupil("A", "yaw")).isEmpty());
}

// Esi's account was handed over by Alpha in a letter; Beta's child waits
// until she confirms the code mailed to her address.
TEST_P(FamilyTest, AHandedOverAccountJoinsAnotherSchoolsChildOnceItsOwnerConfirmsAMailedCode)
{
    const ValueMap esi = parentMap("Esi Asante", "esi@mail.gh");
    seed(pupil("A", "e1"), {{"firstName", "Abena"}, {"active", true}, {"parent1", esi}});
    linkAddress("A", "esi@mail.gh");
    ASSERT_TRUE(waitUntil([&] { return !tiedTo(pupil("A", "e1")).isEmpty(); }));
    const QString uid = tiedTo(pupil("A", "e1"));
    // The link is handed out for a letter, so using it gives the parent a password but leaves the
    // address unproven, which is the state the rest of the test starts from.
    choosePasswordFrom(call("accountPasswordLink", {{"uid", uid}, {"use", "letter"}}, adminA).value("link").toString(),
                       kPassword);

    seed(pupil("B", "b1"), {{"firstName", "Kwabena"}, {"active", true}, {"parent1", esi}});
    // As the tie is expected to be absent, the duties are settled before looking; otherwise the
    // check could run ahead of them.
    settleDuties();
    EXPECT_TRUE(tiedTo(pupil("B", "b1")).isEmpty());
    EXPECT_EQ(callCode("confirmAddressCode", {{"code", "123456"}}, uid), "invalid-argument") << "no code sent yet";
    EXPECT_EQ(callCode("sendAddressCode", {}, teacherA), "permission-denied");

    EXPECT_EQ(call("sendAddressCode", {}, uid).value("sent"), Value(true));
    const QString mail = mailTo("esi@mail.gh", "Your Lorvane address code");
    EXPECT_TRUE(mail.startsWith("Hello Esi Asante,")) << mail.toStdString();
    // The word boundaries on both sides accept only a run of exactly six digits, so part of a
    // longer number in the mail is not taken for the code.
    const QString code = QRegularExpression("\\b(\\d{6})\\b").match(mail).captured(1);
    ASSERT_EQ(code.size(), 6) << mail.toStdString();
    // Picks a code that surely differs from the real one: 000000 normally, or 000001 if the mail
    // happened to hold 000000. The right code must still work after this one wrong try.
    const QString wrong = code == "000000" ? "000001" : "000000";
    EXPECT_EQ(callCode("confirmAddressCode", {{"code", wrong}}, uid), "invalid-argument");
    // One pupil was waiting for this address, hence the count of 1. The tie is read straight
    // afterwards without waiting, so the call must have written it before answering.
    EXPECT_EQ(call("confirmAddressCode", {{"code", code}}, uid).value("linked"), Value(qint64(1)));
    EXPECT_EQ(tiedTo(pupil("B", "b1")), uid);
    EXPECT_EQ(callCode("confirmAddressCode", {{"code", code}}, uid), "invalid-argument") << "a code works once";

    // Later children of other schools join at once.
    seed(pupil("B", "b2"), {{"firstName", "Adjoa"}, {"active", true}, {"parent1", esi}});
    // The address is proven by now, so the duties tie this pupil with no further code; it only has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return tiedTo(pupil("B", "b2")) == uid; }));
}

TEST_P(FamilyTest, GroupBroadcastsReachTheirAudienceAndNoOtherRole)
{
    const QStringList audiences = {"all", "parents", "students", "teachers"};
    for (const QString &audience : audiences)
        seed(path({"schools", "A", "notifications", audience}),
             {{"title", "Notice"}, {"source", "group_broadcast"}, {"audience", audience}});
    const QString accountant = createUser("bursar@alpha.gh", kPassword, {{"role", "accountant"}, {"schoolId", "A"}});
    // A parent whose account is Beta's, with a child at Alpha.
    const QString parentOfB = createUser("mum@beta.gh", kPassword, {{"role", "parent"}, {"schoolId", "B"}});
    // The tie is written directly, as this test is about reading and not about how an address gets
    // linked. The account's own schoolId stays B, so access to A can come only through the child.
    seed(pupil("A", "s9"), {{"firstName", "Yaa"}, {"className", "P2"}, {"active", true}, {"parentUserId", parentOfB}});
    settleDuties();

    // Each row names the full set of audiences a user may read; whatever is not listed must be
    // refused, so an empty list means no notice at all.
    const struct {
        const char *who;
        QString uid;
        QStringList reads;
    } cases[] = {
        {"the administrator", adminA, audiences},
        {"the organisation's central administrator", central, audiences},
        {"a teacher", teacherA, {"all", "teachers"}},
        {"an accountant", accountant, {"all"}},
        {"a student", studentUser, {"all", "students"}},
        {"a parent", parent, {"all", "parents"}},
        {"a parent of a child at the campus", parentOfB, {"all", "parents"}},
        {"another school's administrator", adminB, {}},
    };
    for (const auto &c : cases) {
        for (const QString &audience : audiences) {
            const Query query = Query::collection(CollectionPath({"schools", "A", "notifications"}))
                                    .whereEqualTo("source", "group_broadcast")
                                    .whereEqualTo("audience", audience);
            // Eight users times four audiences gives 32 pairs, each tried both as a query and as a
            // fetch by path, because a rule could allow one and refuse the other. Expectations are
            // used instead of assertions so that one wrong pair does not hide the rest.
            EXPECT_EQ(mayQuery(c.uid, query), c.reads.contains(audience)) << c.who << " / " << audience.toStdString();
            EXPECT_EQ(failureCode(runtime->clientFor(c.uid)->get(path({"schools", "A", "notifications", audience})))
                          .isEmpty(),
                      c.reads.contains(audience))
                << c.who << " / " << audience.toStdString();
        }
    }
}

LORVANE_SERVER_ON_EVERY_ENGINE(FamilyTest);

}  // namespace
}  // namespace lorvane::server::test
