// The administrator's page of accounts that wait for their owner's password:
// the school's own accounts only, the link copied, the letter printed, each
// on the audit log.
#include "letters_fixture.h"

#include "lib/screens/admin/students/account_letters_page.h"
#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "support/test_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

namespace lorvane::test {
namespace {

// Checks the page of waiting accounts against the in-process server: the fixture creates accounts,
// the page lists those of the administrator's school, and its buttons fetch a link to copy or
// print. Each fetch must leave a "view" entry in auditLogs, which linkAudits() reads from the
// server, not from the page. The tests reach the page in three ways: from the Students screen,
// inside the portal frame, and on return from another page. Each waits for the List state or a
// filled list before using the rows.
class AccountLettersPageTest : public LettersFixture {
protected:
    // Reads the whole collection and keeps the entries whose action is "view", so other audited
    // actions do not disturb the counts. Callers should not rely on the order of the result.
    QList<cloud::DocumentSnapshot> linkAudits()
    {
        QList<cloud::DocumentSnapshot> entries;
        for (const auto &entry : await(runtime_->server()->get(cloud::Query::collection(cloud::CollectionPath({"auditLogs"})))).documents)
            if (entry.data.value("action") == cloud::Value("view"))
                entries.append(entry);
        return entries;
    }
};

TEST_F(AccountLettersPageTest, TheSchoolsWaitingAccountsHandTheirLinksOverOnRecord)
{
    // The printed letter can be checked only as extracted text, so without the tool the test is
    // skipped before it sets anything up.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    signInAdmin();
    // The id is kept because the button names "copy:" and "print:" end in it and the audit entries
    // carry it as their targetId.
    const QString kojo = waiting("kojo@home.gh", "Kojo Mensah", "parent");
    waiting("esi@pupils.gh", "Esi Mensah", "student");
    waiting("yaa@home.gh", "Yaa Boateng", "parent", "B");  // another school's
    account("efua@accra.gh", {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "Efua Teacher"}});

    // The page opens from the Students page's directory.
    seed(cloud::DocumentPath({"schools", "A", "students", "s1"}),
         {{"firstName", "Esi"}, {"lastName", "Mensah"}, {"className", "Basic 4"}, {"active", true}});
    auto *students = new AdminStudentsScreen(container_->students());
    TestWindow window(students);
    PageNavigator *navigator = window.navigator;
    QPushButton *open = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on every poll, since the button may be created or shown some time after
        // the screen.
        open = students->findChild<QPushButton *>("accountLettersButton");
        return open && open->isVisible();
    }));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 2; }));
    // findChild() searches below a widget and not the widget itself, so the list page sits inside
    // the page pushed here. The preview further down is the pushed page itself and is reached by a
    // cast.
    auto *page = navigator->currentWidget()->findChild<AccountLettersPage *>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->state() == AccountLettersPage::State::List; }));
    QStringList names;
    for (const AccountLettersPage::Account &a : page->accounts())
        names.append(a.name + " · " + AccountLettersPage::roleName(a.role));
    // Yaa belongs to school B and the teacher does not wait for a password, so both are missing.
    // Esi stands first although Kojo's account was made earlier.
    EXPECT_EQ(names, (QStringList{"Esi Mensah · Student", "Kojo Mensah · Parent"}));
    EXPECT_TRUE(page->findChild<QLabel *>("mailQueuedNote")->isVisible());
    // This has to run before the first click: an entry at this point would mean that merely
    // opening the list fetched a link.
    EXPECT_TRUE(linkAudits().isEmpty()) << "the list shows no link";

    auto *copy = page->findChild<QPushButton *>("copy:" + kojo);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->accessibleName(), "Copy link for Kojo Mensah");
    // The clipboard outlives the test, so old text is removed first; otherwise the wait below
    // could end before the link is copied.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("https://127.0.0.1:8443/account?code="));

    QTest::mouseClick(page->findChild<QPushButton *>("print:" + kojo), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->count() == 3; }));
    auto *preview = qobject_cast<DocumentPreviewPage *>(navigator->currentWidget());
    ASSERT_NE(preview, nullptr);
    // The preview page opens before its document is ready, so the bytes are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return !preview->document().isEmpty(); }));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(preview->document());
    // The other process opens the file by name and sees only what has left this process's buffer.
    file.flush();
    QProcess pdftotext;
    // The "-" sends the text to standard output, where it is read back below.
    pdftotext.start("pdftotext", {file.fileName(), "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(kHangDeadlineMs));
    const QString letter = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const char *expected : {"YOUR LORVANE ACCOUNT", "To: Kojo Mensah", "Account: kojo@home.gh", "Accra Basic",
                                 "https://127.0.0.1:8443/account?code="})
        EXPECT_TRUE(letter.contains(QString::fromUtf8(expected))) << expected << "\n" << letter.toStdString();

    // One entry for the copy, one for the letter, both of Kojo's account at school A.
    const auto audits = linkAudits();
    ASSERT_EQ(audits.size(), 2);
    for (const auto &entry : audits) {
        EXPECT_EQ(entry.data.value("targetId"), cloud::Value(kojo));
        EXPECT_EQ(entry.data.value("schoolId"), cloud::Value("A"));
    }
}

