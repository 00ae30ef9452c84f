/*
 * Runs the operator's console screens against seeded records and checks what they show, where they
 * lead and what they store. A typical test signs in, seeds, places a screen in a TestWindow, waits
 * for its lists or its scan, and then reads labels by object name. Loading and scanning end on
 * later turns of the event loop, so the waits must come before the checks. Where a test loops over
 * cases in one window, each case has to leave the window or the account as the next one expects
 * it.
 */
#include "console_fixture.h"
#include "readable_text.h"

#include "lib/screens/superadmin/superadmin_audit_screen.h"
#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_dashboard_screen.h"
#include "lib/screens/superadmin/superadmin_diagnostics_screen.h"
#include "lib/screens/superadmin/superadmin_edit_school_sheet.h"
#include "lib/screens/superadmin/superadmin_layout.h"
#include "lib/screens/superadmin/superadmin_org_detail_sheet.h"
#include "lib/screens/superadmin/superadmin_orgs_screen.h"
#include "lib/screens/superadmin/superadmin_school_detail_screen.h"
#include "lib/screens/superadmin/superadmin_schools_screen.h"
#include "lib/screens/superadmin/superadmin_settings_screen.h"
#include "lib/screens/superadmin/superadmin_user_detail_screen.h"
#include "lib/screens/superadmin/superadmin_users_screen.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/kpi_card.h"

#include <QAccessible>
#include <QImage>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <QTableWidget>

