// Student sign-in accounts made or linked by the administration tool: the
// account and its users record, the student's userId, the "set your password"
// mail, and the refusals that keep a child's records from the wrong account.
#include "server_fixture.h"

#include "school_server/student_accounts.h"

#include <QUrlQuery>
#include <QRegularExpression>
#include <QProcess>

namespace lorvane::server::test {
namespace {

using cloud::CollectionPath;
using cloud::Query;
using lorvane::test::await;

// Two schools without students of their own; each test adds the students it needs and calls
// linkStudentAccount on the fixture's runtime, or runs the administration program itself. Results
// are read back from the student's record, the users record and the mail outbox.
class StudentAccountsTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        seed(schoolDoc("A"), {{"name", "Accra Basic"}});
        seed(schoolDoc("B"), {{"name", "Bolga Basic"}});
    }

    DocumentPath student(const QString &school, const QString &id) const
    {
        return DocumentPath({"schools", school, "students", id});
    }
    // Students added here share one name, so tests tell them apart by id and admission number.
    // Nothing stops two from having the same number, which the refusal tests rely on.
    void addStudent(const QString &school, const QString &id, const QString &number)
    {
        seed(student(school, id), {{"firstName", "Akua"}, {"lastName", "Boateng"}, {"admissionNumber", number},
                                   {"className", "Basic 5"}});
    }
    QList<cloud::DocumentSnapshot> mails() const
    {
        return await(server().get(Query::collection(CollectionPath({"mailOutbox"})))).documents;
    }
};

TEST_F(StudentAccountsTest, MakesTheAccountLinksItAndMailsTheCode)
{
    addStudent("A", "s1", "ADM-001");
    // The spaces around the address are deliberate: the account, its record and the mail must all
    // carry it trimmed.
    const StudentAccountLink link = await(linkStudentAccount(*runtime, "A", "ADM-001", "  akua@example.com "));
    EXPECT_TRUE(link.created);
    EXPECT_EQ(link.studentId, QStringLiteral("s1"));
    // The link is kept on both sides: the student's record names the account, and the account's
    // users record gets the student role and the school.
    EXPECT_EQ(read(student("A", "s1")).value("userId"), Value(link.uid));
    const ValueMap user = read(userDoc(link.uid));
    EXPECT_EQ(user.value("role"), Value("student"));
    EXPECT_EQ(user.value("schoolId"), Value("A"));
    EXPECT_EQ(user.value("email"), Value("akua@example.com"));
    // Put together from the student's firstName and lastName, as the tool is given no name.
    EXPECT_EQ(user.value("displayName"), Value("Akua Boateng"));

    const auto queued = mails();
    ASSERT_EQ(queued.size(), 1);
    const QString text = queued.first().data.value("text").toString();
    EXPECT_EQ(queued.first().data.value("to"), Value("akua@example.com"));
    // The mailed code sets the password the student signs in with.
    // The mail links to the account page, with a code that lasts a week.
    EXPECT_TRUE(text.contains("expires in 7 days"));
    // Takes the first web address in the text, up to the next white space.
    const QUrl mailed(QRegularExpression("(https?://\\S+)").match(text).captured(1));
    // The code is decoded fully, since percent signs left over from the link would make it a
    // different code.
    const QString code = QUrlQuery(mailed).queryItemValue("code", QUrl::FullyDecoded);
    // Stops here with the mail's text in the message, rather than failing later on an empty code.
    ASSERT_FALSE(code.isEmpty()) << text.toStdString();
    await(runtime->identity().confirmPasswordReset(code, "akua-chooses-this"));
    // Signing in with the chosen password gives the uid that was linked, so mail, account and
    // student belong together.
    EXPECT_EQ(await(runtime->identity().signInWithEmailAndPassword("akua@example.com", "akua-chooses-this")).uid, link.uid);
}

TEST_F(StudentAccountsTest, LinksAnExistingStudentAccountOfTheSchoolWithoutMail)
{
    addStudent("A", "s1", "ADM-001");
    // Role and school both have to fit for an existing account to be linked; the refusals below
    // change one of them at a time.
    const QString uid = createUser("kofi@example.com", "secret-pass", {{"role", "student"}, {"schoolId", "A"}});
    // The address is found although it is written in capitals here and was registered in small
    // letters.
    const StudentAccountLink link = await(linkStudentAccount(*runtime, "A", "ADM-001", "KOFI@example.com"));
    EXPECT_FALSE(link.created);
    EXPECT_EQ(link.uid, uid);
    EXPECT_EQ(read(student("A", "s1")).value("userId"), Value(uid));
    // The owner of an existing account already has a password, so no code is mailed.
    EXPECT_TRUE(mails().isEmpty());
}

