/*
 * Calls sendLorvaneSms as different users and checks the answer code together with the records
 * left in the SMS outbox. The first fixture runs without a gateway, so an accepted text stays
 * "queued"; the second registers the callables again with a fake gateway on loopback, so the call
 * itself delivers the text. Both seed confirmed schools and parents' numbers, then let the
 * server's duties settle before a test sends. A call refused for its caller, number, message or
 * allowance leaves no outbox record, so the outbox counts show what was accepted. A gateway
 * refusal does leave one, marked "failed".
 */
#include "fake_sms_gateway.h"
#include "portal_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace lorvane::server::test {
namespace {

// The number is the phone of s2's parent3, so for staff of school A this message is one that must
// be accepted.
const ValueMap kMessage{{"to", "+233 24 123 4567"}, {"message", "Lorvane: Ama was marked ABSENT on 2025-03-04."}};

// The parents of school A's pupils, as the student records give their
// numbers, and a parent of school B.
void seedParentNumbers(const std::function<void(const DocumentPath &, const ValueMap &)> &seed)
{
    // Phones sit under parent3 here and under parent1 for s3, so a search that looked at just one
    // of the two would fail the tests below.
    seed(path({"schools", "A", "students", "s2"}),
         {{"firstName", "Ama"}, {"className", "JHS 1"}, {"parent3", ValueMap{{"phone", "+233 24 123 4567"}}}});
    seed(path({"schools", "A", "students", "s3"}),
         {{"firstName", "Kojo"}, {"className", "JHS 2"}, {"parent1", ValueMap{{"phone", "020-987-6543"}}}});
    // A number that records do hold, but in the other school: staff of A must be refused it all
    // the same.
    seed(path({"schools", "B", "students", "b1"}), {{"firstName", "Yaa"}, {"parent3", ValueMap{{"phone", "0551112222"}}}});
}

class SmsCallableTest : public PortalFixture {
protected:
    void SetUp() override
    {
        PortalFixture::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it is checked here
        // before the runtime is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The operator has confirmed both schools for texts.
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"organizationId", "O"}, {"smsConfirmed", true}});
        seed(schoolDoc("B"), {{"name", "Beta"}, {"organizationId", "O"}, {"smsConfirmed", true}});
        // seed belongs to the fixture while seedParentNumbers is a free function shared by two
        // fixtures, hence the lambda.
        seedParentNumbers([this](const DocumentPath &p, const ValueMap &data) { seed(p, data); });
        // The work set off by the seeded writes finishes first, so that it does not overlap with a
        // test's own calls.
        settleDuties();
    }
};

TEST_F(SmsCallableTest, OnlyStaffOfASchoolMaySend)
{
    // Each of these two fails on one point alone: the accountant has a school but the wrong role,
    // the other user has a permitted role but no school.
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
        // Absences are texted by those who keep the roll.
        {"accountant", accountant, "permission-denied"},
        {"teacher", teacherA, ""},
        {"administrator", adminA, ""},
    };
    // callCode gives an empty string when the call succeeds, which is what the "" rows expect.
    for (const auto &c : cases)
        EXPECT_EQ(callCode("sendLorvaneSms", kMessage, c.uid), QLatin1String(c.code)) << c.who;
    // One record each for the teacher and the administrator; the six refused calls leave nothing.
    EXPECT_EQ(all(kSmsOutboxCollection).size(), 2);
}

