/*
 * Exercises the mail outbox from queueing to delivery. Messages become records in a store
 * collection, delivery runs send them over SMTP, and the tests compare each record's status,
 * attempts and claim with what a fake SMTP server on loopback received. Queueing starts a run
 * without being asked where a mail server is set, so those tests poll the record with waitUntil
 * before they look at the outcome. They call deliverPending themselves to show what a further run
 * does or leaves alone.
 */
#include "fake_smtp_server.h"
#include "school_server/server_fixture.h"

#include "platform/server/mail_outbox.h"

#include <QTimeZone>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

// Returns the records whatever their status, so a test can also see that none was written.
QList<cloud::DocumentSnapshot> outboxRecords(cloud::Database &db)
{
    return await(db.get(cloud::Query::collection(cloud::CollectionPath::root(kMailOutboxCollection)))).documents;
}

// The text part of a message as the fake server received it.
QString bodyOf(const QByteArray &data)
{
    // The headers end at the first blank line, and the 4 skips its "\r\n\r\n". Line breaks within
    // the base64 text are taken out before it is decoded.
    const qsizetype start = data.indexOf("\r\n\r\n");
    return QString::fromUtf8(QByteArray::fromBase64(data.mid(start + 4).replace("\r\n", "")));
}

class ServerMailOutboxTest : public ServerFixture {};

TEST_F(ServerMailOutboxTest, WithoutAMailServerMessagesStayQueued)
{
    const QString id = await(runtime->mailOutbox().enqueue({"parent@example.com", "Welcome", "Your account is ready."}));
    // The run reports 0 and must leave the record as it was queued, text included.
    EXPECT_EQ(await(runtime->mailOutbox().deliverPending()), 0);
    const ValueMap record = read(DocumentPath({kMailOutboxCollection, id}));
    EXPECT_EQ(record.value("status"), Value("queued"));
    EXPECT_EQ(record.value("to"), Value("parent@example.com"));
    EXPECT_EQ(record.value("text"), Value("Your account is ready."));
    EXPECT_TRUE(record.value("createdAt").isTimestamp());
}

TEST_F(ServerMailOutboxTest, OutboxRefusesAddressesThatCouldCarryCommands)
{
    // In turn: empty, no at sign, a line break that would begin a second RCPT command, brackets
    // that would clash with those of the envelope, and a space.
    for (const char *bad : {"", "no-at-sign", "a@b.co\r\nRCPT TO:<evil@x.com>", "<a@b.co>", "two words@b.co"}) {
        // Nothing awaits the result, so the call itself has to throw; an error carried in a future
        // would not count here.
        EXPECT_THROW(runtime->mailOutbox().enqueue({QString::fromLatin1(bad), "s", "t"}), lorvane::Error) << bad;
    }
    EXPECT_TRUE(outboxRecords(server()).isEmpty());
}

TEST_F(ServerMailOutboxTest, PasswordResetMailGoesThroughTheOutbox)
{
    const QString uid = createUser("teacher@alpha.edu.gh", "secret-pass", {{"role", "teacher"}});
    await(runtime->identity().sendPasswordResetEmailFor(uid, "teacher@alpha.edu.gh"));
    // The record may be written after the call above has finished, so its arrival is polled for.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !outboxRecords(server()).isEmpty(); }));
    const auto records = outboxRecords(server());
    // An ASSERT, because first() below needs a record to be there.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().data.value("to"), Value("teacher@alpha.edu.gh"));
    EXPECT_EQ(records.first().data.value("status"), Value("queued"));
}