// The audit log names the tool that linked the account, made or found, not "system".
TEST_F(StudentAccountsTest, TheLinkIsAuditedUnderTheToolsName)
{
    addStudent("A", "s1", "ADM-001");
    addStudent("A", "s2", "ADM-002");
    createUser("kofi@example.com", "secret-pass", {{"role", "student"}, {"schoolId", "A"}});
    // s1 gets an account made on the spot and s2 one that exists, so both ways of linking are
    // audited.
    await(linkStudentAccount(*runtime, "A", "ADM-001", "akua@example.com"));
    await(linkStudentAccount(*runtime, "A", "ADM-002", "kofi@example.com"));
    // Audit entries are written after the commit they describe, so they are read only once the
    // duties have settled.
    settleDuties();
    for (const char *id : {"s1", "s2"}) {
        SCOPED_TRACE(id);
        // Ordered by time, so that the last entry is the link and not the earlier creation of the
        // student.
        const auto entries = await(server().get(Query::collection(CollectionPath({"auditLogs"}))
                                                    .whereEqualTo("targetId", QString::fromLatin1(id))
                                                    .orderBy("timestamp")))
                                 .documents;
        // Must hold before last() is used, which needs a list that is not empty.
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.last().data.value("action"), Value("update"));
        EXPECT_EQ(entries.last().data.value("performedBy"), Value("lorvane-admin"));
    }
}

TEST_F(StudentAccountsTest, RefusesWhatWouldHandRecordsToTheWrongAccount)
{
    addStudent("A", "s1", "ADM-001");
    // s2 and s3 share ADM-002 on purpose: a number that fits two students must be refused, not
    // settled by picking one.
    addStudent("A", "s2", "ADM-002");
    addStudent("A", "s3", "ADM-002");
    addStudent("A", "s4", "ADM-004");
    createUser("parent@example.com", "secret-pass", {{"role", "parent"}, {"schoolId", "A"}});
    createUser("other@example.com", "secret-pass", {{"role", "student"}, {"schoolId", "B"}});
    const QString taken = createUser("taken@example.com", "secret-pass", {{"role", "student"}, {"schoolId", "A"}});
    // Writes s4 again with a userId, so that the taken account has the right role and school and
    // can be refused only for being linked already.
    seed(student("A", "s4"), {{"firstName", "Yaw"}, {"admissionNumber", "ADM-004"}, {"userId", taken}});
    struct Case {
        const char *school;
        const char *number;
        const char *email;
        const char *code;
    };
    // Each row breaks one rule. ADM-001 exists in school A, so the row for school Z fails on the
    // school; the ADM-001 rows of school A with a well-formed address fail on the account it
    // belongs to.
    const Case cases[] = {
        {"A", "ADM-999", "new1@example.com", "not-found"},
        {"Z", "ADM-001", "new2@example.com", "not-found"},
        {"A", "ADM-002", "new3@example.com", "failed-precondition"},
        {"A", "ADM-001", "parent@example.com", "permission-denied"},
        {"A", "ADM-001", "other@example.com", "permission-denied"},
        {"A", "ADM-001", "taken@example.com", "failed-precondition"},
        {"A", "ADM-001", "not-an-address", "invalid-email"},
        {"A", "", "new4@example.com", "invalid-argument"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(failureCode(linkStudentAccount(*runtime, c.school, c.number, c.email)), QString::fromLatin1(c.code));
    }
    // Nothing was made or linked on the way.
    for (const char *email : {"new1@example.com", "new2@example.com", "new3@example.com", "not-an-address"})
        EXPECT_FALSE(runtime->identity().accountByEmail(email).has_value()) << email;
    // s1 is the student that the ADM-001 rows of school A aim at, so a link left behind by a
    // refused call would show here.
    EXPECT_FALSE(read(student("A", "s1")).contains("userId"));
    EXPECT_TRUE(mails().isEmpty());
}

TEST_F(StudentAccountsTest, TheToolLinksAndSaysWhyItRefuses)
{
    addStudent("A", "s1", "ADM-001");
    addStudent("A", "s2", "ADM-001");
    const QString data = options().dataDir;
    // The program opens the data folder itself as a separate process, so the test's own server is
    // closed first.
    runtime.reset();
    // Runs the program and returns its exit code, its standard output and its error output, in
    // that order.
    const auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.start(QString::fromUtf8(LORVANE_ADMIN_PATH), arguments);
        // With its input closed, a program that tries to read sees the end of it instead of
        // waiting for someone to type.
        process.closeWriteChannel();
        process.waitForFinished(lorvane::test::kHangDeadlineMs);
        return std::make_tuple(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                               QString::fromUtf8(process.readAllStandardError()));
    };
    // The admission number is left out here, so that the same list serves for the complete call
    // and for the one that lacks it.
    const QStringList base{"link-student-account", "--data-dir", data, "--school", "A", "--email", "akua@example.com"};
    auto [code, out, err] = run(base + QStringList{"--admission-number", "ADM-001"});
    // A refusal of the request ends with 1, a faulty command line with 2, so a script can tell the
    // two apart.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains("2 students of school A have the admission number ADM-001")) << err.toStdString();
    std::tie(code, out, err) = run(base);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(err.contains("Missing --admission-number")) << err.toStdString();
}

}  // namespace
}  // namespace lorvane::server::test