namespace lorvane::test {
namespace {

class SuperAdminConsoleScreensTest : public ConsoleFixture {};

// Joins value and caption, as in "2 | of 4 registered"; a card without a caption ends in " | ". It
// does not settle the event loop first, so callers process events before they ask.
QString kpiCaption(QWidget *root, const QString &label)
{
    auto *card = root->findChild<KpiCard *>(QStringLiteral("kpi:") + label);
    return card ? card->value() + QStringLiteral(" | ") + card->caption().value_or(QString()) : QStringLiteral("<missing>");
}

TEST_F(SuperAdminConsoleScreensTest, WithoutSchoolsTheControlRoomNeverScans)
{
    signInOperator();
    auto *screen = new SuperAdminDashboardScreen([](int) {});
    TestWindow window(screen);
    // Waits for the placeholder to go, so that the zero below comes from the loaded list and not
    // from the screen's first paint.
    ASSERT_TRUE(waitUntil([&] { return textOf(screen, "tenantCount") != QLatin1String("Loading…"); }));
    processEvents();
    EXPECT_EQ(textOf(screen, "tenantCount"), "0 tenants registered");
    EXPECT_EQ(textOf(screen, "scanState"), "Awaiting scan…");
    EXPECT_EQ(textOf(screen, "scanPrompt"), "Diagnostics load automatically — please wait");
    EXPECT_EQ(named(screen, "statusBanner"), nullptr);
    EXPECT_EQ(textOf(screen, "latency:Embedded database"), "—");
    EXPECT_EQ(textOf(screen, "state:Embedded database"), "Not checked");
    // An empty list must not start a scan, even though the prompt says that diagnostics load
    // automatically.
    EXPECT_FALSE(screen->scan().running());
}

TEST_F(SuperAdminConsoleScreensTest, TheControlRoomCountsAndScansOnceWithTheBannerOfItsWorstTenant)
{
    // Each case is a platform; the banner speaks of its worst tenants.
    const struct {
        const char *name;
        QList<std::pair<QString, int>> schools;  // status, active students (each school gets one admin)
        // An empty detail means that the detail label must not exist at all, not that it is blank.
        QString banner;
        QString detail;
    } cases[] = {
        {"all healthy", {{"active", 2}}, "All Systems Operational", ""},
        {"one without students", {{"active", 0}, {"active", 1}}, "Warnings Detected", "1 tenant with warnings"},
        {"two inactive", {{"suspended", 1}, {"pending", 1}, {"active", 0}}, "Critical Issues Detected", "2 tenants critical"},
    };
    signInOperator();
    // Part of every id, so the second case makes r2-s1 and r2-s2. Users and students of earlier
    // cases stay in the store, and a reused id would inherit them.
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++run;
        int n = 0;
        for (const auto &[status, students] : c.schools) {
            const QString id = QStringLiteral("r%1-s%2").arg(run).arg(++n);
            seedSchool(id, QStringLiteral("School %1").arg(id), status);
            // With an administrator in every school, only the status and the number of students
            // differ between cases. In the last case the suspended and the pending school give "2
            // tenants critical"; the active one without students is only a warning, and the banner
            // leaves it out.
            seedUser(QStringLiteral("adm-") + id, id, QStringLiteral("admin"), QStringLiteral("Admin ") + id);
            seedStudents(id, students);
        }
        auto *screen = new SuperAdminDashboardScreen([](int) {});
        TestWindow window(screen);
        // The screen starts this scan by itself once it has schools; nothing here presses a
        // button.
        ASSERT_TRUE(waitUntil([&] { return screen->scan().finished(); }));
        processEvents();
        EXPECT_EQ(textOf(screen, "bannerTitle"), c.banner);
        if (QString(c.detail).isEmpty())
            EXPECT_EQ(named(screen, "bannerDetail"), nullptr);
        else
            EXPECT_EQ(textOf(screen, "bannerDetail"), c.detail);
        EXPECT_TRUE(textOf(screen, "latency:Embedded database").endsWith("ms"));
        EXPECT_EQ(textOf(screen, "state:Embedded database"), "Online");
        // Clears the platform so that the next banner speaks only of its own schools. The loop
        // covers three ids for every case, though the first case makes one school and the second
        // two.
        for (const QString &id : {QStringLiteral("r%1-s1").arg(run), QStringLiteral("r%1-s2").arg(run),
                                  QStringLiteral("r%1-s3").arg(run)})
            await(db_->remove(records::schoolDoc(id)));
    }
}

TEST_F(SuperAdminConsoleScreensTest, TheControlRoomCountsSchoolsAndRolesAndKeepsItsFirstScan)
{
    signInOperator();
    seedSchool("a", "Asante Basic", "active");
    seedSchool("b", "Bekwai Prep", "suspended");
    seedSchool("c", "Cape Coast JHS", "pending");
    seedSchool("d", "Dunkwa Basic", "");  // no status counts as active
    seedUser("u1", "a", "admin", "Abena");
    seedUser("u2", "a", "teacher", "Kwesi");
    seedUser("u3", "a", "student", "Esi");
    seedUser("u4", "a", "", "Nobody");
    seedUser("u5", "a", "central_admin", "Kofi");
    auto *screen = new SuperAdminDashboardScreen([](int) {});
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->scan().finished(); }));
    processEvents();
    // Four schools: a is active and d counts as active, which gives 2, while b is suspended and c
    // is pending.
    EXPECT_EQ(textOf(screen, "tenantCount"), "4 tenants registered");
    EXPECT_EQ(kpiCaption(screen, "Total Schools"), "4 | 1 suspended · 1 pending");
    EXPECT_EQ(kpiCaption(screen, "Active Schools"), "2 | of 4 registered");
    // Five seeded users and the operator make 6. The user without a role is in the total, but
    // neither central_admin nor super_admin adds to the admins, which stay at 1.
    EXPECT_EQ(kpiCaption(screen, "Total Users"), "6 | 1 admins · 1 teachers");  // the operator is a user too
    // No student records are seeded here, so this 1 comes from the user whose role is student.
    EXPECT_EQ(kpiCaption(screen, "Students"), "1 | Enrolled across all schools");
    ASSERT_EQ(screen->scan().diagnostics().size(), 4);

    // A school registered later is counted but not scanned.
    seedSchool("e", "Elmina Basic");
    // Once the label says 5, the new school has reached the screen. The unchanged scan below is
    // then a real result and not a check made too early.
    ASSERT_TRUE(waitUntil([&] { return textOf(screen, "tenantCount") == QLatin1String("5 tenants registered"); }));
    processEvents();
    EXPECT_EQ(screen->scan().diagnostics().size(), 4);
    EXPECT_EQ(named(screen, "scanRow:e"), nullptr);
}

TEST_F(SuperAdminConsoleScreensTest, AQuickActionSwitchesTheConsoleWhenWideAndPushesAPageWhenNarrow)
{
    signInOperator();
    // No screen has the index -1, so a value still at -1 shows that the callback was not called.
    int selected = -1;
    auto *screen = new SuperAdminDashboardScreen([&](int i) { selected = i; });
    TestWindow window(screen, 1280, 800);
    click(named<QPushButton>(screen, "quick:Full Monitoring"));
    EXPECT_EQ(selected, 3);
    selected = -1;
    // The same screen is narrowed instead of building a new one, which shows that the width is
    // judged when the button is pressed, not when the screen is made.
    window.window.resize(700, 800);
    processEvents();
    click(named<QPushButton>(screen, "quick:Admin Users"));
    EXPECT_EQ(selected, -1);
    // The dashboard and the pushed page. In the wide case the choice went to the callback instead.
    EXPECT_EQ(window.navigator->count(), 2);
    ASSERT_NE(window.navigator->currentWidget()->findChild<QWidget *>("SuperAdminUsersScreen"), nullptr);
}