TEST(ServerComposeMessageTest, HeadersStayOnOneLineAndBodyRoundTrips)
{
    // The subject tries to open a Bcc header of its own, and the body holds a line with a single
    // dot, which would end an SMTP transfer if sent bare.
    const OutgoingMail mail{"to@example.com", "Fees\r\nBcc: spy@example.com — reçu", "Line one\n.\nAmount: ₵350.00"};
    // A fixed time lets the whole Date header be compared; 2 September 2024 was a Monday.
    const QByteArray message = composeMessage(mail, "school@example.com", QDateTime(QDate(2024, 9, 2), QTime(8, 30), Qt::UTC), "id1@lorvane.local");
    EXPECT_FALSE(message.contains("\r\nBcc:"));
    EXPECT_TRUE(message.contains("Date: Mon, 02 Sep 2024 08:30:00 +0000\r\n"));
    EXPECT_TRUE(message.contains("Subject: =?UTF-8?B?"));
    // Line ends come back as CR LF, and the dot line is unchanged because it travels inside the
    // base64 text.
    EXPECT_EQ(bodyOf(message), QStringLiteral("Line one\r\n.\r\nAmount: ₵350.00"));
}

class ServerMailDeliveryTest : public EngineFixture {
protected:
    // Opens no runtime: each test first sets the fields below or the fake server, then calls
    // openRuntime().
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        chooseEngine();
        // Runs are started by the test alone.
    }
    ServerOptions options() const override
    {
        ServerOptions options = ServerFixture::options();
        options.smtp.host = "127.0.0.1";
        // The port is already known, since the fake server starts listening in its constructor.
        options.smtp.port = smtp.port();
        options.smtp.tls = SmtpSettings::Tls::None;
        options.smtp.from = "noreply@lorvane.test";
        options.smtp.user = user;
        // This is the name of an environment variable, not the password itself.
        options.smtp.passwordVariable = "LORVANE_TEST_SMTP_PASSWORD";
        // With 0 the tests count on no retry coming by itself: a refused message stays at one
        // attempt until the test calls deliverPending().
        options.mailRetryIntervalMs = 0;
        options.mailMaxAttempts = maxAttempts;
        return options;
    }

    FakeSmtpServer smtp;
    // options() copies this field and the next one, so a test changes them before it opens the
    // runtime.
    QString user;
    int maxAttempts = 5;
};

TEST_P(ServerMailDeliveryTest, QueuedMessageIsDeliveredAndItsTextDropped)
{
    openRuntime();
    const QString id = await(runtime->mailOutbox().enqueue({"parent@example.com", "Receipt", "Paid: GHS 350.00\nThank you."}));
    // No deliverPending() call comes before this wait: queueing the message is enough to have it
    // sent.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return read(DocumentPath({kMailOutboxCollection, id})).value("status") == Value("sent"); }));

    ASSERT_EQ(smtp.messages.size(), 1);
    const auto &message = smtp.messages.first();
    // The fake server keeps the envelope's angle brackets, whereas the To header below has none.
    EXPECT_EQ(message.mailFrom, "<noreply@lorvane.test>");
    EXPECT_EQ(message.recipients, QList<QByteArray>{"<parent@example.com>"});
    EXPECT_TRUE(message.data.contains("Subject: Receipt\r\n"));
    EXPECT_TRUE(message.data.contains("To: parent@example.com\r\n"));
    EXPECT_EQ(bodyOf(message.data), QStringLiteral("Paid: GHS 350.00\r\nThank you."));

    const ValueMap record = read(DocumentPath({kMailOutboxCollection, id}));
    EXPECT_EQ(record.value("attempts"), Value(1));
    EXPECT_TRUE(record.value("sentAt").isTimestamp());
    EXPECT_FALSE(record.contains("text"));
    // Nothing is sent twice.
    await(runtime->mailOutbox().deliverPending());
    await(runtime->mailOutbox().deliverPending());
    EXPECT_EQ(smtp.messages.size(), 1);
    EXPECT_EQ(read(DocumentPath({kMailOutboxCollection, id})).value("attempts"), Value(1));
}

