// The user privileges page against the server's rules: who is listed, the
// founding administrator who cannot be changed, tab restrictions, role changes
// and password resets.
#include "comms_fixture.h"

#include "lib/screens/admin/comms/admin_user_access_screen.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/auth_service.h"
#include "lib/services/people_service.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/toggle_switch.h"
#include "platform/core/error.h"

#include <QFrame>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QDialog>
#include <QPushButton>

namespace lorvane::test {
namespace {

// Works the user privileges page as a school's administrator and compares what the cards show with
// what the server has stored. The set-up gives the school one teacher with two allowed tabs, and
// the tests add further accounts where they need them. Cards can be replaced after a write, so
// helpers find them by name at each use, and a test waits for the new state before it reads on.
// The tests that call open() must take ownership of the window it hands back. The last two build
// the window themselves, because its size decides how far the list can scroll.
class UserAccessTest : public CommsFixture {
protected:
    void SetUp() override
    {
        CommsFixture::SetUp();
        admin_ = signInAdmin();
        // The "email" field of the profile is separate from the address the account signs in with.
        // The page goes by the field, as the password reset test relies on.
        kofi_ = account("kofi@example.com", {{"displayName", "Kofi Boateng"}, {"role", "teacher"},
                                             {"schoolId", kSchool}, {"email", "kofi@example.com"}});
        // The accountant privilege plays no part for a teacher. It is there to show that saving
        // tabs leaves the other fields of the record alone.
        seed(schoolRecord("userPrivileges", kofi_), {{"allowedTabs", ValueList{"home", "grades"}},
                                                    {"accountantPrivileges", ValueList{"receive_payments"}}});
    }

    // Returns as soon as one card exists, so a test that needs them all has to wait for its own
    // count. The window is created with new and belongs to the caller. The wait uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    AdminUserAccessScreen *open(TestWindow **window)
    {
        auto *screen = new AdminUserAccessScreen(container_->people(), container_->schoolSettings(), kSchool);
        *window = new TestWindow(screen);
        EXPECT_TRUE(waitUntil([&] { return !cardNames(screen).isEmpty(); }));
        return screen;
    }
    static QList<QFrame *> cards(const QWidget *screen)
    {
        return screen->findChildren<QFrame *>(QStringLiteral("userCard"));
    }
    static QStringList cardNames(const QWidget *screen)
    {
        QStringList names;
        for (const QFrame *card : cards(screen))
            names << card->accessibleName();
        return names;
    }
    // Gives nullptr while no card has that name. Don't keep the result across a write, as the card
    // may be replaced.
    static QFrame *card(const QWidget *screen, const QString &name)
    {
        for (QFrame *c : cards(screen)) {
            if (c->accessibleName() == name)
                return c;
        }
        return nullptr;
    }
    // Gives nullptr when the card has no switch for that tab, which is how a test shows that a
    // role is not offered it.
    static ToggleSwitch *toggle(const QWidget *screen, const QString &user, const QString &tab)
    {
        return button<ToggleSwitch>(card(screen, user), tab);
    }
    // The card must be on the page. A card without the count label gives a null string, so waiting
    // for a text simply goes on.
    static QString count(const QWidget *screen, const QString &user)
    {
        const auto *label = card(screen, user)->findChild<QLabel *>(QStringLiteral("restrictionCount"));
        return label ? label->text() : QString();
    }
    // Parent accounts "Parent 000" on, of this school.
    static cloud::WriteBatch parents(int count)
    {
        cloud::WriteBatch batch;
        // Zero-padding to three digits makes the order by name equal the order by number: 7
        // becomes "Parent 007" and comes before "Parent 010".
        for (int i = 0; i < count; ++i)
            batch.set(DocumentPath({"users", QStringLiteral("parent%1").arg(i, 3, 10, QLatin1Char('0'))}),
                      {{"displayName", QStringLiteral("Parent %1").arg(i, 3, 10, QLatin1Char('0'))}, {"role", "parent"},
                       {"schoolId", kSchool}});
        // Not committed yet: the caller decides whether to wait for the write or to watch the page
        // while it runs.
        return batch;
    }
    ValueMap privileges(const QString &uid) { return stored(schoolRecord("userPrivileges", uid)); }
    // Inside this class the name texts means the strings of a stored list. It hides the texts() of
    // a widget that the transfers tests use.
    static QStringList texts(const Value &list)
    {
        QStringList out;
        for (const Value &v : list.toList())
            out << v.toString();
        return out;
    }

