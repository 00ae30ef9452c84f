// Every sign-in screen, in both themes, wide and narrow, holds its texts to the
// contrast a person needs to read them; so does a screen that was on show
// while the theme switched.
#include "auth_fixture.h"

#include "lib/screens/auth/legal_agreement_screen.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/phone_otp_screen.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/screens/auth/welcome_screen.h"
#include "readable_text.h"

#include <QComboBox>
#include <QPushButton>

namespace lorvane::test {
namespace {

// Both tests draw on one table of screens: the first builds each screen under a theme already set,
// the second changes the theme under a living screen.
class AuthReadableTest : public AuthScreensFixture {
protected:
    void TearDown() override
    {
        // Done here rather than at the end of a test, so the light theme returns even when a test
        // stops early.
        AppTheme::light().apply(*qApp);
        AuthScreensFixture::TearDown();
    }

    using Maker = std::function<QWidget *()>;
    // The list is built on the first call and shared by both tests. It holds makers, not widgets,
    // so each screen is built under the theme and services of the moment.
    static const std::vector<std::pair<const char *, Maker>> &screens()
    {
        static const std::vector<std::pair<const char *, Maker>> list = {
            {"splash", [] {
                 auto *splash = new SplashScreen;
                 splash->freezeAt(21000);
                 return splash;
             }},
            {"legal", [] { return new LegalAgreementScreen; }},
            {"welcome", [] { return new WelcomeScreen; }},
            {"login", [] { return new LoginScreen; }},
            {"login with an error", [] {
                 auto *login = new LoginScreen;
                 click(find<QPushButton>(login, QStringLiteral("Continue with Google")));
                 // Waits for the attempt to end, so that its error is among the texts checked.
                 waitUntil([login] { return find<QPushButton>(login, QStringLiteral("Continue with Google"))->isEnabled(); });
                 return login;
             }},
            {"phone code", [] { return new PhoneOtpScreen; }},
            {"sign-up with an error", [] {
                 auto *signup = new SignupScreen;
                 // Continue on an untouched form brings up the error state.
                 click(find<QPushButton>(signup, QStringLiteral("Continue")));
                 return signup;
             }},
            {"sign-up with choices", [] {
                 auto *signup = new SignupScreen;
                 // Chooses the first region, so the text of a made choice is checked as well.
                 find<QComboBox>(signup, QStringLiteral("Region"))->setCurrentIndex(0);
                 return signup;
             }},
        };
        return list;
    }
};

TEST_F(AuthReadableTest, EveryScreenInBothThemesAndWidths)
{
    // Eight screens, two themes and two widths make 32 checks, each on a new widget.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const auto &[name, make] : screens()) {
            for (const QSize size : {QSize(1280, 720), QSize(800, 720)}) {
                std::unique_ptr<QWidget> screen(make());
                screen->resize(size);
                screen->show();
                // Lets the pending show and layout events run before the texts are measured.
                processEvents();
                // The label tells a failure's case apart, such as "login with an error, dark, 800
                // wide".
                expectReadableText(screen.get(), QStringLiteral("%1, %2, %3 wide")
                                                     .arg(QString::fromLatin1(name),
                                                          dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                     .arg(size.width()));
            }
        }
    }
}

TEST_F(AuthReadableTest, ScreensOnShowFollowASwitchOfTheme)
{
    // One widget lives through both switches. Built under light, it would fail the dark check if
    // it kept dark text from its construction on a background that had turned dark.
    for (const auto &[name, make] : screens()) {
        AppTheme::light().apply(*qApp);
        std::unique_ptr<QWidget> screen(make());
        screen->resize(1280, 720);
        screen->show();
        processEvents();
        AppTheme::dark().apply(*qApp);
        processEvents();
        expectReadableText(screen.get(), QStringLiteral("%1, switched to dark").arg(QString::fromLatin1(name)));
        // The way back is checked too, since colours set during the switch to dark could otherwise
        // remain on a light page.
        AppTheme::light().apply(*qApp);
        processEvents();
        expectReadableText(screen.get(), QStringLiteral("%1, switched back to light").arg(QString::fromLatin1(name)));
    }
}

}  // namespace
}  // namespace lorvane::test