TEST_F(SuperAdminConsoleScreensTest, EveryPageAQuickActionPushesHasAWayBackAtEveryWidth)
{
    const struct {
        const char *action;
        const char *screen;
    } cases[] = {
        {"Manage Schools", "SuperAdminSchoolsScreen"},
        {"Full Monitoring", "SuperAdminDiagnosticsScreen"},
        {"Admin Users", "SuperAdminUsersScreen"},
        {"Organisations", "SuperAdminOrganisationsScreen"},
        // The audit log has no tab below 900 pixels.
        {"Audit Log", "SuperAdminAuditScreen"},
    };
    signInOperator();
    // Every press below happens at 700 pixels, so a call to this callback means the screen took
    // the wide path.
    auto *screen = new SuperAdminDashboardScreen([](int) { FAIL() << "a narrow window pushes a page"; });
    TestWindow window(screen, 700, 800);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // The previous case left the window 1300 pixels wide, so each case narrows it again before
        // pressing.
        window.window.resize(700, 800);
        settle();
        click(named<QPushButton>(screen, QStringLiteral("quick:") + c.action));
        ASSERT_EQ(window.navigator->count(), 2);
        QWidget *page = window.navigator->currentWidget();
        // The navigator holds a frame with the console screen inside it. The screen is therefore
        // searched for by name, while the frame itself is what the cast below expects.
        QWidget *pushed = page->findChild<QWidget *>(c.screen);
        ASSERT_NE(pushed, nullptr);
        auto *bar = pushed->findChild<TopBar *>();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->backButton(), nullptr);
        EXPECT_TRUE(bar->backButton()->isVisible());

        // Widened, the page keeps its arrow and gains the console's sidebar with "Back".
        window.window.resize(1300, 800);
        settle();
        auto *frame = qobject_cast<NavShellPage *>(page);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->sidebarShown());
        // value(0) yields an empty string when there are no entries, so a missing sidebar fails
        // the check instead of crashing.
        EXPECT_EQ(frame->entryLabels().value(0), "Back");
        EXPECT_TRUE(bar->backButton()->isVisible());

        // Must bring the stack back to the dashboard alone, because the next case expects exactly
        // two pages after its press.
        click(bar->backButton());
        EXPECT_EQ(window.navigator->count(), 1);
        EXPECT_EQ(window.navigator->currentWidget(), screen);
    }
}

TEST_F(SuperAdminConsoleScreensTest, OnePressOfBackClosesOnePage)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    // The detail screens take a document instead of an id, so it is built from what the store
    // holds after seeding.
    const FirestoreDoc school("a", stored(records::schoolDoc("a")));
    seedUser("u1", "a", "teacher", "Kwesi Mensah");
    const FirestoreDoc user("u1", stored(cloud::DocumentPath({"users", "u1"})));
    const struct {
        const char *name;
        std::function<QWidget *()> make;
    } cases[] = {
        {"settings", [] { return new SuperAdminSettingsScreen(true); }},
        {"diagnostics", [] { return new SuperAdminDiagnosticsScreen(true); }},
        {"school detail", [&] { return new SuperAdminSchoolDetailScreen(container_->groups(), school); }},
        {"user detail", [&] { return new SuperAdminUserDetailScreen(user, QStringLiteral("Asante Basic"), false); }},
        {"registry pushed", [] { return new NavShellPage(new SuperAdminSchoolsScreen(true)); }},
    };
    // Lies under the page below, so that a press which closed two pages would still have somewhere
    // to land and would show in the count.
    auto *portal = new QLabel(QStringLiteral("portal"));
    TestWindow window(portal, 700, 800);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *below = new QLabel(QStringLiteral("page below"));
        window.navigator->push(below);
        QWidget *page = c.make();
        window.navigator->push(page);
        settle();
        auto *bar = page->findChild<TopBar *>();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->backButton(), nullptr);
        click(bar->backButton());
        // Before the press the stack is portal, page below and page, which is 3. One pop leaves 2
        // with the page below on top; a press handled twice would leave 1.
        EXPECT_EQ(window.navigator->count(), 2);
        EXPECT_EQ(window.navigator->currentWidget(), below);
        // Takes the page below off as well, so the next case starts from the portal alone.
        window.navigator->maybePop();
        settle();
    }
}

