#pragma once

#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/postgres/postgres_store.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace lorvane::cloud::testing {

// The engines the store's behaviour is checked on: in-process, and served by
// lorvane-server over the wire on either of its engines.
enum class Engine { Embedded, Postgres, ServerEmbedded, ServerPostgres };

inline const char *engineLabel(Engine engine)
{
    switch (engine) {
    case Engine::Embedded: return "Embedded";
    case Engine::Postgres: return "Postgres";
    case Engine::ServerEmbedded: return "ServerEmbedded";
    case Engine::ServerPostgres: return "ServerPostgres";
    }
    return "";
}

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    return engineLabel(info.param);
}

inline void PrintTo(Engine engine, std::ostream *out)
{
    *out << engineLabel(engine);
}

inline bool isServed(Engine engine)
{
    return engine == Engine::ServerEmbedded || engine == Engine::ServerPostgres;
}

// A case that cannot be seen or steered from across the wire skips itself on
// the served engines, saying why, so that its program tells the truth however
// it is run.
#define SKIP_ACROSS_THE_WIRE(why) \
    do {                                \
        if (isServed(engine))           \
            GTEST_SKIP() << (why);      \
    } while (false)

inline bool onPostgres(Engine engine)
{
    return engine == Engine::Postgres || engine == Engine::ServerPostgres;
}

// The PostgreSQL server given to the tests (scripts/test.sh starts one), or "".
inline QString postgresConnection()
{
    return qEnvironmentVariable("LORVANE_TEST_POSTGRES");
}

// Removes a test's schema from the server, with everything in it.
void dropPostgresSchema(const QString &connection, const QString &schema);
// Ends the server sessions with this application name, as a restart of the
// server would; returns their process ids.
QList<QByteArray> terminatePostgresSessions(const QString &applicationName);

// A server on a fresh store and a database that reaches it over the wire,
// signed in with rights to every document. Only the served suite's program
// (tests/platform/remote) links the server and makes them.
class ServedStore {
public:
    virtual ~ServedStore() = default;
    virtual std::shared_ptr<Database> database() = 0;
    // The server's own store: faults injected there reach the client as the
    // server's answers.
    virtual StoreEngine &engine() = 0;
};
std::unique_ptr<ServedStore> openServedStore(Engine engine, const QString &folder, const QString &postgresSchema);

// A fresh store with a clock that stands still: an embedded one in a temporary
// folder, or one in a schema of its own on the PostgreSQL server.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 1, 12), QTime(8, 0), Qt::UTC));
        if (onPostgres(engine)) {
            if (postgresConnection().isEmpty())
                GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string "
                                "(scripts/test.sh starts a server and sets it).";
            schema = QStringLiteral("test_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        }
        reopen();
    }

    void TearDown() override
    {
        store.reset();
        postgres.reset();
        db.reset();
        served.reset();
        if (!schema.isEmpty())
            dropPostgresSchema(postgresConnection(), schema);
    }

    // Closes the store and opens it again on the same data.
    void reopen(QList<IndexDefinition> indexes = {})
    {
        store.reset();
        postgres.reset();
        db.reset();
        served.reset();
#ifdef LORVANE_SERVED_STORE_SUITE
        if (isServed(engine)) {
            // The server declares its own indexes; results never depend on them.
            served = openServedStore(engine, dir.filePath(QStringLiteral("served")), schema);
            db = served->database();
            return;
        }
#endif
        if (engine == Engine::Postgres) {
            postgres = openPostgres(std::move(indexes));
            db = postgres->server();
            return;
        }
        store = openEmbedded(std::move(indexes));
        db = store->server();
    }

    // Another store on the same data, as another process (or server replica) has.
    std::shared_ptr<StoreEngine> openOther()
    {
        if (engine == Engine::Postgres)
            return openPostgres();
        return openEmbedded();
    }

    // The open store, whichever engine keeps it.
    StoreEngine &engineStore()
    {
        if (served)
            return served->engine();
        return store ? static_cast<StoreEngine &>(*store) : *postgres;
    }

    // Closes the store, letting go of the fixture's references.
    void close()
    {
        store.reset();
        postgres.reset();
        served.reset();
    }

    FaultInjector &faults() { return engineStore().faults(); }

    DocumentSnapshot get(const DocumentPath &path) { return test::await(db->get(path)); }
    QuerySnapshot run(const Query &query) { return test::await(db->get(query)); }

    static QStringList ids(const QuerySnapshot &snap)
    {
        QStringList out;
        for (const DocumentSnapshot &d : snap.documents)
            out << d.id();
        return out;
    }

    // The error code a future fails with, or "" when it succeeds.
    template <typename T>
    static QString failure(QFuture<T> future)
    {
        try {
            test::await(future);
        } catch (const Error &e) {
            return e.code();
        }
        return QString();
    }

    std::shared_ptr<PostgresStore> openPostgres(QList<IndexDefinition> indexes = {}, const QString &applicationName = {})
    {
        PostgresStore::Options options;
        options.connectionString = postgresConnection();
        if (!applicationName.isEmpty())
            options.connectionString += QStringLiteral(" application_name=") + applicationName;
        options.schema = schema;
        options.indexes = std::move(indexes);
        options.clock = clock;
        return PostgresStore::open(options);
    }

    std::shared_ptr<EmbeddedStore> openEmbedded(QList<IndexDefinition> indexes = {})
    {
        EmbeddedStore::Options options;
        options.filePath = dir.filePath(QStringLiteral("store.db"));
        options.indexes = std::move(indexes);
        options.clock = clock;
        return EmbeddedStore::open(options);
    }

    Engine engine = Engine::Embedded;
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<EmbeddedStore> store;  // the embedded engine's own interface; null on PostgreSQL
    std::shared_ptr<PostgresStore> postgres;
    std::unique_ptr<ServedStore> served;  // the server and its client, for the served engines
    QString schema;
    std::shared_ptr<Database> db;
};

