#pragma once

#include "platform/cloud/store_fixture.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace lorvane::cloud {
// Readable values in test failures.
inline void PrintTo(const Value &value, std::ostream *out)
{
    *out << value.debugString().toStdString();
}
}  // namespace lorvane::cloud

namespace lorvane::server::test {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueMap;

inline DocumentPath userDoc(const QString &uid) { return DocumentPath({QStringLiteral("users"), uid}); }
inline DocumentPath schoolDoc(const QString &id) { return DocumentPath({QStringLiteral("schools"), id}); }

using cloud::testing::Engine;

// A server runtime on a fresh data folder, with cheap password hashing; its
// documents in the embedded store of the folder, or on PostgreSQL in a schema
// of the test's own.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Tests that need other options change them before calling openRuntime().
    virtual ServerOptions options() const;
    void openRuntime();
    // Skips the test when its engine is not at hand; SetUp() does it first.
    void chooseEngine();
    // Another server on the same data folder and documents, as a second
    // replica; settleDuties() also waits for the changes it handles.
    std::unique_ptr<ServerRuntime> openReplica() const;

    cloud::Database &server() const { return *runtime->server(); }
    void seed(const DocumentPath &path, const ValueMap &data) const;
    ValueMap read(const DocumentPath &path) const;
    bool exists(const DocumentPath &path) const;
    // An identity account plus its users record; returns the uid.
    QString createUser(const QString &email, const QString &password, const ValueMap &profile) const;
    // Waits until the triggers have handled every change committed so far, and
    // what they wrote in turn (`rounds` deep).
    void settleDuties(int rounds = 2);

    Engine engine = Engine::Embedded;
    QString postgresSchema;  // the test's own, on PostgreSQL
    QTemporaryDir dir;
    std::unique_ptr<ServerRuntime> runtime;

private:
    static void noteMarks(ServerRuntime &runtime);
};

// The same tests with the documents on every engine the server runs on.
class EngineFixture : public ServerFixture, public ::testing::WithParamInterface<Engine> {
protected:
    EngineFixture() { engine = GetParam(); }
};

#define LORVANE_SERVER_ON_EVERY_ENGINE(Suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::Embedded, Engine::Postgres),          \
                             ::lorvane::cloud::testing::engineName)

// The error code a future failed with, or empty when it succeeded.
template <typename T>
QString failureCode(QFuture<T> future)
{
    try {
        lorvane::test::await(future);
    } catch (const lorvane::Error &error) {
        return error.code();
    }
    return {};
}

}  // namespace lorvane::server::test
