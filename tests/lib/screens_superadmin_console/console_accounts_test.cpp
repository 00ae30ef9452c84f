/*
 * Drives the operator's accounts console from end to end: the list of schools with their accounts,
 * the role dialog, the school sheet and the page of a single user. A typical test signs somebody
 * in, seeds school and user documents, and builds the screen or sheet on top of them. It then
 * waits for the model to catch up, presses widgets or keys, and reads the result back from the
 * stored documents, the mail queue or the model. Rows are addressed by kind, school and key rather
 * than by number, because the list shifts as cards open and data arrives. Data loads
 * asynchronously, so a wait has to come before checks that depend on it.
 */
#include "console_fixture.h"
#include "readable_text.h"

#include "lib/screens/superadmin/superadmin_edit_school_sheet.h"
#include "lib/screens/superadmin/superadmin_user_detail_screen.h"
#include "lib/screens/superadmin/superadmin_users_screen.h"
#include "lib/screens/superadmin/superadmin_users_view.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/super_admin_data_service.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

namespace lorvane::test {
namespace {

using cloud::Value;
using Kind = SuperAdminUsersModel::Kind;
using Action = SuperAdminUsersModel::Action;

// Shared helpers for reading and operating the list. The void ones contain gtest assertions, and a
// failed ASSERT returns from the helper alone: the calling test is marked failed but runs on.
class SuperAdminConsoleAccountsTest : public ConsoleFixture {
protected:
    // The names on the school cards of the list, top to bottom.
    static QStringList shownNames(SuperAdminUsersScreen *screen)
    {
        QStringList names;
        const SuperAdminUsersModel *model = screen->usersModel();
        // A card spans several rows, so everything but its SchoolHead row is skipped and each card
        // gives one name, in the model's own order.
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->kindAt(row) == Kind::SchoolHead)
                names.append(model->index(row).data().toString());
        return names;
    }

    // Chooses `role` in the open role dialog and saves it.
    static void saveRole(const QString &role)
    {
        // Stays null until the wait below has found the dialog, which may appear some time after
        // the click that asked for it.
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("changeRoleDialog") && w->isVisible())
                    dialog = static_cast<QDialog *>(w);
            return dialog != nullptr;
        }));
        // The radio buttons are named after the role they stand for, such as "role:parent", so
        // `role` must be one the dialog offers.
        dialog->findChild<QRadioButton *>(QStringLiteral("role:") + role)->setChecked(true);
        dialog->findChild<QPushButton *>(QStringLiteral("saveRole"))->click();
        // Runs the events the click has queued. The write itself may still be under way
        // afterwards, so callers that expect a change wait on roleOf.
        processEvents();
    }

    // Reads the stored document and not the screen, so a check on it shows that a change was
    // written and not merely displayed.
    Value roleOf(const QString &uid) { return stored(cloud::DocumentPath({QStringLiteral("users"), uid})).value("role"); }

    // What a row of the list shows under `role`; "<not listed>" when the row is not in the list.
    static QString shown(SuperAdminUsersScreen *screen, Kind kind, const QString &school, const QString &key = {},
                         int role = Qt::DisplayRole)
    {
        // `key` is the uid for a User row and the role for a section's rows; kinds that occur once
        // in a card leave it empty. The marker text keeps a missing row apart from one that exists
        // but has nothing to show.
        const QModelIndex index = screen->usersModel()->indexOf(kind, school, key);
        return index.isValid() ? index.data(role).toString() : QStringLiteral("<not listed>");
    }

    // Gives a plain QModelIndex, which does not follow its row when others are inserted or
    // removed. Look it up again after a change instead of keeping it.
    static QModelIndex rowOf(SuperAdminUsersScreen *screen, Kind kind, const QString &school, const QString &key = {})
    {
        return screen->usersModel()->indexOf(kind, school, key);
    }

    // A click where the user sees the row, away from its buttons.
    static void clickRow(SuperAdminUsersScreen *screen, const QModelIndex &index)
    {
        ASSERT_TRUE(index.isValid());
        SuperAdminUsersView *list = screen->schoolList();
        // The row has to be scrolled into view first: visualRect is in viewport coordinates, and a
        // row outside the viewport would put the click where the list can't receive it.
        list->scrollTo(index);
        const QRect where = list->visualRect(index);
        // 40 pixels in from the left edge at half height hits the body of the row, so the row
        // itself is activated and not one of its actions.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(where.left() + 40, where.center().y()));
        settle();
    }

    // Clicks the middle of an action's button as the view lays it out. A disabled button still has
    // a rectangle, so this can also show that pressing one does nothing.
    static void clickButton(SuperAdminUsersScreen *screen, const QModelIndex &index, Action action)
    {
        ASSERT_TRUE(index.isValid());
        SuperAdminUsersView *list = screen->schoolList();
        list->scrollTo(index);
        const QRect button = list->buttonRect(index, action);
        // An empty rectangle means the row has no such button; without this check the click would
        // land on some other point and the test could pass for the wrong reason.
        ASSERT_FALSE(button.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        settle();
    }

    // Looks once and returns null when no role dialog is visible. Unlike saveRole it doesn't wait,
    // so it suits checks that a click opened nothing, made after clickButton has let events
    // settle.
    static QDialog *openRoleDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("changeRoleDialog") && w->isVisible())
                return static_cast<QDialog *>(w);
        return nullptr;
    }
};