TEST_F(SuperAdminConsoleScreensTest, TheOperationsCentreScansOnDemandAndExplainsEachIssue)
{
    signInOperator();
    seedSchool("ok", "Okyeman Basic");
    seedUser("ok-admin", "ok", "admin", "Ama");
    seedStudents("ok", 3);
    seedSchool("sus", "Sunyani Prep", "suspended");
    seedUser("nr", "", "", "No Role");
    auto *screen = new SuperAdminDiagnosticsScreen;
    TestWindow window(screen);
    // The suspended school rules out the all-clear label, so its absence is awaited before
    // anything else is read.
    ASSERT_TRUE(waitUntil([&] { return textOf(screen, "allClear").startsWith("<missing"); }));
    processEvents();
    auto *students = named(screen, "metric:Students");
    // The student and warning figures come from the scan, so until one has run they show a dash
    // and not a zero.
    EXPECT_EQ(textOf(students, "value"), "—");
    EXPECT_EQ(textOf(named(screen, "metric:Warnings"), "value"), "—");
    EXPECT_EQ(textOf(screen, "scanPrompt"), "Tap \"Run Scan\" to inspect each tenant.");
    // findChildren() follows the order of the child widgets, so this list also checks the order in
    // which the chips were laid out.
    QStringList chips;
    for (QLabel *chip : screen->findChildren<QLabel *>("roleChip"))
        chips.append(chip->text());
    // In the order of the users by display name: Ama, No Role, Yaw Darko.
    EXPECT_EQ(chips, (QStringList{"admin: 1", "unknown: 1", "super admin: 1"})) << chips.join(", ").toStdString();

    // The single suspended school is a warning that opens to its fix.
    click(named<QPushButton>(screen, "warning:suspended"));
    // Looked up again because opening the warning may have replaced the button. The arrow now
    // points up, which marks the entry as open.
    EXPECT_EQ(named<QPushButton>(screen, "warning:suspended")->text(), "1 school suspended  ▴");
    EXPECT_TRUE(textOf(screen, "warningFix").startsWith("Go to School Registry"));

    // Pressed without letting the event loop run, so the busy state is seen before the scan can end.
    QPushButton *run = named<QPushButton>(screen, "runScan");
    QTest::mouseClick(run, Qt::LeftButton, {}, run->rect().center());
    // Asks the screen for its button instead of using run, which the redraw for the busy state may
    // have replaced.
    EXPECT_FALSE(screen->scanButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return screen->scan().finished(); }));
    processEvents();
    EXPECT_TRUE(screen->scanButton()->isEnabled());
    EXPECT_EQ(textOf(named(screen, "metric:Students"), "value"), "3");
    // Three issues in one school still count as one warning.
    EXPECT_EQ(textOf(named(screen, "metric:Warnings"), "value"), "1");
    EXPECT_EQ(textOf(named(screen, "scanRow:ok"), "issues"), "OK");
    // This school was seeded without users and without students, and it is suspended too, which
    // accounts for three issues. The suspension is the last of them, so its fix is the one at
    // index 2 below.
    EXPECT_EQ(textOf(named(screen, "scanRow:sus"), "issues"), "3 issues ▾");
    click(named(screen, "scanRow:ok"));  // a row without issues does not open
    EXPECT_FALSE(screen->table()->expanded("ok"));
    click(named(screen, "scanRow:sus"));
    ASSERT_TRUE(screen->table()->expanded("sus"));
    // The fixes are read only after the row is open; the size check guards the access by index.
    QStringList fixes;
    for (QLabel *fix : screen->findChildren<QLabel *>("issueFix"))
        fixes.append(fix->text());
    ASSERT_EQ(fixes.size(), 3);
    EXPECT_EQ(fixes.at(2), "Open School Registry and click Activate next to this school to restore access for all its users.");

    // A rescan keeps the opened row open.
    click(named<QPushButton>(screen, "fullScan"));
    // Waits on running(), since finished() has already been true once after the first scan.
    ASSERT_TRUE(waitUntil([&] { return !screen->scan().running(); }));
    processEvents();
    EXPECT_TRUE(screen->table()->expanded("sus"));
    // Checks the widget as well as the table's own record, since a rescan could keep the id and
    // still fail to draw the opened box.
    EXPECT_NE(named(screen, "issueBox:sus"), nullptr);
}