    // User ids, not names. The administrator's card is the one called "Abena Owusu".
    QString admin_;
    QString kofi_;
};

TEST_F(UserAccessTest, ListsTheSchoolsAccountsByNameWithTheFounderLocked)
{
    seed(DocumentPath({"schools", kSchool}), {{"name", "Accra Basic"}, {"status", "active"}, {"lockedAdminUid", admin_}});
    account("op@example.com", {{"displayName", "Operator"}, {"role", "super_admin"}, {"schoolId", kSchool}});
    account("c@example.com", {{"displayName", "central"}, {"role", "central_admin"}, {"schoolId", kSchool}});
    account("n@example.com", {{"displayName", "Yaw Norole"}, {"schoolId", kSchool}});
    account("x@example.com", {{"displayName", "Elsewhere"}, {"role", "teacher"}, {"schoolId", "B"}});

    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);
    // Six accounts exist by now. The operator and the one from school B are left out, so four
    // cards remain.
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen).size() == 4; }));
    // The comparison is case-sensitive, so the lower-case "central" comes after "Yaw Norole".
    EXPECT_EQ(cardNames(screen), (QStringList{"Abena Owusu", "Kofi Boateng", "Yaw Norole", "central"}))
        << "by name, capitals first; no operator, no other school";

    QFrame *founder = card(screen, "Abena Owusu");
    EXPECT_EQ(founder->findChildren<QToolButton *>().size(), 0) << "the founder's card has no buttons, even for them";
    EXPECT_NE(founder->findChild<QWidget *>(), nullptr);
    bool lockShown = false;
    // The lock is looked for by its accessible name among all child widgets, so the test does not
    // depend on its widget type.
    for (const QWidget *w : founder->findChildren<QWidget *>())
        lockShown = lockShown || w->accessibleName() == "Locked administrator";
    EXPECT_TRUE(lockShown);
    EXPECT_EQ(founder->findChild<StatusPill *>()->text(), "Administrator");

    QFrame *norole = card(screen, "Yaw Norole");
    // The account has no role stored and is still shown and treated as a teacher.
    EXPECT_EQ(norole->findChild<StatusPill *>()->text(), "Teacher");
    EXPECT_NE(button(norole, "Tab restrictions"), nullptr);
    QFrame *central = card(screen, "central");
    // A role without a label of its own appears as its raw key, in the same colour as any unknown
    // role such as "other".
    EXPECT_EQ(central->findChild<StatusPill *>()->text(), "central_admin");
    EXPECT_EQ(central->findChild<StatusPill *>()->foreground(), AdminUserAccessScreen::roleColor("other"));
    EXPECT_EQ(button(central, "Tab restrictions"), nullptr) << "only teachers and accountants have tabs to hide";
    EXPECT_NE(button(central, "Change Role"), nullptr);
    expectReadableInBothThemes(&window->window, "user access");

    // The rules refuse a role change of the founder whatever the page shows.
    const QString other = account("second@example.com", {{"displayName", "Second Admin"}, {"role", "admin"},
                                                          {"schoolId", kSchool}, {"email", "second@example.com"}});
    await(AuthService::instance().signOut());
    await(AuthService::instance().signInWithEmail("second@example.com", kPassword));
    // Signing in can finish before the profile has followed. The calls below are meant to run as
    // the second administrator, so the profile must be theirs first.
    ASSERT_TRUE(waitUntil([&] { return userProfileProvider().profile() && userProfileProvider().profile()->uid == other; }));
    // A refusal comes out of await() as an exception, so the failure line is reached only if the
    // server accepted the change.
    try {
        await(container_->people().updateUserRole(admin_, "teacher"));
        ADD_FAILURE() << "the founder's role was changed";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), "permission-denied");
    }
    EXPECT_EQ(stored(DocumentPath({"users", admin_})).value("role").toString(), "admin");
    // The same account may change someone else's role. This shows that the refusal above was about
    // the founder and not about missing rights.
    await(container_->people().updateUserRole(kofi_, "accountant"));
    EXPECT_EQ(stored(DocumentPath({"users", kofi_})).value("role").toString(), "accountant");
}

