/*
 * Drives the academics console as an administrator would and checks what its tab bar puts on the
 * page below. One test walks through the tabs and watches each page being replaced and destroyed,
 * one signs in an account with no school, and one places the console inside the whole admin layout
 * to measure the tab bar. The fixture's TearDown drops the screen given to open() and puts the
 * light theme back, so a test may leave either as it is.
 */
#include "console_fixture.h"

#include "lib/screens/admin/academics/attendance_tab.h"
#include "lib/screens/admin/academics/grades_tab.h"
#include "lib/screens/admin/academics/report_cards_tab.h"
#include "lib/screens/admin/academics/subject_analytics_tab.h"
#include "lib/screens/admin/academics/subjects_tab.h"
#include "lib/screens/admin/academics/substitutes_tab.h"
#include "lib/screens/admin/academics/timetable_tab.h"
#include "lib/screens/admin/admin_academics_screen.h"
#include "lib/screens/admin/admin_layout.h"
#include "support/test_window.h"
#include "lib/widgets/chip.h"

#include <QPointer>
#include <QProgressBar>
#include <QTabBar>
#include <QToolButton>

namespace lorvane::test {
namespace {

class AcademicsConsoleTest : public ConsoleFixture {};

TEST_F(AcademicsConsoleTest, EachTabMakesItsPageAfreshAndReleasesTheOneLeft)
{
    signInAdmin();
    auto *console = open(new AdminAcademicsScreen(academics(), students(), people(), schoolSettings()));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<GradesTab *>(console->currentPage()) != nullptr; }));
    // Listed in tab order: entry i is the kind of page expected at tab index i, so a tab moved in
    // the console needs its entry moved here too.
    const QList<std::function<bool(QWidget *)>> kinds = {
        [](QWidget *w) { return qobject_cast<GradesTab *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<SubstitutesTab *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<AttendanceTab *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<SubjectsTab *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<ReportCardsTab *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<SubjectAnalyticsTab *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<TimetableTab *>(w) != nullptr; },
    };
    // A filter chosen on the grades tab is gone when the tab is shown again.
    for (Chip *chip : console->currentPage()->findChildren<Chip *>())
        if (chip->text() == QStringLiteral("All"))
            click(chip);
    // Tab 0 is already on show, so the walk starts at 1.
    for (int i = 1; i < kinds.size(); ++i) {
        // A QPointer turns null when its widget is destroyed, so the deletion can be watched
        // without keeping the page alive.
        QPointer<QWidget> left = console->currentPage();
        console->tabBar()->setCurrentIndex(i);
        EXPECT_TRUE(kinds.at(i)(console->currentPage())) << console->tabBar()->tabText(i).toStdString();
        // A widget given up with deleteLater dies only when its DeferredDelete event is handled,
        // and plain event processing may hold that back, so each try sends those events by hand.
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return left.isNull();
        })) << "the page left behind is released";
    }
    console->tabBar()->setCurrentIndex(0);
    // Starts false, so a missing chip fails the test just as an unchecked one does.
    bool pendingChosen = false;
    for (Chip *chip : console->currentPage()->findChildren<Chip *>())
        if (chip->text().startsWith(QStringLiteral("Pending")))
            pendingChosen = chip->isChecked();
    EXPECT_TRUE(pendingChosen);
}

TEST_F(AcademicsConsoleTest, AnAccountWithoutASchoolOnlyWaits)
{
    useServerAccessRules();
    signInAs(QStringLiteral("admin"), QString());
    auto *console = open(new AdminAcademicsScreen(academics(), students(), people(), schoolSettings()));
    processEvents();
    EXPECT_NE(qobject_cast<QProgressBar *>(console->currentPage()), nullptr);
    // Index 2 would otherwise bring up the attendance page; the progress bar has to stay whichever
    // tab is chosen.
    console->tabBar()->setCurrentIndex(2);
    EXPECT_NE(qobject_cast<QProgressBar *>(console->currentPage()), nullptr);
}

// In the administrator's portal, beside its sidebar, every section's tab shows
// its whole name whichever is chosen ("…ades" and "Timetab…" at 1280 px):
// none cut at the bar's end, no scroll arrows while the bar has room.
TEST_F(AcademicsConsoleTest, SectionTabsShowWholeNamesBesideTheSidebar)
{
    signInAdmin();
    // The theme is applied before the layout is built, so the tabs are measured in the style they
    // are drawn with.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 1560}) {
            // A new layout for each theme and width, so no tab sizes carry over from the pass
            // before.
            auto *layout = new AdminLayout;
            TestWindow window(layout, width, 720);
            layout->setCurrentIndex(AdminLayout::Academics);
            auto *console = qobject_cast<AdminAcademicsScreen *>(layout->tabScreen(AdminLayout::Academics));
            ASSERT_TRUE(console);
            processEvents();
            QTabBar *bar = console->tabBar();
            // The first, last and middle of the seven tabs: a bar that is too narrow scrolls to
            // the chosen one, so names are cut at different ends.
            for (const int chosen : {0, 6, 3}) {
                bar->setCurrentIndex(chosen);
                processEvents();
                const std::string where = QStringLiteral("%1 px, %2, %3 chosen")
                                              .arg(width)
                                              .arg(dark ? "dark" : "light", bar->tabText(chosen))
                                              .toStdString();
                // Narrower than it asks to be, a bar squeezes its tabs (eliding
                // their names) or scrolls them.
                EXPECT_GE(bar->width(), bar->sizeHint().width()) << where;
                for (int i = 0; i < bar->count(); ++i)
                    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString() << " is cut at " << where;
                // QTabBar keeps its scroll arrows as tool button children even while they are
                // hidden, so finding one is no failure, only seeing it.
                for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
                    EXPECT_FALSE(arrow->isVisible()) << "a scroll arrow at " << where;
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
