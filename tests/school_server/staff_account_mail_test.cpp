// A staff account made by an administrator gets a mailed code to set the
// staff member's own password; the temporary password is mailed nowhere.
#include "server_fixture.h"

#include <QUrlQuery>
#include <QRegularExpression>
#include <QRegularExpression>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::await;
using lorvane::test::waitUntil;

class StaffAccountMailTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"status", "active"}});
        seed(userDoc("admin"), {{"role", "admin"}, {"schoolId", "A"}, {"displayName", "Abena Owusu"}});
        seed(DocumentPath({"schools", "A", "staffProfiles", "p1"}), {{"firstName", "Kwame"}, {"lastName", "Asante"}});
        admin = runtime->clientFor("admin");
    }
    QList<cloud::DocumentSnapshot> mails() const
    {
        return await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents;
    }
    // What the administrator's grant writes once the account exists.
    void grant(const QString &uid, const ValueMap &extra = {}) const
    {
        ValueMap user{{"displayName", "Kwame Asante"}, {"email", "kwame@alpha.edu.gh"}, {"role", "teacher"},
                      {"schoolId", "A"}, {"staffProfileId", "p1"}, {"active", true}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            user.insert(it.key(), it.value());
        cloud::WriteBatch batch;
        batch.set(userDoc(uid), user);
        batch.update(DocumentPath({"schools", "A", "staffProfiles", "p1"}), {{"userId", uid}, {"inviteStatus", "active"}});
        await(admin->commit(batch));
    }

    std::shared_ptr<cloud::Database> admin;
};

TEST_F(StaffAccountMailTest, ANewStaffAccountIsMailedACodeToSetItsPassword)
{
    const QString temporary = "temporary-pass-1";
    const QString uid = await(runtime->identity().createAccount("kwame@alpha.edu.gh", temporary, "Kwame Asante"));
    grant(uid);
    ASSERT_TRUE(waitUntil([&] { return mails().size() == 1; }));
    const ValueMap mail = mails().first().data;
    EXPECT_EQ(mail.value("to"), Value("kwame@alpha.edu.gh"));
    EXPECT_EQ(mail.value("subject"), Value("Set your Lorvane password"));
    const QString text = mail.value("text").toString();
    EXPECT_TRUE(text.startsWith("Hello Kwame Asante,"));
    EXPECT_FALSE(text.contains(temporary));

    // The mail links to the account page; no screen of the program takes a code.
    EXPECT_FALSE(text.contains("Forgot password"));
    EXPECT_TRUE(text.contains("expires in 7 days"));
    const QUrl link(QRegularExpression("(https?://\\S+)").match(text).captured(1));
    ASSERT_EQ(link.path(), "/account/password") << text.toStdString();
    await(runtime->identity().confirmPasswordReset(QUrlQuery(link).queryItemValue("code", QUrl::FullyDecoded),
                                                   "kwames-own-password"));
    EXPECT_EQ(await(runtime->identity().signInWithEmailAndPassword("kwame@alpha.edu.gh", "kwames-own-password")).uid, uid);

    // Later changes of the record mail nothing more. (Its role changes once
    // its owner has signed in, which the portal records.)
    await(runtime->clientFor(uid)->set(DocumentPath({"schools", "A", "loginSessions", "first"}),
                                       {{"userId", uid}, {"schoolId", "A"}}));
    settleDuties();
    await(admin->update(userDoc(uid), {{"role", "accountant"}}));
    settleDuties();
    EXPECT_EQ(mails().size(), 1);
}

TEST_F(StaffAccountMailTest, RecordsThatAreNoStaffAccountsMailNothing)
{
    // A record without an identity account, and an account's record naming no staff profile.
    seed(userDoc("ghost"), {{"role", "teacher"}, {"schoolId", "A"}, {"staffProfileId", "p1"}});
    const QString uid = await(runtime->identity().createAccount("yaw@alpha.edu.gh", "temporary-pass-1", "Yaw"));
    seed(userDoc(uid), {{"role", "teacher"}, {"schoolId", "A"}, {"email", "yaw@alpha.edu.gh"}});
    settleDuties();
    EXPECT_TRUE(mails().isEmpty());
}

}  // namespace
}  // namespace lorvane::server::test