TEST_P(ServerMailDeliveryTest, MailIsSentWhileQtsGlobalPoolIsBusy)
{
    openRuntime();
    // Lives to the end of the test, so the pool stays held for the whole wait; sending that needed
    // one of its threads would run into the time limit.
    const lorvane::test::GlobalPoolHeld held;
    const QString id = await(runtime->mailOutbox().enqueue({"parent@example.com", "Receipt", "Paid."}));
    EXPECT_TRUE(lorvane::test::waitUntil(
        [&] { return read(DocumentPath({kMailOutboxCollection, id})).value("status") == Value("sent"); },
        std::chrono::seconds(30)));
}

TEST_P(ServerMailDeliveryTest, MessageQueuedAsPartOfATransactionIsDeliveredToo)
{
    openRuntime();
    // Shared with the transaction body, which fills it in. Should the body run again, the id of
    // its last run replaces the earlier one.
    auto id = std::make_shared<QString>();
    await(server().runTransaction([this, id](cloud::Transaction &tx) {
        *id = runtime->mailOutbox().enqueue(tx, {"parent@example.com", "Welcome", "Your code: 123456"});
    }));
    ASSERT_TRUE(lorvane::test::waitUntil(
        [&] { return read(DocumentPath({kMailOutboxCollection, *id})).value("status") == Value("sent"); }));
    ASSERT_EQ(smtp.messages.size(), 1);
    EXPECT_EQ(bodyOf(smtp.messages.first().data), QStringLiteral("Your code: 123456"));
}

TEST_P(ServerMailDeliveryTest, PasswordComesFromTheEnvironment)
{
    user = "mailer";
    smtp.offerAuth = true;
    // Set before the runtime opens and removed only after the mail is sent, so the password can be
    // read at any moment in between.
    qputenv("LORVANE_TEST_SMTP_PASSWORD", "s3cret-from-env");
    openRuntime();
    await(runtime->mailOutbox().enqueue({"parent@example.com", "Hello", "Hi"}));
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        const auto records = outboxRecords(server());
        return records.size() == 1 && records.first().data.value("status") == Value("sent");
    }));
    qunsetenv("LORVANE_TEST_SMTP_PASSWORD");
    ASSERT_EQ(smtp.messages.size(), 1);
    // The length is needed because the text starts with a NUL, which would otherwise end it at
    // once: 1 + 6 for "mailer" + 1 + 15 for the password makes 23.
    EXPECT_EQ(smtp.messages.first().authPlain, QByteArray("\0mailer\0s3cret-from-env", 23));
    // The password is never stored with the message.
    for (const auto &record : outboxRecords(server())) {
        // Goes through every field, so a password that slipped into an error text would be found
        // too.
        for (const Value &value : record.data)
            EXPECT_FALSE(value.debugString().contains("s3cret"));
    }
}

TEST_P(ServerMailDeliveryTest, RefusedMessageIsRetriedThenMarkedFailed)
{
    // Two attempts let the test see both outcomes: the first refusal leaves the message queued,
    // the second marks it failed.
    maxAttempts = 2;
    smtp.refusedRecipients = {"<nobody@example.com>"};
    openRuntime();
    // Queued together, so that one run tries both: a message queued once a run
    // has ended starts another, which tries every queued message again.
    QString bad, good;
    await(server().runTransaction([&](cloud::Transaction &tx) {
        bad = runtime->mailOutbox().enqueue(tx, {"nobody@example.com", "Hello", "Hi"});
        good = runtime->mailOutbox().enqueue(tx, {"parent@example.com", "Hello", "Hi"});
    }));
    const DocumentPath badPath({kMailOutboxCollection, bad});
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return read(badPath).value("attempts") == Value(1); }));
    // One refusal does not hold up the rest of the queue.
    EXPECT_TRUE(lorvane::test::waitUntil([&] { return read(DocumentPath({kMailOutboxCollection, good})).value("status") == Value("sent"); }));
    // One of two attempts is used up, so the message waits for another run with the reason kept
    // beside it.
    EXPECT_EQ(read(badPath).value("status"), Value("queued"));
    EXPECT_FALSE(read(badPath).value("lastError").toString().isEmpty());

    // The second refusal brings attempts to the limit of 2.
    await(runtime->mailOutbox().deliverPending());
    EXPECT_EQ(read(badPath).value("status"), Value("failed"));
    EXPECT_EQ(read(badPath).value("attempts"), Value(2));
    // A failed message is no longer pending: the run reports 0 and the attempts stay at 2.
    EXPECT_EQ(await(runtime->mailOutbox().deliverPending()), 0);
    EXPECT_EQ(read(badPath).value("attempts"), Value(2));
}