// The same tests on every engine.
class EngineTest : public StoreTest, public ::testing::WithParamInterface<Engine> {
protected:
    EngineTest() { engine = GetParam(); }
};

// The served suite's program compiles the same tests for the served engines.
#ifdef LORVANE_SERVED_STORE_SUITE
#define LORVANE_ON_EVERY_ENGINE(Suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::ServerEmbedded, Engine::ServerPostgres), engineName)
#else
#define LORVANE_ON_EVERY_ENGINE(Suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::Embedded, Engine::Postgres), engineName)
#endif

// An engine, and whether the test's indexes are declared, so that results never
// depend on the way the store answers.
struct StoreVariant {
    Engine engine = Engine::Embedded;
    bool indexed = false;
};

inline std::string variantName(const ::testing::TestParamInfo<StoreVariant> &info)
{
    if (info.param.engine == Engine::Postgres)
        return info.param.indexed ? "PostgresIndexed" : "Postgres";
    if (info.param.engine != Engine::Embedded)
        return engineLabel(info.param.engine);
    return info.param.indexed ? "EmbeddedIndexed" : "EmbeddedScanned";
}

inline void PrintTo(const StoreVariant &variant, std::ostream *out)
{
    PrintTo(variant.engine, out);
    *out << (variant.indexed ? " with indexes" : " without indexes");
}

class VariantTest : public StoreTest, public ::testing::WithParamInterface<StoreVariant> {
protected:
    VariantTest() { engine = GetParam().engine; }
    bool indexed() const { return GetParam().indexed; }
};

#ifdef LORVANE_SERVED_STORE_SUITE
#define LORVANE_ON_EVERY_VARIANT(Suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Store, Suite,                                                                  \
                             ::testing::Values(StoreVariant{Engine::ServerEmbedded, false},                 \
                                               StoreVariant{Engine::ServerPostgres, false}),                \
                             variantName)
#else
#define LORVANE_ON_EVERY_VARIANT(Suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Store, Suite,                                                                  \
                             ::testing::Values(StoreVariant{Engine::Embedded, false},                       \
                                               StoreVariant{Engine::Embedded, true},                        \
                                               StoreVariant{Engine::Postgres, false},                       \
                                               StoreVariant{Engine::Postgres, true}),                       \
                             variantName)
#endif

inline DocumentPath doc(const QString &collection, const QString &id)
{
    return CollectionPath::root(collection).doc(id);
}

}  // namespace lorvane::cloud::testing
