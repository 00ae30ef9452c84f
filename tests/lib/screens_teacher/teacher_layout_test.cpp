// The teacher's portal: which tabs the privileges open, the tab kept across a
// change of privileges, and the pages the other tabs are given.
#include "teacher_fixture.h"

#include "lib/root/screen_registry.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/teacher_layout.h"
#include "lib/widgets/shell/responsive_portal_shell.h"

namespace lorvane::test {
namespace {

class TeacherLayoutTest : public TeacherFixture {
protected:
    void TearDown() override
    {
        TeacherLayout::setHomeScreenFactory({});
        TeacherLayout::setClassesScreenFactory({});
        TeacherFixture::TearDown();
    }

    cloud::DocumentPath privileges() const
    {
        return cloud::DocumentPath({QStringLiteral("schools"), kSchool, QStringLiteral("userPrivileges"), uid_});
    }

    // Stores the tab privileges and makes the stores read them anew.
    void setAllowedTabs(const cloud::Value &allowedTabs)
    {
        if (allowedTabs.isNull())
            await(runtime_->server()->remove(privileges()));
        else
            seed(privileges(), {{QStringLiteral("allowedTabs"), allowedTabs}});
        ProviderContainer::Options options;
        options.platformIsDark = [] { return false; };
        container_.reset();
        container_ = std::make_unique<ProviderContainer>(options);
        EXPECT_TRUE(waitUntil([] { return userProfileProvider().profile().has_value(); }));
    }

    static cloud::Value tabs(const QStringList &keys)
    {
        cloud::ValueList list;
        for (const QString &k : keys)
            list.append(k);
        return list;
    }
};

TEST_F(TeacherLayoutTest, TabsFollowThePrivilegesAndFailClosed)
{
    const struct {
        const char *what;
        cloud::Value allowed;
        QStringList shown;
        bool notice;
    } cases[] = {
        {"no record", cloud::Value(), {"home", "classes", "attendance", "grades"}, false},
        {"empty list", tabs({}), {"home", "classes", "attendance", "grades"}, false},
        {"two tabs", tabs({"attendance", "grades"}), {"attendance", "grades"}, false},
        {"table order", tabs({"grades", "classes"}), {"classes", "grades"}, false},
        {"an accountant's key", tabs({"finance"}), {"home"}, false},
        {"unreadable", cloud::Value("grades"), {"home"}, true},
    };
    signInTeacher({QStringLiteral("JHS 1")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setAllowedTabs(c.allowed);
        auto *layout = new TeacherLayout;
        TestWindow window(layout);
        ASSERT_TRUE(waitUntil([&] { return !layout->visibleTabs().isEmpty(); }));
        EXPECT_EQ(layout->visibleTabs(), c.shown);
        EXPECT_EQ(layout->shell()->currentIndex(), 0);
        EXPECT_EQ(visibleChild<QLabel>(layout, QStringLiteral("privilegesNotice")) != nullptr, c.notice);
    }
}

TEST_F(TeacherLayoutTest, PrivilegesUnreadOfflineAreReadAgainWhenTheConnectionReturns)
{
    signInTeacher({QStringLiteral("JHS 1")});
    writes_->failingPrivilegeReads = true;
    setAllowedTabs(tabs({"home", "grades"}));
    auto *layout = new TeacherLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return !layout->visibleTabs().isEmpty(); }));
    EXPECT_EQ(layout->visibleTabs(), QStringList({"home"}));
    EXPECT_NE(visibleChild<QLabel>(layout, QStringLiteral("privilegesNotice")), nullptr);

    writes_->failingPrivilegeReads = false;  // the connection returns
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs() == QStringList({"home", "grades"}); }));
    EXPECT_EQ(visibleChild<QLabel>(layout, QStringLiteral("privilegesNotice")), nullptr);
}

TEST_F(TeacherLayoutTest, TheSelectedTabSurvivesShrinkingPrivileges)
{
    signInTeacher({QStringLiteral("JHS 1")});
    auto *layout = new TeacherLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 4; }));
    layout->selectTab(3);
    EXPECT_TRUE(qobject_cast<TeacherGradesScreen *>(layout->currentScreen()));

    const cloud::DocumentPath user({QStringLiteral("users"), uid_});
    seed(privileges(), {{QStringLiteral("allowedTabs"), tabs({"home", "attendance"})}});
    await(runtime_->server()->update(user, {{QStringLiteral("displayName"), QStringLiteral("Kofi A. Boateng")}}));
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 2; }));
    EXPECT_EQ(layout->shell()->currentIndex(), 1);
    EXPECT_TRUE(qobject_cast<TeacherAttendanceScreen *>(layout->currentScreen()));

    await(runtime_->server()->remove(privileges()));
    await(runtime_->server()->update(user, {{QStringLiteral("displayName"), QStringLiteral("Kofi Boateng")}}));
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 4; }));
    EXPECT_EQ(layout->shell()->currentIndex(), 3);
}

TEST_F(TeacherLayoutTest, HomeAndClassesShowTheScreensTheyAreGiven)
{
    signInTeacher({QStringLiteral("JHS 1")});
    TeacherLayout::setHomeScreenFactory([] {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("homeScreen"));
        return w;
    });
    TeacherLayout::setClassesScreenFactory([] {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("classesScreen"));
        return w;
    });
    auto *layout = new TeacherLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
    EXPECT_EQ(layout->screenFor(QStringLiteral("home"))->objectName(), "homeScreen");
    EXPECT_EQ(layout->screenFor(QStringLiteral("classes"))->objectName(), "classesScreen");
    EXPECT_TRUE(qobject_cast<TeacherAttendanceScreen *>(layout->screenFor(QStringLiteral("attendance"))));
}

// The router's "/teacher" reaches the portal.
TEST_F(TeacherLayoutTest, RouteShowsThePortal)
{
    registerBuiltInScreens();
    signInTeacher({QStringLiteral("JHS 1")});
    std::unique_ptr<QWidget> page(ScreenRegistry::create(QStringLiteral("/teacher")));
    EXPECT_TRUE(qobject_cast<TeacherLayout *>(page.get()));
}

}  // namespace
}  // namespace lorvane::test
