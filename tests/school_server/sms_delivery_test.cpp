/*
 * Follows absence texts from the sendLorvaneSms call through the runtime's outbox to a fake
 * gateway, on each storage engine. The fixture's fields decide how options() sets up the gateway
 * and the retry timer, so a test changes them and reopens the runtime for them to take effect. The
 * call makes the first attempt itself; later ones come from deliverPending(), called by the test
 * or run by the timer. The tests compare the requests the gateway saw with the status and attempts
 * stored in the outbox.
 */
#include "fake_sms_gateway.h"
#include "server_fixture.h"

#include "school_server/portal_callables.h"

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

// A school whose absence texts go through a stand-in gateway on loopback; the
// runtime sends and retries them as it does for a real school.
class SmsDeliveryTest : public EngineFixture {
protected:
    void SetUp() override
    {
        // The base SetUp may skip the test or fail, and then there is no runtime to seed.
        EngineFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"smsConfirmed", true}});
        teacher = createUser("teacher@alpha.gh", kPassword, {{"role", "teacher"}, {"schoolId", "A"}});
        seed(DocumentPath({"schools", "A", "students", "s1"}),
             {{"firstName", "Ama"}, {"className", "JHS 1"}, {"parent3", ValueMap{{"phone", "0241234567"}}}});
        settleDuties();
    }

    // Reads the fixture's fields each time it is called, so a change to withGateway or
    // retryIntervalMs counts from the next openRuntime(). Without a gateway the SMS settings keep
    // their defaults.
    ServerOptions options() const override
    {
        ServerOptions options = EngineFixture::options();
        SmsGatewaySettings sms;
        if (withGateway) {
            sms.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/send").arg(gateway.port()));
            sms.senderId = QStringLiteral("LORVANE");
            sms.apiKey = "sk-test-0123456789";
        }
        options.sms = sms;
        // Three attempts in all, the call's own included: 503, 500, 502 in the table below uses
        // them up and ends as "failed".
        options.smsMaxAttempts = 3;
        options.smsRetryIntervalMs = retryIntervalMs;
        return options;
    }

    // Hands back the future without waiting, so that a test can take either the answer or the
    // failure code from it.
    QFuture<ValueMap> sendAbsence() const
    {
        return runtime->callables().call(
            QStringLiteral("sendLorvaneSms"),
            {{"to", "0241234567"}, {"message", "Lorvane: Ama was marked ABSENT on 2026-03-04."}}, Principal{teacher});
    }

    QList<cloud::DocumentSnapshot> outbox() const
    {
        return await(server().get(
                         cloud::Query::collection(cloud::CollectionPath({QString::fromLatin1(kSmsOutboxCollection)}))))
            .documents;
    }

    static inline const QString kPassword = QStringLiteral("secret-pass-42");
    FakeSmsGateway gateway;
    bool withGateway = true;
    // The table test keeps 0 and makes its retries itself, which lets it count requests exactly;
    // the restart test sets 20 to have the timer do it.
    int retryIntervalMs = 0;
    QString teacher;
};

