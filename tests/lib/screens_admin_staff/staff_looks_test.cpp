// The staff screen's tabs, the stepped form and the import read in both themes,
// wide and narrow. With LORVANE_LOOKS_DIR set, each view is also saved as a
// picture for a person to look at.
#include "staff_fixture.h"

#include "lib/screens/admin/staff/admin_staff_screen.h"
#include "lib/screens/admin/staff/staff_form_sheet.h"
#include "lib/screens/admin/staff/staff_import_sheet.h"
#include "lib/screens/admin/staff/user_access_tab.h"
#include "lib/theme/app_theme.h"
#include "readable_text.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace lorvane::test {
namespace {

namespace f = records::field;

class StaffLooks : public StaffFixture {
protected:
    // The import's services outlive a test because they belong to the class, so they are reset
    // before the next one.
    void TearDown() override
    {
        StaffImportSheet::setServices({});
        StaffFixture::TearDown();
    }
    // `checked`: what the readability check walks (a sheet, not the dimmed page under it).
    void save(QWidget &w, const QString &name, QWidget *checked = nullptr)
    {
        processEvents();
        ASSERT_TRUE(waitForAnimations());  // sheets slide in
        expectReadableText(checked ? checked : &w, name);
        const QString dir = qEnvironmentVariable("LORVANE_LOOKS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // The picture shows the whole window even where only the sheet was checked, so that
            // the sheet is seen in its place.
            w.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
        }
    }
    // Climbs from the content to the sheet around it, so that the check also takes in the sheet's
    // own frame and title. Content that is not in a sheet is returned as it is.
    static QWidget *sheetOf(QWidget *content)
    {
        for (QWidget *w = content; w; w = w->parentWidget())
            if (auto *sheet = qobject_cast<BottomSheet *>(w))
                return sheet;
        return content;
    }
    // Dismisses each open sheet and waits for the animations, so that the next view is not covered
    // by one still sliding away.
    static void closeSheets()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (BottomSheet *sheet : top->findChildren<BottomSheet *>())
                sheet->dismiss();
        EXPECT_TRUE(waitForAnimations());  // and are gone
    }
};

TEST_F(StaffLooks, StaffViewsReadInBothThemesAndWidths)
{
    signInAdmin();
    // The two profiles differ on purpose: a teacher on leave with classes and a subject, and an
    // accountant with a position, a terminated status and a linked user. One pass thus shows
    // different pills and colours.
    addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::role, "teacher"}, {f::status, "on-leave"},
                {f::employmentType, "full-time"}, {f::email, "ama.owusu@example.com"},
                {f::assignedClasses, cloud::ValueList{"Primary 3", "JHS 1"}}, {f::teachingSubjects, cloud::ValueList{"English"}}});
    addProfile({{f::firstName, "Kofi"}, {f::lastName, "Boateng"}, {f::role, "accountant"}, {f::position, "Bursar"},
                {f::status, "terminated"}, {f::userId, "uid-1"}});
    const QString csv = dir_.filePath("staff.csv");
    {
        // The inner block closes the file at its end, so its contents are written out before a
        // sheet reads it. One row is good and the other has several bad cells, so the review has
        // both a preview and a list of errors to show.
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("First Name,Last Name,Email,Phone,Gender,Role\n"
                   "Efua,Mensah,efua@example.com,0241234567,Female,teacher\n"
                   "Yaw,,yaw@,024-1,M,cook\n");
    }
    // The path is copied into the function. Nothing is shared in this test, so the second service
    // stays empty.
    StaffImportSheet::setServices({[csv] { return QtFuture::makeReadyFuture(csv); }, {}});

    // Two themes and two widths make four rounds. The theme is applied before the window is made,
    // and each round builds its window and screen anew.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            QWidget window;
            window.resize(width, 720);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *screen = new AdminStaffScreen(AdminStaffScreen::Staff);
            layout->addWidget(screen);
            window.show();
            // The profiles arrive after the page is shown; without the wait the picture could be
            // of an empty directory.
            ASSERT_TRUE(waitUntil([&] { return screen->currentPage()->findChildren<QWidget *>("staffCard").size() == 2; }));
            save(window, "staff_directory" + suffix);

            screen->tabBar()->setCurrentIndex(AdminStaffScreen::Assignments);
            ASSERT_TRUE(waitUntil([&] { return !screen->currentPage()->findChildren<QWidget *>("teacherCard").isEmpty(); }));
            save(window, "staff_assignments" + suffix);

            screen->tabBar()->setCurrentIndex(AdminStaffScreen::UserAccess);
            auto *access = qobject_cast<UserAccessTab *>(screen->currentPage());
            ASSERT_TRUE(waitUntil([&] { return access->profiles() && access->profiles()->size() == 2; }));
            save(window, "staff_user_access" + suffix);
            // The panel is opened on a record made here, which is not among the stored profiles,
            // and is then submitted without anything being filled in by the test.
            access->openGrant(FirestoreDoc("p", {{f::firstName, "Ama"}, {f::lastName, "Owusu"}}));
            access->handleGrant();
            save(window, "staff_grant" + suffix, access->grantPanel()->findChild<QWidget *>("grantPanel"));

            // With no profile given, the form starts as one for a new member of staff.
            StaffFormSheet *form = StaffFormSheet::open(screen, container_->people(), "school-1", std::nullopt);
            // Next is pressed while the required fields are still empty, and the view saved after
            // it is that of the personal step.
            form->handleNext();
            save(window, "staff_form_personal" + suffix, sheetOf(form));
            form->selectStep(0);
            // The starred fields are filled so that the form can go on to the employment step.
            find<QLineEdit>(form, "First Name *")->setText("Ama");
            find<QLineEdit>(form, "Last Name *")->setText("Owusu");
            find<QLineEdit>(form, "Phone *")->setText("024");
            form->handleNext();
            choose(find<QComboBox>(form, "Role *"), "Accountant");
            choose(find<QComboBox>(form, "Employment Type"), "Contract");
            save(window, "staff_form_employment" + suffix, sheetOf(form));
            // The role becomes Teacher only after the employment view is saved with Accountant in
            // it; the assignment view is then taken for a teacher.
            choose(find<QComboBox>(form, "Role *"), "Teacher");
            form->setDate(f::joinDate, "2024-09-01");
            form->handleNext();
            save(window, "staff_form_assignment" + suffix, sheetOf(form));
            closeSheets();

            StaffImportSheet *import = StaffImportSheet::open(screen, "school-1");
            QTest::mouseClick(import->uploadButton(), Qt::LeftButton);
            // The rows have no value until the file is read, so this waits for the review and not
            // just for the sheet.
            ASSERT_TRUE(waitUntil([&] { return import->rows().has_value(); }));
            save(window, "staff_import" + suffix, sheetOf(import));
            closeSheets();
        }
    }
}

}  // namespace
}  // namespace lorvane::test
