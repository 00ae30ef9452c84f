/*
 * Ties the screen names of the route table, and the page slots inside some portals, to the widgets
 * that fill them. The function hands over factories; a page is made when its factory is called.
 * Factories that need shared stores ask ProviderContainer::current() in their own body, so the
 * container has to exist by the time a page opens, and the page gets the stores of the container
 * current at that moment.
 */
#include "lib/root/screen_registry.h"
#include "lib/providers/provider_container.h"

#include "lib/screens/admin/academics/report_cards_tab.h"
#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/admin/comms/admin_login_sessions_screen.h"
#include "lib/screens/admin/comms/admin_user_access_screen.h"
#include "lib/screens/admin/comms/announcements_tab.h"
#include "lib/screens/admin/comms/audit_tab.h"
#include "lib/screens/admin/comms/leave_tab.h"
#include "lib/providers/provider_container.h"
#include "lib/services/communication_service.h"
#include "lib/services/people_service.h"
#include "lib/screens/admin/staff/admin_staff_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/auth/legal_agreement_screen.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/phone_otp_screen.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/screens/auth/welcome_screen.h"
#include "lib/screens/central_admin/central_admin_layout.h"
#include "lib/screens/home/placeholder_home_screen.h"
#include "lib/screens/home/profile_screen.h"
#include "lib/screens/superadmin/superadmin_layout.h"
#include "lib/screens/teacher/pages/teacher_classes_screen.h"
#include "lib/screens/teacher/pages/teacher_dashboard_screen.h"
#include "lib/screens/teacher/pages/teacher_report_cards_screen.h"
#include "lib/screens/teacher/pages/teacher_student_evaluator_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/teacher_layout.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/student/student_layout.h"
#include "lib/widgets/shell/nav_shell_page.h"

namespace lorvane {

// The names have to match those in appRoutes() letter for letter: "/teacher" leads to
// "TeacherLayout", and a misspelt entry here shows the placeholder without any error. A screen
// that registered itself earlier under one of these names is replaced.
void registerBuiltInScreens()
{
    // A factory takes no arguments, so neither the location nor its query reaches the page this
    // way. Each call makes a new page without a parent, which whoever asked for it has to adopt or
    // delete.
    ScreenRegistry::registerScreen(QStringLiteral("SplashScreen"), [] { return new SplashScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("LegalAgreementScreen"), [] { return new LegalAgreementScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("WelcomeScreen"), [] { return new WelcomeScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("LoginScreen"), [] { return new LoginScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("PhoneOtpScreen"), [] { return new PhoneOtpScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("SignupScreen"), [] { return new SignupScreen; });
    // Without this entry "/home" would still show the same page through the fallback, but
    // contains() would answer no for the name.
    ScreenRegistry::registerScreen(QStringLiteral("PlaceholderHomeScreen"), [] { return new PlaceholderHomeScreen; });
    ScreenRegistry::registerScreen(QStringLiteral("AdminLayout"), [] { return new AdminLayout; });
    // The staff screen's communication tabs and its privileges page come from their own library.
    using StaffTab = AdminStaffScreen::TabContext;
    // The lambda captures nothing: the school comes with the context and the store from the
    // container at the time of the call. Fetching the store out here and capturing it would tie
    // later tabs to the container of this moment.
    AdminStaffScreen::setTabFactory(AdminStaffScreen::Leave, [](const StaffTab &c) {
        return new LeaveTab(ProviderContainer::current().academics(), c.schoolId);
    });
    AdminStaffScreen::setTabFactory(AdminStaffScreen::Announcements, [](const StaffTab &c) {
        // Besides the school, this tab takes the author's name and uid from the context; the other
        // three tabs need the school alone.
        return new AnnouncementsTab(ProviderContainer::current().communication(), c.schoolId, c.authorName,
                                    c.authorUid);
    });
    AdminStaffScreen::setTabFactory(AdminStaffScreen::Audit, [](const StaffTab &c) {
        return new AuditTab(ProviderContainer::current().communication(), c.schoolId);
    });
    AdminStaffScreen::setTabFactory(AdminStaffScreen::Sessions, [](const StaffTab &c) {
        return new AdminLoginSessionsScreen(ProviderContainer::current().communication(), c.schoolId);
    });
    // This page is no tab: its factory is given the bare school id instead of a tab context.
    AdminStaffScreen::setUserPrivilegesScreenFactory(
        [](const QString &schoolId) {
            return new AdminUserAccessScreen(ProviderContainer::current().people(),
                                             ProviderContainer::current().schoolSettings(), schoolId);
        });
    ScreenRegistry::registerScreen(QStringLiteral("AccountantLayout"), [] { return new AccountantLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("CentralAdminLayout"), [] { return new CentralAdminLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("SuperAdminLayout"), [] { return new SuperAdminLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("TeacherLayout"), [] { return new TeacherLayout; });
    // The teacher's portal and its pages live in two libraries; they meet here.
    TeacherLayout::setHomeScreenFactory([] { return new TeacherDashboardScreen; });
    // The dashboard needs no store, but this page takes the students store, looked up when the
    // portal asks for the page.
    TeacherLayout::setClassesScreenFactory(
        [] { return new TeacherClassesScreen(ProviderContainer::current().students()); });
    // Class, term, year and assigned classes come from the request, so the grades screen decides
    // what the evaluator opens on.
    TeacherGradesScreen::setEvaluatorPage([](const TeacherGradesScreen::EvaluatorRequest &r) {
        return new TeacherStudentEvaluatorScreen(ProviderContainer::current().academics(), r.schoolId, r.className,
                                                 r.term, r.academicYear, r.assignedClasses);
    });
    TeacherGradesScreen::setReportCardsPage([](const TeacherGradesScreen::ReportCardsRequest &r) {
        // One reference serves both stores, so they come from the same container.
        ProviderContainer &container = ProviderContainer::current();
        return new TeacherReportCardsScreen(container.academics(), container.schoolSettings(), r.schoolId, r.classes,
                                            r.className, r.term, r.academicYear);
    });
    // The administrator opens the same class report cards from Academics.
    ReportCardsTab::setClassCardsPage([](const ReportCardsTab::ClassCardsRequest &r) {
        // The arguments and their order are those of the teacher's factory above. The two request
        // types differ, so the lambda is written twice, and a change to the constructor of
        // TeacherReportCardsScreen has to be made in both places.
        ProviderContainer &container = ProviderContainer::current();
        return new TeacherReportCardsScreen(container.academics(), container.schoolSettings(), r.schoolId, r.classes,
                                            r.className, r.term, r.academicYear);
    });
    ScreenRegistry::registerScreen(QStringLiteral("StudentLayout"), [] { return new StudentLayout; });
    ScreenRegistry::registerScreen(QStringLiteral("ParentLayout"), [] { return new ParentLayout; });
    // Pushed over a portal, so it keeps the portal's sidebar beside it.
    ScreenRegistry::registerScreen(QStringLiteral("ProfileScreen"),
                                   [] { return new NavShellPage(new ProfileScreen); });
}

}  // namespace lorvane
