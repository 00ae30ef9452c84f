#include "host_fixture.h"

#include "platform/auth/identity_service.h"
#include "platform/remote/wire.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QCborArray>

#include <functional>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;
using cloud::WriteKind;
using lorvane::test::await;

QCborMap signInArgs(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

// The error code a future fails with; empty when it succeeds.
template <typename T>
QString futureFailure(QFuture<T> future)
{
    try {
        await(future);
    } catch (const lorvane::Error &error) {
        return error.code();
    }
    return {};
}

// Every message the server logs while a test runs.
class LoggedLines {
public:
    LoggedLines()
    {
        lines_.clear();
        previous_ = qInstallMessageHandler(&LoggedLines::handle);
    }
    ~LoggedLines() { qInstallMessageHandler(previous_); }
    QString all() const { return lines_.join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        lines_.append(message);
        if (previous_)
            previous_(type, context, message);
    }
    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

class HostileClient : public EngineHostFixture {
protected:
    HostOptions options() const override
    {
        HostOptions options = EngineHostFixture::options();
        options.accountsPerCaller = 3;
        options.accountsPerSchool = 5;
        options.textsPerSchoolPerDay = 2;
        return options;
    }

    QList<cloud::DocumentSnapshot> auditOf(const QString &school, const QString &action) const
    {
        return await(server().get(cloud::Query::collection(cloud::CollectionPath::root(QStringLiteral("auditLogs")))
                                      .whereEqualTo(QStringLiteral("schoolId"), school)
                                      .whereEqualTo(QStringLiteral("action"), action)))
            .documents;
    }
};

// A write built by hand, as a client that skips its own checks would send it:
// the path as text and the data as given.
QCborMap rawWrite(WriteKind kind, const QString &path, const ValueMap &data)
{
    QCborArray writes;
    writes.append(QCborArray{qint64(kind), path, wire::encodeMap(data)});
    return {{QStringLiteral("writes"), writes}};
}

TEST_P(HostileClient, ANulInAFieldNameOrADocumentIdIsRefusedAndNothingOfTheDocumentIsLogged)
{
    const QString nul(QChar(u'\0'));
    const QString secret = QStringLiteral("Ama Serwaa's confidential note");
    const QString subjects = QStringLiteral("schools/A/subjects/");
    struct Case {
        const char *what;
        QString op;
        QCborMap args;
    };
    const QList<Case> cases = {
        {"field name", QStringLiteral("commit"),
         rawWrite(WriteKind::Set, subjects + QStringLiteral("math"), {{QStringLiteral("na") + nul + QStringLiteral("me"), secret}})},
        {"nested field name", QStringLiteral("commit"),
         rawWrite(WriteKind::Merge, subjects + QStringLiteral("math"),
                  {{QStringLiteral("notes"), ValueMap{{nul, secret}}}})},
        {"field path of an update", QStringLiteral("commit"),
         rawWrite(WriteKind::Update, subjects + QStringLiteral("math"), {{QStringLiteral("a.b") + nul, secret}})},
        {"document id", QStringLiteral("commit"),
         rawWrite(WriteKind::Set, subjects + QStringLiteral("ma") + nul + QStringLiteral("th"), {{QStringLiteral("note"), secret}})},
        {"document id in a transaction", QStringLiteral("txCommit"),
         rawWrite(WriteKind::Set, subjects + nul, {{QStringLiteral("note"), secret}})},
        {"document id read", QStringLiteral("get"), {{QStringLiteral("path"), subjects + QStringLiteral("x") + nul}}},
    };
    seed(subjectDoc("A", "math"), {{"name", "Mathematics"}});
    auto client = signedInClient(QStringLiteral("admin@a.test"));
    LoggedLines logged;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QCborMap answer = client->request(c.op, c.args);
        EXPECT_EQ(errorOf(answer), "invalid-argument");
        const QString message = answer.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString();
        EXPECT_TRUE(message.contains(QLatin1String("NUL"))) << message.toStdString();
    }
    EXPECT_FALSE(logged.all().contains(QLatin1String("confidential"))) << logged.all().toStdString();
    EXPECT_EQ(read(subjectDoc("A", "math")), (ValueMap{{"name", "Mathematics"}}));
    // The connection goes on serving.
    EXPECT_EQ(errorOf(client->request(QStringLiteral("get"), {{QStringLiteral("path"), subjectDoc("A", "math").toString()}})), "");
}

TEST_P(HostileClient, GuessesAtOneAccountFromManyAddressesHoldBackAllButTheOwnersAddresses)
{
    ScopedClock moved(clock);
    auth::IdentityService &identity = host->runtime().identity();
    const QString owner = QStringLiteral("teacher@a.test");
    // The owner signs in over the wire, from this computer's address.
    okOf(connectClient()->request(QStringLiteral("signIn"), signInArgs(owner, QLatin1String(kPassword))));

    // Three guesses from each of forty addresses: each address stays within
    // its own allowance, so only the account's count can stop them.
    int checked = 0;
    int held = 0;
    for (int address = 1; address <= 40; ++address) {
        for (int guess = 0; guess < 3; ++guess) {
            const QString code = futureFailure(identity.verifyCredentials(
                owner, QStringLiteral("guess %1").arg(guess), QStringLiteral("192.0.2.%1").arg(address)));
            if (code == QLatin1String("too-many-requests"))
                ++held;
            else if (code == QLatin1String("invalid-credential"))
                ++checked;
            else
                ADD_FAILURE() << code.toStdString();
        }
    }
    EXPECT_LE(checked, 10);
    EXPECT_EQ(checked + held, 120);
    // A new address waits too, whatever password it brings, and is told the ways in that still work.
    try {
        await(identity.verifyCredentials(owner, QLatin1String(kPassword), QStringLiteral("198.51.100.7")));
        ADD_FAILURE() << "a new address was let in";
    } catch (const lorvane::Error &error) {
        EXPECT_EQ(error.code(), "too-many-requests");
        EXPECT_EQ(error.message(),
                  QStringLiteral("Too many failed sign-in attempts on this account. Sign in from a computer you have "
                                 "signed in from before, or choose \"Forgot password?\" to reset your password and "
                                 "sign in from here."));
    }
    // The owner, where they signed in before, is not held back.
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), signInArgs(owner, QLatin1String(kPassword)))), "");
    // Nor is the owner anywhere with a reset code.
    const QString code = identity.issuePasswordResetToken(teacherA);
    await(identity.confirmPasswordReset(code, QStringLiteral("a brand new password")));
    EXPECT_EQ(await(identity.verifyCredentials(owner, QStringLiteral("a brand new password"), QStringLiteral("198.51.100.7"))).uid,
              teacherA);
}

