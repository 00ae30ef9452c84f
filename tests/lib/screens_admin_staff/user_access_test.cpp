// Staff sign-in accounts: the grant panel's checks and failures, a retry after
// a failed grant, and what a grant stores.
#include "staff_fixture.h"

#include "lib/screens/admin/staff/user_access_tab.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/people_service.h"
#include "lib/widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace lorvane::test {
namespace {

namespace f = records::field;

// Drives the staff access tab through its buttons and fields, then reads the stored profile, the
// users document and the identity accounts to see what really happened. A test usually adds its
// profiles, lets showTab() build the tab and wait for the list, opens the panel with openFor(),
// and presses through grant(). The order matters: openFor() needs a built tab and grant() an open
// panel. The account remover is static in PeopleService, so SetUp and TearDown must stay a pair.
class UserAccessTest : public StaffFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below use the identity service and the
        // administrator sign-in that it provides.
        StaffFixture::SetUp();
        // The lambda keeps a pointer to this fixture and reads identity_ only when a uid has to be
        // deleted.
        PeopleService::setAccountRemover([this](const QString &uid) { return identity_->deleteAccount(uid); });
        signInAdmin();
    }
    void TearDown() override
    {
        // An empty function drops the pointer to this fixture while the fixture still exists; left
        // in place, it would dangle when the next test runs.
        PeopleService::setAccountRemover({});
        StaffFixture::TearDown();
    }

    // The returned pointer stays owned by tab_, so a second call or a reset ends its life. The
    // wait only asks for a loaded list, which may be empty or still lack a profile. A fatal ASSERT
    // is not possible here, because those macros need a function returning void.
    UserAccessTab *showTab()
    {
        tab_ = std::make_unique<UserAccessTab>(container_->people(), QStringLiteral("school-1"));
        tab_->resize(1000, 700);
        tab_->show();
        EXPECT_TRUE(waitUntil([&] { return tab_->profiles().has_value(); }));
        processEvents();
        return tab_.get();
    }
    // Takes the name as the row shows it, such as "OWUSU, Ama". A failed ASSERT leaves this helper
    // only, and the calling test runs on.
    void openFor(const QString &name)
    {
        ASSERT_TRUE(waitUntil([&] { return button(tab_.get(), "Grant Access to " + name) != nullptr; }));
        click(button(tab_.get(), "Grant Access to " + name));
        ASSERT_TRUE(tab_->grantPanel()->isVisible());
    }
    // Does not judge the outcome: a refusal, a failure and a success all end with the tab no
    // longer busy, so the caller has to look at errorText() and the panel.
    void grant(const QString &email, const QString &password)
    {
        tab_->emailInput()->setText(email);
        tab_->passwordInput()->setText(password);
        click(tab_->grantButton());
        ASSERT_TRUE(waitUntil([&] { return !tab_->isBusy(); }));
    }
    // The name must belong to a label inside the panel, as the pointer found is used directly.
    QString shownText(const QString &objectName)
    {
        return tab_->grantPanel()->findChild<QLabel *>(objectName)->text();
    }

    std::unique_ptr<UserAccessTab> tab_;
};

TEST_F(UserAccessTest, RowsShowTheRoleEmailAndAccountState)
{
    addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::role, "non-teaching"}, {f::email, "ama@example.com"}});
    addProfile({{f::firstName, "Kofi"}, {f::lastName, "Boateng"}, {f::userId, "uid-1"}});
    UserAccessTab *tab = showTab();
    // showTab() returns on the first loaded list, so the row checks wait until both profiles are
    // in it.
    ASSERT_TRUE(waitUntil([&] { return tab->profiles()->size() == 2; }));
    processEvents();
    // A stored userId is what makes the difference: Kofi has one, so his row reads Active and
    // offers no grant button, while Ama's row offers it.
    EXPECT_EQ(find(tab, "Active")->isVisible(), true);
    EXPECT_NE(button(tab, "Grant Access to OWUSU, Ama"), nullptr);
    EXPECT_EQ(button(tab, "Grant Access to BOATENG, Kofi"), nullptr);

    openFor("OWUSU, Ama");
    EXPECT_EQ(shownText("grantTitle"), "Grant Access — OWUSU, Ama");
    // A role without a portal: nothing announces the account it refuses.
    EXPECT_EQ(shownText("grantText"), "OWUSU, Ama cannot be given a login account.");
    EXPECT_FALSE(tab->grantButton()->isEnabled());
    EXPECT_EQ(tab->emailInput()->text(), "ama@example.com");
    EXPECT_TRUE(tab->passwordInput()->text().isEmpty());
}

