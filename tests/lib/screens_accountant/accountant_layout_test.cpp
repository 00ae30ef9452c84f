/*
 * Checks two promises of the accountant's signed-in area: that the finance tab puts up the finance
 * screen, and that the shared finance stores last no longer than the session that opened them. The
 * second test signs out and in again over the same database and follows a store through a
 * QPointer, which turns null once the store is destroyed.
 */
#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/widgets/shell/responsive_portal_shell.h"

namespace lorvane::test {
namespace {

using accountant::FinanceStores;

class AccountantLayoutTest : public AccountantFixture {};

TEST_F(AccountantLayoutTest, FinanceTabShowsTheFinanceScreen)
{
    signInAccountant({QStringLiteral("finance"), QStringLiteral("reports")});
    auto *layout = new AccountantLayout;
    TestWindow window(layout);
    // The shell is waited for because the current screen is only asked for once there is a shell
    // to hold it.
    ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
    EXPECT_TRUE(qobject_cast<AccountantFinanceScreen *>(layout->currentScreen()));
}

// One person's finance data never streams on into the next person's session.
TEST_F(AccountantLayoutTest, SignOutClosesTheFinanceStores)
{
    signInAccountant();
    // The test does not own this list, and holding it by QPointer is what lets the check after
    // sign-out see it go.
    QPointer<finance::LiveList> payments = FinanceStores::payments(kSchool);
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
    QPointer<finance::LiveList> again = FinanceStores::payments(kSchool);
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return again->delivered(); }));
    // The one document is the payment added while nobody was signed in, so the new store has read
    // the database afresh.
    EXPECT_EQ(again->docs().size(), 1);
}

}  // namespace
}  // namespace lorvane::test
