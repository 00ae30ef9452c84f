// The directory and the student sheet, in both themes, wide and narrow, hold
// their texts to the contrast a person needs to read them.
#include "students_fixture.h"

#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/admin/students/student_detail_sheet.h"
#include "lib/screens/admin/students/student_parents_tab.h"
#include "lib/screens/admin/students/student_profile_tab.h"
#include "lib/widgets/toggle_switch.h"
#include "readable_text.h"

#include <QPushButton>
#include <QTabBar>

namespace lorvane::test {
namespace {

class StudentsReadableTest : public StudentsFixture {};

TEST_F(StudentsReadableTest, DirectoryAndSheetInBothThemesAndWidths)
{
    signInAdmin();
    // One student is inactive with a reason and the other active, so the sheets are read in both
    // states. The button labelled "Deactivate" is therefore looked for and clicked only where a
    // sheet has it.
    addStudent({{"firstName", "Ama"}, {"lastName", "Mensah"}, {"gender", "female"}, {"category", "primary"},
                {"className", "Primary 3"}, {"active", false}, {"deactivationReason", "withdrawn"}});
    addStudent({{"firstName", "Kofi"}, {"lastName", "Boateng"}, {"gender", "male"}, {"category", "jhs"},
                {"className", "JHS 1"}, {"childNotLivingWithParents", true}});
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            // Names the pass in a failure message, for example "profile, dark, 800 wide", since
            // the same checks run four times in one test.
            const QString where = QStringLiteral("%1, %2 wide").arg(dark ? "dark" : "light").arg(width);
            // A new screen is built in each pass, after the theme is applied, so this test covers
            // screens that start out in a theme. The other test covers a switch while the screen
            // is on show.
            AdminStudentsScreen screen(container_->students());
            screen.resize(width, 720);
            screen.show();
            ASSERT_TRUE(waitUntil([&] { return screen.state() == AdminStudentsScreen::State::Directory; }));
            expectReadableText(&screen, QStringLiteral("directory, ") + where);

            for (const FirestoreDoc &student : screen.listedStudents()) {
                screen.openStudentSheet(student);
                auto *sheet = qobject_cast<StudentDetailSheet *>(screen.openSheet()->content());
                // qobject_cast gives null when the sheet holds some other content. The assertion
                // ends the test there, before sheet is used below.
                ASSERT_NE(sheet, nullptr);
                // Errors on show as well.
                if (QAbstractButton *deactivate = button(sheet->profileTab(), QStringLiteral("Deactivate")))
                    click(deactivate);
                // Lets pending layout and paint work finish, so that the texts are read as they
                // finally stand.
                processEvents();
                expectReadableText(screen.openSheet(), QStringLiteral("profile, ") + where);
                sheet->tabBar()->setCurrentIndex(1);
                click(button(sheet->parentsTab(), QStringLiteral("Save Parent Information")));
                processEvents();
                expectReadableText(screen.openSheet(), QStringLiteral("parents, ") + where);
                screen.openSheet()->dismiss();
                // The sheet has to be gone before the loop opens the next student's, because
                // openSheet() is how the following steps reach the sheet they read.
                ASSERT_TRUE(waitUntil([&] { return screen.openSheet() == nullptr; }));
            }
        }
    }
}

TEST_F(StudentsReadableTest, TheDirectoryOnShowFollowsASwitchOfTheme)
{
    signInAdmin();
    addStudent({{"firstName", "Ama"}, {"lastName", "Mensah"}, {"gender", "female"}, {"active", false}});
    AdminStudentsScreen screen(container_->students());
    screen.resize(1280, 720);
    screen.show();
    // The directory must be listed before the theme changes. Otherwise the rows could be built
    // after the switch and would prove nothing about texts already on show.
    ASSERT_TRUE(waitUntil([&] { return screen.state() == AdminStudentsScreen::State::Directory; }));
    AppTheme::dark().apply(*qApp);
    processEvents();
    expectReadableText(&screen, QStringLiteral("directory, switched to dark"));
    AppTheme::light().apply(*qApp);
    processEvents();
    expectReadableText(&screen, QStringLiteral("directory, switched back to light"));

    // The sheet on show follows too (the page under it is dimmed, not read).
    screen.openStudentSheet(screen.listedStudents().at(0));
    processEvents();
    AppTheme::dark().apply(*qApp);
    processEvents();
    expectReadableText(screen.openSheet(), QStringLiteral("sheet, switched to dark"));
    // Going back to light checks the second direction, where a colour kept from the dark theme
    // would stand out against a light ground.
    AppTheme::light().apply(*qApp);
    processEvents();
    expectReadableText(screen.openSheet(), QStringLiteral("sheet, switched back to light"));
}

}  // namespace
}  // namespace lorvane::test
