#pragma once

#include "platform/cloud/database.h"
#include "platform/cloud/store_fixture.h"
#include "platform/core/clock.h"
#include "server/server_host.h"
#include "wire_client.h"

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

namespace lorvane::server_host::test {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueMap;

// A server on a random loopback port over a fresh data folder made by
// "init", with cheap password hashing and a clock the test moves. Schools A
// and B, each with an administrator and a teacher, are there from the start;
// every account's password is kPassword.
class HostFixture : public ::testing::Test {
protected:
    static constexpr auto kPassword = "correct horse battery";

    void SetUp() override;
    void TearDown() override;
    // Tests that need other options change them before calling startHost().
    virtual HostOptions options() const;
    void startHost();

    QString certificateFile() const;
    QUrl url(const QString &host = QStringLiteral("localhost")) const;
    // A client trusting the server's certificate, connected.
    std::unique_ptr<WireClient> connectClient();
    // A connected client signed in as the account with `email`.
    std::unique_ptr<WireClient> signedInClient(const QString &email);

    cloud::Database &server() const;
    void seed(const DocumentPath &path, const ValueMap &data) const;
    ValueMap read(const DocumentPath &path) const;
    // An identity account plus its users record; returns the uid.
    QString createUser(const QString &email, const ValueMap &profile) const;

    cloud::testing::Engine engine = cloud::testing::Engine::Embedded;
    QString postgresSchema;  // the test's own, on PostgreSQL
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<ServerHost> host;
    QString adminA, teacherA, adminB, teacherB;
};

// The same tests with the documents on every engine the server runs on.
class EngineHostFixture : public HostFixture, public ::testing::WithParamInterface<cloud::testing::Engine> {
protected:
    EngineHostFixture() { engine = GetParam(); }
};

#define LORVANE_SERVED_ON_EVERY_ENGINE(Suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                                       \
                             ::testing::Values(::lorvane::cloud::testing::Engine::Embedded,                        \
                                               ::lorvane::cloud::testing::Engine::Postgres),                       \
                             ::lorvane::cloud::testing::engineName)

inline DocumentPath studentDoc(const QString &school, const QString &id)
{
    return DocumentPath({QStringLiteral("schools"), school, QStringLiteral("students"), id});
}

// A school's subject: a record no server duty writes back to, so that what a
// test sees there is only what it wrote.
inline DocumentPath subjectDoc(const QString &school, const QString &id)
{
    return DocumentPath({QStringLiteral("schools"), school, QStringLiteral("subjects"), id});
}

}  // namespace lorvane::server_host::test