TEST_F(UserAccessTest, MissingEmailOrAShortPasswordSendsNothing)
{
    // The profile has no role, and that does not block the panel the way an unsupported role does,
    // so the email and password checks are reached.
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}});
    showTab();
    openFor("OWUSU, Ama");
    // Three blanks count as no address, as the email is trimmed before the check. "seven77" has 7
    // characters, one short of the limit, while "long enough" has 11 and leaves the address as the
    // only fault.
    const struct {
        const char *email;
        const char *password;
    } cases[] = {{"", "long enough"}, {"   ", "long enough"}, {"ama@example.com", "seven77"}, {"ama@example.com", ""}};
    for (const auto &c : cases) {
        grant(c.email, c.password);
        EXPECT_EQ(tab_->errorText(), "Email and a password of at least 8 characters are required.") << c.email << c.password;
        EXPECT_TRUE(tab_->grantPanel()->isVisible());
    }
    EXPECT_FALSE(storedProfile(id).contains(f::userId));
}

// The grant panel is modal for the keyboard too: Tab goes round it; a
// refusal takes the focus to the field at fault with its message, and closing
// gives the focus back to the row's button.
TEST_F(UserAccessTest, TheGrantPanelKeepsTheKeyboardAndSaysRefusalsAtTheField)
{
    addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}});
    showTab();
    // Key presses and focus changes are dependable only in an active window, so the test stops
    // here if it cannot get one.
    tab_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab_.get()));
    QAbstractButton *row = button(tab_.get(), "Grant Access to OWUSU, Ama");
    ASSERT_NE(row, nullptr);
    // Opening with the Space key from a focused button gives the panel a known place to return the
    // focus to; the last check relies on it.
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    ASSERT_TRUE(tab_->grantPanel()->isVisible());
    // Steps 2 and 5 go backwards and the other six forwards, so the focus is tested in both
    // directions and must stay inside the panel after each press.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_TRUE(tab_->grantPanel()->isAncestorOf(QApplication::focusWidget())) << i;
    }

    const struct {
        const char *email, *password;
        QLineEdit *field;
    } cases[] = {{"", "long enough", tab_->emailInput()}, {"ama@example.com", "short", tab_->passwordInput()}};
    for (const auto &c : cases) {
        tab_->emailInput()->setText(c.email);
        tab_->passwordInput()->setText(c.password);
        // The focus is moved to the grant button first; otherwise the field could hold it from
        // before and the check would prove nothing.
        tab_->grantButton()->setFocus();
        QTest::keyClick(tab_->grantButton(), Qt::Key_Space);
        EXPECT_EQ(QApplication::focusWidget(), c.field);
        EXPECT_EQ(c.field->accessibleDescription(), "Email and a password of at least 8 characters are required.");
    }

    // With the focus on the cancel button, finding it on the row afterwards can only come from
    // closing the panel.
    tab_->cancelButton()->setFocus();
    QTest::keyClick(tab_->cancelButton(), Qt::Key_Space);
    EXPECT_FALSE(tab_->grantPanel()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), row);
}