// Calls the service directly, with no screen in between, so the refusal is shown to hold below the
// disabled button of the list and the user page.
TEST_F(SuperAdminConsoleAccountsTest, RoleChangesRefuseTheLockedAdminWhoeverAsks)
{
    signInOperator();
    // The lock is kept on the school, which names the uid of its locked admin; nothing in
    // founder's own user document marks it.
    seedSchool("a", "Asante Basic", "active", {{"lockedAdminUid", "founder"}});
    seedUser("founder", "a", "admin", "Abena");
    seedUser("t1", "a", "teacher", "Kwesi");
    seedUser("free", "", "parent", "Yaa");
    const struct {
        const char *uid;
        const char *role;
        const char *failure;
        const char *stored;
    } cases[] = {
        {"founder", "teacher", "failed-precondition", "admin"},
        {"t1", "accountant", "", "accountant"},
        {"free", "teacher", "", "teacher"},  // no school, so no locked admin
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uid);
        // Stays empty when the call returns normally, so an empty `failure` in the table stands
        // for success and one comparison covers both outcomes.
        QString code;
        try {
            await(SuperAdminDataService::changeUserRole(c.uid, c.role));
        } catch (const Error &e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.failure);
        // Checked after a refusal too: founder must still be "admin", which shows that the error
        // came without a write.
        EXPECT_EQ(roleOf(c.uid), Value(QString::fromUtf8(c.stored)));
    }
}

TEST_F(SuperAdminConsoleAccountsTest, UsersAreGroupedBySchoolAndRole)
{
    signInOperator();
    seedSchool("a", "Asante Basic", "active", {{"lockedAdminUid", "adm1"}});
    // A second school with no users at all shows what a card says when there is nobody to list.
    seedSchool("b", "Bekwai Prep", "suspended");
    seedUser("adm1", "a", "admin", "Abena Owusu");
    seedUser("adm2", "a", "admin", "Zed Second");  // a second admin is shown nowhere
    seedUser("acc", "a", "accountant", "Efua Mensah", {{"active", false}});
    seedUser("stu", "a", "student", "Esi");
    // No school document has the id "zz", so this teacher has no card to appear on.
    seedUser("orph", "zz", "teacher", "Orphan");
    // 21 teachers are one more than an open section lists, which brings up the "+1 more" row
    // checked below.
    for (int i = 0; i < 21; ++i)
        seedUser(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), "a", "teacher", QStringLiteral("Teacher %1").arg(i, 2, 10, QLatin1Char('0')));
    seedStudents("a", 1);
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QLatin1String("2 schools"); }));
    // Student counts reach the card separately from the schools, so they need a wait of their own.
    // One is expected here although the school also has a user whose role is student.
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::Admin, "a", {}, SuperAdminUsersModel::StudentsRole) == QLatin1String("1 student"); }));
    EXPECT_EQ(shown(screen, Kind::Admin, "a"), "Abena Owusu");
    EXPECT_EQ(shown(screen, Kind::Admin, "a", {}, Qt::AccessibleTextRole),
              "Abena Owusu, adm1@school.gh, Locked admin — role cannot be changed, 1 student");
    // The summary counts accounts whether active or not: the one accountant is switched off and
    // still counted. Parents are listed at zero, while administrators and students have no entry.
    EXPECT_EQ(rowOf(screen, Kind::Summary, "a").data(SuperAdminUsersModel::SummaryRole).toStringList(),
              (QStringList{"Teachers (21)", "Accountants (1)", "Parents (0)"}));
    EXPECT_EQ(shown(screen, Kind::Admin, "b"), "No admin account yet");
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::Admin, "b", {}, SuperAdminUsersModel::StudentsRole) == QLatin1String("0 students"); }));
    EXPECT_EQ(shown(screen, Kind::SchoolHead, "b", {}, Qt::AccessibleTextRole), "Bekwai Prep, SUSPENDED");
    EXPECT_EQ(shown(screen, Kind::User, "a", "t00"), "<not listed>");  // a closed card shows no users

    // A click on the summary row opens the card; the rows for sections and users exist in the
    // model from then on.
    clickRow(screen, rowOf(screen, Kind::Summary, "a"));
    ASSERT_TRUE(screen->usersModel()->isExpanded("a"));
    // Counts the rows really present, since the section's heading gives the full number whether or
    // not all of them are listed.
    int teacherRows = 0;
    for (int row = 0; row < screen->usersModel()->rowCount(); ++row) {
        const QModelIndex index = screen->usersModel()->index(row);
        if (screen->usersModel()->kindAt(row) == Kind::User && index.data(SuperAdminUsersModel::SectionRole) == "teacher")
            ++teacherRows;
    }
    // With 21 teachers, kRowsPerSection rows and "+1 more" agree when the limit is 20: 20 listed
    // and 1 left over.
    EXPECT_EQ(teacherRows, SuperAdminUsersScreen::kRowsPerSection);
    EXPECT_EQ(shown(screen, Kind::SectionHead, "a", "teacher"), "Teachers (21)");
    EXPECT_EQ(shown(screen, Kind::More, "a", "teacher"), "+1 more");
    EXPECT_EQ(shown(screen, Kind::None, "a", "parent"), "None");
    EXPECT_EQ(shown(screen, Kind::User, "a", "acc", Qt::AccessibleTextRole), "Efua Mensah, acc@school.gh, OFF");
    // The card is open at this point, so these absences come from the grouping and not from a
    // closed card: a second admin and a student have no section, and the orphan has no school.
    EXPECT_EQ(shown(screen, Kind::User, "a", "adm2"), "<not listed>");
    EXPECT_EQ(shown(screen, Kind::User, "a", "stu"), "<not listed>");
    EXPECT_EQ(shown(screen, Kind::User, "zz", "orph"), "<not listed>");
}

