#include "host_fixture.h"

#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;

// A masked binary frame's header announcing `length` bytes.
QByteArray frameHeader(quint64 length)
{
    QByteArray header("\x82\xFF", 2);
    header.resize(2 + 8 + 4);
    qToBigEndian(length, header.data() + 2);
    qToBigEndian(QRandomGenerator::global()->generate(), header.data() + 10);
    return header;
}

class UnfinishedFrames : public HostFixture {
protected:
    HostOptions options() const override
    {
        HostOptions small = HostFixture::options();
        small.maxFrameBytesBeforeSignIn = 64 * 1024;
        small.maxUnfinishedBytesPerAddress = 2 * 1024 * 1024;
        return small;
    }
};

// Before sign-in a frame may be small; signed in, a large one is read.
TEST_F(UnfinishedFrames, AStrangerMaySendOnlySmallFrames)
{
    {
        RawWireConnection stranger(certificateFile());
        ASSERT_TRUE(stranger.open(url()));
        stranger.write(frameHeader(64 * 1024 + 1));
        EXPECT_EQ(stranger.waitCloseCode(), int(QWebSocketProtocol::CloseCodeTooMuchData));
    }
    // A whole megabyte's request: refused before sign-in, answered after.
    QCborMap big{{QStringLiteral("path"), subjectDoc("A", "s1").toString()},
                 {QStringLiteral("padding"), QString(1024 * 1024, QLatin1Char('x'))}};
    auto stranger = connectClient();
    stranger->send(QStringLiteral("get"), big);
    EXPECT_TRUE(stranger->waitClosed());
    auto admin = signedInClient(QStringLiteral("admin@a.test"));
    EXPECT_EQ(errorOf(admin->request(QStringLiteral("get"), big)), "");
    // Signed out, it is a stranger again.
    okOf(admin->request(QStringLiteral("signOut")));
    admin->send(QStringLiteral("get"), big);
    EXPECT_TRUE(admin->waitClosed());
}

// One address's connections together hold at most so much of frames not
// yet whole: the one that goes past it is cut off, the others stay, and
// nothing is counted once they are gone.
TEST_F(UnfinishedFrames, OneAddressHoldsABoundedAmountOfHalfSentFrames)
{
    host.reset();
    HostOptions larger = options();
    larger.maxFrameBytesBeforeSignIn = 1024 * 1024;
    host = ServerHost::start(larger);
    const QByteArray part(900 * 1000, 'x');
    std::vector<std::unique_ptr<RawWireConnection>> connections;
    for (int i = 1; i <= 3; ++i) {
        connections.push_back(std::make_unique<RawWireConnection>(certificateFile()));
        ASSERT_TRUE(connections.back()->open(url()));
        connections.back()->write(frameHeader(1000 * 1000) + part);
        if (i < 3)
            ASSERT_TRUE(lorvane::test::waitUntil(
                [&] { return host->bookkeeping().unfinishedBytes >= qint64(part.size()) * i; }));
    }
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return host->openConnectionCount() == 2; }));
    EXPECT_EQ(connections.back()->waitCloseCode(), 0) << "cut off, with no close handshake";
    EXPECT_LE(host->bookkeeping().unfinishedBytes, larger.maxUnfinishedBytesPerAddress);
    connections.clear();
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return host->openConnectionCount() == 0; }));
    EXPECT_EQ(host->bookkeeping().unfinishedBytes, 0);
}

}  // namespace
}  // namespace lorvane::server_host::test
