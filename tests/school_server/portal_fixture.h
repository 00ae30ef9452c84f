/*
 * Prepares a small world of schools and people for the portal tests and offers short ways to
 * invoke callables in it as a chosen person. SetUp registers the callables on the runtime, seeds
 * organisations and schools, then creates the users and keeps their uids in members. Tests pass
 * such a uid to call, callCode or callMessage, and read stored results back with all.
 */
#pragma once

#include "server_fixture.h"

#include "school_server/portal_callables.h"
#include "school_server/rules.h"
#include "school_server/rules_portals.h"

namespace lorvane::server::test {

using lorvane::test::await;

inline DocumentPath path(std::initializer_list<QString> segments)
{
    return DocumentPath(QStringList(segments));
}

// An organisation "O" with the schools A and B, a school C outside it, and the
// people who call the portals' callables.
class PortalFixture : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it is
        // checked here before the runtime is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        registerPortalCallables(runtime->callables(), std::make_shared<SmsOutbox>(runtime->server(), SmsGatewaySettings{}));
        seed(path({"organizations", "O"}), {{"name", "Golden Net"}, {"type", "branch"}, {"schoolIds", cloud::ValueList{"A", "B"}}});
        seed(path({"organizations", "P"}), {{"name", "Other Net"}, {"schoolIds", cloud::ValueList{"C"}}});
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"organizationId", "O"}});
        seed(schoolDoc("B"), {{"name", "Beta"}, {"organizationId", "O"}});
        seed(schoolDoc("C"), {{"name", "Gamma"}, {"organizationId", "P"}});
        central = createUser("central@golden.gh", kPassword,
                             {{"role", "central_admin"}, {"organizationId", "O"}, {"schoolId", "A"}, {"displayName", "Kofi Central"}});
        otherCentral = createUser("central@other.gh", kPassword,
                                  {{"role", "central_admin"}, {"organizationId", "P"}, {"schoolId", "C"}});
        adminA = createUser("admin@alpha.gh", kPassword, {{"role", "admin"}, {"schoolId", "A"}});
        adminB = createUser("admin@beta.gh", kPassword, {{"role", "admin"}, {"schoolId", "B"}});
        teacherA = createUser("teacher@alpha.gh", kPassword,
                              {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "Efua Teacher"}});
        parent = createUser("parent@home.gh", kPassword, {{"role", "parent"}, {"schoolId", "A"}});
        studentUser = createUser("pupil@alpha.gh", kPassword, {{"role", "student"}, {"schoolId", "A"}});
        // Seeded last because the record holds the uids of the parent and the student, which exist
        // only once createUser has returned them.
        seed(path({"schools", "A", "students", "s1"}),
             {{"firstName", "Ama"}, {"lastName", "Owusu"}, {"className", "JHS 1"}, {"active", true},
              {"parentUserId", parent}, {"userId", studentUser}});
    }

    // For calls expected to succeed: a failure surfaces as an exception in the test. An empty uid
    // stands for a caller who is not signed in.
    ValueMap call(const QString &name, const ValueMap &data, const QString &uid)
    {
        return lorvane::test::await(runtime->callables().call(name, data, Principal{uid}));
    }
    // For calls expected to fail: gives the error code, which is empty when the call succeeded.
    QString callCode(const QString &name, const ValueMap &data, const QString &uid)
    {
        return failureCode(runtime->callables().call(name, data, Principal{uid}));
    }
    // The failure's message, or empty when the call succeeded.
    QString callMessage(const QString &name, const ValueMap &data, const QString &uid)
    {
        try {
            lorvane::test::await(runtime->callables().call(name, data, Principal{uid}));
        } catch (const lorvane::Error &error) {
            return error.message();
        }
        return {};
    }

    // Reads a top-level collection through the server's own access instead of a caller's, so tests
    // can see records that clients may not read.
    QList<cloud::DocumentSnapshot> all(const QString &collectionId) const
    {
        return lorvane::test::await(server().get(cloud::Query::collection(cloud::CollectionPath({collectionId})))).documents;
    }

    static inline const QString kPassword = QStringLiteral("secret-pass-42");
    QString central, otherCentral, adminA, adminB, teacherA, parent, studentUser;
};

}  // namespace lorvane::server::test
