#pragma once

#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/postgres/postgres_store.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace lorvane::cloud::testing {

// The engines the store's behaviour is checked on.
enum class Engine { Embedded, Postgres };

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::Embedded ? "Embedded" : "Postgres";
}

inline void PrintTo(Engine engine, std::ostream *out)
{
    *out << (engine == Engine::Embedded ? "Embedded" : "Postgres");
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

// A fresh store with a clock that stands still: an embedded one in a temporary
// folder, or one in a schema of its own on the PostgreSQL server.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 1, 12), QTime(8, 0), Qt::UTC));
        if (engine == Engine::Postgres) {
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
        if (!schema.isEmpty())
            dropPostgresSchema(postgresConnection(), schema);
    }

    // Closes the store and opens it again on the same data.
    void reopen(QList<IndexDefinition> indexes = {})
    {
        store.reset();
        postgres.reset();
        db.reset();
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
    StoreEngine &engineStore() { return store ? static_cast<StoreEngine &>(*store) : *postgres; }

    // Closes the store, letting go of the fixture's references.
    void close()
    {
        store.reset();
        postgres.reset();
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
    QString schema;
    std::shared_ptr<Database> db;
};

// The same tests on every engine.
class EngineTest : public StoreTest, public ::testing::WithParamInterface<Engine> {
protected:
    EngineTest() { engine = GetParam(); }
};

#define LORVANE_ON_EVERY_ENGINE(Suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::Embedded, Engine::Postgres), engineName)

// An engine, and for the embedded one whether the test's indexes are declared,
// so that results never depend on the way the store answers.
struct StoreVariant {
    Engine engine = Engine::Embedded;
    bool indexed = false;
};

inline std::string variantName(const ::testing::TestParamInfo<StoreVariant> &info)
{
    if (info.param.engine == Engine::Postgres)
        return "Postgres";
    return info.param.indexed ? "EmbeddedIndexed" : "EmbeddedScanned";
}

inline void PrintTo(const StoreVariant &variant, std::ostream *out)
{
    PrintTo(variant.engine, out);
    if (variant.engine == Engine::Embedded)
        *out << (variant.indexed ? " with indexes" : " without indexes");
}

class VariantTest : public StoreTest, public ::testing::WithParamInterface<StoreVariant> {
protected:
    VariantTest() { engine = GetParam().engine; }
    bool indexed() const { return GetParam().indexed; }
};

#define LORVANE_ON_EVERY_VARIANT(Suite)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Store, Suite,                                                                  \
                             ::testing::Values(StoreVariant{Engine::Embedded, false},                       \
                                               StoreVariant{Engine::Embedded, true},                        \
                                               StoreVariant{Engine::Postgres, false}),                      \
                             variantName)

inline DocumentPath doc(const QString &collection, const QString &id)
{
    return CollectionPath::root(collection).doc(id);
}

}  // namespace lorvane::cloud::testing