TEST_F(SmsCallableTest, TextsGoOnlyToTheNumbersOfTheSchoolsParents)
{
    // The caller and the message stay the same in each row, so the number alone decides.
    // 0551112222 is on record in school B, which shows that being known somewhere is not enough.
    const struct {
        const char *what;
        QString to;
        const char *code;
    } cases[] = {
        {"a guardian of the school", "+233 24 123 4567", ""},
        {"a parent of the school", "020-987-6543", ""},
        {"a parent of another school", "0551112222", "permission-denied"},
        {"a number no record holds", "0240000000", "permission-denied"},
        {"the administrator's own phone", "0301234567", "permission-denied"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(callCode("sendLorvaneSms", {{"to", c.to}, {"message", "Lorvane: Ama was marked ABSENT."}}, teacherA),
                  QLatin1String(c.code))
            << c.what;
    EXPECT_EQ(all(kSmsOutboxCollection).size(), 2);
}

TEST_F(SmsCallableTest, RefusesBadNumbersAndMessages)
{
    // Each row spoils one field and keeps the other acceptable: 0241234567 is the number of s2's
    // guardian with 0 in place of +233, so the last three rows can fail only on the message. "call
    // me" and "0241" answer invalid-argument, not permission-denied, so the form of a number is
    // judged before its owner.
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
    // Being queued is a success for the caller, not an error: the text is kept and can go out
    // later.
    EXPECT_EQ(answer.value("status"), Value("queued"));
    // The roll tells the teacher the texts wait for a gateway.
    EXPECT_EQ(answer.value("gatewaySetUp"), Value(false));
    const auto outbox = all(kSmsOutboxCollection);
    ASSERT_EQ(outbox.size(), 1);
    // The answer's smsId is the id of the outbox document, by which a caller can find the text
    // again.
    EXPECT_EQ(outbox[0].id(), answer.value("smsId").toString());
    // The number is stored without its spaces: "+233 24 123 4567" becomes "+233241234567".
    EXPECT_EQ(outbox[0].data.value("to"), Value("+233241234567"));
    EXPECT_EQ(outbox[0].data.value("message"), kMessage.value("message"));
    EXPECT_EQ(outbox[0].data.value("schoolId"), Value("A"));
    EXPECT_EQ(outbox[0].data.value("sentBy"), Value(teacherA));
    EXPECT_EQ(outbox[0].data.value("status"), Value("queued"));
}

// Without a setting, a school may send a text a day per active student:
// every absence of a day, never more.
TEST_F(SmsCallableTest, ASchoolsDailyAllowanceIsSizedToItsActiveStudents)
{
    // The allowance comes from studentCount: with 12, sends 0 to 11 pass and the thirteenth is
    // refused. The record is written again in full, smsConfirmed included; writing school B's
    // further down without that field is what takes its confirmation away.
    seed(schoolDoc("A"), {{"name", "Alpha"}, {"organizationId", "O"}, {"smsConfirmed", true}, {"studentCount", qint64(12)}});
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(callCode("sendLorvaneSms", kMessage, teacherA), "") << i;
    // The administrator is refused although the teacher sent the twelve: the allowance is counted
    // per school, not per sender.
    EXPECT_EQ(callCode("sendLorvaneSms", kMessage, adminA), "resource-exhausted");
    EXPECT_EQ(all(kSmsOutboxCollection).size(), 12);
    // Another school's allowance is its own; a school's unconfirmed texts go nowhere.
    seed(path({"schools", "B", "students", "b2"}), {{"firstName", "Esi"}, {"parent3", ValueMap{{"phone", "0551113333"}}}});
    // Esi's record was only just added, so its duties settle before her parent's number is texted.
    settleDuties();
    EXPECT_EQ(callCode("sendLorvaneSms", {{"to", "0551113333"}, {"message", "Lorvane: Esi was marked ABSENT."}}, adminB), "");
    seed(schoolDoc("B"), {{"name", "Beta"}, {"organizationId", "O"}});
    EXPECT_EQ(callCode("sendLorvaneSms", {{"to", "0551113333"}, {"message", "Lorvane: Esi was marked ABSENT."}}, adminB),
              "failed-precondition");
}

// On one computer every school was registered by its own user: its texts
// need no operator, though the daily allowance still holds.
TEST_F(SmsCallableTest, WhereSchoolsAreTheComputersOwnTextsWaitForNoConfirmation)
{
    // The last two arguments set an allowance of one text a day and drop the need for
    // confirmation. The empty gateway settings keep accepted texts in the queue.
    registerPortalCallables(runtime->callables(), std::make_shared<SmsOutbox>(runtime->server(), SmsGatewaySettings{}),
                            1, false);
    // Without smsConfirmed, the first send below would answer failed-precondition under the
    // registration the other tests use.
    seed(schoolDoc("B"), {{"name", "Beta"}, {"organizationId", "O"}});
    const ValueMap toYaasParent{{"to", "0551112222"}, {"message", "Lorvane: Yaa was marked ABSENT."}};
    // This text uses up the allowance of one, so the same call right after it is refused and the
    // outbox stays at one record.
    EXPECT_EQ(callCode("sendLorvaneSms", toYaasParent, adminB), "");
    EXPECT_EQ(callCode("sendLorvaneSms", toYaasParent, adminB), "resource-exhausted");
    EXPECT_EQ(all(kSmsOutboxCollection).size(), 1);
}

class SmsGatewayTest : public PortalFixture {
protected:
    void SetUp() override
    {
        PortalFixture::SetUp();
        SmsGatewaySettings settings;
        // The fake gateway's port is known only at run time, so the endpoint is put together here.
        settings.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/send").arg(gateway.port()));
        settings.senderId = QStringLiteral("LORVANE");
        settings.apiKey = "sk-test-0123456789";
        // A later registration replaces the one without a gateway.
        registerPortalCallables(runtime->callables(), std::make_shared<SmsOutbox>(runtime->server(), settings));
        seed(schoolDoc("A"), {{"name", "Alpha"}, {"organizationId", "O"}, {"smsConfirmed", true}});
        seedParentNumbers([this](const DocumentPath &p, const ValueMap &data) { seed(p, data); });
        settleDuties();
    }
    // Records the requests it receives and answers them with its status field, which a test may
    // change before it sends.
    FakeSmsGateway gateway;
};

TEST_F(SmsGatewayTest, DeliversThroughTheGatewayWithTheKeyAsBearer)
{
    const ValueMap answer = call("sendLorvaneSms", kMessage, teacherA);
    EXPECT_EQ(answer.value("status"), Value("sent"));
    ASSERT_EQ(gateway.requests.size(), 1);
    // The space after "/send" pins the end of the path, so a longer path would not match.
    EXPECT_TRUE(gateway.requests[0].head.startsWith("POST /send "));
    EXPECT_TRUE(gateway.requests[0].head.contains("Authorization: Bearer sk-test-0123456789"));
    const QJsonObject body = QJsonDocument::fromJson(gateway.requests[0].body).object();
    EXPECT_EQ(body.value("from").toString(), "LORVANE");
    // The gateway is given the number in its stored form, not as the caller typed it.
    EXPECT_EQ(body.value("to").toString(), "+233241234567");
    EXPECT_EQ(body.value("message").toString(), kMessage.value("message").toString());
    const auto outbox = all(kSmsOutboxCollection);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].data.value("status"), Value("sent"));
    EXPECT_EQ(outbox[0].data.value("attempts"), Value(qint64(1)));
}

TEST_F(SmsGatewayTest, AGatewayRefusalFailsTheCallAndKeepsTheKeyOutOfTheRecord)
{
    // The status is set before the call, because the call itself makes the first attempt.
    gateway.status = 401;
    EXPECT_EQ(callCode("sendLorvaneSms", kMessage, teacherA), "unavailable");
    const auto outbox = all(kSmsOutboxCollection);
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox[0].data.value("status"), Value("failed"));
    // The gateway's HTTP status is kept in lastError, so the record tells why the text failed.
    const QString error = outbox[0].data.value("lastError").toString();
    EXPECT_TRUE(error.contains("401")) << error.toStdString();
    // All fields are searched, not just lastError, and for the start of the key only, so that a
    // shortened copy is found too.
    for (auto it = outbox[0].data.cbegin(); it != outbox[0].data.cend(); ++it)
        EXPECT_FALSE(it.value().debugString().contains("sk-test")) << it.key().toStdString();
}

}  // namespace
}  // namespace lorvane::server::test
