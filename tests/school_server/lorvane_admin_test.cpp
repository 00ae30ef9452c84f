/*
 * Runs the administration tool as a separate process and checks it from outside: its exit code,
 * its printed text and the state a server finds afterwards. A ToolRun carries the outcome, whether
 * the password went in through a pipe (runTool) or was typed on a pseudo-terminal (runOnTerminal).
 * Two tests then open a ServerRuntime on the folder or database the tool wrote to and read the
 * accounts and records back through it. Tool and runtime take turns on that data, so a runtime is
 * closed before the next command starts.
 */
#include "server_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <libpq-fe.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

// An exit code of -1 stands for a tool that did not start or did not end normally, which keeps it
// apart from the codes 0, 1 and 2 the tests expect.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QString::fromUtf8(LORVANE_ADMIN_PATH), arguments);
    if (!process.waitForStarted(lorvane::test::kHangDeadlineMs))
        return {};
    process.write(input);
    // Closing the channel gives the tool an end of input once the bytes are delivered. With empty
    // input it meets that end at once, which is how a test offers no password.
    process.closeWriteChannel();
    process.waitForFinished(lorvane::test::kHangDeadlineMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Runs the tool on a terminal of its own, answering each prompt with the next
// line. Standard output and standard error both come back in `out`.
ToolRun runOnTerminal(const QStringList &arguments, const QByteArrayList &answers)
{
    // These byte arrays own the argument text and must outlive argv, which only points into them.
    // Both are built before the fork, so the child has nothing left to do but exec.
    QList<QByteArray> words{QByteArray(LORVANE_ADMIN_PATH)};
    for (const QString &argument : arguments)
        words.append(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, so the tool sees a
    // real terminal and its two output streams arrive mixed.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0) {
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and buffered output inherited from the test process. A
        // failed exec then shows up as exit code 127.
        _exit(127);
    }
    QByteArray output;
    qsizetype prompts = 0;
    // Only polls without data count towards the limit: 600 of them at 100 ms make a minute of
    // silence in total, however much output comes in between.
    for (int waited = 0; waited < 60000;) {
        pollfd fd{terminal, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        char chunk[512];
        const ssize_t n = read(terminal, chunk, sizeof chunk);
        if (n <= 0)
            break;  // the tool closed the terminal: it has ended
        output.append(chunk, n);
        // Each prompt ends in ": "; answer it once.
        const qsizetype asked = output.count("Password: ") + output.count("Repeat the password: ");
        // The count runs over the whole output, so a prompt split between two reads is still
        // found. Matching is case-sensitive, so "Password: " does not match inside "Repeat the
        // password: " and both prompts together count as 2, not 3. Prompts beyond the given
        // answers get no reply.
        while (prompts < asked && prompts < answers.size()) {
            const QByteArray line = answers[prompts++] + '\n';
            if (write(terminal, line.constData(), size_t(line.size())) != line.size())
                break;
        }
    }
    close(terminal);
    int status = 0;
    // Collects the child so that no zombie stays behind; a death by signal becomes -1 below.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(output), {}};
}

// Runs one statement on the test's PostgreSQL server; false when it failed.
bool execute(const QString &connection, const QByteArray &statement)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult *result = PQexec(conn, statement.constData());
        // This is the status of a statement that returns no rows, such as CREATE DATABASE. A
        // SELECT would count as failed here.
        ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    PQfinish(conn);
    return ok;
}

class LorvaneAdminToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QStringList createArgs(const QString &email) const
    {
        return {"create-operator", "--data-dir", dir.filePath("data"), "--email", email, "--name", "Platform Operator"};
    }
    QTemporaryDir dir;
};

TEST_F(LorvaneAdminToolTest, CreatesTheOperatorAccountWithThePasswordFromStandardInput)
{
    const ToolRun run = runTool(createArgs("ops@lorvane.test"), "long-enough-secret\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("ops@lorvane.test"));
    EXPECT_FALSE(run.out.contains("long-enough-secret"));
    EXPECT_FALSE(run.err.contains("long-enough-secret"));

    // The server opens the very folder the tool filled, so signing in tests the stored password
    // and reading the user document tests the role and name.
    ServerOptions options;
    options.dataDir = dir.filePath("data");
    options.sessionFile = dir.filePath("session");
    auto runtime = ServerRuntime::open(options);
    const auto account = await(runtime->identity().signInWithEmailAndPassword("ops@lorvane.test", "long-enough-secret"));
    const ValueMap user = await(runtime->server()->get(userDoc(account.uid))).data;
    EXPECT_EQ(user.value("role"), Value("super_admin"));
    EXPECT_EQ(user.value("displayName"), Value("Platform Operator"));
    EXPECT_EQ(user.value("active"), Value(true));
    // With that record the operator reads any school.
    await(runtime->server()->set(schoolDoc("A"), {{"name", "Alpha"}}));
    EXPECT_EQ(failureCode(runtime->client()->get(schoolDoc("A"))), QString());

    // The same address a second time is refused.
    runtime.reset();
    // The capitals check that an address differing only in case counts as the same account.
    const ToolRun second = runTool(createArgs("OPS@lorvane.test"), "another-secret\n");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("already exists")) << second.err.toStdString();
}

