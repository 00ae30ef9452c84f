/*
 * Checks the central administrator's portal: its layout at different widths, the pages inside it
 * and the way they follow the data store. Most tests seed an organisation with campuses, sign in,
 * show the layout or a single page in a window and wait until the seeded figures appear. Campuses
 * of another organisation are seeded beside them to show that they are kept out of totals and
 * refused on direct access. Later writes to the store show that open pages update by themselves.
 * The last test walks through the whole portal in both themes.
 */
#include "central_admin_fixture.h"

#include "lib/screens/central_admin/central_admin_branches_screen.h"
#include "lib/screens/central_admin/central_admin_layout.h"
#include "lib/screens/central_admin/central_admin_overview_screens.h"
#include "lib/screens/central_admin/central_admin_settings_screen.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/shell/role_bottom_nav.h"
#include "lib/providers/provider_container.h"
#include "lib/providers/theme_provider.h"
#include "lib/widgets/status_pill.h"
#include "readable_text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QTabWidget>
#include <QTableWidget>

namespace lorvane::test {
namespace {

class CentralAdminPortalTest : public CentralAdminFixture {};

// These helpers need no store and no session, so the test does without the fixture.
TEST(CentralAdminTexts, AmountsDatesAndKeys)
{
    EXPECT_EQ(group_kit::plainAmount(1250.5), "1250.50");
    // Amounts are rounded to two places and carry no thousands separators.
    EXPECT_EQ(group_kit::plainAmount(1234567.891), "1234567.89");
    // Plain rounding of -0.001 would give "-0.00"; the minus sign must not be shown on a zero.
    EXPECT_EQ(group_kit::plainAmount(-0.001), "0.00");
    EXPECT_EQ(group_kit::plainAmount(std::numeric_limits<double>::quiet_NaN()), "0.00");
    EXPECT_EQ(group_kit::shortDate(QDateTime(QDate(2025, 3, 5), QTime(10, 0))), "5 Mar 2025");
    EXPECT_EQ(group_kit::shortDate(std::nullopt), "—");
    EXPECT_EQ(group_kit::paddedDate(QDateTime(QDate(2026, 3, 5), QTime(10, 0))), "05 Mar 2026");
    EXPECT_EQ(group_kit::spacedKey("pre_school"), "pre school");
    // Text that is no finite number reads as 0, while "-3" stays -3. A caller that wants only
    // positive amounts has to check for that itself.
    const struct {
        const char *typed;
        double amount;
    } amounts[] = {{" 250.5 ", 250.5}, {"abc", 0}, {"", 0}, {"inf", 0}, {"nan", 0}, {"-3", -3}};
    for (const auto &a : amounts)
        EXPECT_EQ(group_kit::typedAmount(a.typed), a.amount) << a.typed;
}

TEST_F(CentralAdminPortalTest, LayoutFollowsTheWindowWidth)
{
    signInCentralAdmin();
    // The widths stand in pairs on either side of each change: 899 and 900, then 1199 and 1200.
    // The sections column is the number of section captions, which the narrow rail leaves out.
    const struct {
        int width;
        CentralAdminLayout::Mode mode;
        int sidebarWidth;
        int sections;
    } cases[] = {
        {899, CentralAdminLayout::Mode::BottomBar, 0, 0},
        {900, CentralAdminLayout::Mode::Rail, 80, 0},
        {1199, CentralAdminLayout::Mode::Rail, 80, 0},
        {1200, CentralAdminLayout::Mode::Labelled, 220, 4},
    };
    // One layout goes through all the widths, so the test also covers the change from one mode to
    // the next while the window is open.
    auto *layout = new CentralAdminLayout;
    TestWindow window(layout);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        window.window.resize(c.width, 720);
        processEvents();
        EXPECT_EQ(layout->mode(), c.mode);
        if (c.mode == CentralAdminLayout::Mode::BottomBar) {
            EXPECT_EQ(layout->sidebar(), nullptr);
            ASSERT_NE(layout->shell(), nullptr);
            // Under the bottom bar there is no sidebar, so the checks below would use a null
            // pointer.
            continue;
        }
        ASSERT_NE(layout->sidebar(), nullptr);
        EXPECT_EQ(layout->sidebar()->width(), c.sidebarWidth);
        EXPECT_EQ(layout->sidebarEntries().size(), 7);
        EXPECT_EQ(texts(layout->sidebar(), QStringLiteral("orgSection")).size(), c.sections);
    }
}

// The five bottom tabs skip Fee Structure and Announcements; those keep the
// Dashboard tab lit when the window narrows under them.
TEST_F(CentralAdminPortalTest, BottomTabsMapToScreensAndSelectionSurvivesWidthChanges)
{
    signInCentralAdmin();
    auto *layout = new CentralAdminLayout;
    TestWindow window(layout, 1280);
    // Sidebar entry 4 is Fee Structure, one of the two screens that have no bottom tab.
    click(layout->sidebarEntries().at(4));
    EXPECT_TRUE(layout->sidebarEntries().at(4)->isSelected());
    EXPECT_EQ(layout->currentScreen()->objectName(), "CentralAdminFeeStructureScreen");

    window.window.resize(800, 720);
    processEvents();
    ASSERT_NE(layout->shell(), nullptr);
    // Only the lit tab falls back to 0. The screen itself stays on Fee Structure, as the next
    // check shows.
    EXPECT_EQ(layout->shell()->currentIndex(), 0);
    EXPECT_EQ(layout->currentScreen()->objectName(), "CentralAdminFeeStructureScreen");

    // Tab numbers and screen numbers differ: tab 4 opens Settings, whereas screen 4 is Fee
    // Structure. The taps end on Branches, which is number 1 in both, and the wide layout is then
    // expected to have that entry selected.
    const struct {
        int tab;
        const char *screen;
    } taps[] = {{4, "CentralAdminSettingsScreen"}, {3, "CentralAdminReportsScreen"}, {1, "CentralAdminBranchesScreen"}};
    for (const auto &t : taps) {
        click(layout->shell()->bottomNav()->entries().at(t.tab));
        EXPECT_EQ(layout->currentScreen()->objectName(), t.screen);
        EXPECT_EQ(layout->shell()->currentIndex(), t.tab);
    }

    window.window.resize(1280, 720);
    processEvents();
    EXPECT_TRUE(layout->sidebarEntries().at(1)->isSelected());
    EXPECT_EQ(layout->selectedIndex(), 1);
}

// That the route leads here is checked with every portal's, in tests/lib/main.
TEST_F(CentralAdminPortalTest, TheSidebarsSignOutSignsOut)
{
    signInCentralAdmin();
    auto *layout = new CentralAdminLayout;
    TestWindow window(layout, 1280);
    click(layout->signOutEntry());
    // Signing out finishes asynchronously, so the session is polled instead of being read once
    // after the click.
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
}

// A screen reader says where the user is by the name of the group the focus
// enters: the page area is named by the page's own title, and the page's first
// control takes the focus when the portal opens (the sign-in page that had it
// is gone) and when a sidebar entry is pressed from the keyboard.
TEST_F(CentralAdminPortalTest, ThePageIsNamedByItsTitleAndHoldsTheFocus)
{
    installAccessibleControls();  // as the application does: scrolling areas are no stops
    seedOrg();
    seedCampus(QStringLiteral("A"), QStringLiteral("Golden Star Accra"), 300);
    signInCentralAdmin();
    auto *layout = new CentralAdminLayout;
    TestWindow window(layout, 1280);
    window.window.activateWindow();
    // Qt reports a focus widget only for an active window, so the focus checks below would fail
    // without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window));
    // The accessible name sits on the area around the screen, not on the screen itself, hence the
    // parent.
    QWidget *page = layout->currentScreen()->parentWidget();
    const auto pageName = [&] { return QAccessible::queryAccessibleInterface(page)->text(QAccessible::Name); };

    auto *dashboard = qobject_cast<CentralAdminDashboardScreen *>(layout->screen(0));
    ASSERT_NE(dashboard, nullptr);
    // The dashboard is built again as its figures arrive; the focus follows.
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChildren<QFrame *>(QStringLiteral("campusCard")).size() == 1; }));
    processEvents();
    // The transfers button is the dashboard's first control. It must hold the focus even though
    // the page was rebuilt when the campus arrived.
    EXPECT_EQ(QApplication::focusWidget(), dashboard->viewTransfersButton());

    EXPECT_EQ(pageName(), QStringLiteral("Dashboard"));

    central_admin::SidebarEntry *branches = layout->sidebarEntries().at(1);
    // The entry is focused and pressed with the space bar, because moving the focus into the page
    // is expected for keyboard use.
    branches->setFocus(Qt::TabFocusReason);
    QTest::keyClick(branches, Qt::Key_Space);
    processEvents();
    EXPECT_EQ(layout->selectedIndex(), 1);
    EXPECT_EQ(pageName(), QStringLiteral("Branches"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Any control inside the Branches page will do; the focus must not stay behind on the sidebar.
    EXPECT_TRUE(layout->screen(1)->isAncestorOf(QApplication::focusWidget()));

    // Under the bottom bar a page without a tab of its own keeps its title.
    layout->selectScreen(4);
    window.window.resize(800, 720);
    processEvents();
    ASSERT_NE(layout->shell(), nullptr);
    EXPECT_EQ(pageName(), QStringLiteral("Fee Structure"));
}

TEST_F(CentralAdminPortalTest, DashboardShowsTheOrganisationTotalsAndSchools)
{
    seedOrg(QStringLiteral("Golden Star Schools"), QString());
    seedCampus(QStringLiteral("A"), QStringLiteral("Golden Star Accra"), 300);
    // Campus B has no student count and must add 0, and the 999 of campus Z are left out
    // altogether. The total therefore stays at 300 over 2 schools.
    seedCampus(QStringLiteral("B"), QStringLiteral("Golden Star Kumasi"), std::nullopt);
    seedCampus(QStringLiteral("Z"), QStringLiteral("Elsewhere"), 999, QStringLiteral("P"));
    signInCentralAdmin();
    // Starts at -1, which is no screen, so the later 2 can only come from the button's callback.
    int navigatedTo = -1;
    auto *dashboard = new CentralAdminDashboardScreen([&](int index) { navigatedTo = index; });
    TestWindow window(dashboard);
    ASSERT_TRUE(waitUntil([&] { return dashboard->findChildren<QFrame *>(QStringLiteral("campusCard")).size() == 2; }));
    EXPECT_EQ(dashboard->organisationName(), "Golden Star Schools");
    EXPECT_EQ(dashboard->organisationKind(), "Multi-Branch Network");  // no type reads as a branch network
    EXPECT_EQ(named<KpiCard>(dashboard, "kpiSchools")->value(), "2");
    EXPECT_EQ(named<KpiCard>(dashboard, "kpiStudents")->value(), "300");
    EXPECT_EQ(texts(dashboard, "campusStudents"), QStringList({"300 students", "0 students"}));
    click(dashboard->viewTransfersButton());
    EXPECT_EQ(navigatedTo, 2);

    // The organisation is written again while the dashboard is open, and the new type has to show
    // without a reload.
    seedOrg(QStringLiteral("Golden Star Schools"), QStringLiteral("group"));
    EXPECT_TRUE(waitUntil([&] { return dashboard->organisationKind() == "School Group"; }));

    // One student is counted in the singular.
    seedCampus(QStringLiteral("B"), QStringLiteral("Golden Star Kumasi"), 1);
    EXPECT_TRUE(waitUntil([&] { return texts(dashboard, "campusStudents") == QStringList({"300 students", "1 student"}); }));
}

TEST_F(CentralAdminPortalTest, WithoutAnOrganisationEveryScreenIsEmpty)
{
    // The campus exists, but an account without an organisation must not be shown it.
    seedCampus(QStringLiteral("A"), QStringLiteral("Golden Star Accra"), 300);
    signInCentralAdmin(QString());
    auto *layout = new CentralAdminLayout;
    TestWindow window(layout, 1280);
    processEvents();
    EXPECT_TRUE(waitUntil([&] {
        return texts(layout->screen(0), QString()).contains("No organisation assigned.");
    }));
    auto *reports = layout->screen(3);
    EXPECT_TRUE(waitUntil([&] { return texts(reports, QString()).contains("No campuses linked."); }));
    auto *settings = static_cast<CentralAdminSettingsScreen *>(layout->screen(6));
    // Without an organisation the name falls back to "School Group", while the identifier and type
    // stay blank.
    EXPECT_EQ(texts(settings, "orgName"), QStringList{"School Group"});
    EXPECT_EQ(settings->infoValue("Group ID"), "");
    EXPECT_EQ(settings->infoValue("Type"), "");
}

TEST_F(CentralAdminPortalTest, ReportsCompareCampusesByStudents)
{
    seedCampus(QStringLiteral("A"), QStringLiteral("Accra"), 300);
    seedCampus(QStringLiteral("B"), QStringLiteral("Kumasi"), 150);
    seedCampus(QStringLiteral("C"), QStringLiteral("Tamale"), std::nullopt);
    signInCentralAdmin();
    auto *reports = new CentralAdminReportsScreen;
    TestWindow window(reports);
    ASSERT_TRUE(waitUntil([&] { return reports->findChildren<QWidget *>(QStringLiteral("campusBar")).size() == 3; }));
    QList<double> fractions;
    for (QWidget *bar : reports->findChildren<QWidget *>(QStringLiteral("campusBar")))
        fractions.append(bar->property("fraction").toDouble());
    // Each bar is measured against the largest campus: 300 of 300 is 1.0, 150 of 300 is 0.5, and
    // the campus without a count gets 0.
    EXPECT_EQ(fractions, (QList<double>{1.0, 0.5, 0.0}));
    auto *table = named<QTableWidget>(reports, "campusTable");
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 0)->text(), "Kumasi");
    EXPECT_EQ(table->item(2, 1)->text(), "0");
    // With no students anywhere the division would be 0 by 0, so the result is fixed at 0.
    EXPECT_EQ(CentralAdminReportsScreen::barFraction(0, 0), 0.0);
}

