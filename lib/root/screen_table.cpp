#include "lib/root/screen_registry.h"

#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/auth/legal_agreement_screen.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/phone_otp_screen.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/screens/auth/welcome_screen.h"
#include "lib/screens/home/placeholder_home_screen.h"
#include "lib/screens/home/profile_screen.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/student/student_layout.h"
#include "lib/widgets/shell/nav_shell_page.h"

namespace lorvane {

void registerBuiltInScreens()
{
    ScreenRegistry::registerScreen(QStringLiteral("SplashScreen"), [] { return new SplashScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("LegalAgreementScreen"), [] { return new LegalAgreementScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("WelcomeScreen"), [] { return new WelcomeScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("LoginScreen"), [] { return new LoginScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("PhoneOtpScreen"), [] { return new PhoneOtpScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("SignupScreen"), [] { return new SignupScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("PlaceholderHomeScreen"), [] { return new PlaceholderHomeScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("AdminLayout"), [] { return new AdminLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("AccountantLayout"), [] { return new AccountantLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("StudentLayout"), [] { return new StudentLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("ParentLayout"), [] { return new ParentLayout; });
    // Pushed over a portal, so it keeps the portal's sidebar beside it.
    ScreenRegistry::registerScreen(QStringLiteral("ProfileScreen"),
                                   [] { return new NavShellPage(new ProfileScreen); });
}

}  // namespace lorvane