// Replicas of the server share the outbox: each message goes out once, and
// one claimed by a server that stopped while sending goes out once the claim
// has run out.
TEST_P(ServerMailDeliveryTest, ServersSharingTheStoreSendEachMessageOnce)
{
    openRuntime();
    const std::unique_ptr<ServerRuntime> replica = openReplica();
    for (int i = 0; i < 4; ++i) {
        // Odd numbers go through the first server and even ones through the replica, two messages
        // each.
        ServerRuntime &through = i % 2 ? *runtime : *replica;
        await(through.mailOutbox().enqueue({QStringLiteral("parent%1@example.com").arg(i), "Receipt", "Paid"}));
    }
    // Both runs are started before either is awaited, so they can overlap and compete for the same
    // records.
    auto first = runtime->mailOutbox().deliverPending();
    auto second = replica->mailOutbox().deliverPending();
    await(first);
    await(second);
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        const auto records = outboxRecords(server());
        return std::all_of(records.begin(), records.end(),
                           [](const cloud::DocumentSnapshot &r) { return r.data.value("status") == Value("sent"); });
    }));
    // One more run on each server would send again whatever had wrongly been left queued, and the
    // count of 4 would show it.
    await(runtime->mailOutbox().deliverPending());
    await(replica->mailOutbox().deliverPending());
    EXPECT_EQ(smtp.messages.size(), 4);
    for (const auto &record : outboxRecords(server()))
        EXPECT_FALSE(record.data.contains("claimedUntil"));
}

TEST_P(ServerMailDeliveryTest, MessageClaimedByAStoppedServerIsSentOnceTheClaimRunsOut)
{
    openRuntime();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Builds a record by hand as a server would leave it on stopping in the middle of a send:
    // still queued, no attempt counted, claimed until the given time.
    const auto message = [](const QString &to, const QDateTime &claimedUntil) {
        return ValueMap{{"to", to},          {"subject", "Hello"},
                        {"text", "Hi"},      {"status", "queued"},
                        {"attempts", 0},     {"createdAt", Value::serverTimestamp()},
                        {"claimedUntil", cloud::Timestamp::fromDateTime(claimedUntil)}};
    };
    const DocumentPath held({kMailOutboxCollection, "held"});
    // This claim has five minutes to run, far longer than the test; the next one ended a minute
    // ago.
    seed(held, message("held@example.com", now.addSecs(300)));
    seed(DocumentPath({kMailOutboxCollection, "stale"}), message("stale@example.com", now.addSecs(-60)));
    // The records were written straight to the store, so this also shows that a run starts without
    // enqueue() being called.
    ASSERT_TRUE(lorvane::test::waitUntil(
        [&] { return read(DocumentPath({kMailOutboxCollection, "stale"})).value("status") == Value("sent"); }));
    // A run asked for outright must respect the live claim as well.
    await(runtime->mailOutbox().deliverPending());
    ASSERT_EQ(smtp.messages.size(), 1);
    EXPECT_EQ(smtp.messages.first().recipients, QList<QByteArray>{"<stale@example.com>"});
    EXPECT_EQ(read(held).value("status"), Value("queued"));
    // Passing over a claimed message does not use up one of its attempts.
    EXPECT_EQ(read(held).value("attempts"), Value(0));
}

// GoogleTest runs TEST_P bodies only for the parameters a suite is instantiated with, which is
// done here.
LORVANE_SERVER_ON_EVERY_ENGINE(ServerMailDeliveryTest);

}  // namespace
}  // namespace lorvane::server::test