TEST_F(UserAccessTest, TabSwitchesStoreTheAllowedTabs)
{
    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);
    // The card is passed as a function and looked up again on each try, since it can be replaced
    // while the test waits.
    click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Tab restrictions"));
    ASSERT_NE(toggle(screen, "Kofi Boateng", "Home"), nullptr);
    EXPECT_EQ(count(screen, "Kofi Boateng"), "2 allowed");
    EXPECT_TRUE(toggle(screen, "Kofi Boateng", "Home")->isChecked());
    EXPECT_FALSE(toggle(screen, "Kofi Boateng", "My Classes")->isChecked());
    EXPECT_TRUE(toggle(screen, "Kofi Boateng", "Grades")->isChecked());
    EXPECT_NE(button(card(screen, "Kofi Boateng"), "Hide tab restrictions"), nullptr);

    click(toggle(screen, "Kofi Boateng", "My Classes"));
    ASSERT_TRUE(waitUntil([&] { return count(screen, "Kofi Boateng") == "3 allowed"; }));
    // From here on this local hides the fixture's stored(), so later reads of the record go
    // through privileges().
    ValueMap stored = privileges(kofi_);
    // A newly allowed tab is added at the end: "classes" follows "grades", whatever the order of
    // the switches.
    EXPECT_EQ(texts(stored.value("allowedTabs")), (QStringList{"home", "grades", "classes"}));
    EXPECT_EQ(stored.value("role").toString(), "teacher");
    EXPECT_EQ(stored.value("updatedBy").toString(), admin_);
    EXPECT_TRUE(stored.value("updatedAt").isTimestamp());
    EXPECT_EQ(texts(stored.value("accountantPrivileges")), QStringList{"receive_payments"}) << "other fields stay";

    // Every tab on: no restriction, stored as the empty list.
    click(toggle(screen, "Kofi Boateng", "Attendance"));
    // A teacher has four tabs, so the fourth one on lifts the restriction, and the label changes
    // from "3 allowed" to "No restrictions" instead of "4 allowed".
    ASSERT_TRUE(waitUntil([&] { return count(screen, "Kofi Boateng") == "No restrictions"; }));
    EXPECT_TRUE(texts(privileges(kofi_).value("allowedTabs")).isEmpty());

    // Down to one tab; the last one cannot be switched off.
    for (const char *tab : {"Home", "My Classes", "Attendance"}) {
        // The first click starts from the empty list, which stands for all four tabs. Home off
        // leaves three, My Classes off leaves two, and Attendance off leaves only grades.
        click(toggle(screen, "Kofi Boateng", tab));
        // Waits for the Change Role button as well as the switch, because the card does without it
        // while a save is running. The next click must not land on a busy card.
        ASSERT_TRUE(waitUntil([&] { return !toggle(screen, "Kofi Boateng", tab)->isChecked()
                                           && button<QToolButton>(card(screen, "Kofi Boateng"), "Change Role"); }));
    }
    ASSERT_TRUE(waitUntil([&] { return texts(privileges(kofi_).value("allowedTabs")) == QStringList{"grades"}; }));
    // Storing no tabs would mean the opposite of what was clicked, so the page refuses by itself.
    // The snack is there at once, without a wait.
    click(toggle(screen, "Kofi Boateng", "Grades"));
    EXPECT_EQ(snack(screen), "At least one tab must stay on. An empty list shows every tab.");
    EXPECT_TRUE(toggle(screen, "Kofi Boateng", "Grades")->isChecked());
    // Lets a write sent by mistake run before the record is checked.
    processEvents();
    EXPECT_EQ(texts(privileges(kofi_).value("allowedTabs")), QStringList{"grades"});
    EXPECT_EQ(count(screen, "Kofi Boateng"), "1 allowed");
}

