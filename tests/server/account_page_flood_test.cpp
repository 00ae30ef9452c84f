// lorvane-server's account page (HTTPS) against connections that hold its
// port without asking for anything: while they last, and after, a visitor
// from another address gets the page, and the server says what it refused.
#include "host_fixture.h"
#include "platform/web_pages/page_flood_client.h"

#include <atomic>

namespace lorvane::server_host::test {
namespace {

using lorvane::test::waitUntil;
using namespace lorvane::test::page_flood;

// Counts the server's lines about trouble on the account page's port.
class PagePortTroubleLines {
public:
    PagePortTroubleLines()
    {
        count_ = 0;
        previous_ = qInstallMessageHandler(&PagePortTroubleLines::handle);
    }
    ~PagePortTroubleLines() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("lorvane-server:"))
            && message.contains(QLatin1String("account page's port")))
            ++count_;
        if (previous_)
            previous_(type, context, message);
    }
    static inline std::atomic<int> count_{0};
    static inline QtMessageHandler previous_ = nullptr;
};

class AccountPageUnderFlood : public HostFixture {
protected:
    void SetUp() override
    {
#ifndef LORVANE_SERVER_WEB_PAGES
        GTEST_SKIP() << "This build serves no account page (core-only).";
#else
        HostFixture::SetUp();
#endif
    }

    HostOptions options() const override
    {
        HostOptions options = HostFixture::options();
        options.pageRequestTimeoutMs = requestTimeoutMs;
        options.handshakeTimeoutMs = handshakeTimeoutMs;
        return options;
    }

    PagePort page() const { return PagePort{host->accountPagePort(), true}; }

    int handshakeTimeoutMs = HostOptions().handshakeTimeoutMs;
    int requestTimeoutMs = 1000;
    PagePortTroubleLines trouble;
};

TEST_F(AccountPageUnderFlood, SilentConnectionsFromOneAddressKeepNoVisitorOut)
{
    SilentFlood flood;
    flood.open(page(), 200);
    ASSERT_TRUE(waitUntil([&] { return flood.settled(); }));
    EXPECT_EQ(visit(page(), kVisitorAddress, "/account/style.css"), 200);
    EXPECT_GT(trouble.count(), 0);

    flood.closeAll();
    EXPECT_EQ(visit(page(), kVisitorAddress, "/account/style.css"), 200);
    // Once its connections are gone, the flood's address is served too.
    EXPECT_EQ(visit(page(), kFloodAddress, "/account/style.css"), 200);
}

TEST_F(AccountPageUnderFlood, TricklingRequestsFromOneAddressKeepNoVisitorOut)
{
    // The flood's connections are cut and opened again at every deadline: on
    // a loaded machine the visitor's handshake and request wait among theirs,
    // and a deadline of one second (which bounds the handshake too) left the
    // visitor out. A longer one still cuts every trickle.
    requestTimeoutMs = 4000;
    startHost();
    Trickle trickle(page(), 70, std::chrono::milliseconds(100));
    // A byte every tick does not keep a request past its deadline.
    ASSERT_TRUE(waitUntil([&] { return trickle.timedOutCount() > 0; }));
    EXPECT_EQ(visit(page(), kVisitorAddress, "/account/style.css"), 200);
    EXPECT_GT(trouble.count(), 0);

    trickle.stop();
    EXPECT_EQ(visit(page(), kVisitorAddress, "/account/style.css"), 200);
    EXPECT_EQ(visit(page(), kFloodAddress, "/account/style.css"), 200);
}

TEST_F(AccountPageUnderFlood, AConnectionThatNeverStartsItsHandshakeIsClosedAtItsDeadline)
{
    handshakeTimeoutMs = 300;
    startHost();
    // Fewer than one address may hold: only the deadline closes them.
    SilentFlood flood;
    flood.open(page(), 4);
    ASSERT_TRUE(waitUntil([&] { return flood.settled() && flood.openCount() == 0; }));
    EXPECT_GT(trouble.count(), 0);
    EXPECT_EQ(visit(page(), kFloodAddress, "/account/style.css"), 200);
}

}  // namespace
}  // namespace lorvane::server_host::test
