// The teacher's portal: the pages its tabs are given. Which tabs the
// privileges open is checked with the accountant's portal in
// tests/lib/screens_shared/permitted_tabs_test.cpp, and that the route leads
// here with every portal's in tests/lib/main.
#include "teacher_fixture.h"

#include "lib/screens/teacher/teacher_attendance_screen.h"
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
};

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

}  // namespace
}  // namespace lorvane::test