TEST_F(CentralAdminPortalTest, BranchesSearchAndOpenTheReadOnlyDetail)
{
    seedCampus(QStringLiteral("A"), QStringLiteral("Golden Star Accra"), 300);
    seedCampus(QStringLiteral("B"), QStringLiteral("Golden Star Kumasi"), 120);
    // Merged, not set, so that the name and student count seeded before are kept.
    await(db_->merge(records::schoolDoc("A"), {{"region", "Greater Accra"}, {"status", "active"}}));
    const auto students = records::schoolCollection("A", "students");
    // This student has no "active" field and is still expected to read as Active; only the
    // explicit false on the next one makes a student Inactive.
    await(db_->set(students.doc("s1"), {{"firstName", "Ama"}, {"lastName", "Owusu"}, {"className", "JHS 1"},
                                        {"category", "junior_high"}}));
    await(db_->set(students.doc("s2"), {{"firstName", "Kojo"}, {"lastName", "Asante"}, {"active", false}}));
    const auto payments = records::schoolCollection("A", "payments");
    const QDateTime now = QDateTime::currentDateTime();
    // The payments are a second apart with amounts from 10 to 61, so p51 is the newest. The tab
    // shows 50 of the 52, which drops p00 and p01 and leaves p02, at 12.00, as the last row.
    for (int i = 0; i < 52; ++i)
        await(db_->set(payments.doc(QStringLiteral("p%1").arg(i, 2, 10, QChar('0'))),
                       {{"studentName", "Ama Owusu"}, {"amount", 10.0 + i}, {"createdAt", now.addSecs(i)}}));
    // The newest payment now has both names, and the list is expected to show the client's, "Mr
    // Owusu", before the student's.
    await(db_->merge(payments.doc("p51"), {{"clientName", "Mr Owusu"}, {"amount", 1250.5}}));
    signInCentralAdmin();

    auto *branches = new CentralAdminBranchesScreen(container_->groups());
    TestWindow window(branches);
    ASSERT_TRUE(waitUntil([&] { return branches->findChildren<QWidget *>("branchCard").size() == 2; }));
    // The search ignores outer blanks and letter case, so this still finds Kumasi.
    typeInto(branches->searchField(), QStringLiteral("  KUMASI "));
    processEvents();
    EXPECT_EQ(texts(branches, "campusName"), QStringList{"Golden Star Kumasi"});
    typeInto(branches->searchField(), QStringLiteral(" Tema"));
    processEvents();
    QStringList emptyTitles;
    // An empty-state widget may be in the tree while hidden, so only one that would be seen
    // counts. Its title quotes the search trimmed and in lower case.
    for (auto *empty : branches->findChildren<EmptyStateWidget *>("branchesEmpty")) {
        if (empty->isVisibleTo(branches))
            emptyTitles.append(empty->title());
    }
    EXPECT_EQ(emptyTitles, QStringList{"No results for \"tema\""});
    typeInto(branches->searchField(), QStringLiteral("accra"));
    processEvents();

    // The search for "accra" has left one card, so the first one found is campus A's.
    click(branches->findChild<QWidget *>("branchCard"));
    // The detail page opens on top of the window's navigator, so it is looked for there and not
    // inside the branches page.
    auto *detail = qobject_cast<CentralAdminBranchDetailScreen *>(window.navigator->currentWidget());
    ASSERT_NE(detail, nullptr);
    auto *overview = static_cast<central_admin::BranchOverviewTab *>(detail->tabs()->widget(0));
    ASSERT_TRUE(waitUntil([&] { return overview->valueOf("Name") == "Golden Star Accra"; }));
    EXPECT_EQ(overview->valueOf("Region"), "Greater Accra");
    EXPECT_EQ(overview->valueOf("Principal"), "—");

    detail->tabs()->setCurrentIndex(1);
    auto *studentsTab = static_cast<central_admin::BranchStudentsTab *>(detail->tabs()->widget(1));
    // What each row of the list shows, and what a screen reader is told of it.
    const auto rows = [&](int role) {
        QStringList out;
        const QAbstractItemModel *model = studentsTab->list()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out.append(model->index(r, 0).data(role).toString());
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return rows(Qt::DisplayRole).size() == 2; }));
    EXPECT_TRUE(studentsTab->list()->isVisibleTo(studentsTab));
    // The rows are sorted by last name though the first name is shown first: Asante comes before
    // Owusu.
    EXPECT_EQ(rows(Qt::DisplayRole), QStringList({"Kojo Asante", "Ama Owusu"}));
    // A missing class shows as a dash and a missing category as nothing, which leaves "— · " for
    // Kojo. The key "junior_high" is shown with a blank.
    EXPECT_EQ(rows(central_admin::BranchStudentsTab::DetailRole), QStringList({"— · ", "JHS 1 · junior high"}));
    EXPECT_EQ(rows(central_admin::BranchStudentsTab::StatusRole), QStringList({"Inactive", "Active"}));
    EXPECT_EQ(rows(Qt::AccessibleTextRole), QStringList({"Kojo Asante, — · , Inactive", "Ama Owusu, JHS 1 · junior high, Active"}));
    // The text runs across the first and last name, so the search must look at the full name.
    typeInto(studentsTab->searchField(), QStringLiteral("ama o"));
    processEvents();
    EXPECT_EQ(rows(Qt::DisplayRole), QStringList{"Ama Owusu"});
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(studentsTab->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "Students");
    // A screen reader is to meet only the rows that pass the search, not the whole roll.
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Ama Owusu, JHS 1 · junior high, Active");
    // A change to the campus keeps the search.
    await(db_->set(students.doc("s3"), {{"firstName", "Ama"}, {"lastName", "Oppong"}}));
    ASSERT_TRUE(waitUntil([&] { return rows(Qt::DisplayRole).size() == 2; }));
    // "ama o" fits both Ama Oppong and Ama Owusu. Kojo stays hidden until the search is cleared
    // below.
    EXPECT_EQ(rows(Qt::DisplayRole), QStringList({"Ama Oppong", "Ama Owusu"}));
    typeInto(studentsTab->searchField(), QString());
    processEvents();
    EXPECT_EQ(rows(Qt::DisplayRole), QStringList({"Kojo Asante", "Ama Oppong", "Ama Owusu"}));

    detail->tabs()->setCurrentIndex(2);
    QWidget *paymentsTab = detail->tabs()->widget(2);
    ASSERT_TRUE(waitUntil([&] { return texts(paymentsTab, "paymentTitle").size() == 50; }));
    EXPECT_EQ(texts(paymentsTab, "paymentTitle").first(), "Mr Owusu");
    EXPECT_EQ(texts(paymentsTab, "paymentAmount").first(), "GHS 1250.50");
    EXPECT_EQ(texts(paymentsTab, "paymentAmount").last(), "GHS 12.00");  // the two oldest are left out
}