// The warnings list and the Warnings count say the same, and an account a
// deleted school left deactivated is no longer counted as a user.
TEST_F(SuperAdminConsoleScreensTest, TheWarningsListAgreesWithTheCountAndDeactivatedAccountsAreNotUsers)
{
    signInOperator();
    seedSchool("ok", "Okyeman Basic");
    seedUser("ok-admin", "ok", "admin", "Ama");
    seedStudents("ok", 3);
    seedSchool("new", "Nkwanta New");  // no users and no students yet
    // As deleting a school leaves its administrator: detached and deactivated.
    seedUser("gone-admin", "", "admin", "Kojo Gone", {{"active", false}});
    auto *screen = new SuperAdminDiagnosticsScreen;
    TestWindow window(screen);
    // Schools and users are awaited separately, as one figure may be filled in before the other.
    // The store holds three user documents, and the expected 2 are Ama and the operator.
    ASSERT_TRUE(waitUntil([&] { return textOf(named(screen, "metric:Schools"), "value") == QLatin1String("2"); }));
    ASSERT_TRUE(waitUntil([&] { return textOf(named(screen, "metric:Users"), "value") == QLatin1String("2"); }))
        << textOf(named(screen, "metric:Users"), "value").toStdString();
    QStringList chips;
    for (QLabel *chip : screen->findChildren<QLabel *>("roleChip"))
        chips.append(chip->text());
    // The deactivated administrator is missing from the role chips too; counted there, the first
    // would read "admin: 2".
    EXPECT_EQ(chips, (QStringList{"admin: 1", "super admin: 1"})) << chips.join(", ").toStdString();

    click(named<QPushButton>(screen, "runScan"));
    ASSERT_TRUE(waitUntil([&] { return screen->scan().finished() && !screen->scan().running(); }));
    processEvents();
    // The healthy school adds nothing and the new one counts once, which matches the single entry
    // "1 school not healthy" read below.
    EXPECT_EQ(textOf(named(screen, "metric:Warnings"), "value"), "1");
    EXPECT_TRUE(textOf(screen, "allClear").startsWith("<missing"));
    QPushButton *warning = named<QPushButton>(screen, "warning:health");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), "1 school not healthy  ▾");
    click(warning);
    // The entry's title gives only a number, so the opened text has to say which school is meant.
    EXPECT_TRUE(textOf(screen, "warningFix").startsWith("Nkwanta New: ")) << textOf(screen, "warningFix").toStdString();
}

TEST_F(SuperAdminConsoleScreensTest, RunScanStaysOfferedAfterEveryScan)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    auto *screen = new SuperAdminDiagnosticsScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return textOf(named(screen, "metric:Schools"), "value") == QLatin1String("1"); }));
    // One scan would not show a button that disappears or stays disabled after its first use, so
    // the press is repeated.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        auto *run = named<QPushButton>(screen, "runScan");
        ASSERT_NE(run, nullptr);
        // isVisibleTo() asks whether the button would show whenever the screen does, so the state
        // of the window itself does not matter.
        EXPECT_TRUE(run->isVisibleTo(screen));
        click(run);
        ASSERT_TRUE(waitUntil([&] { return screen->scan().finished() && !screen->scan().running(); }));
        settle();
    }

    // Checks once more after the last scan, which no further round of the loop would look at.
    EXPECT_NE(named<QPushButton>(screen, "runScan"), nullptr);
}

TEST_F(SuperAdminConsoleScreensTest, AFailedProbeShowsNoLatencyAndNothingOnline)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    auto *screen = new SuperAdminDiagnosticsScreen;
    TestWindow window(screen);
    // The school list must arrive while the operator is still signed in; after signing out its
    // read would be refused as well.
    ASSERT_TRUE(waitUntil([&] { return textOf(named(screen, "metric:Schools"), "value") == QLatin1String("1"); }));
    // Signed out, the probe's read is refused.
    identity_->signOut();
    processEvents();
    click(named<QPushButton>(screen, "runScan"));
    // A scan whose probe fails still finishes, so this wait ends in the failing case too.
    ASSERT_TRUE(waitUntil([&] { return screen->scan().finished(); }));
    // The time that a refused read took must not be passed off as a latency, so there is no value
    // at all instead of a small one.
    EXPECT_FALSE(screen->scan().latency().has_value());
    // Both rows rest on the same probe, so one failure has to show in each of them.
    for (const char *service : {"Embedded database", "Server side"}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(textOf(screen, QStringLiteral("latency:") + service), "—");
        EXPECT_EQ(textOf(screen, QStringLiteral("state:") + service), "Unreachable");
    }
    EXPECT_EQ(textOf(screen, "state:Identity service"), "Unreachable");  // no session any more
    EXPECT_EQ(textOf(screen, "infraOverall"), "Not all confirmed");
}

