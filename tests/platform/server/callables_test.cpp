/*
 * Tests how the server's named functions are called: who is let through, what the handler learns
 * about the caller, and which code a failure arrives with. Handlers are registered by name on the
 * runtime and then called with data and a principal, or through the runtime as the signed-in
 * account. The setup's whoAmI answers with the caller it was given, so the tests can compare what
 * the handler saw with the stored accounts.
 */
#include "school_server/server_fixture.h"

#include "platform/core/futures.h"

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

class ServerCallablesTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // Has no status, and its members are still admitted, so a school counts as active unless
        // it says otherwise.
        seed(schoolDoc("A"), {{"name", "Alpha"}});
        seed(schoolDoc("S"), {{"name", "Sleepy"}, {"status", "suspended"}});
        // The uid is assigned on creation, so it is kept for use as the principal later.
        adminA = createUser("admin@alpha.edu.gh", "secret-pass", {{"role", "admin"}, {"schoolId", "A"}});
        teacherA = createUser("teacher@alpha.edu.gh", "secret-pass", {{"role", "teacher"}, {"schoolId", "A"}});

        // Answers who called; only administrators may call it.
        runtime->callables().registerCallable("whoAmI", [](const CallContext &context) {
            // Checks the role and hands back the caller in one step, so the answer below is built
            // only for an admitted caller.
            const CallerInfo &caller = context.requireRole({"admin", "super_admin"});
            return QtFuture::makeReadyFuture(ValueMap{{"uid", caller.uid}, {"email", caller.email},
                                                {"role", caller.role}, {"schoolId", caller.schoolId},
                                                {"echo", context.data.value("text")}});
        });
    }

    QString adminA, teacherA;
};

// The principal holds nothing but a uid. The e-mail, role and school in the answer are therefore
// looked up by the server and not taken from the request.
TEST_F(ServerCallablesTest, AnswersWithTheVerifiedCaller)
{
    const ValueMap answer = await(runtime->callables().call("whoAmI", {{"text", "hello"}}, Principal{adminA}));
    EXPECT_EQ(answer.value("uid"), Value(adminA));
    EXPECT_EQ(answer.value("email"), Value("admin@alpha.edu.gh"));
    EXPECT_EQ(answer.value("role"), Value("admin"));
    EXPECT_EQ(answer.value("schoolId"), Value("A"));
    EXPECT_EQ(answer.value("echo"), Value("hello"));
}

TEST_F(ServerCallablesTest, RefusesCallersThatMayNotCall)
{
    // Three administrators who differ from an admitted one in a single respect each: the users
    // record, the school, and the identity account.
    const QString disabled = createUser("off@alpha.edu.gh", "secret-pass", {{"role", "admin"}, {"schoolId", "A"}, {"active", false}});
    const QString suspended = createUser("sleepy@s.edu.gh", "secret-pass", {{"role", "admin"}, {"schoolId", "S"}});
    const QString identityDisabled = createUser("gone@alpha.edu.gh", "secret-pass", {{"role", "admin"}, {"schoolId", "A"}});
    await(runtime->identity().setDisabled(identityDisabled, true));

    struct Case {
        const char *name;
        QString caller;
        const char *code;
    };
    // The code tells two kinds of refusal apart. Without a usable identity the caller is
    // unauthenticated; a known identity that its role, users record or school rules out gets
    // permission-denied.
    const Case cases[] = {
        {"nobody", QString(), "unauthenticated"},
        {"unknown uid", QStringLiteral("no-such-account-uid-000000000"), "unauthenticated"},
        {"disabled identity account", identityDisabled, "unauthenticated"},
        {"wrong role", teacherA, "permission-denied"},
        {"disabled users record", disabled, "permission-denied"},
        {"suspended school", suspended, "permission-denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureCode(runtime->callables().call("whoAmI", {}, Principal{c.caller})), c.code);
    }
    // An admitted administrator calls, so the unknown name is the only thing left to fail.
    EXPECT_EQ(failureCode(runtime->callables().call("noSuchFunction", {}, Principal{adminA})), "not-found");
}

TEST_F(ServerCallablesTest, HandlerFailuresKeepTheirCodeOrBecomeInternal)
{
    auto &callables = runtime->callables();
    // Throws before any future exists. The call still returns a failed future with the same code,
    // so callers handle this and a later failure alike.
    callables.registerCallable("refuses", [](const CallContext &) -> QFuture<ValueMap> {
        throw lorvane::Error("failed-precondition", "The transfer is no longer pending.");
    });
    callables.registerCallable("failsLater", [](const CallContext &) {
        return lorvane::failedFuture<ValueMap>(lorvane::Error("invalid-argument", "Bad phone number."));
    });
    // Any exception other than the library's own Error reaches the caller as "internal", with its
    // text held back.
    callables.registerCallable("crashes", [](const CallContext &) -> QFuture<ValueMap> {
        throw std::runtime_error("database password is hunter2");
    });
    callables.registerCallable("needsText", [](const CallContext &context) {
        return QtFuture::makeReadyFuture(ValueMap{{"got", context.requireText("phone")}});
    });

    EXPECT_EQ(failureCode(callables.call("refuses", {}, Principal{teacherA})), "failed-precondition");
    EXPECT_EQ(failureCode(callables.call("failsLater", {}, Principal{teacherA})), "invalid-argument");
    // A text of spaces only counts as missing.
    EXPECT_EQ(failureCode(callables.call("needsText", {{"phone", "  "}}, Principal{teacherA})), "invalid-argument");
    // Caught by hand because the message is checked as well as the code. Without ADD_FAILURE a
    // call that succeeded would pass unnoticed.
    try {
        await(callables.call("crashes", {}, Principal{teacherA}));
        ADD_FAILURE() << "expected a failure";
    } catch (const lorvane::Error &error) {
        EXPECT_EQ(error.code(), "internal");
        EXPECT_FALSE(error.message().contains("hunter2"));
    }
}

TEST_F(ServerCallablesTest, OpenCallablesRunWithoutACaller)
{
    // The option lets the call through with no account, so a handler registered this way must
    // expect context.caller to be empty.
    runtime->callables().registerCallable(
        "ping", [](const CallContext &context) { return QtFuture::makeReadyFuture(ValueMap{{"signedIn", context.caller.has_value()}}); },
        CallableOptions{true});
    EXPECT_EQ(await(runtime->callables().call("ping", {}, Principal{})).value("signedIn"), Value(false));
}

TEST_F(ServerCallablesTest, RuntimeCallsAsTheSignedInAccount)
{
    // No principal is passed here: the runtime supplies the signed-in account, and before sign-in
    // there is none.
    EXPECT_EQ(failureCode(runtime->call("whoAmI", {})), "unauthenticated");
    await(runtime->identity().signInWithEmailAndPassword("admin@alpha.edu.gh", "secret-pass"));
    EXPECT_EQ(await(runtime->call("whoAmI", {})).value("uid"), Value(adminA));
}

}  // namespace
}  // namespace lorvane::server::test