// A platform of more accounts than one read of the old page held: the
// administrator whose name sorts last is still found for its school, and a
// school's role counts take in every account it has.
TEST_F(SuperAdminConsoleAccountsTest, EveryAccountOfALargePlatformIsListed)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedSchool("b", "Bekwai Prep");
    // Large enough to need more than one page of reading, and all on one school, so that its count
    // would come out short if reading stopped early.
    constexpr int kTeachers = 520;
    // Teachers are written in batches because one commit takes at most kMaxBatchOperations writes.
    // A full batch is committed and replaced inside the loop, and the remainder goes out after it.
    cloud::WriteBatch batch;
    for (int i = 0; i < kTeachers; ++i) {
        const QString uid = QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0'));
        batch.set(cloud::DocumentPath({QStringLiteral("users"), uid}),
                  {{"displayName", QStringLiteral("Aba Teacher %1").arg(i, 3, 10, QLatin1Char('0'))},
                   {"email", uid + QStringLiteral("@school.gh")}, {"schoolId", "b"}, {"role", "teacher"}});
        if (batch.size() == cloud::kMaxBatchOperations) {
            await(db_->commit(batch));
            batch = {};
        }
    }
    await(db_->commit(batch));
    // "Zuwera Last" sorts behind each "Aba Teacher" name, so a list cut off by name would lose
    // this administrator first.
    seedUser("zadm", "a", "admin", "Zuwera Last");

    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    // The count text speaks of schools and can be right before the accounts are in, so hasUsers is
    // waited for as well.
    ASSERT_TRUE(waitUntil([&] { return screen->usersModel()->hasUsers() && screen->countText() == QLatin1String("2 schools"); }));
    EXPECT_EQ(shown(screen, Kind::Admin, "a"), "Zuwera Last");
    EXPECT_EQ(rowOf(screen, Kind::Summary, "b").data(SuperAdminUsersModel::SummaryRole).toStringList(),
              (QStringList{"Teachers (520)", "Accountants (0)", "Parents (0)"}));
    // The search reaches the administrator's e-mail too.
    screen->searchField()->setText(QStringLiteral("zadm@"));
    // The one address counts on both sides: it finds school a through its administrator, and the
    // administrator's account itself.
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QLatin1String("1 school, 1 account"); }));
    EXPECT_EQ(screen->usersModel()->shownSchools().first().id(), "a");
}

TEST_F(SuperAdminConsoleAccountsTest, SchoolsAreFilteredAndSorted)
{
    signInOperator();
    // The dates are set so that order of adding (b, c, a, d) differs from order of name (a, b, c,
    // d); a sort that ignored its setting would show.
    const QDateTime base = QDateTime::currentDateTimeUtc();
    seedSchool("a", "asante Basic", "active", {{"createdAt", base.addDays(-1)}});
    seedSchool("b", "Bekwai Prep", "suspended", {{"createdAt", base.addDays(-3)}});
    seedSchool("c", "Cape Coast JHS", "pending", {{"createdAt", base.addDays(-2)}});
    // An empty status counts as active: this school is expected under the Active filter below,
    // while the pending one appears under neither Active nor Suspended.
    seedSchool("d", "Dunkwa Basic", "", {{"createdAt", base}});
    seedUser("adm-c", "c", "admin", "Kofi", {{"email", "head@capecoast.gh"}});
    seedUser("t-b", "b", "teacher", "Kwame", {{"email", "kwame@dunkwa.gh"}});
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QLatin1String("4 schools"); }));
    // Sorting ignores case. By character code the small "a" of "asante Basic" would come after the
    // capitals and put it last.
    EXPECT_EQ(shownNames(screen), (QStringList{"asante Basic", "Bekwai Prep", "Cape Coast JHS", "Dunkwa Basic"}));

    // Accounts found by the search come in a card of their own above the schools.
    const struct {
        const char *search;
        int status;  // All, Active, Suspended
        int sort;    // name, date added
        bool descending;
        QStringList shown;
        int accounts = 0;
    } cases[] = {
        {"", 1, 0, false, {"asante Basic", "Dunkwa Basic"}},
        {"", 2, 0, false, {"Bekwai Prep"}},
        {"capecoast", 0, 0, false, {"Cape Coast JHS"}, 1},  // the first admin's address
        {"dunkwa.gh", 0, 0, false, {}, 1},                  // a teacher's address finds the teacher, not the school
        {"BASIC", 0, 0, false, {"asante Basic", "Dunkwa Basic"}},
        {"asante ", 0, 0, false, {"asante Basic"}},
        {"asante  ", 0, 0, false, {}},                      // blanks are part of the query
        {"", 0, 1, false, {"Bekwai Prep", "Cape Coast JHS", "asante Basic", "Dunkwa Basic"}},
        {"", 0, 0, true, {"Dunkwa Basic", "Cape Coast JHS", "Bekwai Prep", "asante Basic"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        // Each case starts from the defaults. This matters most for the direction, which a click
        // toggles rather than sets, so a leftover descending order would be turned back to
        // ascending.
        screen->resetFilters();
        screen->searchField()->setText(QString::fromUtf8(c.search));
        screen->statusBox()->setCurrentIndex(c.status);
        screen->sortBox()->setCurrentIndex(c.sort);
        if (c.descending)
            click(screen->directionButton());
        processEvents();
        // The row count checked next is one list header, a heading plus its accounts if any were
        // found, and three rows for a closed card. "capecoast" gives 1 + (1 + 1) + 3 × 1 = 6;
        // "dunkwa.gh" gives 1 + (1 + 1) + 0 = 3.
        EXPECT_EQ(shownNames(screen), c.shown);
        // The header, the found accounts under their heading, then closed cards.
        EXPECT_EQ(screen->usersModel()->rowCount(), 1 + (c.accounts ? 1 + c.accounts : 0) + 3 * c.shown.size());
        // The notice depends on the schools alone. It is expected for "dunkwa.gh" too, where an
        // account is found but no school is.
        EXPECT_EQ(named(screen, "noSchools")->isVisible(), c.shown.isEmpty());
        EXPECT_EQ(screen->countText(), QStringLiteral("%1 school%2").arg(c.shown.size()).arg(c.shown.size() == 1 ? "" : "s")
                                           + (c.accounts ? QStringLiteral(", %1 account").arg(c.accounts) : QString()));
    }
    // The last case left the list descending, so the tooltip below shows that the reset covers the
    // direction as well as the search.
    screen->resetFilters();
    EXPECT_EQ(screen->searchField()->text(), "");
    EXPECT_EQ(screen->directionButton()->toolTip(), "Ascending");
}

// Follows role changes and password resets from a click in the list through to the stored role and
// the queued mail.
TEST_F(SuperAdminConsoleAccountsTest, TheUsersListChangesRolesAndSendsResets)
{
    signInOperator();
    // The lock goes by uid and not by role: t1 is listed among the teachers and must still be
    // refused.
    seedSchool("a", "Asante Basic", "active", {{"lockedAdminUid", "t1"}});
    seedUser("t1", "a", "teacher", "Abena");  // the locked admin, now a teacher
    seedUser("t2", "a", "teacher", "Kwesi");
    // A null e-mail stands for an account without an address, which the reset has to handle
    // without queuing anything.
    seedUser("p1", "a", "parent", "Yaa", {{"email", Value(nullptr)}});
    createUser("t2@school.gh", std::nullopt);  // the account the reset mail goes to
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return rowOf(screen, Kind::Summary, "a").isValid(); }));
    clickRow(screen, rowOf(screen, Kind::Summary, "a"));

    const QModelIndex locked = rowOf(screen, Kind::User, "a", "t1");
    EXPECT_FALSE(screen->usersModel()->isEnabled(locked.row(), Action::ChangeRole));
    EXPECT_EQ(locked.data(Qt::AccessibleDescriptionRole).toString(),
              "Open details, Reset Password, Locked admin — role cannot be changed");
    // The button is drawn though disabled, so clickButton finds its rectangle, and the check after
    // it shows that the press opens no dialog.
    clickButton(screen, locked, Action::ChangeRole);
    EXPECT_EQ(openRoleDialog(), nullptr);

    // Saving the unchanged role writes nothing; a new one moves the user.
    clickButton(screen, rowOf(screen, Kind::User, "a", "t2"), Action::ChangeRole);
    // Pressing save without choosing another role must be harmless, so the stored role is compared
    // before the real change is made.
    saveRole("teacher");
    EXPECT_EQ(roleOf("t2"), Value("teacher"));
    clickButton(screen, rowOf(screen, Kind::User, "a", "t2"), Action::ChangeRole);
    saveRole("accountant");
    ASSERT_TRUE(waitUntil([&] { return roleOf("t2") == Value("accountant"); }));
    // The list follows the stored data by itself: once the role is written, the user turns up
    // under the new section without a reload.
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::SectionHead, "a", "accountant") == QLatin1String("Accountants (1)"); }));

    // Without an address nothing is sent; with one the mail waits in the outbox.
    clickButton(screen, rowOf(screen, Kind::User, "a", "p1"), Action::ResetPassword);
    clickButton(screen, rowOf(screen, Kind::User, "a", "t2"), Action::ResetPassword);
    // The reset for p1 was pressed first, so a mail for it would stand ahead of the one for t2 and
    // fail the recipient check below.
    ASSERT_TRUE(waitUntil([&] { return queuedMail().size() == 1; }));
    processEvents();
    EXPECT_EQ(queuedMail().first().data.value("to"), Value("t2@school.gh"));
}