TEST_F(SuperAdminConsoleScreensTest, TheAuditLogFiltersWhatItFetched)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    // Made in local time and stored as UTC by the helper below. The table shows local time, so the
    // expected text holds in whatever time zone the test runs.
    const QDateTime nine = QDateTime(QDate(2026, 3, 5), QTime(9, 5), Qt::LocalTime);
    const auto entry = [&](const QString &id, cloud::ValueMap data, int minutes) {
        data.insert(QStringLiteral("timestamp"), nine.addSecs(60 * minutes).toUTC());
        await(db_->set(cloud::DocumentPath({QStringLiteral("auditLogs"), id}), data));
    };
    entry("e1", {{"action", "create"}, {"resource", "students"}, {"userName", "Ama"}, {"userEmail", "ama@a.gh"}, {"schoolId", "a"}}, 0);
    // Names its event under "event" instead of "action" and has no user name, which is why the
    // table must fall back to the other field and to the e-mail.
    entry("e2", {{"event", "login"}, {"userEmail", "kojo@b.gh"}, {"schoolId", "gone"}, {"description", "Signed in"}}, 1);
    entry("e3", {{"action", "delete"}, {"resource", "payments"}, {"userName", "Yaw"}}, 2);
    auto *screen = new SuperAdminAuditScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QLatin1String("3 events"); }));
    QTableWidget *table = screen->table();
    // The newest entry comes first. The minutes 0, 1 and 2 give 09:05, 09:06 and 09:07, so row 0
    // is e3, row 1 is e2 and row 2 is e1.
    EXPECT_EQ(table->item(0, 1)->text(), "Yaw");
    EXPECT_EQ(table->item(1, 2)->text(), "gone");  // a deleted school shows its id
    EXPECT_EQ(table->item(1, 3)->text(), "LOGIN");
    EXPECT_EQ(table->item(1, 5)->text(), "Signed in");
    EXPECT_EQ(table->item(2, 0)->text(), "5 Mar 2026, 09:05");
    // With both a name and an e-mail the cell has two lines; e3 has no e-mail and shows the name
    // alone.
    EXPECT_EQ(table->item(2, 1)->text(), "Ama\nama@a.gh");
    EXPECT_EQ(table->item(2, 2)->text(), "Asante Basic");

    // Each case sets both filters, so nothing is left over from the one before. "PAY" finds the
    // resource "payments" whatever the case of the letters, while "yaw" finds nothing because that
    // entry has a name but no e-mail.
    const struct {
        const char *search;
        const char *school;
        const char *count;
    } cases[] = {
        {"", "Asante Basic", "1 event"},
        {"login", "All Schools", "0 events"},  // events are not searched
        {"ama", "All Schools", "1 event"},                   // only through the e-mail
        {"yaw", "All Schools", "0 events"},     // names are not searched
        {"PAY", "All Schools", "1 event"},
        {"", "All Schools", "3 events"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.search) + " / " + c.school);
        screen->searchField()->setText(QString::fromUtf8(c.search));
        // findText() gives -1 for a name the box does not list, which would clear the choice; the
        // schools must therefore be loaded by now.
        screen->schoolBox()->setCurrentIndex(screen->schoolBox()->findText(QString::fromUtf8(c.school)));
        processEvents();
        EXPECT_EQ(screen->countText(), QString::fromUtf8(c.count));
    }
    // An entry without a timestamp shows a dash.
    EXPECT_EQ(SuperAdminAuditScreen::fmtTime(std::nullopt), "—");
}