// Shown in the portal's frame, the page's list comes to the Tab key right
// after its top bar, before the sidebar made around it.
TEST_F(AccountLettersPageTest, TabReachesTheListRightAfterTheTopBar)
{
    signInAdmin();
    waiting("kojo@home.gh", "Kojo Mensah", "parent");
    auto *page = new AccountLettersPage(container_->schoolSettings(), "A");
    TestWindow window(new NavShellPage(page));
    window.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.window));
    // The row's buttons exist only once the list is loaded; tabbing earlier would pass them by.
    ASSERT_TRUE(waitUntil([&] { return page->state() == AccountLettersPage::State::List; }));
    // The top bar's last control.
    QWidget *menu = nullptr;
    // The loop does not stop at a match, so if several widgets had this name the last one found
    // would be used.
    for (QWidget *w : page->findChildren<QWidget *>())
        menu = w->accessibleName() == QLatin1String("Account menu") ? w : menu;
    ASSERT_NE(menu, nullptr);
    menu->setFocus();
    QStringList met;
    // One account gives one row with two buttons, so two presses cover the list.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Without a focused widget an empty name is recorded, and the comparison reports it.
        met.append(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QString());
    }
    EXPECT_EQ(met, (QStringList{"Copy link for Kojo Mensah", "Print letter for Kojo Mensah"}));
}

// Back on the page after another, the list is read again: an account made
// meanwhile shows, one whose owner chose a password meanwhile goes.
TEST_F(AccountLettersPageTest, TheListIsReadAgainWhenShownAgain)
{
    signInAdmin();
    const QString kojo = waiting("kojo@home.gh", "Kojo Mensah", "parent");
    auto *page = new AccountLettersPage(container_->schoolSettings(), "A");
    TestWindow window(page);
    ASSERT_TRUE(waitUntil([&] { return page->state() == AccountLettersPage::State::List; }));
    ASSERT_EQ(page->accounts().size(), 1);

    window.navigator->push(new QWidget);
    // The page must really be hidden before the accounts change, or the return would not count as
    // showing it again.
    ASSERT_TRUE(waitUntil([&] { return !page->isVisible(); }));
    waiting("esi@pupils.gh", "Esi Mensah", "student");
    // A teacher whose first password the administrator typed, not signed in yet.
    account("efua@accra.gh", {{"role", "teacher"}, {"schoolId", "A"}, {"displayName", "Efua Owusu"},
                              {"waitsForOwner", true}});
    // Uses up a reset token as Kojo would when choosing a password, so his account stops waiting
    // and has to leave the list.
    await(runtime_->identity().confirmPasswordReset(runtime_->identity().issuePasswordResetToken(kojo), kTestPassword));
    window.navigator->maybePop();
    QStringList names;
    // The old list stays readable until the new one arrives, so the names are rebuilt on every
    // poll. The last set remains in names for the failure message.
    EXPECT_TRUE(waitUntil([&] {
        names.clear();
        for (const AccountLettersPage::Account &a : page->accounts())
            names.append(a.name + " · " + AccountLettersPage::roleName(a.role));
        // Sorting here leaves the page's own order out of this test; it checks who is listed.
        names.sort();
        return names == QStringList({"Efua Owusu · Teacher", "Esi Mensah · Student"});
    })) << names.join(" | ").toStdString();
}

}  // namespace
}  // namespace lorvane::test