// Accounts that sit on no school's card (a central administrator, a student)
// are found by name or address, and their passwords reset from the row.
TEST_F(SuperAdminConsoleAccountsTest, TheSearchFindsEveryAccountByNameOrAddress)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedUser("adm", "a", "admin", "Abena Owusu");
    // An empty school id means no card can hold this account, so the search is the one place in
    // the list where it can be seen.
    seedUser("ca", "", "central_admin", "Kofi Boateng", {{"organizationId", "O"}, {"email", "kofi@golden.gh"}});
    seedUser("stu", "a", "student", "Esi Boateng", {{"email", "esi@pupils.gh"}});
    seedUser("p1", "a", "parent", "Yaw Mensah");
    createUser("kofi@golden.gh", std::nullopt);  // the account the reset mail goes to
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    // The search works on accounts already loaded. Waiting for hasUsers lets the cases below get
    // by with processEvents instead of a wait for each.
    ASSERT_TRUE(waitUntil([&] { return screen->usersModel()->hasUsers() && screen->countText() == QLatin1String("1 school"); }));

    const struct {
        const char *search;
        QStringList found;
    } cases[] = {
        {"boateng", {"stu", "ca"}},  // in the order of the accounts, by name
        {"KOFI", {"ca"}},
        {"pupils.gh", {"stu"}},
        {"owusu", {"adm"}},
        {"nobody", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        screen->searchField()->setText(QString::fromUtf8(c.search));
        // Lets the list take in the new text before the results are read.
        processEvents();
        QStringList found;
        // The ids are compared in order, so "boateng" must give Esi before Kofi as well as find
        // both.
        for (const FirestoreDoc &user : screen->usersModel()->matchedAccounts())
            found.append(user.id());
        EXPECT_EQ(found, c.found);
        // Found accounts are filed under an empty school id, which keeps these rows apart from the
        // same user's row on a school card. adm, for one, can be on both.
        for (const QString &uid : c.found)
            EXPECT_TRUE(rowOf(screen, Kind::User, QString(), uid).isValid()) << uid.toStdString();
        // The heading exists when something was found and is gone otherwise, so "nobody" leaves no
        // empty section behind.
        EXPECT_EQ(rowOf(screen, Kind::SectionHead, QString(), SuperAdminUsersModel::kMatchSection).isValid(),
                  !c.found.isEmpty());
    }

    screen->searchField()->setText(QStringLiteral("Kofi Boateng"));
    processEvents();
    // Kofi belongs to no school, so the account is counted while the school count drops to zero.
    EXPECT_EQ(screen->countText(), "0 schools, 1 account");
    EXPECT_EQ(shown(screen, Kind::SectionHead, QString(), SuperAdminUsersModel::kMatchSection), "Matching accounts (1)");
    const QModelIndex central = rowOf(screen, Kind::User, QString(), "ca");
    EXPECT_EQ(central.data().toString(), "Kofi Boateng");
    // The subtitle joins address, role and school. Without a school it has two parts; the
    // student's further down has three.
    EXPECT_EQ(central.data(SuperAdminUsersModel::SubtitleRole).toString(), "kofi@golden.gh · Central administrator");
    screen->searchField()->setText(QStringLiteral("esi@"));
    processEvents();
    EXPECT_EQ(shown(screen, Kind::User, QString(), "stu", SuperAdminUsersModel::SubtitleRole),
              "esi@pupils.gh · Student · Asante Basic");

    screen->searchField()->setText(QStringLiteral("Kofi Boateng"));
    processEvents();
    // The reset works from the search card as it does from a school card, which matters for
    // accounts that appear nowhere else in the list.
    clickButton(screen, rowOf(screen, Kind::User, QString(), "ca"), Action::ResetPassword);
    ASSERT_TRUE(waitUntil([&] { return queuedMail().size() == 1; }));
    EXPECT_EQ(queuedMail().first().data.value("to"), Value("kofi@golden.gh"));
}

