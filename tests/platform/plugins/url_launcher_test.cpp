/*
 * Checks which addresses the launcher passes to the desktop. Each test builds a DesktopUrlLauncher
 * around its own opener lambda, so nothing is really opened; canLaunch and launch then judge the
 * same address, and the lambda shows what got through.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "platform/plugins/url_launcher/desktop_url_launcher.h"

using lorvane::url_launcher::DesktopUrlLauncher;

TEST(UrlLauncher, HandsOnlySafeAbsoluteAddressesToTheDesktop)
{
    const struct {
        const char *url;
        bool launchable;
    } cases[] = {
        {"https://pay.example.com/link/abc?x=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:office@school.example", true},
        {"tel:+233201234567", true},
        {"sms:+233201234567", true},
        {"", false},
        {"   ", false},
        {"example.com/path", false},
        {"/relative/path", false},
        {"https://", false},
        {"http:///nohost", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"http://exa mple.com", false},
    };
    for (const auto &c : cases) {
        QList<QUrl> opened;
        DesktopUrlLauncher launcher([&](const QUrl &url) {
            opened << url;
            return true;
        });
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(launcher.canLaunch(url), c.launchable) << c.url;
        EXPECT_EQ(launcher.launch(url), c.launchable) << c.url;
        EXPECT_EQ(opened.size(), c.launchable ? 1 : 0) << c.url;
    }
}

TEST(UrlLauncher, ReportsWhenNoHandlerTookTheAddress)
{
    DesktopUrlLauncher launcher([](const QUrl &) { return false; });
    // canLaunch judges only the address and stays true here; launch also passes on the opener's
    // false.
    EXPECT_TRUE(launcher.canLaunch(QUrl(QStringLiteral("https://example.com"))));
    EXPECT_FALSE(launcher.launch(QUrl(QStringLiteral("https://example.com"))));
}