TEST_F(UserAccessTest, RoleChangesStoreTheRoleAndKeepTheTabs)
{
    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);

    // Cancel changes nothing.
    click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Change Role"));
    QDialog *chooser = dialog("changeRoleDialog");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->windowTitle(), "Change Role \u2014 Kofi Boateng");
    // The dialog opens with the current role chosen, so Save without a choice confirms that role.
    EXPECT_TRUE(button<QRadioButton>(chooser, "Teacher")->isChecked());
    click(button<QRadioButton>(chooser, "Accountant"));
    click(button(chooser, "Cancel"));
    EXPECT_EQ(stored(DocumentPath({"users", kofi_})).value("role").toString(), "teacher");

    click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Change Role"));
    chooser = dialog("changeRoleDialog");
    ASSERT_NE(chooser, nullptr);
    click(button<QRadioButton>(chooser, "Accountant"));
    click(button(chooser, "Save"));
    // Waits for any snack and compares it afterwards, so an error message shows up in the failure.
    ASSERT_TRUE(waitUntil([&] { return !snack(screen).isEmpty(); }));
    EXPECT_EQ(snack(screen), "Role updated to Accountant for Kofi Boateng");
    EXPECT_EQ(stored(DocumentPath({"users", kofi_})).value("role").toString(), "accountant");
    const ValueMap stored = privileges(kofi_);
    EXPECT_EQ(stored.value("role").toString(), "accountant");
    // "grades" is kept although an accountant has no such tab. Going back to teacher would find
    // the restriction as it was.
    EXPECT_EQ(texts(stored.value("allowedTabs")), (QStringList{"home", "grades"})) << "the keys stay as they were";
    ASSERT_TRUE(waitUntil([&] { return card(screen, "Kofi Boateng")->findChild<StatusPill *>()->text() == "Accountant"; }));

    // The count still counts the kept keys; the switches are the accountant's.
    click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Tab restrictions"));
    // Two keys are counted, home and grades, but only Home has a switch that is on. Grades has no
    // switch for an accountant, so the count and the visible switches differ here.
    EXPECT_EQ(count(screen, "Kofi Boateng"), "2 allowed");
    EXPECT_TRUE(toggle(screen, "Kofi Boateng", "Home")->isChecked());
    EXPECT_FALSE(toggle(screen, "Kofi Boateng", "Finance")->isChecked());
    EXPECT_EQ(toggle(screen, "Kofi Boateng", "Grades"), nullptr);
}

TEST_F(UserAccessTest, ConfirmingTeacherStoresAMissingRole)
{
    const QString yaw = account("yaw@example.com", {{"displayName", "Yaw"}, {"schoolId", kSchool}});
    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);
    ASSERT_TRUE(waitUntil([&] { return card(screen, "Yaw") != nullptr; }));
    click(awaitButton([&] { return card(screen, "Yaw"); }, "Change Role"));
    click(button(dialog("changeRoleDialog"), "Save"));
    // Waits for the field to appear and not for the pill, which reads "Teacher" even before
    // anything is stored. Saving must write the role although the choice in the dialog did not
    // change.
    ASSERT_TRUE(waitUntil([&] { return stored(DocumentPath({"users", yaw})).contains("role"); }));
    EXPECT_EQ(stored(DocumentPath({"users", yaw})).value("role").toString(), "teacher");
    EXPECT_TRUE(waitUntil([&] { return snack(screen) == "Role updated to Teacher for Yaw"; }));
}

TEST_F(UserAccessTest, RefusedSavesShowTheirErrorAboveTheList)
{
    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);
    click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Tab restrictions"));
    // The administrator loses the rights while the page is open.
    await(runtime_->server()->update(DocumentPath({"users", admin_}), {{"role", "teacher"}}));
    // The page still offers the switch it built for an administrator, so the refusal has to come
    // from the server when the save arrives.
    click(toggle(screen, "Kofi Boateng", "My Classes"));
    // The banner exists from the start and is hidden while there is no error, so it can be fetched
    // once and watched.
    auto *banner = screen->findChild<people_kit::Banner *>();
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_FALSE(banner->text().isEmpty());
    EXPECT_FALSE(toggle(screen, "Kofi Boateng", "My Classes")->isChecked()) << "the switches show what is stored";
    EXPECT_EQ(texts(privileges(kofi_).value("allowedTabs")), (QStringList{"home", "grades"}));
    EXPECT_NE(button(card(screen, "Kofi Boateng"), "Change Role"), nullptr) << "no longer busy";
}