TEST_F(SuperAdminConsoleAccountsTest, EveryRowActionIsReachableByKeyboard)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedUser("adm", "a", "admin", "Abena");
    seedUser("t1", "a", "teacher", "Kwesi");
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return rowOf(screen, Kind::Summary, "a").isValid(); }));
    SuperAdminUsersView *list = screen->schoolList();
    // The list must have the focus before keys are sent, as they act on its current row.
    list->setFocus();

    // Enter on the summary opens the card, as a tap does.
    list->setCurrentIndex(rowOf(screen, Kind::Summary, "a"));
    EXPECT_EQ(rowOf(screen, Kind::Summary, "a").data(Qt::AccessibleDescriptionRole).toString(), "Open");
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(screen->usersModel()->isExpanded("a"));
    EXPECT_EQ(rowOf(screen, Kind::Summary, "a").data(Qt::AccessibleDescriptionRole).toString(), "Close");

    // Right moves through the row's buttons; Enter presses the chosen one.
    list->setCurrentIndex(rowOf(screen, Kind::User, "a", "t1"));
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);  // no further than the last button
    // Buttons are numbered from 0, so 1 is the second and last of the row. It is the role button:
    // Enter on it opens the dialog that saveRole then uses.
    EXPECT_EQ(list->focusedButton(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    saveRole("parent");
    ASSERT_TRUE(waitUntil([&] { return roleOf("t1") == Value("parent"); }));

    // The menu key lists the row's actions; the header's one opens the school's sheet.
    list->setCurrentIndex(rowOf(screen, Kind::SchoolHead, "a"));
    // The menu opens without blocking, so the test can go on to look it up as a child of the list
    // and trigger its action directly.
    QTest::keyClick(list, Qt::Key_Menu);
    auto *menu = list->findChild<QMenu *>("rowActions");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Edit school info");
    menu->actions().first()->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return window.window.findChild<superadmin::EditSchoolSheet *>() != nullptr; }));

    // Enter on the admin row, with no button chosen, opens the account's page.
    list->setFocus();
    // The focus was handed back to the list just before because the menu and the sheet may have
    // taken it. The admin row is current, with no button chosen.
    list->setCurrentIndex(rowOf(screen, Kind::Admin, "a"));
    // This is the keypad's Enter, a different key code in Qt from the Return used above; both have
    // to work.
    QTest::keyClick(list, Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] {
        return qobject_cast<SuperAdminUserDetailScreen *>(window.navigator->currentWidget()) != nullptr;
    }));
}

