// The store's own behaviour suite (the cases of tests/platform/cloud, compiled
// again with LORVANE_SERVED_STORE_SUITE) run against a third backend: a
// lorvane-server in this process, on its embedded engine and on PostgreSQL,
// reached through the program's remote backend over loopback TLS WebSocket.
// Here the server and its client are made for each case.
#include "platform/cloud/store_fixture.h"

#include "platform/auth/identity_service.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/remote_database.h"
#include "platform/remote/remote_identity.h"
#include "platform/server/access_rules.h"
#include "school_server/server_runtime.h"
#include "server/server_host.h"
#include "server/tls_files.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <future>

namespace lorvane::cloud::testing {

namespace {

using lorvane::test::await;

const QString kEmail = QStringLiteral("suite@store.test");
const QString kPassword = QStringLiteral("store suite passphrase");

// Any signed-in caller may read and write anything: the suite checks the
// store over the wire, not the school's rules (tests/server checks those).
std::shared_ptr<const server::RuleSet> signedInMayDoAnything()
{
    auto rules = std::make_shared<server::RuleSet>();
    const server::Rule signedIn = [](const server::RuleRequest &r) { return r.signedIn(); };
    QString pattern;
    for (int depth = 1; depth <= 4; ++depth) {
        if (depth > 1)
            pattern += QLatin1Char('/');
        pattern += QStringLiteral("{c%1}/{d%1}").arg(depth);
        rules->add(pattern, {signedIn, signedIn, signedIn, signedIn, signedIn});
    }
    return rules;
}

// The server on a thread of its own, as another process would run it, so
// that a case blocking its own thread on a future never stalls the server.
class ServerThread : public QThread {
public:
    explicit ServerThread(server_host::HostOptions options) : options_(std::move(options)) {}
    ~ServerThread() override
    {
        quit();
        wait();
    }

    // Starts the server and waits until it listens; rethrows why it could not.
    void startServer()
    {
        std::future<void> started = ready_.get_future();
        start();
        started.get();
    }
    server_host::ServerHost &host() const { return *host_; }

protected:
    void run() override
    {
        try {
            host_ = server_host::ServerHost::start(options_);
            ready_.set_value();
        } catch (...) {
            ready_.set_exception(std::current_exception());
            return;
        }
        exec();
        host_.reset();
    }

private:
    server_host::HostOptions options_;
    std::unique_ptr<server_host::ServerHost> host_;
    std::promise<void> ready_;
};

class HostedStore final : public ServedStore {
public:
    HostedStore(Engine engine, const QString &folder, const QString &postgresSchema)
    {
        QDir().mkpath(folder);
        const QDir data(folder);
        const QString certificate = data.filePath(QString::fromLatin1(server_host::kCertificateFileName));
        // Opened again on the same data, the server keeps its certificate and
        // the account stays.
        const bool first = !QFile::exists(certificate);
        if (first)
            server_host::writeSelfSignedCertificate(
                certificate, data.filePath(QString::fromLatin1(server_host::kPrivateKeyFileName)), QStringLiteral("localhost"));

        server_host::HostOptions options;
        options.dataDir = folder;
        options.port = 0;
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        options.rules = signedInMayDoAnything();
        if (engine == Engine::ServerPostgres) {
            options.postgres = postgresConnection();
            options.postgresSchema = postgresSchema;
        }
        server_ = std::make_unique<ServerThread>(options);
        server_->startServer();
        if (first)
            await(server_->host().runtime().identity().createAccount(kEmail, kPassword, QStringLiteral("Suite")));

        remote::ConnectionOptions link;
        link.address = QUrl(QStringLiteral("wss://localhost:%1").arg(server_->host().port()));
        link.pinnedCertificateFile = certificate;
        connection_ = std::make_shared<remote::RemoteConnection>(link);
        database_ = std::make_shared<remote::RemoteDatabase>(connection_);
        identity_ = std::make_unique<remote::RemoteIdentity>(connection_, data.filePath(QStringLiteral("remote-session")));
        connection_->start();
        await(identity_->signInWithEmailAndPassword(kEmail, kPassword));
    }

    ~HostedStore() override
    {
        identity_.reset();
        database_.reset();
        connection_.reset();
        server_.reset();
    }

    std::shared_ptr<Database> database() override { return database_; }
    StoreEngine &engine() override { return *server_->host().runtime().store(); }

private:
    std::unique_ptr<ServerThread> server_;
    std::shared_ptr<remote::RemoteConnection> connection_;
    std::shared_ptr<remote::RemoteDatabase> database_;
    std::unique_ptr<remote::RemoteIdentity> identity_;
};

}  // namespace

std::unique_ptr<ServedStore> openServedStore(Engine engine, const QString &folder, const QString &postgresSchema)
{
    return std::make_unique<HostedStore>(engine, folder, postgresSchema);
}

namespace {

// The server keeps its own time, so what the suite's clock-bound cases check
// against the test's clock is checked here against the wall clock: the write
// markers cross the wire, the server resolves them in one commit, and the
// values come back with their types.
class ServedTimeTest : public EngineTest {};

TEST_P(ServedTimeTest, MarkersResolveOnTheServerWithOneCommitTime)
{
    const DocumentPath a = doc("counters", "a"), b = doc("counters", "b");
    test::await(db->set(a, {{"n", 5}, {"d", 1.5}, {"tags", ValueList{"x", "y", "x"}}}));
    const Timestamp before = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    WriteBatch batch;
    batch.update(a, {{"n", Value::increment(2)},
                     {"d", Value::increment(1)},
                     {"tags", Value::arrayRemove({"x"})},
                     {"at", Value::serverTimestamp()}});
    batch.set(b, {{"at", Value::serverTimestamp()},
                  {"nested", ValueMap{{"at", Value::serverTimestamp()}, {"gone", Value::deleteField()}}},
                  {"u", Value::arrayUnion({"p", "p", 1, 1.0})}});
    test::await(db->commit(batch));
    // Milliseconds on the wall clock: the commit may fall in the last one.
    const Timestamp after{Timestamp::fromDateTime(QDateTime::currentDateTimeUtc()).micros + 1000};

    const DocumentSnapshot first = get(a), second = get(b);
    EXPECT_EQ(first.data.value("n"), Value(7));
    EXPECT_EQ(first.data.value("d"), Value(2.5));
    EXPECT_EQ(first.data.value("tags"), Value(ValueList{"y"}));
    ASSERT_TRUE(first.data.value("at").isTimestamp());
    const Timestamp at = first.data.value("at").toTimestamp();
    EXPECT_LE(before, at);
    EXPECT_LE(at, after);
    EXPECT_EQ(second.data, (ValueMap{{"at", at}, {"nested", ValueMap{{"at", at}}}, {"u", ValueList{"p", 1, 1.0}}}));
    EXPECT_EQ(second.createTime, at);
    EXPECT_EQ(first.updateTime, at);
}

LORVANE_ON_EVERY_ENGINE(ServedTimeTest);

}  // namespace

}  // namespace lorvane::cloud::testing