// The rules keep a central administrator to the organisation's own campuses.
TEST_F(CentralAdminPortalTest, ACampusOfAnotherOrganisationStaysClosed)
{
    seedCampus(QStringLiteral("Z"), QStringLiteral("Elsewhere"), 10, QStringLiteral("P"));
    signInCentralAdmin();
    // The tab is built directly for campus Z, because the list of branches would never offer it.
    central_admin::BranchOverviewTab tab(container_->groups(), QStringLiteral("Z"));
    processEvents();
    // A refused read leaves nothing on the page to wait for, so the test gives it a fixed time and
    // then checks that the name is still blank.
    QTest::qWait(200);
    EXPECT_EQ(tab.valueOf("Name"), "");  // still waiting: the read was refused
    // This goes through the program's own database handle, as the signed-in user, so the access
    // rules apply to the write.
    EXPECT_EQ(failureCode(CloudApp::database().add(records::schoolCollection("Z", "notifications"),
                                                   {{"title", "Hello"}, {"source", "group_broadcast"}})),
              "permission-denied");
}

TEST_F(CentralAdminPortalTest, SettingsShowIdentityCampusesAndAccount)
{
    // The organisation lists three campuses but only two are seeded. "Linked Campuses" counts the
    // list and gives 3, while the names below come from the campus records and give 2.
    seedOrg(QStringLiteral("Golden Star Schools"), QString(), {"A", "B", "C"});
    seedCampus(QStringLiteral("A"), QStringLiteral("Accra"), 300);
    seedCampus(QStringLiteral("B"), QStringLiteral("Kumasi"), 120);
    signInCentralAdmin(kOrg, QString());
    auto *settings = new CentralAdminSettingsScreen;
    TestWindow window(settings);
    ASSERT_TRUE(waitUntil([&] { return settings->infoValue("Linked Campuses") == "3"; }));
    // The type was seeded empty and is shown as "branch", in line with the "Multi-Branch Network"
    // label.
    EXPECT_EQ(settings->infoValue("Type"), "branch");
    EXPECT_EQ(texts(settings, "orgKind"), QStringList{"Multi-Branch Network"});
    EXPECT_TRUE(waitUntil([&] { return texts(settings, "campusName").size() == 2; }));
    EXPECT_EQ(texts(settings, "accountName"), QStringList{"ama@example.com"});  // no display name: the e-mail
    click(settings->copyButton());
    EXPECT_EQ(QApplication::clipboard()->text(), kOrg);
    // Its sign-out is checked with every portal's, in tests/lib/main/settings_pages_test.cpp.
}