// Watches the model's signals while single documents change, to show that the list is updated in
// place. A model reset would lose the current row and make the view start over.
TEST_F(SuperAdminConsoleAccountsTest, OneChangedAccountChangesOnlyItsOwnRows)
{
    signInOperator();
    for (const char *id : {"a", "b", "c"}) {
        const QString school = QString::fromLatin1(id);
        seedSchool(school, QStringLiteral("School ") + school.toUpper());
        seedUser(QStringLiteral("adm-") + school, school, "admin", QStringLiteral("Head ") + school.toUpper());
        seedUser(QStringLiteral("t-") + school, school, "teacher", QStringLiteral("Teacher ") + school.toUpper());
    }
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    SuperAdminUsersModel *model = screen->usersModel();
    ASSERT_TRUE(waitUntil([&] { return rowOf(screen, Kind::Admin, "c").data().toString() == QLatin1String("Head C"); }));
    // The student counts arrive on their own; they are in before the changes are watched.
    ASSERT_TRUE(waitUntil([&] {
        for (const char *school : {"a", "b", "c"})
            if (shown(screen, Kind::Admin, school, {}, SuperAdminUsersModel::StudentsRole) != QLatin1String("0 students"))
                return false;
        return true;
    }));
    // Card b is opened so that its user rows exist and a change of role has rows to move.
    screen->toggleSchool("b");
    SuperAdminUsersView *list = screen->schoolList();
    // School c stands below b, so rows wrongly added or dropped above it would show up as a shift
    // of the current row.
    list->setCurrentIndex(rowOf(screen, Kind::SchoolHead, "c"));

    // The spies start after all initial data has arrived; created earlier, they would also count
    // the signals of loading.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(model, &QAbstractItemModel::layoutChanged);
    // Returns the first and last row of a card by walking down from its head while the school id
    // stays the same. It relies on a card's rows being adjacent; a closed card at row n gives (n,
    // n + 2).
    const auto rowsOfCard = [&](const QString &school) {
        const int first = rowOf(screen, Kind::SchoolHead, school).row();
        int last = first;
        while (last + 1 < model->rowCount() && model->index(last + 1).data(SuperAdminUsersModel::SchoolIdRole) == school)
            ++last;
        return std::make_pair(first, last);
    };

    // A deactivated administrator: one row changes, nothing else moves.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), QStringLiteral("adm-b")}), {{"active", false}}));
    ASSERT_TRUE(waitUntil([&] { return rowOf(screen, Kind::Admin, "b").data(SuperAdminUsersModel::InactiveRole).toBool(); }));
    processEvents();
    // Exactly one signal, whose first and last index are the same row, proves that nothing beside
    // the administrator's row was announced as changed.
    ASSERT_EQ(changed.size(), 1);
    const QModelIndex adminRow = rowOf(screen, Kind::Admin, "b");
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>(), adminRow);
    EXPECT_EQ(changed.first().at(1).value<QModelIndex>(), adminRow);
    // Adding the four counts up checks them together: the sum is zero when none of these signals
    // was sent.
    EXPECT_EQ(inserted.size() + removed.size() + reset.size() + moved.size(), 0);
    EXPECT_EQ(list->currentIndex(), rowOf(screen, Kind::SchoolHead, "c"));

    // A teacher made an accountant moves within the open card; the other cards are not touched.
    changed.clear();
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), QStringLiteral("t-b")}), {{"role", "accountant"}}));
    ASSERT_TRUE(waitUntil([&] { return rowOf(screen, Kind::User, "b", "t-b").data(SuperAdminUsersModel::SectionRole) == "accountant"; }));
    processEvents();
    EXPECT_EQ(reset.size(), 0);
    // Measured after the change, yet valid for signals sent during it: the card keeps its length,
    // as one section swaps its user for "None" while the other does the reverse.
    const auto [first, last] = rowsOfCard("b");
    // QSignalSpy is a QObject and can't be copied, so the three spies are put in the list by
    // reference.
    for (const auto &signal : {std::cref(changed), std::cref(inserted), std::cref(removed)}) {
        for (const QList<QVariant> &args : signal.get()) {
            // The signals carry their row in different places. dataChanged has a valid index
            // first; rowsInserted and rowsRemoved have the parent first, which is invalid in a
            // flat list, and the first row second.
            const int from = args.at(0).canConvert<QModelIndex>() && args.at(0).value<QModelIndex>().isValid()
                                 ? args.at(0).value<QModelIndex>().row()
                                 : args.at(1).toInt();
            EXPECT_GE(from, first);
            EXPECT_LE(from, last);
        }
    }
    EXPECT_EQ(shown(screen, Kind::None, "b", "teacher"), "None");
    EXPECT_EQ(list->currentIndex(), rowOf(screen, Kind::SchoolHead, "c"));

    // A teacher moved to another school leaves one card and joins the other.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), QStringLiteral("t-a")}), {{"schoolId", "c"}}));
    // value(0) gives an empty string if the summary isn't there yet, so the condition simply stays
    // false and the wait goes on.
    ASSERT_TRUE(waitUntil([&] {
        return rowOf(screen, Kind::Summary, "c").data(SuperAdminUsersModel::SummaryRole).toStringList().value(0) ==
               QLatin1String("Teachers (2)");
    }));
    EXPECT_EQ(rowOf(screen, Kind::Summary, "a").data(SuperAdminUsersModel::SummaryRole).toStringList(),
              (QStringList{"Teachers (0)", "Accountants (0)", "Parents (0)"}));
    // Card b must keep the result of the earlier step, untouched by a move between the two other
    // schools.
    EXPECT_EQ(rowOf(screen, Kind::Summary, "b").data(SuperAdminUsersModel::SummaryRole).toStringList(),
              (QStringList{"Teachers (0)", "Accountants (1)", "Parents (0)"}));
    EXPECT_EQ(reset.size(), 0);

    // A renamed school takes its new place; the current row stays on the school it was on.
    await(db_->update(records::schoolDoc("a"), {{"name", "Zongo School"}}));
    // The new name takes the school from first place to last. The three rows of its closed card
    // leave the space above c, so c's head changes its row number and the current index has to
    // follow.
    ASSERT_TRUE(waitUntil([&] { return shownNames(screen) == QStringList{"School B", "School C", "Zongo School"}; }));
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(list->currentIndex(), rowOf(screen, Kind::SchoolHead, "c"));
}

TEST_F(SuperAdminConsoleAccountsTest, ARowThatChangesItsHeightIsLaidOutAgain)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedSchool("b", "Bekwai Prep");
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::Admin, "a") == QLatin1String("No admin account yet"); }));
    SuperAdminUsersView *list = screen->schoolList();
    // The rows need to be laid out before the height is read, or `before` would not be the height
    // of the finished row.
    settle();
    const int before = list->visualRect(rowOf(screen, Kind::Admin, "a")).height();

    // A first administrator brings a second line (the e-mail) to the row.
    seedUser("adm", "a", "admin", "Abena");
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::Admin, "a") == QLatin1String("Abena"); }));
    settle();
    const QRect admin = list->visualRect(rowOf(screen, Kind::Admin, "a"));
    EXPECT_GT(admin.height(), before);
    // QRect's bottom() is the last pixel inside the rectangle, so the next row starts one below: a
    // row with top 0 and height 40 ends at 39. Without a new layout the taller row would overlap
    // the summary.
    EXPECT_EQ(list->visualRect(rowOf(screen, Kind::Summary, "a")).top(), admin.bottom() + 1);
}

TEST_F(SuperAdminConsoleAccountsTest, MoreSchoolsAddRowsButNoWidgets)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedUser("adm-a", "a", "admin", "Abena");
    auto *screen = new SuperAdminUsersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::Admin, "a") == QLatin1String("Abena"); }));
    settle();
    // Taken once the first card is complete and the layout has settled, so that widgets made on
    // first showing are already in the figure.
    const qsizetype widgets = screen->findChildren<QWidget *>().size();

    cloud::WriteBatch batch;
    // 200 schools with an administrator each make 400 writes in one commit, with ids running from
    // s000 to s199.
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'));
        batch.set(records::schoolDoc(id), {{"name", QStringLiteral("School %1").arg(id)}, {"status", "active"},
                                          {"createdAt", QDateTime::currentDateTimeUtc()}});
        batch.set(cloud::DocumentPath({QStringLiteral("users"), QStringLiteral("adm-") + id}),
                  {{"displayName", QStringLiteral("Head %1").arg(id)}, {"role", "admin"}, {"schoolId", id}});
    }
    await(db_->commit(batch));
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == QLatin1String("201 schools"); }));
    ASSERT_TRUE(waitUntil([&] { return shown(screen, Kind::Admin, "s199") == QLatin1String("Head s199"); }));
    // Scrolling to the end makes the view show rows that were out of sight, so widgets created on
    // demand for visible rows would be counted too.
    screen->schoolList()->scrollToBottom();
    settle();
    // One list header and three rows for each closed card: 1 + 201 × 3 = 604.
    EXPECT_EQ(screen->usersModel()->rowCount(), 1 + 201 * 3);
    EXPECT_EQ(screen->findChildren<QWidget *>().size(), widgets);
}

