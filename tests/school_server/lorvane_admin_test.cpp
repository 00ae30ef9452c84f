#include "server_fixture.h"

#include <QProcess>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QString::fromUtf8(LORVANE_ADMIN_PATH), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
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
    runtime->server()->set(schoolDoc("A"), {{"name", "Alpha"}}).waitForFinished();
    EXPECT_EQ(failureCode(runtime->client()->get(schoolDoc("A"))), QString());

    // The same address a second time is refused.
    runtime.reset();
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
    const Case cases[] = {
        {{}, "", 2},
        {{"make-coffee"}, "", 2},
        {{"create-operator", "--data-dir", dir.filePath("data"), "--email", "ops@lorvane.test"}, "secret-pass\n", 2},
        {createArgs("ops@lorvane.test"), "", 1},           // no password at all
        {createArgs("ops@lorvane.test"), "abc\n", 1},      // too weak
        {createArgs("not-an-address"), "secret-pass\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

}  // namespace
}  // namespace lorvane::server::test