TEST_F(UserAccessTest, PasswordResets)
{
    // This account can sign in, but its profile has no "email" field, and the page then reports no
    // address.
    account("nomail@example.com", {{"displayName", "No Mail"}, {"role", "parent"}, {"schoolId", kSchool}});
    // The profile names an address that no account uses, unlike the one this account signs in
    // with.
    account("gone@example.com", {{"displayName", "Gone"}, {"role", "parent"}, {"schoolId", kSchool},
                                 {"email", "unknown@example.com"}});
    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen).size() == 4; }));

    click(awaitButton([&] { return card(screen, "No Mail"); }, "Reset Password"));
    // Read straight after the click: without an address there is no request to wait for.
    EXPECT_EQ(snack(screen), "No email address on record for this user.");
    // No mail service is set up here: the screen says the mail waits, and an
    // address without an account gets the same answer as one with.
    click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Reset Password"));
    EXPECT_TRUE(waitUntil([&] {
        return snack(screen)
               == "The password reset email to kofi@example.com is queued but not sent: no mail service is set up.";
    })) << snack(screen).toStdString();
    click(awaitButton([&] { return card(screen, "Gone"); }, "Reset Password"));
    EXPECT_TRUE(waitUntil([&] {
        return snack(screen)
               == "The password reset email to unknown@example.com is queued but not sent: no mail service is set up.";
    })) << snack(screen).toStdString();
}

// Without mail, the administrator hands a reset link over: copied, or
// printed in a letter.
TEST_F(UserAccessTest, AResetLinkIsCopiedOrPrintedWithoutMail)
{
    TestWindow *window = nullptr;
    AdminUserAccessScreen *screen = open(&window);
    std::unique_ptr<TestWindow> owner(window);
    // Opens the dialog and presses the button with the given object name, which is not its label.
    // The dialog is not there right after the click, so it is waited for. If it never appears, the
    // failure is recorded and the button is skipped instead of reached through a null pointer.
    const auto choose = [&](const char *action) {
        click(awaitButton([&] { return card(screen, "Kofi Boateng"); }, "Reset Password Without Mail"));
        QDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = screen->findChild<QDialog *>("resetLinkDialog")) != nullptr; }));
        if (dialog)
            click(dialog->findChild<QPushButton *>(QString::fromLatin1(action)));
    };
    // Text left from earlier would otherwise satisfy the wait below before the link is copied.
    QGuiApplication::clipboard()->clear();
    choose("copyResetLink");
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().contains("code="); }))
        << snack(screen).toStdString();
    EXPECT_EQ(snack(screen), "The password reset link for Kofi Boateng is copied.");

    choose("printResetLetter");
    // Two pages in the navigator: the screen itself and the letter's preview opened on top of it.
    ASSERT_TRUE(waitUntil([&] { return window->navigator->count() == 2; })) << snack(screen).toStdString();
    EXPECT_NE(qobject_cast<DocumentPreviewPage *>(window->navigator->currentWidget()), nullptr);
}

TEST_F(UserAccessTest, CardsOfALargeSchoolAreMadeAsTheListIsScrolled)
{
    await(runtime_->server()->commit(parents(150)));
    auto *screen = new AdminUserAccessScreen(container_->people(), container_->schoolSettings(), kSchool);
    TestWindow window(screen, 800, 700);
    // The 150 parents, the administrator and the teacher make 152 accounts, but only the first 60
    // get cards at first.
    ASSERT_TRUE(waitUntil([&] { return cards(screen).size() == 60; }));
    EXPECT_EQ(cardNames(screen).mid(0, 3), (QStringList{"Abena Owusu", "Kofi Boateng", "Parent 000"}));

    auto *bar = screen->findChild<QScrollArea *>()->verticalScrollBar();
    // Reaching the end of the scroll range asks for the next 60 cards. The second time only 32 are
    // left, so the steps are 60, 120 and 152.
    for (int expected : {120, 152}) {
        bar->setValue(bar->maximum());
        ASSERT_TRUE(waitUntil([&] { return cards(screen).size() == expected; })) << expected;
    }
    EXPECT_EQ(cardNames(screen).last(), "Parent 149");
    // A change rebuilds as many cards as were shown.
    await(runtime_->server()->update(DocumentPath({"users", "parent149"}), {{"displayName", "Zed Parent"}}));
    // The renamed parent was last and still is, so only the text changes. The count below must not
    // fall back to the first 60.
    ASSERT_TRUE(waitUntil([&] { return cardNames(screen).last() == "Zed Parent"; }));
    EXPECT_EQ(cards(screen).size(), 152);
}

