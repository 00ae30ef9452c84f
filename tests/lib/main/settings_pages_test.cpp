// Every portal's settings page: pushed over the portal with the portal's
// sidebar beside it, it offers a way back to the tab it was opened from
// whatever the window's width; and its sign-out button signs out at once.
#include "lib/screens/accountant/accountant_settings_screen.h"
#include "lib/screens/admin/settings/admin_settings_screen.h"
#include "lib/screens/central_admin/central_admin_settings_screen.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/student/student_settings_screen.h"
#include "lib/screens/superadmin/superadmin_settings_screen.h"
#include "lib/screens/teacher/pages/teacher_settings_screen.h"
#include "lib/shell/shell_fixture.h"
#include "lib/widgets/shell/nav_shell_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace lorvane::test {
namespace {

// One row of the table the tests run over. The role both signs the person in and names the test,
// so each row needs a role of its own.
struct SettingsPage {
    const char *role;
    // A pointer to a function rather than a finished widget: the table is filled before main()
    // runs, when no QApplication exists yet and no QWidget may be built.
    QWidget *(*make)();
    // Whether the avatar menu pushes it over the portal (the organisation's
    // settings are a tab of its portal instead).
    bool pushed;
    // Compared with the button's text exactly, case included, which is why the accountant's row
    // differs from the others.
    const char *signOutText;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsPage; a failure then shows the role instead of the struct's raw bytes.
void PrintTo(const SettingsPage &page, std::ostream *out) { *out << page.role; }

// Gives each screen that needs no constructor arguments a plain function whose address fits the
// make field.
template <typename Screen>
QWidget *settingsOf()
{
    return new Screen;
}
QWidget *superAdminSettings() { return new SuperAdminSettingsScreen(true); }
// The current container is read when the page is made, not when the table is filled, so call this
// only from a running test.
QWidget *adminSettings() { return new AdminSettingsScreen(ProviderContainer::current().schoolSettings()); }

const SettingsPage kSettingsPages[] = {
    {"admin", &adminSettings, true, "Sign Out"},
    {"teacher", &settingsOf<TeacherSettingsScreen>, true, "Sign Out"},
    {"accountant", &settingsOf<AccountantSettingsScreen>, true, "Sign out"},
    {"student", &settingsOf<StudentSettingsScreen>, true, "Sign Out"},
    {"parent", &settingsOf<ParentSettingsScreen>, true, "Sign Out"},
    {"super_admin", &superAdminSettings, true, "Sign Out"},
    {"central_admin", &settingsOf<CentralAdminSettingsScreen>, false, "Sign Out"},
};

std::vector<SettingsPage> pushedPages()
{
    std::vector<SettingsPage> pages;
    for (const SettingsPage &page : kSettingsPages)
        if (page.pushed)
            pages.push_back(page);
    return pages;
}

// GoogleTest wants unique test names without underscores: super_admin becomes superadmin, and the
// seven roles stay distinct once stripped.
std::string roleName(const ::testing::TestParamInfo<SettingsPage> &info)
{
    std::string name = info.param.role;
    std::erase(name, '_');
    return name;
}

class SettingsPageTest : public ShellFixture, public ::testing::WithParamInterface<SettingsPage> {
protected:
    // A person of the page's role: the organisation's administrator with an organisation.
    void signIn()
    {
        const QString role = QString::fromLatin1(GetParam().role);
        if (role == QLatin1String("central_admin")) {
            // The organisation's document is written and awaited before the sign-in that refers to
            // org-1, so nothing can look it up too early.
            await(db_->set(cloud::DocumentPath({QStringLiteral("organizations"), QStringLiteral("org-1")}),
                           {{QStringLiteral("name"), QStringLiteral("Golden Star Schools")},
                            {QStringLiteral("schoolIds"), cloud::ValueList{}}}));
            signInAs(role, QString(), {{QStringLiteral("organizationId"), QStringLiteral("org-1")}});
        } else if (role == QLatin1String("super_admin")) {
            signInAs(role, QString());
        } else {
            setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
            signInAs(role);
        }
    }
};
// A suite of its own because GoogleTest ties parameters to the fixture class; this one gets only
// the pages with a way back to check.
class PushedSettingsPageTest : public SettingsPageTest {};

TEST_P(PushedSettingsPageTest, LeadsBackAtEveryWidth)
{
    signIn();
    // 899 and 900 are one pixel apart, so a layout that switches at 900 is seen from both sides.
    // Each pass builds its own window, portal and page, so nothing carries over from the width
    // before.
    for (const int width : {600, 899, 900, 1280}) {
        SCOPED_TRACE(width);
        auto *portal = new QLabel(QStringLiteral("portal"));
        TestWindow window(portal, width, 760);
        window.navigator->push(new NavShellPage(GetParam().make()));
        processEvents();
        // The portal and the page above it. Without this check, the count of 1 awaited below could
        // be reached without anything having been popped.
        ASSERT_EQ(window.navigator->count(), 2);
        QAbstractButton *back = nullptr;
        // Matches the accessible name as well as the text, since a button that shows only an icon
        // has no text. Hidden buttons don't count, as a layout may keep one it isn't showing.
        for (QAbstractButton *button : window.window.findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&window.window) && (button->accessibleName() == "Back" || button->text() == "Back"))
                back = button;
        ASSERT_NE(back, nullptr) << "a dead end";
        QTest::mouseClick(back, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window.navigator->count() == 1; }));
    }
}

// Signing out asks nothing and ends the sign-in's session record (kept in the
// school's records: the organisation's and the system's administrators, of no
// school, have none).
TEST_P(SettingsPageTest, SignsOutAtOnceAndClosesTheSession)
{
    signIn();
    QWidget *page = GetParam().make();
    // A page that isn't pushed goes straight into the window, without the NavShellPage around it.
    TestWindow window(GetParam().pushed ? new NavShellPage(page) : page);
    const QString text = QString::fromLatin1(GetParam().signOutText);
    QAbstractButton *signOut = nullptr;
    // The search is repeated until the button turns up, so a page that fills in after it is shown
    // still passes.
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton *button : window.window.findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&window.window) && button->text() == text)
                signOut = button;
        return signOut != nullptr;
    })) << "no button " << text.toStdString();
    const QString role = QString::fromLatin1(GetParam().role);
    const bool ofASchool = role != QLatin1String("central_admin") && role != QLatin1String("super_admin");
    // Counted before the click so that the zero at the end means a session was closed, not that
    // none was ever opened. For the two roles without a school it is zero throughout.
    ASSERT_EQ(openSessions(), ofASchool ? 1 : 0);
    // Nothing here answers a dialog, so a page that asked for confirmation would leave the waits
    // below to run out.
    QTest::mouseClick(signOut, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !signedIn() && !userProfileProvider().profile().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return openSessions() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(EveryPortal, PushedSettingsPageTest, ::testing::ValuesIn(pushedPages()), roleName);
// Covers all seven rows, the unpushed one included. The sign-out test belongs to this fixture
// alone and doesn't run again for the derived one.
INSTANTIATE_TEST_SUITE_P(EveryPortal, SettingsPageTest, ::testing::ValuesIn(kSettingsPages), roleName);

}  // namespace
}  // namespace lorvane::test