TEST_F(LorvaneAdminToolTest, RefusesBadInput)
{
    struct Case {
        QStringList arguments;
        QByteArray input;
        int exitCode;
    };
    // Code 2 goes with a command line that cannot be used: no command, an unknown one, a missing
    // --name, an unknown option. Code 1 goes with a well-formed command that fails on its values
    // or its database.
    const Case cases[] = {
        {{}, "", 2},
        {{"make-coffee"}, "", 2},
        {{"create-operator", "--data-dir", dir.filePath("data"), "--email", "ops@lorvane.test"}, "secret-pass\n", 2},
        {createArgs("ops@lorvane.test"), "", 1},           // no password at all
        {createArgs("ops@lorvane.test"), "abc\n", 1},      // too weak
        {createArgs("not-an-address"), "secret-pass\n", 1},
        {createArgs("ops@lorvane.test") + QStringList{"--unknown"}, "secret-pass\n", 2},
        // A database nobody answers for.
        {createArgs("ops@lorvane.test") + QStringList{"--postgres", "host=127.0.0.1 port=1 connect_timeout=2"},
         "secret-pass\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

TEST_F(LorvaneAdminToolTest, OnATerminalThePasswordIsAskedTwiceWithoutEcho)
{
    const ToolRun mismatch = runOnTerminal(createArgs("ops@lorvane.test"), {"first-secret-1", "other-secret-2"});
    EXPECT_EQ(mismatch.exitCode, 1) << mismatch.out.toStdString();
    EXPECT_TRUE(mismatch.out.contains("The passwords do not match.")) << mismatch.out.toStdString();
    // Only that: no second, misleading reason.
    EXPECT_FALSE(mismatch.out.contains("No password")) << mismatch.out.toStdString();
    // Typed characters would come back in the output if the terminal echoed them, so their absence
    // shows that echo was off.
    EXPECT_FALSE(mismatch.out.contains("first-secret-1"));

    // The same address works now, which also shows that the mismatch above left no account behind.
    const ToolRun match = runOnTerminal(createArgs("ops@lorvane.test"), {"first-secret-1", "first-secret-1"});
    EXPECT_EQ(match.exitCode, 0) << match.out.toStdString();
    EXPECT_TRUE(match.out.contains("Created the platform operator account ops@lorvane.test"));
    EXPECT_FALSE(match.out.contains("first-secret-1"));
}

TEST_F(LorvaneAdminToolTest, HelpSaysHowThePasswordIsGiven)
{
    const ToolRun help = runTool({"--help"}, "");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("asked for twice, without echo")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("from standard input")) << help.out.toStdString();
}

// With the documents on PostgreSQL, the commands write where the server reads:
// the operator's and the student's records and their accounts in the database,
// where a replica with a folder of its own finds them; the folder named keeps
// none of the server's state.
TEST_F(LorvaneAdminToolTest, CommandsWorkOnTheDocumentsOnPostgres)
{
    const QString server = cloud::testing::postgresConnection();
    if (server.isEmpty())
        GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string.";
    // A database of the test's own: the commands use the server's default schema.
    const QByteArray database =
        "admin_" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    ASSERT_TRUE(execute(server, "CREATE DATABASE " + database));
    // Declared right after the database exists, so it is dropped even when a later ASSERT leaves
    // the test early. FORCE ends connections that are still open, which would otherwise block the
    // drop.
    const auto dropDatabase = qScopeGuard([&] { execute(server, "DROP DATABASE " + database + " WITH (FORCE)"); });
    // The database name is appended as a keyword, so the given connection string has to be in
    // libpq's keyword=value form.
    const QString connection = server + QStringLiteral(" dbname=") + QString::fromLatin1(database);
    const QString data = dir.filePath("data");
    ServerOptions options;
    options.dataDir = data;
    options.postgres = connection;
    options.sessionFile = dir.filePath("session");

    const ToolRun created =
        runTool(createArgs("ops@lorvane.test") + QStringList{"--postgres", connection}, "long-enough-secret\n");
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    for (const char *name : {"lorvane.db", "identity.db", "storage", "token.key"})
        EXPECT_FALSE(QFile::exists(QDir(data).filePath(name))) << name;
    {
        // A different data folder leaves the database as the one place where this runtime can find
        // the operator's account.
        ServerOptions elsewhere = options;
        elsewhere.dataDir = dir.filePath("elsewhere");
        auto runtime = ServerRuntime::open(elsewhere);
        const auto account = runtime->identity().accountByEmail("ops@lorvane.test");
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(await(runtime->server()->get(userDoc(account->uid))).data.value("role"), Value("super_admin"));
        await(runtime->server()->set(DocumentPath({"schools", "A", "students", "s1"}),
                                     {{"firstName", "Akua"}, {"lastName", "Boateng"}, {"admissionNumber", "ADM-001"}}));
        await(runtime->server()->set(schoolDoc("A"), {{"name", "Accra Basic"}}));
    }

    // Input is empty because this command is given no password; the student is found by school and
    // admission number.
    const ToolRun linked = runTool({"link-student-account", "--data-dir", data, "--postgres", connection, "--school", "A",
                                    "--admission-number", "ADM-001", "--email", "akua@example.com"},
                                   "");
    EXPECT_EQ(linked.exitCode, 0) << linked.err.toStdString();
    EXPECT_TRUE(linked.out.startsWith("Created the student account ") && linked.out.contains(" for Akua Boateng.\n"))
        << linked.out.toStdString();
    {
        // Back on the folder the commands were given: the student's userId must hold the uid of
        // the account just created.
        auto runtime = ServerRuntime::open(options);
        const auto account = runtime->identity().accountByEmail("akua@example.com");
        ASSERT_TRUE(account.has_value());
        EXPECT_EQ(await(runtime->server()->get(DocumentPath({"schools", "A", "students", "s1"}))).data.value("userId"),
                  Value(account->uid));
    }
}

}  // namespace
}  // namespace lorvane::server::test
