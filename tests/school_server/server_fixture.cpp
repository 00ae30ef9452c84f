#include "server_fixture.h"

namespace lorvane::server::test {

using lorvane::test::await;

void ServerFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    openRuntime();
}

void ServerFixture::TearDown()
{
    runtime.reset();
}

ServerOptions ServerFixture::options() const
{
    ServerOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.sessionFile = dir.filePath(QStringLiteral("config/session"));
    options.hashLimits = std::make_pair(1ULL, size_t(8192));
    return options;
}

void ServerFixture::openRuntime()
{
    runtime.reset();
    runtime = ServerRuntime::open(options());
}

void ServerFixture::seed(const DocumentPath &path, const ValueMap &data) const
{
    await(server().set(path, data));
}

ValueMap ServerFixture::read(const DocumentPath &path) const
{
    return await(server().get(path)).data;
}

bool ServerFixture::exists(const DocumentPath &path) const
{
    return await(server().get(path)).exists;
}

QString ServerFixture::createUser(const QString &email, const QString &password, const ValueMap &profile) const
{
    const QString uid = await(runtime->identity().createAccount(email, password, QStringLiteral("Test User")));
    ValueMap record = profile;
    record.insert(QStringLiteral("email"), email);
    seed(userDoc(uid), record);
    return uid;
}

}  // namespace lorvane::server::test