TEST_P(HostileClient, AccountRequestsAreCountedPerCallerAndPerSchoolAndRefusalsAreAudited)
{
    const QString secondAdminA = createUser(QStringLiteral("admin2@a.test"), {{"role", "admin"}, {"schoolId", "A"}});
    const auto ask = [](WireClient &client, const QString &email) {
        return client.request(QStringLiteral("createAccount"),
                              {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("a fine password")}});
    };
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    // A taken address is still told as taken, within the allowance.
    const QCborMap taken = ask(*admin, QStringLiteral("teacher@b.test"));
    EXPECT_EQ(errorOf(taken), "email-already-in-use");
    EXPECT_EQ(taken.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString(), "EMAIL_EXISTS");
    EXPECT_EQ(errorOf(ask(*admin, QStringLiteral("nobody@b.test"))), "");
    EXPECT_EQ(errorOf(ask(*admin, QStringLiteral("admin@b.test"))), "email-already-in-use");
    // The caller's allowance is spent, for taken and free addresses alike.
    EXPECT_EQ(errorOf(ask(*admin, QStringLiteral("teacher@b.test"))), "too-many-requests");
    EXPECT_EQ(errorOf(ask(*admin, QStringLiteral("fresh@a.test"))), "too-many-requests");
    EXPECT_FALSE(host->runtime().identity().accountByEmail(QStringLiteral("fresh@a.test")).has_value());

    // Another administrator of the school shares the school's allowance.
    auto second = signedInClient(QStringLiteral("admin2@a.test"));
    EXPECT_EQ(errorOf(ask(*second, QStringLiteral("one@a.test"))), "");
    EXPECT_EQ(errorOf(ask(*second, QStringLiteral("two@a.test"))), "");
    EXPECT_EQ(errorOf(ask(*second, QStringLiteral("three@a.test"))), "too-many-requests");
    // Another school is not held back.
    EXPECT_EQ(errorOf(ask(*signedInClient(QStringLiteral("admin@b.test")), QStringLiteral("staff@b.test"))), "");

    // Each refusal is in the school's audit log, with who asked for what.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return auditOf(QStringLiteral("A"), QStringLiteral("refuse")).size() == 3; }));
    QStringList targets;
    for (const cloud::DocumentSnapshot &entry : auditOf(QStringLiteral("A"), QStringLiteral("refuse")))
        targets << entry.data.value(QStringLiteral("targetId")).toString();
    targets.sort();
    EXPECT_EQ(targets, (QStringList{"fresh@a.test", "teacher@b.test", "three@a.test"}));
    EXPECT_TRUE(auditOf(QStringLiteral("B"), QStringLiteral("refuse")).isEmpty());

    // A day later the school makes accounts again.
    clock->advance(24LL * 60 * 60 * 1000);
    EXPECT_EQ(errorOf(ask(*signedInClient(QStringLiteral("admin@a.test")), QStringLiteral("fresh@a.test"))), "");
}

