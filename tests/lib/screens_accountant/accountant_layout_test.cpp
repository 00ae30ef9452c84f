#include "accountant_fixture.h"

#include "lib/root/screen_registry.h"
#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/accountant_settings_screen.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/responsive_portal_shell.h"

#include <QAbstractButton>
#include <QLabel>
#include <algorithm>

namespace lorvane::test {
namespace {

using accountant::FinanceStores;

class AccountantLayoutTest : public AccountantFixture {};

TEST_F(AccountantLayoutTest, TabsFollowTheTabPrivileges)
{
    const struct {
        QStringList allowed;
        QStringList shown;
    } cases[] = {
        {{}, {"home", "finance", "statements", "reports"}},
        {{"reports", "finance"}, {"finance", "reports"}},
        {{"grades"}, {"home"}},
        {{"statements", "nonsense"}, {"statements"}},
    };
    const QString uid = signInAccountant();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allowed.join(u',').toStdString());
        setAllowedTabs(uid, c.allowed);
        AccountantLayout layout;
        ASSERT_TRUE(waitUntil([&] { return !layout.visibleTabs().isEmpty(); }));
        EXPECT_EQ(layout.visibleTabs(), c.shown);
        EXPECT_EQ(layout.shell()->currentIndex(), 0);
    }
}

// Privileges that cannot be read leave Home with a notice, and the tabs come
// back by themselves once the record can be read again.
TEST_F(AccountantLayoutTest, UnreadablePrivilegesAreSaidAndReadAgain)
{
    const QString uid = signInAccountant();
    store_->faults().failReadsOf(QStringLiteral("userPrivileges"), 1'000'000,
                                 Error(errc::Unavailable, QStringLiteral("The connection was lost.")));
    setAllowedTabs(uid, {QStringLiteral("home"), QStringLiteral("reports")});
    auto *layout = new AccountantLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return !layout->visibleTabs().isEmpty(); }));
    EXPECT_EQ(layout->visibleTabs(), QStringList({"home"}));
    QLabel *notice = layout->findChild<QLabel *>(QStringLiteral("privilegesNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(layout));
    EXPECT_TRUE(notice->text().startsWith("Your portal permissions could not be loaded"));

    store_->faults().clear();  // the connection returns
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs() == QStringList({"home", "reports"}); }));
    processEvents();
    const auto notices = layout->findChildren<QLabel *>(QStringLiteral("privilegesNotice"));
    EXPECT_TRUE(std::none_of(notices.cbegin(), notices.cend(), [&](QLabel *l) { return l->isVisibleTo(layout); }));
}

TEST_F(AccountantLayoutTest, FinanceTabShowsTheFinanceScreen)
{
    signInAccountant({QStringLiteral("finance"), QStringLiteral("reports")});
    auto *layout = new AccountantLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
    EXPECT_TRUE(qobject_cast<AccountantFinanceScreen *>(layout->currentScreen()));
}

// The router's "/accountant" reaches the portal, no longer the placeholder.
TEST_F(AccountantLayoutTest, RouteShowsThePortal)
{
    registerBuiltInScreens();
    signInAccountant();
    std::unique_ptr<QWidget> page(ScreenRegistry::create(QStringLiteral("/accountant")));
    EXPECT_TRUE(qobject_cast<AccountantLayout *>(page.get()));
}

// The tapped tab is kept as tapped: fewer tabs clamp what is shown, and the
// tab comes back when the privileges grant it again.
TEST_F(AccountantLayoutTest, SelectedTabSurvivesShrinkingPrivileges)
{
    const QString uid = signInAccountant();
    auto *layout = new AccountantLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 4; }));
    layout->selectTab(3);
    EXPECT_EQ(layout->shell()->currentIndex(), 3);

    const cloud::DocumentPath privileges({QStringLiteral("schools"), kSchool, QStringLiteral("userPrivileges"), uid});
    const cloud::DocumentPath user({QStringLiteral("users"), uid});
    // The privileges are read again when the profile changes.
    await(db_->set(privileges, {{QStringLiteral("allowedTabs"), cloud::ValueList{QStringLiteral("home"), QStringLiteral("finance")}}}));
    await(db_->update(user, {{QStringLiteral("displayName"), QStringLiteral("Ama K. Mensah")}}));
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 2; }));
    EXPECT_EQ(layout->shell()->currentIndex(), 1);
    EXPECT_TRUE(qobject_cast<AccountantFinanceScreen *>(layout->currentScreen()));

    await(db_->remove(privileges));
    await(db_->update(user, {{QStringLiteral("displayName"), QStringLiteral("Ama Mensah")}}));
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 4; }));
    EXPECT_EQ(layout->shell()->currentIndex(), 3);
}

// One person's finance data never streams on into the next person's session.
TEST_F(AccountantLayoutTest, SignOutClosesTheFinanceStores)
{
    signInAccountant();
    QPointer<accountant::LiveList> payments = FinanceStores::payments(kSchool);
    ASSERT_TRUE(payments);
    ASSERT_TRUE(waitUntil([&] { return payments->delivered(); }));
    EXPECT_EQ(FinanceStores::payments(kSchool), payments.data()) << "shared while the same person is signed in";

    await(AuthService::instance().signOut());
    ASSERT_TRUE(waitUntil([&] { return !authStateProvider().isSignedIn(); }));
    EXPECT_FALSE(payments) << "closed at sign-out";
    EXPECT_EQ(FinanceStores::instance()->openCount(), 0);
    EXPECT_EQ(FinanceStores::payments(kSchool), nullptr) << "nothing opens while nobody is signed in";

    // A payment stored now reaches only a store opened for the next person.
    await(db_->add(collection(QStringLiteral("payments")),
                   {{QStringLiteral("amount"), 10.0}, {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    await(AuthService::instance().signInWithEmail(QStringLiteral("accountant@example.com"), kPassword));
    ASSERT_TRUE(waitUntil([&] { return authStateProvider().isSignedIn(); }));
    QPointer<accountant::LiveList> again = FinanceStores::payments(kSchool);
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return again->delivered(); }));
    EXPECT_EQ(again->docs().size(), 1);
}

// The settings page is pushed over the portal; whatever the window's width it
// offers a way back to the tab it was opened from.
TEST_F(AccountantLayoutTest, SettingsLeadBackAtEveryWidth)
{
    signInAccountant();
    for (const int width : {600, 899, 900, 1280}) {
        SCOPED_TRACE(width);
        auto *portal = new QLabel(QStringLiteral("portal"));
        TestWindow window(portal, width, 760);
        window.navigator->push(new NavShellPage(new AccountantSettingsScreen));
        processEvents();
        ASSERT_EQ(window.navigator->count(), 2);
        QAbstractButton *back = nullptr;
        for (QAbstractButton *button : window.window.findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&window.window) && (button->accessibleName() == "Back" || button->text() == "Back"))
                back = button;
        ASSERT_NE(back, nullptr) << "a dead end";
        QTest::mouseClick(back, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window.navigator->count() == 1; }));
    }
}

}  // namespace
}  // namespace lorvane::test