TEST_F(SuperAdminConsoleScreensTest, TheSecurityScoreFollowsTheLinkedSignInMethods)
{
    // The score starts at 40 and each linked method adds 20: verified and Google give 40 + 20 + 20
    // = 80, and all three give 100.
    const struct {
        bool verified, google, phone;
        int score;
    } cases[] = {{false, false, false, 40}, {true, true, false, 80}, {false, true, true, 80},
                 {true, false, false, 60}, {true, true, true, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(SuperAdminSettingsScreen::securityScore(c.verified, c.google, c.phone), c.score)
            << c.verified << c.google << c.phone;

    signInOperator();
    auto *screen = new SuperAdminSettingsScreen;
    TestWindow window(screen);
    // The same rule applied to the operator's real account, to show that the screen passes in what
    // the identity service reports.
    EXPECT_EQ(screen->score(), 40);  // e-mail and password only, not verified
    EXPECT_EQ(textOf(screen, "securityScore"), "40%");
    EXPECT_EQ(textOf(screen, "info:Role"), "Super Administrator");
    EXPECT_EQ(textOf(screen, "info:Name"), "Yaw Darko");
}

TEST_F(SuperAdminConsoleScreensTest, APasswordChangeIsCheckedBeforeItIsSent)
{
    signInOperator();
    auto *screen = new SuperAdminSettingsScreen;
    TestWindow window(screen);
    const struct {
        const char *current, *next, *confirm, *message;
        bool success;
    } cases[] = {
        {"x", "12345", "12345", "New password must be at least 6 characters.", false},
        {"x", "123456", "1234567", "Passwords do not match.", false},
        {"wrong password", "new secret 1", "new secret 1", nullptr, false},
        {"correct horse 42", "new secret 1", "new secret 1", "Password updated successfully.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.next);
        screen->currentField()->setText(c.current);
        screen->newField()->setText(c.next);
        screen->confirmField()->setText(c.confirm);
        click(screen->updateButton());
        ASSERT_TRUE(waitUntil([&] { return screen->updateButton()->isEnabled() && !screen->message().isEmpty(); }));
        EXPECT_EQ(screen->messageIsSuccess(), c.success);
        if (c.message) {
            EXPECT_EQ(screen->message(), c.message);
        }
        // A failure keeps what was typed; a success clears every field.
        EXPECT_EQ(screen->newField()->text().isEmpty(), c.success);
    }
    // Signing in afresh proves that the new password reached the identity service and that the
    // message was not merely shown.
    await(AuthService::instance().signOut());
    EXPECT_NO_THROW(await(identity_->signInWithEmailAndPassword("super_admin@example.com", "new secret 1")));
}

// The password card names its two message boxes for what they say; named so,
// each still shows its message on the tint of its kind, not on the bare card.
TEST_F(SuperAdminConsoleScreensTest, APasswordMessageSitsOnTheTintOfItsKind)
{
    signInOperator();
    auto *screen = new SuperAdminSettingsScreen;
    TestWindow window(screen);
    // The current password is right in both cases. The first is turned down for its length and
    // changes nothing, so the second can still use the same one.
    const struct {
        const char *next, *confirm, *box;
    } cases[] = {
        {"12345", "12345", "passwordMessage"},
        {"new secret 1", "new secret 1", "passwordSuccess"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        screen->currentField()->setText("correct horse 42");
        screen->newField()->setText(c.next);
        screen->confirmField()->setText(c.confirm);
        click(screen->updateButton());
        auto *box = screen->findChild<QWidget *>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr);
        // Success comes only after the identity service has answered, so the picture must wait
        // until the box is shown and the button is enabled again.
        ASSERT_TRUE(waitUntil([&] { return box->isVisible() && screen->updateButton()->isEnabled(); }));
        settle();
        const QImage shot = window.window.grab().toImage();
        // The grabbed picture is in device pixels. At a ratio of 2, the window point (10, 20) is
        // read at pixel (20, 40).
        const qreal ratio = shot.devicePixelRatio();
        // Takes a point in the box's own coordinates. A negative x lies outside the box, which is
        // how the card beside it is reached.
        const auto at = [&](QPoint p) { return shot.pixelColor((box->mapTo(&window.window, p) * ratio)); };
        // Inside the border, left of the icon, against the card just left of the box.
        EXPECT_NE(at(QPoint(4, box->height() / 2)).rgb(), at(QPoint(-3, box->height() / 2)).rgb());
    }
}

TEST_F(SuperAdminConsoleScreensTest, ThePagesAndSheetsOverTheConsoleReadInBothThemes)
{
    signInOperator();
    seedSchool("a", "Asante Basic", "suspended", {{"region", "Ashanti"}, {"district", "Bekwai"}});
    seedUser("u1", "a", "admin", "Abena Owusu", {{"active", false}});
    await(db_->set(cloud::DocumentPath({"organizations", "O"}),
                   {{"name", "Golden Star"}, {"type", "branch"}, {"schoolIds", cloud::ValueList{"a"}},
                    {"createdAt", QDateTime::currentDateTime()}}));
    // Links the school back to the organisation, which already lists it. An update keeps the name,
    // status and region written earlier.
    await(db_->update(records::schoolDoc("a"), {{"organizationId", "O"}}));
    // Read only after the update above, so that the document handed to the pages carries
    // organizationId.
    const FirestoreDoc school("a", stored(records::schoolDoc("a")));
    const FirestoreDoc user("u1", stored(cloud::DocumentPath({"users", "u1"})));
    const FirestoreDoc org("O", stored(cloud::DocumentPath({"organizations", "O"})));
    // For pages that are handed their documents when built and need no further wait.
    const auto shownNow = [](QWidget *) { return true; };
    const struct {
        const char *name;
        std::function<QWidget *()> make;
        std::function<bool(QWidget *)> ready;
    } pages[] = {
        {"school detail", [&] { return new SuperAdminSchoolDetailScreen(container_->groups(), school); }, shownNow},
        {"user detail", [&] { return new SuperAdminUserDetailScreen(user, QStringLiteral("Asante Basic"), false); },
         shownNow},
        {"edit school", [&] { return new superadmin::EditSchoolSheet(school, user); }, shownNow},
        {"organisation", [&] { return new superadmin::OrgDetailSheet(container_->groups(), org); },
         [](QWidget *w) {
             // The cast holds because this row's own make function builds that type. The sheet
             // loads its schools and administrators after it opens, so reading it earlier would
             // judge a half-filled page.
             auto *sheet = static_cast<superadmin::OrgDetailSheet *>(w);
             return sheet->schools().size() == 1 && !sheet->adminsNotice().isEmpty();
         }},
    };
    // The theme is applied before any page is built, and every page gets a new window, so no
    // widget carries colours over from the other theme.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const auto &page : pages) {
            auto *portal = new QLabel(QStringLiteral("portal"));
            TestWindow window(portal, 1000, 900);
            QWidget *shown = page.make();
            window.navigator->push(shown);
            ASSERT_TRUE(waitUntil([&] { return page.ready(shown); })) << page.name;
            settle();
            expectReadableText(shown, QStringLiteral("%1 %2").arg(page.name, dark ? "dark" : "light"));
        }
    }
    AppTheme::light().apply(*qApp);
}

TEST_F(SuperAdminConsoleScreensTest, EveryConsoleScreenIsReadableInBothThemesAndWidths)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedSchool("b", "Bekwai Prep", "suspended");
    seedUser("u1", "a", "admin", "Abena Owusu");
    seedUser("u2", "a", "teacher", "Kwesi Appiah");
    // Gives the audit log a row, so that its table text is judged and not only its empty state.
    await(db_->set(cloud::DocumentPath({QStringLiteral("auditLogs"), QStringLiteral("e1")}),
                   {{"action", "create"}, {"timestamp", QDateTime::currentDateTimeUtc()}, {"schoolId", "a"}}));
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        // One width on each side of the 900 pixels below which the audit log loses its tab.
        for (const int width : {1280, 760}) {
            auto *layout = new SuperAdminLayout;
            TestWindow window(layout, width, 720);
            auto *dashboard = static_cast<SuperAdminDashboardScreen *>(layout->screen(0));
            // The scan has to end first; otherwise the dashboard would be judged without its
            // banner and its results.
            ASSERT_TRUE(waitUntil([&] { return dashboard->scan().finished(); }));
            // Screens are chosen by index and not by pressing a tab, so the same list works at
            // both widths.
            for (int index : {0, 2, 3, 4, 6}) {
                layout->selectScreen(index);
                processEvents();
                // The first arg() fills %1 and %2 together and leaves %3 for the width, so a
                // failure names the screen, the theme and the width.
                const QString name = QStringLiteral("%1 %2 %3").arg(layout->currentScreen()->objectName(),
                                                                    dark ? "dark" : "light").arg(width);
                expectReadableText(layout->currentScreen(), name);
            }
        }
    }
}

