#include "fake_sms_gateway.h"
#include "portal_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lorvane::server::test {
namespace {

const ValueMap kMessage{{"to", "+233 24 123 4567"}, {"message", "Lorvane: Ama was marked ABSENT on 2025-03-04."}};

class SmsCallableTest : public PortalFixture {};

TEST_F(SmsCallableTest, OnlyStaffOfASchoolMaySend)
{
    const QString accountant = createUser("money@alpha.gh", kPassword, {{"role", "accountant"}, {"schoolId", "A"}});
    const QString schoolless = createUser("drifter@x.gh", kPassword, {{"role", "teacher"}});
    const struct {
        const char *who;
        QString uid;
        const char *code;
    } cases[] = {
        {"nobody", QString(), "unauthenticated"},
        {"parent", parent, "permission-denied"},
        {"student", studentUser, "permission-denied"},
        {"central administrator", central, "permission-denied"},
        {"teacher without a school", schoolless, "permission-denied"},
        {"teacher", teacherA, ""},
        {"administrator", adminA, ""},
        {"accountant", accountant, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(callCode("sendLorvaneSms", kMessage, c.uid), QLatin1String(c.code)) << c.who;
    EXPECT_EQ(all(kSmsOutboxCollection).size(), 3);
}

TEST_F(SmsCallableTest, RefusesBadNumbersAndMessages)
{
    const struct {
        const char *what;
        ValueMap data;
    } cases[] = {
        {"no number", {{"message", "Hello"}}},
        {"letters in the number", {{"to", "call me"}, {"message", "Hello"}}},
        {"too short a number", {{"to", "0241"}, {"message", "Hello"}}},
        {"no message", {{"to", "0241234567"}}},
        {"blank message", {{"to", "0241234567"}, {"message", "   "}}},
        {"too long a message", {{"to", "0241234567"}, {"message", QString(919, QLatin1Char('x'))}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(callCode("sendLorvaneSms", c.data, teacherA), "invalid-argument") << c.what;
    EXPECT_TRUE(all(kSmsOutboxCollection).isEmpty());
}

TEST_F(SmsCallableTest, QueuesTheMessageWhenNoGatewayIsConfigured)
{
    const ValueMap answer = call("sendLorvaneSms", kMessage, teacherA);
    EXPECT_EQ(answer.value("status"), Value("queued"));
    const auto outbox = all(kSmsOutboxCollection);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].id(), answer.value("smsId").toString());
    EXPECT_EQ(outbox[0].data.value("to"), Value("+233241234567"));
    EXPECT_EQ(outbox[0].data.value("message"), kMessage.value("message"));
    EXPECT_EQ(outbox[0].data.value("schoolId"), Value("A"));
    EXPECT_EQ(outbox[0].data.value("sentBy"), Value(teacherA));
    EXPECT_EQ(outbox[0].data.value("status"), Value("queued"));
}

class SmsGatewayTest : public PortalFixture {
protected:
    void SetUp() override
    {
        PortalFixture::SetUp();
        SmsGatewaySettings settings;
        settings.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/send").arg(gateway.port()));
        settings.senderId = QStringLiteral("LORVANE");
        settings.apiKey = "sk-test-0123456789";
        // A later registration replaces the one without a gateway.
        registerPortalCallables(runtime->callables(), settings);
    }
    FakeSmsGateway gateway;
};

TEST_F(SmsGatewayTest, DeliversThroughTheGatewayWithTheKeyAsBearer)
{
    const ValueMap answer = call("sendLorvaneSms", kMessage, teacherA);
    EXPECT_EQ(answer.value("status"), Value("sent"));
    ASSERT_EQ(gateway.requests.size(), 1);
    EXPECT_TRUE(gateway.requests[0].head.startsWith("POST /send "));
    EXPECT_TRUE(gateway.requests[0].head.contains("Authorization: Bearer sk-test-0123456789"));
    const QJsonObject body = QJsonDocument::fromJson(gateway.requests[0].body).object();
    EXPECT_EQ(body.value("from").toString(), "LORVANE");
    EXPECT_EQ(body.value("to").toString(), "+233241234567");
    EXPECT_EQ(body.value("message").toString(), kMessage.value("message").toString());
    const auto outbox = all(kSmsOutboxCollection);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].data.value("status"), Value("sent"));
    EXPECT_EQ(outbox[0].data.value("attempts"), Value(qint64(1)));
}

TEST_F(SmsGatewayTest, AGatewayRefusalFailsTheCallAndKeepsTheKeyOutOfTheRecord)
{
    gateway.status = 401;
    EXPECT_EQ(callCode("sendLorvaneSms", kMessage, teacherA), "unavailable");
    const auto outbox = all(kSmsOutboxCollection);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].data.value("status"), Value("failed"));
    const QString error = outbox[0].data.value("lastError").toString();
    EXPECT_TRUE(error.contains("401")) << error.toStdString();
    for (auto it = outbox[0].data.cbegin(); it != outbox[0].data.cend(); ++it)
        EXPECT_FALSE(it.value().debugString().contains("sk-test")) << it.key().toStdString();
}

}  // namespace
}  // namespace lorvane::server::test
