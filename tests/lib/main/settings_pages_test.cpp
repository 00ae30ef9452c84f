// Every portal's settings page, pushed over the portal with the portal's
// sidebar beside it: whatever the window's width it offers a way back to the
// tab it was opened from, and its sign-out button signs out at once.
#include "lib/screens/accountant/accountant_settings_screen.h"
#include "lib/screens/admin/settings/admin_settings_screen.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/student/student_settings_screen.h"
#include "lib/screens/teacher/pages/teacher_settings_screen.h"
#include "lib/shell/shell_fixture.h"
#include "lib/widgets/shell/nav_shell_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace lorvane::test {
namespace {

struct SettingsPage {
    const char *role;
    QWidget *(*make)();
    const char *signOutText;
};

void PrintTo(const SettingsPage &page, std::ostream *out) { *out << page.role; }

template <typename Screen>
QWidget *settingsOf()
{
    return new Screen;
}

const SettingsPage kSettingsPages[] = {
    {"admin", &settingsOf<AdminSettingsScreen>, "Sign Out"},
    {"teacher", &settingsOf<TeacherSettingsScreen>, "Sign Out"},
    {"accountant", &settingsOf<AccountantSettingsScreen>, "Sign out"},
    {"student", &settingsOf<StudentSettingsScreen>, "Sign Out"},
    {"parent", &settingsOf<ParentSettingsScreen>, "Sign Out"},
};

class SettingsPageTest : public ShellFixture, public ::testing::WithParamInterface<SettingsPage> {};

TEST_P(SettingsPageTest, LeadsBackAtEveryWidth)
{
    signInAs(QString::fromLatin1(GetParam().role));
    for (const int width : {600, 899, 900, 1280}) {
        SCOPED_TRACE(width);
        auto *portal = new QLabel(QStringLiteral("portal"));
        TestWindow window(portal, width, 760);
        window.navigator->push(new NavShellPage(GetParam().make()));
        processEvents();
        ASSERT_EQ(window.navigator->count(), 2);
        QAbstractButton *back = nullptr;
        for (QAbstractButton *button : window.window.findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&window.window) && (button->accessibleName() == "Back" || button->text() == "Back"))
                back = button;
        ASSERT_NE(back, nullptr) << "a dead end";
        QTest::mouseClick(back, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window.navigator->count() == 1; }));
    }
}

// Signing out asks nothing and ends the sign-in's session record.
TEST_P(SettingsPageTest, SignsOutAtOnceAndClosesTheSession)
{
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    signInAs(QString::fromLatin1(GetParam().role));
    TestWindow window(new NavShellPage(GetParam().make()));
    const QString text = QString::fromLatin1(GetParam().signOutText);
    QAbstractButton *signOut = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton *button : window.window.findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&window.window) && button->text() == text)
                signOut = button;
        return signOut != nullptr;
    })) << "no button " << text.toStdString();
    ASSERT_EQ(openSessions(), 1);
    QTest::mouseClick(signOut, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !signedIn() && !userProfileProvider().profile().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return openSessions() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(EveryPortal, SettingsPageTest, ::testing::ValuesIn(kSettingsPages),
                         [](const ::testing::TestParamInfo<SettingsPage> &info) { return std::string(info.param.role); });

}  // namespace
}  // namespace lorvane::test