TEST_F(SuperAdminConsoleAccountsTest, TheSchoolSheetSavesTrimmedValuesAndKeepsWhatWasEmptied)
{
    signInOperator();
    seedSchool("a", "Asante Basic", "active", {{"contactPhone", "+233 20 000 0000"}, {"email", "reg@asante.gh"}});
    // The sheet stands alone here, without screen or navigator. Passing no administrator is what
    // leaves out the toggle checked two lines on.
    superadmin::EditSchoolSheet sheet(FirestoreDoc("a", stored(records::schoolDoc("a"))), std::nullopt);
    EXPECT_EQ(sheet.emailField()->text(), "");  // the registration address is not the contact address
    EXPECT_EQ(sheet.adminToggle(), nullptr);
    bool closed = false;
    QObject::connect(&sheet, &superadmin::EditSchoolSheet::done, [&] { closed = true; });

    // A name of blanks counts as missing. The sheet reports it and stays open, so the same sheet
    // can be corrected and saved below.
    sheet.nameField()->setText("   ");
    sheet.saveButton()->click();
    EXPECT_EQ(sheet.errorText(), "School name is required");
    EXPECT_FALSE(closed);

    sheet.nameField()->setText("  Asante Basic School ");
    sheet.emailField()->setText(" info@asante.gh ");
    sheet.phoneField()->setText("   ");
    sheet.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    const auto data = stored(records::schoolDoc("a"));
    EXPECT_EQ(data.value("name"), Value("Asante Basic School"));
    EXPECT_EQ(data.value("contactEmail"), Value("info@asante.gh"));
    // The phone field held just blanks, and an emptied field leaves the stored value as it was
    // instead of erasing it.
    EXPECT_EQ(data.value("contactPhone"), Value("+233 20 000 0000"));
    // The contact address is saved under a field of its own, so the registration address must come
    // through unchanged.
    EXPECT_EQ(data.value("email"), Value("reg@asante.gh"));
}

TEST_F(SuperAdminConsoleAccountsTest, TheSchoolSheetsHintsAreReadableButLighterThanValuesInBothThemes)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        superadmin::EditSchoolSheet sheet(FirestoreDoc("a", stored(records::schoolDoc("a"))), std::nullopt);
        sheet.resize(600, 800);
        sheet.show();
        processEvents();
        QLineEdit *email = sheet.emailField();
        // The hint is what the field displays only while it is empty, so an address filled in from
        // the seed would defeat the comparison.
        ASSERT_TRUE(email->text().isEmpty());
        EXPECT_EQ(email->placeholderText(), "admin@hilltopschool.edu.gh");
        const QPalette palette = email->palette();
        const QColor fill = palette.color(QPalette::Base);
        const double hint = contrastRatio(palette.color(QPalette::PlaceholderText), fill);
        const double value = contrastRatio(palette.color(QPalette::Text), fill);
        // The hint has a floor of its own, and the stored value must stand out from it by a
        // factor: with a hint at 5, a value needs 12.5 in the light theme and 7.5 in the dark one.
        EXPECT_GE(hint, 4.5);
        // A hint must not pass for a stored value. Light text on a dark fill has
        // less room between readable and bright, so the dark theme's step is smaller.
        EXPECT_GE(value / hint, dark ? 1.5 : 2.5) << "value " << value << ", hint " << hint;
    }
    AppTheme::light().apply(*qApp);
}

