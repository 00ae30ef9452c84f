#include "server_fixture.h"

#include <QJsonDocument>

namespace lorvane::server::test {
namespace {

using lorvane::test::await;

QJsonObject validRequest()
{
    return QJsonObject{
        {"schoolName", "  Green Valley Basic School "},
        {"region", "Ashanti"},
        {"district", "Kumasi Metropolitan"},
        {"adminName", " Ama Owusu "},
        {"adminEmail", " ama@greenvalley.edu.gh "},
        {"adminPassword", "correct horse"},
        {"acquisitionSource", "other"},
        {"acquisitionSourceDetail", "  Radio advert "},
    };
}

class ServerRegistrationTest : public ServerFixture {
protected:
    QJsonObject registerSchool(const QJsonObject &request) { return await(runtime->registration().handle(request)); }
    int schoolCount() const
    {
        return await(server().get(cloud::Query::collection(cloud::CollectionPath::root("schools")))).size();
    }
};

TEST_F(ServerRegistrationTest, CreatesSchoolAdministratorAccountAndRecord)
{
    const QJsonObject answer = registerSchool(validRequest());
    ASSERT_TRUE(answer.value("success").toBool()) << QJsonDocument(answer).toJson().toStdString();
    const QString schoolId = answer.value("schoolId").toString();
    ASSERT_FALSE(schoolId.isEmpty());

    const auto account = runtime->identity().accountByEmail("ama@greenvalley.edu.gh");
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->displayName, "Ama Owusu");

    const ValueMap school = read(schoolDoc(schoolId));
    EXPECT_EQ(school.value("name"), Value("Green Valley Basic School"));
    EXPECT_EQ(school.value("region"), Value("Ashanti"));
    EXPECT_EQ(school.value("district"), Value("Kumasi Metropolitan"));
    EXPECT_EQ(school.value("status"), Value("active"));
    EXPECT_EQ(school.value("lockedAdminUid"), Value(account->uid));
    EXPECT_EQ(school.value("acquisitionSource"), Value("other"));
    EXPECT_EQ(school.value("acquisitionSourceDetail"), Value("Radio advert"));
    EXPECT_TRUE(school.value("createdAt").isTimestamp());

    const ValueMap user = read(userDoc(account->uid));
    EXPECT_EQ(user.value("role"), Value("admin"));
    EXPECT_EQ(user.value("schoolId"), Value(schoolId));
    EXPECT_EQ(user.value("email"), Value("ama@greenvalley.edu.gh"));
    EXPECT_EQ(user.value("displayName"), Value("Ama Owusu"));
    EXPECT_EQ(user.value("active"), Value(true));

    // The new administrator signs in and works on the school, under the rules.
    await(runtime->identity().signInWithEmailAndPassword("ama@greenvalley.edu.gh", "correct horse"));
    EXPECT_EQ(failureCode(runtime->client()->update(schoolDoc(schoolId), {{"motto", "Learn and serve"}})), QString());
    EXPECT_EQ(failureCode(runtime->client()->update(schoolDoc(schoolId), {{"acquisitionSource", "google"}})), "permission-denied");
}

TEST_F(ServerRegistrationTest, DetailIsKeptOnlyForOtherSources)
{
    QJsonObject request = validRequest();
    request["acquisitionSource"] = "friend";
    const QJsonObject answer = registerSchool(request);
    ASSERT_TRUE(answer.value("success").toBool());
    const ValueMap school = read(schoolDoc(answer.value("schoolId").toString()));
    EXPECT_EQ(school.value("acquisitionSource"), Value("friend"));
    EXPECT_FALSE(school.contains("acquisitionSourceDetail"));
}

TEST_F(ServerRegistrationTest, RefusesAnAddressAlreadyInUse)
{
    ASSERT_TRUE(registerSchool(validRequest()).value("success").toBool());
    QJsonObject again = validRequest();
    again["schoolName"] = "Another School";
    again["adminEmail"] = "AMA@GreenValley.edu.gh";
    const QJsonObject answer = registerSchool(again);
    EXPECT_EQ(answer.value("success"), QJsonValue(false));
    EXPECT_EQ(answer.value("message").toString(), "An account with this email already exists.");
    EXPECT_FALSE(answer.contains("schoolId"));
    EXPECT_EQ(schoolCount(), 1);
}

TEST_F(ServerRegistrationTest, RefusesInvalidRequestsWithAMessageAndLeavesNothing)
{
    struct Case {
        const char *field;
        QJsonValue value;
        const char *message;
    };
    const Case cases[] = {
        {"schoolName", "   ", "School name is required."},
        {"schoolName", 42, "School name is required."},
        {"region", "Lagos", "Please select your region."},
        {"district", "", "Please select your district."},
        {"adminName", QJsonValue(), "Administrator name is required."},
        {"adminEmail", "ama@greenvalley", "Enter a valid email address."},
        {"adminEmail", "ama greenvalley@x.com", "Enter a valid email address."},
        {"adminPassword", "1234567", "Password must be at least 8 characters."},
        {"adminPassword", "", "Password must be at least 8 characters."},
        {"acquisitionSource", "radio", "Please tell us where you heard about Lorvane."},
        {"acquisitionSourceDetail", "   ", "Please specify how you heard about Lorvane."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        QJsonObject request = validRequest();
        request[c.field] = c.value;
        const QJsonObject answer = registerSchool(request);
        EXPECT_EQ(answer.value("success"), QJsonValue(false));
        EXPECT_EQ(answer.value("message").toString(), c.message);
    }
    EXPECT_FALSE(runtime->identity().accountByEmail("ama@greenvalley.edu.gh").has_value());
    EXPECT_EQ(schoolCount(), 0);
}

TEST_F(ServerRegistrationTest, FailedRecordWriteRemovesTheNewAccount)
{
    runtime->store()->faults().failWritesTo("schools", 1);
    const QJsonObject answer = registerSchool(validRequest());
    EXPECT_EQ(answer.value("success"), QJsonValue(false));
    EXPECT_EQ(answer.value("message").toString(), "Registration failed. Please try again.");
    EXPECT_FALSE(runtime->identity().accountByEmail("ama@greenvalley.edu.gh").has_value());
    EXPECT_EQ(schoolCount(), 0);
    // The address is free again.
    EXPECT_TRUE(registerSchool(validRequest()).value("success").toBool());
}

}  // namespace
}  // namespace lorvane::server::test
