// The page server on one computer (plain HTTP) against connections that hold
// it without asking for anything: while they last, and after, a visitor from
// another address gets the page.
#include "platform/web_pages/page_flood_client.h"
#include "platform/web_pages/registration_http_server.h"
#include "platform/web_pages/web_page_server.h"

#include <QFuture>
#include <QJsonObject>

namespace lorvane::web_pages {
namespace {

using lorvane::test::waitUntil;
using namespace lorvane::test::page_flood;

class PageServerUnderFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<WebPageServer>(
            [](const WebRequest &) {
                return QtFuture::makeReadyFuture(WebResponse{200, "text/plain; charset=utf-8", "the page", {}});
            },
            HeaderList{});
        server_->setTroubleLog([this](const QHostAddress &from, const QString &what) {
            if (from == kFloodAddress)
                floodTrouble_.append(what);
        });
    }

    PagePort listen()
    {
        return PagePort{server_->listen(QHostAddress(QHostAddress::LocalHost)), false};
    }

    bool troubleNoted(const QString &what) const
    {
        return std::any_of(floodTrouble_.begin(), floodTrouble_.end(), [&](const QString &line) { return line.contains(what); });
    }

    std::unique_ptr<WebPageServer> server_;
    QStringList floodTrouble_;
};

TEST_F(PageServerUnderFlood, SilentConnectionsFromOneAddressKeepNoVisitorOut)
{
    // The silent ones are held as long as the test wants.
    server_->setRequestTimeout(lorvane::test::kHangDeadline);
    const PagePort page = listen();
    SilentFlood flood;
    flood.open(page, 200);
    ASSERT_TRUE(waitUntil([&] { return flood.settled(); }));

    EXPECT_EQ(visit(page, kVisitorAddress, "/page"), 200);
    // Those past the address's cap were closed, and said so.
    EXPECT_TRUE(waitUntil([&] { return flood.openCount() <= WebPageServer::kMaxConnectionsPerAddress; }));
    EXPECT_TRUE(troubleNoted(QStringLiteral("too many connections from it"))) << floodTrouble_.join(u'\n').toStdString();

    flood.closeAll();
    ASSERT_TRUE(waitUntil([&] { return server_->openConnections() == 0; }));
    EXPECT_EQ(visit(page, kVisitorAddress, "/page"), 200);
    // The flood's address is not held against it once its connections are gone.
    EXPECT_EQ(visit(page, kFloodAddress, "/page"), 200);
}

TEST_F(PageServerUnderFlood, TricklingRequestsFromOneAddressKeepNoVisitorOut)
{
    server_->setRequestTimeout(std::chrono::milliseconds(800));
    const PagePort page = listen();
    Trickle trickle(page, 70, std::chrono::milliseconds(100));
    // A byte every tick does not keep a request past its deadline.
    ASSERT_TRUE(waitUntil([&] { return trickle.timedOutCount() > 0; }));
    EXPECT_EQ(visit(page, kVisitorAddress, "/page"), 200);
    EXPECT_TRUE(troubleNoted(QStringLiteral("did not arrive in time"))) << floodTrouble_.join(u'\n').toStdString();

    trickle.stop();
    ASSERT_TRUE(waitUntil([&] { return server_->openConnections() == 0; }));
    EXPECT_EQ(visit(page, kVisitorAddress, "/page"), 200);
    EXPECT_EQ(visit(page, kFloodAddress, "/page"), 200);
}

// A crowd from many addresses, each within its own cap, fills the server with
// connections that send nothing: visitors from elsewhere are still served, as
// the crowd's oldest connections make room for them.
TEST_F(PageServerUnderFlood, ACrowdFromManyAddressesMakesRoomForVisitors)
{
    server_->setRequestTimeout(lorvane::test::kHangDeadline);
    server_->setMaxConnections(32);
    server_->setMaxConnectionsPerAddress(4);
    const PagePort page = listen();
    std::vector<std::unique_ptr<QSslSocket>> crowd;
    for (int address = 10; address < 18; ++address)
        for (int i = 0; i < 4; ++i)
            crowd.push_back(connectFrom(page, QHostAddress(QStringLiteral("127.0.0.%1").arg(address)), false));
    ASSERT_TRUE(waitUntil([&] { return server_->openConnections() == 32; }));

    for (int visitor = 1; visitor <= 6; ++visitor)
        EXPECT_EQ(visit(page, QHostAddress(QStringLiteral("127.0.1.%1").arg(visitor)), "/page"), 200) << visitor;
    EXPECT_LE(server_->openConnections(), 32);
    // The oldest of the crowd went first; its newest stays.
    EXPECT_TRUE(waitUntil([&] { return crowd.front()->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(crowd.back()->state(), QAbstractSocket::ConnectedState);
    crowd.clear();
}

// The registration front is the same server: one address trickling requests
// leaves the port to the others.
TEST(RegistrationFrontUnderFlood, TricklingRequestsFromOneAddressKeepTheServiceForOthers)
{
    RegistrationHttpServer http([](const QJsonObject &) { return QtFuture::makeReadyFuture(QJsonObject{{"success", true}}); });
    http.setRequestTimeout(std::chrono::milliseconds(800));
    const PagePort port{http.listen(), false};
    Trickle trickle(port, 70, std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return trickle.closedCount() >= 140; }));
    // A GET is refused by the service, yet refused by it, not by a full port.
    EXPECT_EQ(visit(port, kVisitorAddress, "/register"), 405);
}

}  // namespace
}  // namespace lorvane::web_pages