// Cards are made a few at a time over turns of the event loop; a change while
// they arrive starts the list again without leaving old cards behind, and a
// rebuild leaves the page where it was scrolled to.
TEST_F(UserAccessTest, CardsArriveAFewAtATimeAndARebuildKeepsThePlace)
{
    // The first 60 by name; "Zed Parent" sorts after them all.
    const auto expectedNames = [](bool renamed) {
        QStringList names{"Abena Owusu", "Kofi Boateng"};
        // Two names are fixed, so 58 parents fill up the 60: 000 to 057 normally, or 001 to 058
        // once Parent 000 has been renamed and sorts beyond them.
        for (int i = renamed ? 1 : 0; names.size() < 60; ++i)
            names << QStringLiteral("Parent %1").arg(i, 3, 10, QLatin1Char('0'));
        return names;
    };
    auto *screen = new AdminUserAccessScreen(container_->people(), container_->schoolSettings(), kSchool);
    TestWindow window(screen, 800, 700);
    ASSERT_TRUE(waitUntil([&] { return cards(screen).size() == 2; }));
    // The widget that holds the cards. A rebuild replaces it, and the QPointer then turns null,
    // which is how the test notices that the old list is gone.
    QPointer<QWidget> list = cards(screen).first()->parentWidget();
    // The first list must be complete, or its own filling could be mistaken for the one that the
    // write starts.
    ASSERT_TRUE(waitUntil([&] { return !isFilling(list); }));

    // One turn of the event loop at a time from the write on, to see the
    // list as it first shows.
    const QFuture<void> written = runtime_->server()->commit(parents(80));
    // The write is left running on purpose. Waiting for it here could run the event loop past the
    // moment when the new list is only partly filled.
    QDeadlineTimer deadline(kHangDeadline);
    // Ends at the first turn where the old list is gone and the new one has a card. The deadline
    // turns a rebuild that never comes into a failed check instead of a hang.
    while ((list || cards(screen).isEmpty()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_FALSE(cards(screen).isEmpty());
    list = cards(screen).first()->parentWidget();
    EXPECT_TRUE(isFilling(list)) << "the rest come on later turns";
    EXPECT_LT(cards(screen).size(), 60);
    // The write has to be finished before the next one changes a parent it creates.
    await(written);

    // Call this once after each change. It waits until the list known so far is deleted, takes the
    // new one and lets it fill up. A rebuild that is already over by then does no harm, as the
    // pointer is null by that time. Without any rebuild the wait runs out.
    const auto settled = [&] {
        const QPointer<QWidget> old = list;
        EXPECT_TRUE(waitUntil([&] { return !old && !cards(screen).isEmpty(); }));
        list = cards(screen).first()->parentWidget();
        EXPECT_TRUE(waitUntil([&] { return !isFilling(list); }));
        processEvents();
    };
    // Parent 000 moves to the end of the list while the cards arrive.
    await(runtime_->server()->update(DocumentPath({"users", "parent000"}), {{"displayName", "Zed Parent"}}));
    settled();
    // Comparing all the names also shows that no card of the interrupted list is left behind,
    // since findChildren would have returned it too.
    EXPECT_EQ(cardNames(screen), expectedNames(true));

    auto *bar = screen->findChild<QScrollArea *>()->verticalScrollBar();
    // setValue() limits its argument to the range, so 1000 is kept only if the list is tall
    // enough. The margin also keeps the position away from the end, where more cards would be
    // made.
    ASSERT_GT(bar->maximum(), 1400);
    bar->setValue(1000);
    await(runtime_->server()->update(DocumentPath({"users", "parent000"}), {{"displayName", "Parent 000"}}));
    settled();
    // Still 60 names, now with Parent 000 back in third place, so neither the rename nor the
    // scrolling added a further batch.
    EXPECT_EQ(cardNames(screen), expectedNames(false));
    EXPECT_EQ(bar->value(), 1000) << "the page stays where it was scrolled to";
}

}  // namespace
}  // namespace lorvane::test