TEST_F(UserAccessTest, AGrantCreatesTheAccountLinksTheProfileAndClosesThePanel)
{
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::displayName, "Ama Owusu"},
                                   {f::role, "accountant"}, {f::email, "old@example.com"}});
    showTab();
    openFor("OWUSU, Ama");
    // Eight blanks pass the check and are sent as typed.
    grant("  ama.login@example.com ", "        ");
    EXPECT_EQ(tab_->errorText(), "");
    EXPECT_FALSE(tab_->grantPanel()->isVisible());
    EXPECT_TRUE(tab_->passwordInput()->text().isEmpty());
    // The uid written into the profile leads to the users document, and that document's
    // staffProfileId must lead back, so the link is checked in both directions.
    const QString uid = storedProfile(id).value(f::userId).toString();
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_EQ(storedProfile(id).value(f::inviteStatus).toString(), "active");
    const cloud::ValueMap user = document(cloud::DocumentPath({"users", uid})).data;
    // The address was typed with blanks on both sides and is stored without them; the password, in
    // contrast, keeps its blanks.
    EXPECT_EQ(user.value(f::email).toString(), "ama.login@example.com");
    EXPECT_EQ(user.value(f::role).toString(), "accountant");
    EXPECT_EQ(user.value(f::staffProfileId).toString(), id);
    EXPECT_EQ(user.value(f::displayName).toString(), "Ama Owusu");
    // The login e-mail may differ from the profile's; only the account holds it.
    EXPECT_EQ(storedProfile(id).value(f::email).toString(), "old@example.com");
    // The row follows the stored profile through the loaded list, which may arrive after the panel
    // has closed, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return button(tab_.get(), "Grant Access to OWUSU, Ama") == nullptr; }));
    // Nothing stored anywhere holds the temporary password.
    for (const cloud::Value &value : user)
        EXPECT_NE(value.toString(), "        ");
    // Signing in with exactly eight blanks works only if the password reached the account
    // untrimmed.
    EXPECT_FALSE(await(identity_->signInWithEmailAndPassword("ama.login@example.com", "        ")).uid.isEmpty());
}

// Where no mail service is set up, the staff member's set-password mail only
// waits: the administrator is told so where the grant is made.
TEST_F(UserAccessTest, AGrantSaysWhenTheSetPasswordMailOnlyWaits)
{
    for (const bool queuedOnly : {true, false}) {
        SCOPED_TRACE(queuedOnly ? "no mail service" : "mail goes out");
        // Answers at once with a finished future, and a call to a function of another name fails
        // the test. The flag is captured by value, so each round gets its own answer.
        CloudFunctions::setInvoker([queuedOnly](const QString &, const QString &name, const cloud::ValueMap &) {
            EXPECT_EQ(name, "accountMailState");
            return QtFuture::makeReadyFuture(cloud::ValueMap{{"mailQueuedOnly", queuedOnly}, {"parentAccounts", qint64(0)}});
        });
        // The second round needs another person: Ama already has an account by then, so her row
        // has no grant button and her address is taken.
        const QString first = queuedOnly ? "Ama" : "Esi";
        addProfile({{f::firstName, first}, {f::lastName, "Owusu"}, {f::displayName, first + " Owusu"},
                    {f::role, "teacher"}});
        showTab();
        openFor("OWUSU, " + first);
        grant(first.toLower() + ".owusu@school.gh", "temporary-42");
        ASSERT_EQ(tab_->errorText(), "");
        SnackBar *bar = nullptr;
        if (queuedOnly) {
            ASSERT_TRUE(waitUntil([&] { return (bar = SnackBar::current(tab_.get())) != nullptr; }));
            EXPECT_EQ(bar->text(), "Access granted to Ama Owusu. The set-password mail to ama.owusu@school.gh is queued: "
                                   "no mail service is set up. Give them their temporary password yourself.");
            bar->dismiss();
        } else {
            // There is no event to wait for when nothing should appear, so pending events are run
            // once, and a missing bar or one without the word "queued" both pass.
            processEvents();
            bar = SnackBar::current(tab_.get());
            EXPECT_TRUE(bar == nullptr || !bar->text().contains("queued"));
        }
        // The next round begins with a new tab, so a bar or panel state from this one cannot reach
        // it.
        tab_.reset();
    }
    // The invoker is static and would otherwise answer calls in later tests too.
    CloudFunctions::setInvoker({});
}