TEST_F(CentralAdminPortalTest, EveryScreenIsReadableInBothThemesAndWidths)
{
    seedOrg(QStringLiteral("Golden Star Schools"), QStringLiteral("branch"), {"A", "B"});
    seedCampus(QStringLiteral("A"), QStringLiteral("Golden Star Accra"), 300);
    seedCampus(QStringLiteral("B"), QStringLiteral("Golden Star Kumasi"), 120);
    signInCentralAdmin();
    auto *layout = new CentralAdminLayout;
    TestWindow window(layout, 1280, 720);
    ASSERT_TRUE(waitUntil([&] { return texts(layout->screen(0), "campusName").size() == 2; }));
    // When this variable is set, a picture of every combination is saved in that folder; otherwise
    // only the readability checks run.
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    // Two themes, two widths and seven screens make 28 checks. Light comes first, so the single
    // toggle on the dark pass is enough.
    for (const bool dark : {false, true}) {
        if (dark)
            themeProvider().toggle();  // as the settings tile does, so the tile shows the theme on screen
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        // 1280 gives the labelled sidebar, and 860, being under 900, gives the bottom bar.
        for (const int width : {1280, 860}) {
            window.window.resize(width, 720);
            // Screens are chosen by number and not by tab, so the two without a bottom tab are
            // covered at the narrow width as well.
            for (int screen = 0; screen < 7; ++screen) {
                layout->selectScreen(screen);
                processEvents();
                // The name identifies the combination in a failure and in the picture's file name,
                // for example "org-4-860-dark".
                const QString name = QStringLiteral("org-%1-%2-%3").arg(screen).arg(width).arg(dark ? "dark" : "light");
                expectReadableText(layout, name);
                if (!out.isEmpty())
                    window.window.grab().save(QStringLiteral("%1/%2.png").arg(out, name));
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