TEST_F(SuperAdminConsoleAccountsTest, TheSchoolSheetTogglesTheAdminAndTheSchool)
{
    signInOperator();
    seedSchool("a", "Asante Basic", "suspended");
    seedUser("adm", "a", "admin", "Abena", {{"active", "yes"}});  // not a boolean: active
    // Reads both documents afresh on each call, because the sheet works from the copies it is
    // handed. Opening again after a save shows the labels that belong to the new state.
    const auto open = [&] {
        return std::make_unique<superadmin::EditSchoolSheet>(FirestoreDoc("a", stored(records::schoolDoc("a"))),
                                                     FirestoreDoc("adm", stored(cloud::DocumentPath({"users", "adm"}))));
    };
    auto sheet = open();
    EXPECT_EQ(sheet->adminToggle()->text(), "Deactivate Admin");
    EXPECT_EQ(sheet->schoolToggle()->text(), "Reactivate School");
    bool closed = false;
    QObject::connect(sheet.get(), &superadmin::EditSchoolSheet::done, [&] { closed = true; });
    sheet->adminToggle()->click();
    // Checked straight after the click, before any waiting: the sheet turns busy within the click
    // itself, so the other toggle can't start a second write.
    EXPECT_EQ(sheet->schoolToggle()->text(), "…");  // one flag for both toggles
    EXPECT_FALSE(sheet->schoolToggle()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    auto admin = stored(cloud::DocumentPath({"users", "adm"}));
    EXPECT_EQ(admin.value("active"), Value(false));
    // Switching an account off records the time along with the flag.
    EXPECT_TRUE(admin.value("deactivatedAt").isTimestamp());

    // Assigning the new sheet destroys the previous one and its connection with it, so `closed`
    // has to be cleared and the signal connected again for each sheet.
    sheet = open();
    closed = false;
    QObject::connect(sheet.get(), &superadmin::EditSchoolSheet::done, [&] { closed = true; });
    EXPECT_EQ(sheet->adminToggle()->text(), "Reactivate Admin");
    sheet->schoolToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // Reactivating takes the school from "suspended" to "active", the same field the list filters
    // by.
    EXPECT_EQ(stored(records::schoolDoc("a")).value("status"), Value("active"));

    // A reset to an address no account has is answered as any other (nothing
    // tells which addresses have accounts), and the sheet says the mail waits
    // in the queue rather than that it was sent.
    sheet = open();
    closed = false;
    QObject::connect(sheet.get(), &superadmin::EditSchoolSheet::done, [&] { closed = true; });
    // Only a user document was seeded for adm, with no createUser call for its address. The sheet
    // must still close without an error.
    sheet->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(sheet->errorText().isEmpty());
}

TEST_F(SuperAdminConsoleAccountsTest, TheUserPageRefusesTheLockedAdminsRoleAndClosesAfterAChange)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedUser("t1", "a", "teacher", "Kwesi Appiah");
    const FirestoreDoc user("t1", stored(cloud::DocumentPath({"users", "t1"})));

    // The page takes the school's name and the locked flag from its caller and doesn't look them
    // up, so one stored user serves for both the locked and the open case.
    auto *lockedPage = new SuperAdminUserDetailScreen(user, QString(), true);
    TestWindow lockedWindow(new QWidget);
    lockedWindow.navigator->push(lockedPage);
    processEvents();
    EXPECT_FALSE(lockedPage->roleButton()->isEnabled());
    EXPECT_EQ(lockedPage->roleButton()->toolTip(), "Role cannot be changed for a locked admin");
    EXPECT_NE(named(lockedPage, "lockedNote"), nullptr);
    // A dash stands in for what is not known: no school name was passed in, and the seeded user
    // has no date to show.
    EXPECT_EQ(textOf(lockedPage, "value:School"), "—");
    EXPECT_EQ(textOf(lockedPage, "value:Member since"), "—");
    EXPECT_EQ(textOf(lockedPage, "initials"), "KA");

    auto *page = new SuperAdminUserDetailScreen(user, QStringLiteral("Asante Basic"), false);
    // An empty widget serves as the bottom page, so that the user page is pushed on top of
    // something and can be closed again.
    TestWindow window(new QWidget);
    window.navigator->push(page);
    processEvents();
    QPointer<SuperAdminUserDetailScreen> guard(page);
    page->roleButton()->click();
    saveRole("parent");
    ASSERT_TRUE(waitUntil([&] { return roleOf("t1") == Value("parent"); }));
    // One page left on the navigator is the empty one at the bottom: the user page has removed
    // itself after the change.
    EXPECT_TRUE(waitUntil([&] { return window.navigator->count() == 1; }));
}

}  // namespace
}  // namespace lorvane::test

namespace lorvane::test {
namespace {

TEST_F(SuperAdminConsoleAccountsTest, DeactivatingAnAccountSignsItOutAtOnce)
{
    // Written without the rules, as the operator's console writes it, while the
    // teacher's own session is open on this computer.
    const QString uid = signInAs(QStringLiteral("teacher"), QStringLiteral("a"));
    seedSchool("a", "Asante Basic");
    // Confirms that there is a session to lose; without it the check for being signed out could
    // pass without the deactivation having any effect.
    ASSERT_TRUE(signedIn());
    await(SuperAdminDataService::deactivateUser(uid));
    // The session ends in response to the stored change, some time after deactivateUser has
    // returned, and so has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
    EXPECT_EQ(stored(cloud::DocumentPath({"users", uid})).value("active"), Value(false));
}

}  // namespace
}  // namespace lorvane::test

namespace lorvane::test {
namespace {

// The operator hands a reset link over without mail: the server's reset link
// for the account, copied or printed in a letter.
TEST_F(SuperAdminConsoleAccountsTest, TheUserPageHandsOverAResetLinkWithoutMail)
{
    signInOperator();
    seedSchool("a", "Asante Basic");
    seedUser("t1", "a", "teacher", "Kwesi Appiah");
    const FirestoreDoc user("t1", stored(cloud::DocumentPath({"users", "t1"})));
    QList<cloud::ValueMap> asked;
    // Stands in for the server and keeps the arguments of each link request. Calls to other
    // functions get an empty answer, so they finish without being recorded.
    CloudFunctions::setInvoker([&](const QString &, const QString &name, const cloud::ValueMap &data) {
        if (name != "accountResetLink")
            return QtFuture::makeReadyFuture(cloud::ValueMap{});
        asked.append(data);
        return QtFuture::makeReadyFuture(cloud::ValueMap{{"link", "http://127.0.0.1:7444/account/password?code=r1"}});
    });
    auto *page = new SuperAdminUserDetailScreen(user, QStringLiteral("Asante Basic"), false);
    TestWindow window(new QWidget);
    window.navigator->push(page);
    processEvents();

    // The wait below ends at the first text on the clipboard, so anything left there earlier has
    // to go first.
    QGuiApplication::clipboard()->clear();
    page->copyResetLinkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1:7444/account/password?code=r1");
    page->printResetLetterButton()->click();
    // The letter is opened as a preview page, so the test can check for it without a printer.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DocumentPreviewPage *>(window.navigator->currentWidget()); }));
    // The invoker refers to the local `asked` and must be taken out before the test ends, or a
    // later call would write to a list that no longer exists.
    CloudFunctions::setInvoker({});
    // Each button asks for a link of its own and says what it is for, "copy" or "letter"; the link
    // fetched for the clipboard is not reused for the letter.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0), (cloud::ValueMap{{"uid", "t1"}, {"use", "copy"}}));
    EXPECT_EQ(asked.at(1), (cloud::ValueMap{{"uid", "t1"}, {"use", "letter"}}));
}

}  // namespace
}  // namespace lorvane::test
