// New users of every kind, from the mail their account brings to signing in
// over the wire: the mailed link opens the server's account page over HTTPS.
#include "host_fixture.h"

#include "school_server/server_runtime.h"
#include "school_server/student_accounts.h"
#include "server/tls_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::await;
using lorvane::test::waitUntil;

class AccountPageOverHttps : public HostFixture {
protected:
    // The link of the newest mail to `address`, waited for.
    QUrl mailedLink(const QString &address)
    {
        QUrl link;
        const auto outbox = cloud::Query::collection(cloud::CollectionPath::root(QStringLiteral("mailOutbox")))
                                .whereEqualTo(QStringLiteral("to"), address);
        EXPECT_TRUE(waitUntil([&] {
            const auto mails = await(server().get(outbox)).documents;
            for (const cloud::DocumentSnapshot &mail : mails) {
                const QString text = mail.data.value(QStringLiteral("text")).toString();
                EXPECT_FALSE(text.contains(QStringLiteral("Forgot password")));
                link = QUrl(QRegularExpression(QStringLiteral("(https://\\S+)")).match(text).captured(1));
            }
            return link.isValid() && !link.isEmpty();
        }));
        return link;
    }

    QString fetch(QNetworkReply *reply, int *status = nullptr)
    {
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString body = QString::fromUtf8(reply->readAll());
        reply->deleteLater();
        return body;
    }

    QNetworkRequest trusted(QUrl url)
    {
        // The server's self-signed certificate names 127.0.0.1 and localhost.
        url.setHost(QStringLiteral("127.0.0.1"));
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(
            QDir(dir.filePath(QStringLiteral("data"))).filePath(QString::fromLatin1(kCertificateFileName))));
        request.setSslConfiguration(tls);
        return request;
    }

    // Opens the link, sees whose account it is for, and sets `password` there.
    void choosePassword(const QUrl &link, const QString &address, const QString &password)
    {
        ASSERT_EQ(link.port(), host->accountPagePort()) << link.toString().toStdString();
        const QString form = fetch(network.get(trusted(link)));
        ASSERT_TRUE(form.contains(address)) << form.toStdString();
        QUrlQuery body;
        body.addQueryItem(QStringLiteral("code"),
                          QString::fromLatin1(QUrl::toPercentEncoding(
                              QUrlQuery(link).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded))));
        body.addQueryItem(QStringLiteral("password"), password);
        body.addQueryItem(QStringLiteral("confirm"), password);
        QNetworkRequest post = trusted(link.adjusted(QUrl::RemoveQuery));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        int status = 0;
        const QString done = fetch(network.post(post, body.query(QUrl::FullyEncoded).toUtf8()), &status);
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(done.contains(QStringLiteral("You can now sign in to Lorvane with your new password.")))
            << done.toStdString();
    }

    // Signs in over the wire; gives the connection.
    std::unique_ptr<WireClient> signIn(const QString &address, const QString &password)
    {
        auto client = connectClient();
        const QCborMap answer = client->request(
            QStringLiteral("signIn"), {{QStringLiteral("email"), address}, {QStringLiteral("password"), password}});
        EXPECT_EQ(errorOf(answer), "") << address.toStdString();
        return client;
    }

    QNetworkAccessManager network;
};

TEST_F(AccountPageOverHttps, AParentMadeByTheStudentImportSetsAPasswordAndSeesTheChild)
{
    const QString address = QStringLiteral("ama.mensah@example.com");
    const ValueMap mother{{"name", "Ama Mensah"}, {"email", address}, {"phone", "0244000000"}};
    seed(studentDoc("A", "s1"), {{"firstName", "Esi"}, {"className", "P4"}, {"parent1", mother}, {"active", true}});
    seed(DocumentPath({QStringLiteral("parentSchoolLinks"), address}), {{"schoolId", "A"}});

    choosePassword(mailedLink(address), address, QStringLiteral("ama-chooses-1"));
    auto parent = signIn(address, QStringLiteral("ama-chooses-1"));
    ASSERT_TRUE(waitUntil([&] {
        return errorOf(parent->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "s1").toString()}}))
               == QString();
    }));
}

TEST_F(AccountPageOverHttps, AStudentLinkedByTheAdminToolSetsAPasswordAndSignsIn)
{
    seed(studentDoc("A", "s7"), {{"firstName", "Kwabena"}, {"lastName", "Ofori"}, {"admissionNumber", "GVB-007"}, {"active", true}});
    const QString address = QStringLiteral("kwabena@example.com");
    const server::StudentAccountLink linked =
        await(server::linkStudentAccount(host->runtime(), QStringLiteral("A"), QStringLiteral("GVB-007"), address));
    ASSERT_TRUE(linked.created);

    choosePassword(mailedLink(address), address, QStringLiteral("kwabena-pass"));
    auto student = signIn(address, QStringLiteral("kwabena-pass"));
    EXPECT_EQ(errorOf(student->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "s7").toString()}})),
              "");
}

TEST_F(AccountPageOverHttps, ACentralAdministratorResetByTheOperatorChoosesTheirOwnPassword)
{
    createUser(QStringLiteral("operator@lorvane.test"), {{"role", "super_admin"}});
    const QString address = QStringLiteral("central@ashanti-group.test");
    createUser(address, {{"role", "central_admin"}, {"organizationId", "org1"}});
    auto operatorClient = signedInClient(QStringLiteral("operator@lorvane.test"));
    EXPECT_EQ(errorOf(operatorClient->request(QStringLiteral("sendPasswordResetEmail"), {{QStringLiteral("email"), address}})),
              "");

    choosePassword(mailedLink(address), address, QStringLiteral("central-own-pass"));
    signIn(address, QStringLiteral("central-own-pass"));
    // The password another person typed no longer works.
    EXPECT_EQ(errorOf(connectClient()->request(QStringLiteral("signIn"), {{QStringLiteral("email"), address},
                                                                         {QStringLiteral("password"), QLatin1String(kPassword)}})),
              "invalid-credential");
}

}  // namespace
}  // namespace lorvane::server_host::test