// What the gateway answers to each attempt, and what becomes of the text.
TEST_P(SmsDeliveryTest, FailedTextsAreRetriedAndMarkedAsTheGatewayAnswers)
{
    const struct {
        const char *what;
        QList<int> answers;      // one per attempt, the first made by the call itself
        const char *callStatus;  // the call's answer, or "" when it fails
        const char *stored;
    } cases[] = {
        {"delivered at once", {200}, "sent", "sent"},
        {"a gateway fault, then delivered", {503, 200}, "queued", "sent"},
        {"throttled, then delivered", {429, 200}, "queued", "sent"},
        {"refused outright: not tried again", {401}, "", "failed"},
        {"every attempt fails", {503, 500, 502}, "queued", "failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one gateway and one outbox, so requests are counted from here and not
        // from zero.
        const qsizetype before = gateway.requests.size();
        gateway.status = c.answers.first();
        QString id;
        // A failed call returns no smsId, so id stays empty and the record has to be found by its
        // content further down.
        if (QString::fromLatin1(c.callStatus).isEmpty()) {
            EXPECT_EQ(failureCode(sendAbsence()), "unavailable");
        } else {
            const ValueMap answer = await(sendAbsence());
            EXPECT_EQ(answer.value("status"), Value(QString::fromLatin1(c.callStatus)));
            EXPECT_EQ(answer.value("gatewaySetUp"), Value(true));
            id = answer.value("smsId").toString();
        }
        // Starts at 1 because the call has used the first answer. For {503, 500, 502} this makes
        // two rounds, three attempts in all.
        for (qsizetype i = 1; i < c.answers.size(); ++i) {
            gateway.status = c.answers[i];
            await(runtime->smsOutbox().deliverPending());
        }
        // A text that is sent or given up on is not tried again.
        gateway.status = 200;
        // The gateway would now accept anything, so a finished text that was tried again would
        // show up as one request too many.
        await(runtime->smsOutbox().deliverPending());
        EXPECT_EQ(gateway.requests.size() - before, c.answers.size());

        const auto records = outbox();
        const auto it = std::find_if(records.cbegin(), records.cend(), [&](const cloud::DocumentSnapshot &record) {
            // The text refused with 401 is the one that failed after a single attempt; the other
            // failed text has three, so the two cannot be confused.
            return id.isEmpty() ? record.data.value("status") == Value("failed") && record.data.value("attempts") == Value(qint64(1))
                                : record.id() == id;
        });
        ASSERT_NE(it, records.cend());
        EXPECT_EQ(it->data.value("status"), Value(QString::fromLatin1(c.stored)));
        EXPECT_EQ(it->data.value("attempts"), Value(qint64(c.answers.size())));
        // A text that is finished must not stay claimed, whether it was sent or given up on.
        EXPECT_FALSE(it->data.contains("claimedUntil"));
        // Only a text that ends as "failed" keeps an error: one delivered after a 503 shows none.
        EXPECT_EQ(it->data.contains("lastError"), QLatin1String(c.stored) == QLatin1String("failed"));
        for (auto field = it->data.cbegin(); field != it->data.cend(); ++field)
            EXPECT_FALSE(field.value().debugString().contains("sk-test")) << field.key().toStdString();
    }
}

TEST_P(SmsDeliveryTest, TextsQueuedWithoutAGatewayGoOutOnceOneIsSetUp)
{
    // The running server is closed before the next one opens on the same store, and the changed
    // fields are read only on opening.
    runtime.reset();
    withGateway = false;
    openRuntime();
    const ValueMap answer = await(sendAbsence());
    EXPECT_EQ(answer.value("status"), Value("queued"));
    EXPECT_EQ(answer.value("gatewaySetUp"), Value(false));
    EXPECT_TRUE(gateway.requests.isEmpty());

    // The next start with a gateway, here one that is down at first: the text
    // goes out on the retry timer once the gateway answers.
    runtime.reset();
    withGateway = true;
    retryIntervalMs = 20;
    gateway.status = 503;
    openRuntime();
    // Waiting for a first request makes sure the gateway was tried while down, so the delivery
    // that follows is a retry.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return !gateway.requests.isEmpty(); }));
    gateway.status = 200;
    ASSERT_TRUE(lorvane::test::waitUntil([&] {
        const auto records = outbox();
        return records.size() == 1 && records[0].data.value("status") == Value("sent");
    }));
    // The same record goes from "queued" to "sent" across the restart; no second one is made for
    // the text.
    EXPECT_EQ(outbox()[0].id(), answer.value("smsId").toString());
    EXPECT_EQ(gateway.requests.last().body.contains("ABSENT on 2026-03-04"), true);
}

TEST_P(SmsDeliveryTest, OnlyNumbersOfTheSchoolsParentsAreTexted)
{
    // Gives school B a parent, so that one of the two numbers below is on record elsewhere and the
    // other nowhere. Both get the same code, so the answer does not tell the teacher which is
    // which.
    seed(DocumentPath({"schools", "B", "students", "b1"}),
         {{"firstName", "Yaa"}, {"parent1", ValueMap{{"phone", "0551112222"}}}});
    settleDuties();
    for (const QString to : {"0551112222", "0240000000"})
        EXPECT_EQ(failureCode(runtime->callables().call(QStringLiteral("sendLorvaneSms"),
                                                        {{"to", to}, {"message", "Lorvane: a text."}},
                                                        Principal{teacher})),
                  "permission-denied")
            << to.toStdString();
    EXPECT_TRUE(outbox().isEmpty());
    // The refusal comes before the outbox and the gateway: nothing is stored for a later retry and
    // nothing is sent.
    EXPECT_TRUE(gateway.requests.isEmpty());
}

// TEST_P bodies run only for the parameters they are instantiated with, here the storage engines.
LORVANE_SERVER_ON_EVERY_ENGINE(SmsDeliveryTest);

}  // namespace
}  // namespace lorvane::server::test