// Anyone may register a school and probe an address: whether another school
// links it must change no answer that school's administrator gets, to any
// read or write of the links, their own school's link of it included.
TEST_P(HostileClient, AStrangerSchoolHearsTheSameOfAnAddressAnotherSchoolLinksAsOfAnyOther)
{
    const QString linked = QStringLiteral("parent.of.a@example.com");
    const QString unlinked = QStringLiteral("nobody@example.com");
    const auto firstLink = [](const QString &email) { return QStringLiteral("parentSchoolLinks/") + email; };
    const auto linkOf = [](const char *school, const QString &email) {
        return QStringLiteral("schools/%1/parentLinks/").arg(QLatin1String(school)) + email;
    };
    const ValueMap stamp{{QStringLiteral("updatedAt"), Value::serverTimestamp()}};
    // School A linked the address, and linked it first.
    const DocumentPath first({QStringLiteral("parentSchoolLinks"), linked});
    seed(DocumentPath({QStringLiteral("schools"), QStringLiteral("A"), QStringLiteral("parentLinks"), linked}), stamp);
    seed(first, {{QStringLiteral("schoolId"), QStringLiteral("A")}});

    auto stranger = signedInClient(QStringLiteral("admin@b.test"));
    const auto get = [](const QString &path) {
        return std::pair{QStringLiteral("get"), QCborMap{{QStringLiteral("path"), path}}};
    };
    const auto commit = [](WriteKind kind, const QString &path, const ValueMap &data) {
        return std::pair{QStringLiteral("commit"), rawWrite(kind, path, data)};
    };
    // A transaction that claims to have read the link as missing, or as there.
    const auto claim = [&](const QString &path, bool exists) {
        QCborMap args = rawWrite(WriteKind::Merge, linkOf("B", QStringLiteral("probe@example.com")), stamp);
        args.insert(QStringLiteral("reads"),
                    QCborArray{QCborMap{{QStringLiteral("path"), path}, {QStringLiteral("exists"), exists}}});
        return std::pair{QStringLiteral("txCommit"), args};
    };
    const ValueMap takeOver{{QStringLiteral("schoolId"), QStringLiteral("B")}};
    const struct {
        const char *what;
        std::function<std::pair<QString, QCborMap>(const QString &)> probe;
    } probes[] = {
        {"a read of the first link", [&](const QString &e) { return get(firstLink(e)); }},
        {"a read of A's link", [&](const QString &e) { return get(linkOf("A", e)); }},
        {"a creation of the first link", [&](const QString &e) { return commit(WriteKind::Set, firstLink(e), takeOver); }},
        {"a merge into the first link", [&](const QString &e) { return commit(WriteKind::Merge, firstLink(e), takeOver); }},
        {"an update of the first link", [&](const QString &e) { return commit(WriteKind::Update, firstLink(e), takeOver); }},
        {"a removal of the first link", [&](const QString &e) { return commit(WriteKind::Delete, firstLink(e), {}); }},
        {"a write of A's link", [&](const QString &e) { return commit(WriteKind::Merge, linkOf("A", e), stamp); }},
        {"a removal of A's link", [&](const QString &e) { return commit(WriteKind::Delete, linkOf("A", e), {}); }},
        {"a transaction that read the first link as missing", [&](const QString &e) { return claim(firstLink(e), false); }},
        {"a transaction that read the first link as there", [&](const QString &e) { return claim(firstLink(e), true); }},
        {"a transaction that read A's link as missing", [&](const QString &e) { return claim(linkOf("A", e), false); }},
        // Last, as it changes what is stored of the address nobody linked.
        {"B's own link of the address", [&](const QString &e) { return commit(WriteKind::Merge, linkOf("B", e), stamp); }},
        {"B's own link read back", [&](const QString &e) { return get(linkOf("B", e)); }},
    };
    for (const auto &probe : probes) {
        SCOPED_TRACE(probe.what);
        const auto [op, args] = probe.probe(linked);
        const QCborMap there = stranger->request(op, args);
        const auto [sameOp, missingArgs] = probe.probe(unlinked);
        const QCborMap missing = stranger->request(sameOp, missingArgs);
        EXPECT_EQ(there.value(QLatin1String("error")).toMap(), missing.value(QLatin1String("error")).toMap());
        EXPECT_EQ(there.contains(QLatin1String("doc")), missing.contains(QLatin1String("doc")));
    }
    // Nothing the stranger did took the address from A: B's own links were
    // followed in turn, the one of the address nobody linked first being B's.
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        return read(DocumentPath({QStringLiteral("parentSchoolLinks"), unlinked})).value(QStringLiteral("schoolId"))
               == Value("B");
    }));
    EXPECT_EQ(read(first).value(QStringLiteral("schoolId")), Value("A"));
    EXPECT_FALSE(
        read(DocumentPath({QStringLiteral("schools"), QStringLiteral("A"), QStringLiteral("parentLinks"), linked})).isEmpty());
}