TEST_F(UserAccessTest, AnImportedRoleWithoutAPortalGetsNoAccount)
{
    // Neither a teacher's account for a non-teaching member nor a changed role.
    const QString id = addProfile({{f::firstName, "Yaw"}, {f::lastName, "Darko"}, {f::role, "non teaching"}});
    showTab();
    openFor("DARKO, Yaw");
    const QString refusal = "Only administrators, teachers and accountants can sign in. This staff member's role "
                            "is \"non teaching\"; change the role in the staff form first.";
    EXPECT_EQ(tab_->errorText(), refusal);  // said as the panel opens
    EXPECT_EQ(shownText("grantText"), "DARKO, Yaw cannot be given a login account.");
    EXPECT_FALSE(tab_->grantButton()->isEnabled());
    EXPECT_FALSE(tab_->emailInput()->isEnabled());
    EXPECT_FALSE(tab_->passwordInput()->isEnabled());
    // Fills in a valid address and an 11-character password from code, which works on disabled
    // fields too, so the role is the one thing left to refuse the grant.
    grant("yaw@example.com", "temporary-1");
    EXPECT_EQ(tab_->errorText(), refusal);
    EXPECT_TRUE(tab_->grantPanel()->isVisible());
    EXPECT_FALSE(identity_->accountByEmail("yaw@example.com").has_value());
    EXPECT_FALSE(storedProfile(id).contains(f::userId));
    EXPECT_EQ(storedProfile(id).value(f::role).toString(), "non teaching");
    EXPECT_NE(button(tab_.get(), "Grant Access to DARKO, Yaw"), nullptr);
}

TEST_F(UserAccessTest, AnAddressInUseKeepsThePanelOpenWithTheServicesMessage)
{
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}});
    showTab();
    openFor("OWUSU, Ama");
    grant("ama@example.com", "temporary-1");  // the administrator's own address
    // The service's code is shown unchanged, and both typed values stay in the fields so that the
    // address alone can be corrected.
    EXPECT_EQ(tab_->errorText(), "EMAIL_EXISTS");
    EXPECT_TRUE(tab_->grantPanel()->isVisible());
    EXPECT_EQ(tab_->emailInput()->text(), "ama@example.com");
    EXPECT_EQ(tab_->passwordInput()->text(), "temporary-1");
    EXPECT_TRUE(tab_->grantButton()->isEnabled());
    EXPECT_FALSE(storedProfile(id).contains(f::userId));
}

TEST_F(UserAccessTest, AGrantThatFailedAfterTheAccountWasMadeCanBeRetried)
{
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}});
    showTab();
    openFor("OWUSU, Ama");
    // The profile goes away under the panel: the account is made, linking it fails.
    const cloud::ValueMap saved = storedProfile(id);
    // The removal has to come after openFor(), because the panel is reached through the profile's
    // row.
    await(db_->remove(profiles().doc(id)));
    grant("ama.owusu@example.com", "temporary-1");
    EXPECT_FALSE(tab_->errorText().isEmpty());
    EXPECT_TRUE(tab_->grantPanel()->isVisible());

    await(db_->set(profiles().doc(id), saved));
    // Pressed directly instead of through grant(), so the retry uses what the failed attempt left
    // in the fields. If the first account still held the address, the result would be
    // EMAIL_EXISTS.
    click(tab_->grantButton());
    ASSERT_TRUE(waitUntil([&] { return !tab_->isBusy(); }));
    EXPECT_EQ(tab_->errorText(), "");
    EXPECT_FALSE(storedProfile(id).value(f::userId).toString().isEmpty());
}

TEST_F(UserAccessTest, CancelClosesThePanelAndForgetsThePassword)
{
    addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}});
    showTab();
    openFor("OWUSU, Ama");
    tab_->passwordInput()->setText("temporary-1");
    click(tab_->cancelButton());
    EXPECT_FALSE(tab_->grantPanel()->isVisible());
    // An empty optional means that no staff member is being granted access; hiding the panel alone
    // would not show that.
    EXPECT_FALSE(tab_->granting().has_value());
    EXPECT_TRUE(tab_->passwordInput()->text().isEmpty());
}

TEST_F(UserAccessTest, NoProfilesShowsTheEmptyState)
{
    // With no profile added, profiles() holds an empty list, which differs from the missing value
    // it has before loading.
    UserAccessTab *tab = showTab();
    bool empty = false;
    for (QLabel *label : tab->findChildren<QLabel *>())
        empty = empty || label->text() == "No staff enrolled. Go to the Staff tab to enroll.";
    EXPECT_TRUE(empty);
}

}  // namespace
}  // namespace lorvane::test
