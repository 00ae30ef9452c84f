// Renders every sign-in screen to PNG files for a person to look at, at
// 1280 x 720 and 800 pixels wide, in both themes. Runs only when
// LORVANE_LOOKS_DIR names a folder; otherwise it is skipped.
#include "auth_fixture.h"

#include "lib/screens/auth/legal_agreement_screen.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/phone_otp_screen.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/screens/auth/welcome_screen.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>

namespace lorvane::test {
namespace {

class AuthLooksTest : public AuthScreensFixture {};

TEST_F(AuthLooksTest, EveryScreenAtTwoWidthsInBothThemes)
{
    const QString folder = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    // The skip returns from the test at once, before any folder is made or theme changed.
    if (folder.isEmpty())
        GTEST_SKIP() << "LORVANE_LOOKS_DIR is not set";
    QDir().mkpath(folder);

    // Each entry pairs a file name part with a maker that builds a new widget per call. Nine
    // entries, two themes and two widths give 36 pictures.
    const std::pair<const char *, std::function<QWidget *()>> screens[] = {
        {"splash", [] {
             auto *splash = new SplashScreen;
             // Frozen, so the picture does not depend on when it is grabbed.
             splash->freezeAt(6000);
             return splash;
         }},
        {"splash-end", [] {
             auto *splash = new SplashScreen;
             splash->freezeAt(21000);
             return splash;
         }},
        {"legal", [] { return new LegalAgreementScreen; }},
        {"legal-ticked", [] {
             auto *legal = new LegalAgreementScreen;
             legal->findChild<QCheckBox *>()->setChecked(true);
             return legal;
         }},
        {"welcome", [] { return new WelcomeScreen; }},
        {"login", [] { return new LoginScreen; }},
        {"login-error", [] {
             auto *login = new LoginScreen;
             click(find<QPushButton>(login, QStringLiteral("Continue with Google")));
             // The button is enabled again once the attempt has ended, so the picture shows its
             // outcome and not the work in progress.
             waitUntil([login] { return find<QPushButton>(login, QStringLiteral("Continue with Google"))->isEnabled(); });
             return login;
         }},
        {"phone-otp", [] { return new PhoneOtpScreen; }},
        {"signup", [] {
             auto *signup = new SignupScreen;
             click(find<QPushButton>(signup, QStringLiteral("Continue")));
             return signup;
         }},
    };
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const auto &[name, make] : screens) {
            for (const QSize size : {QSize(1280, 720), QSize(800, 720)}) {
                // Takes ownership, so each screen is deleted before the next is made and carries
                // nothing over.
                std::unique_ptr<QWidget> screen(make());
                screen->resize(size);
                screen->show();
                // The condition never holds, which turns the wait into a pause of 60 ms.
                waitUntil([] { return false; }, std::chrono::milliseconds(60));  // legal texts, layouts
                // For example, login-error at 800 in the dark theme becomes
                // login-error-800-dark.png in the folder.
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(folder, QString::fromLatin1(name), QString::number(size.width()),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // A failed save names its file and the remaining pictures are still made.
                EXPECT_TRUE(screen->grab().save(file)) << file.toStdString();
            }
        }
    }
    // The theme belongs to the application and the last pass left it dark.
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane::test