// A screen reader walks the page's tree of accessible objects: the filter
// panel's controls must be in it, not only painted over the list.
TEST_F(SuperAdminConsoleScreensTest, TheUsersFiltersAreReachedByAScreenReader)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QLatin1String("1 school"); }));
    QList<QObject *> reached;
    // Starts at the window and not at the screen, as a screen reader does, so a gap anywhere on
    // the way down shows up as a control that is not reached.
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(&window.window)};
    // Takes nodes from the front and adds their children at the back, so the tree is walked level
    // by level until none are left.
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        if (!node)
            continue;
        // An invisible node is not counted as reached, but its children are still visited.
        if (!node->state().invisible)
            reached.append(node->object());
        for (int i = 0; i < node->childCount(); ++i)
            pending.append(node->child(i));
    }
    QList<QWidget *> controls{screen->findChild<QPushButton *>(QStringLiteral("resetFilters"))};
    // Only the field whose accessible name is "Search" is taken, so other line edits on the screen
    // do not change the count below.
    for (QLineEdit *field : screen->findChildren<QLineEdit *>())
        if (field->accessibleName() == QLatin1String("Search"))
            controls.append(field);
    for (QComboBox *box : screen->findChildren<QComboBox *>())
        controls.append(box);
    // One button, one field and two boxes. Without this check, a control that was not found would
    // simply be left out of the loop and the test would still pass.
    ASSERT_EQ(controls.size(), 4);  // Reset, Search, Status, Sort By
    for (QWidget *control : controls)
        EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString();
}

}  // namespace
}  // namespace lorvane::test