TEST_P(HostileClient, TextsGoOnlyFromSchoolsTheOperatorConfirmedAndWithinTheDaysAllowance)
{
    ScopedClock moved(clock);
    createUser(QStringLiteral("operator@lorvane.test"), {{"role", "super_admin"}});
    // Any number an administrator stores as a guardian's phone.
    seed(studentDoc("A", "s1"), {{"firstName", "Ama"}, {"parent3", ValueMap{{"phone", "0241234567"}}}});
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return read(studentDoc("A", "s1")).contains(QStringLiteral("guardianPhone")); }));
    const QCborMap text{{QStringLiteral("name"), QStringLiteral("sendLorvaneSms")},
                        {QStringLiteral("data"), wire::encodeMap({{"to", "0241234567"}, {"message", "Lorvane: Ama was marked ABSENT."}})}};
    const auto queued = [this] {
        return await(server().get(cloud::Query::collection(cloud::CollectionPath::root(QStringLiteral("smsOutbox"))))).documents.size();
    };
    auto teacher = signedInClient(QStringLiteral("teacher@a.test"));

    // A newly registered school texts nobody.
    const QCborMap refused = teacher->request(QStringLiteral("call"), text);
    EXPECT_EQ(errorOf(refused), "failed-precondition");
    EXPECT_EQ(refused.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString(),
              "Texts from this school wait for the platform operator's confirmation.");
    EXPECT_EQ(queued(), 0);

    // Its administrator cannot confirm it; the operator can, and the audit log says so.
    const QCborMap confirm = rawWrite(WriteKind::Merge, QStringLiteral("schools/A"), {{"smsConfirmed", true}});
    EXPECT_EQ(errorOf(signedInClient(QStringLiteral("admin@a.test"))->request(QStringLiteral("commit"), confirm)),
              "permission-denied");
    EXPECT_EQ(errorOf(signedInClient(QStringLiteral("operator@lorvane.test"))->request(QStringLiteral("commit"), confirm)), "");
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        for (const cloud::DocumentSnapshot &entry : auditOf(QStringLiteral("A"), QStringLiteral("update")))
            if (entry.data.value(QStringLiteral("details")) == Value("Texts confirmed for Alpha"))
                return true;
        return false;
    }));

    // The day's allowance, then no more until the next day.
    EXPECT_EQ(errorOf(teacher->request(QStringLiteral("call"), text)), "");
    EXPECT_EQ(errorOf(teacher->request(QStringLiteral("call"), text)), "");
    const QCborMap usedUp = teacher->request(QStringLiteral("call"), text);
    EXPECT_EQ(errorOf(usedUp), "resource-exhausted");
    EXPECT_EQ(usedUp.value(QLatin1String("error")).toMap().value(QLatin1String("message")).toString(),
              "This school has sent all the texts it may send today.");
    EXPECT_EQ(queued(), 2);
    clock->advance(24LL * 60 * 60 * 1000);
    EXPECT_EQ(errorOf(signedInClient(QStringLiteral("teacher@a.test"))->request(QStringLiteral("call"), text)), "");
    EXPECT_EQ(queued(), 3);
}

}  // namespace

LORVANE_SERVED_ON_EVERY_ENGINE(HostileClient);

}  // namespace lorvane::server_host::test
