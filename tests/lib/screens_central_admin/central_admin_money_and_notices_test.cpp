/*
 * Drives the central administrator's broadcast and fee screens as a user would and then checks
 * what lands in the data store. A test seeds campuses for an organisation, signs in, puts a screen
 * in a window, types and clicks, and reads back the documents under each campus. Campuses and fee
 * items reach the screens asynchronously, so a test waits for a text or button that depends on
 * them before it acts. One test carries the broadcast on to the campus administrators' own
 * notifications page, and the fee tests follow an item from its sheet through the push to the
 * student records.
 */
#include "central_admin_fixture.h"

#include "lib/screens/central_admin/central_admin_broadcast_screen.h"
#include "lib/screens/central_admin/central_admin_fee_structure_screen.h"
#include "lib/screens/shared/announcement_card.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/auth_service.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace lorvane::test {
namespace {

class CentralAdminNoticesTest : public CentralAdminFixture {
protected:
    // Fee items belong to the organisation, not to a campus. Seeding and checking through this one
    // path keeps both on the collection that the screen lists.
    cloud::CollectionPath feeStructure() const
    {
        return cloud::CollectionPath::root("organizations").doc(kOrg).collection("feeStructure");
    }
};

TEST_F(CentralAdminNoticesTest, BroadcastWritesOneNoticePerCampus)
{
    seedCampus("A", "Accra", 300);
    seedCampus("B", "Kumasi", 120);
    // The fourth argument puts this campus under organisation "P", so the screen must count 2
    // campuses, not 3, and Z must end with no notice.
    seedCampus("Z", "Elsewhere", 10, "P");
    // The account has no display name here, which is why the notices below are expected to be
    // signed "Central Admin".
    signInCentralAdmin(kOrg, QString());
    auto *screen = new CentralAdminAnnouncementsScreen(container_->groups());
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->infoText() == "This notification will be sent to all 2 campuses simultaneously."; }));

    click(screen->sendButton());
    EXPECT_EQ(screen->errorText(), "Title is required.");
    // Blanks alone count as no title, and the refusal must come before anything is written to a
    // campus.
    typeInto(screen->titleField(), "   ");
    click(screen->sendButton());
    EXPECT_EQ(screen->errorText(), "Title is required.");
    EXPECT_TRUE(stored(records::schoolCollection("A", "notifications")).isEmpty());

    // The outer blanks are typed on purpose: the stored title has to be trimmed to "End of Term
    // Notice".
    typeInto(screen->titleField(), "  End of Term Notice ");
    QTest::keyClicks(screen->messageField(), "School closes on Friday.");
    screen->chooseType("payment");
    screen->chooseAudience("parents");
    click(screen->sendButton());
    ASSERT_TRUE(waitUntil([&] { return screen->sentText() == "Broadcast sent to 2 campuses!"; }));
    EXPECT_EQ(screen->titleField()->text(), "");
    EXPECT_EQ(screen->messageField()->toPlainText(), "");
    EXPECT_EQ(screen->chosenType(), "payment");  // the choices stay
    // Each campus holds its own copy of the notice. The size is asserted first because first()
    // needs a list that is not empty.
    for (const QString &campus : {QStringLiteral("A"), QStringLiteral("B")}) {
        const auto notices = stored(records::schoolCollection(campus, "notifications"));
        ASSERT_EQ(notices.size(), 1) << campus.toStdString();
        const cloud::ValueMap &n = notices.first().data;
        EXPECT_EQ(n.value("title").toString(), "End of Term Notice");
        EXPECT_EQ(n.value("body").toString(), "School closes on Friday.");
        EXPECT_EQ(n.value("type").toString(), "payment");
        EXPECT_EQ(n.value("audience").toString(), "parents");
        EXPECT_EQ(n.value("sentBy").toString(), uid_);
        EXPECT_EQ(n.value("sentByName").toString(), "Central Admin");
        EXPECT_TRUE(n.value("readBy").toList().isEmpty());
        EXPECT_EQ(n.value("source").toString(), "group_broadcast");
        EXPECT_TRUE(n.value("createdAt").isTimestamp());
    }
    EXPECT_TRUE(stored(records::schoolCollection("Z", "notifications")).isEmpty());

    // The sent box follows the live campus list.
    seedCampus("C", "Tamale", 40);
    // The text is worked out again from the current campuses, so it goes from 2 to 3 without a
    // second send.
    EXPECT_TRUE(waitUntil([&] { return screen->sentText() == "Broadcast sent to 3 campuses!"; }));

    // A failed batch writes nothing and keeps what was typed.
    typeInto(screen->titleField(), "Second");
    // Armed only after campus C is seeded, so that the failing write is the one the send button
    // starts.
    store_->faults().failNextWrites(1);
    click(screen->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->titleField()->text(), "Second");
    // The button has to come back after a failure, or the user could not try the kept text again.
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    // The one notice is still that of the first broadcast.
    EXPECT_EQ(stored(records::schoolCollection("A", "notifications")).size(), 1);
}

// Follows a broadcast from the sender to its readers. One session serves all the accounts, so each
// signs out before the next signs in.
TEST_F(CentralAdminNoticesTest, ABroadcastReachesTheNotificationsOfEachCampusAdministrator)
{
    seedCampus("A", "Accra", 300);
    seedCampus("B", "Kumasi", 120);
    seedCampus("Z", "Elsewhere", 10, "P");
    // Campus A's own announcement, older than the broadcast.
    await(db_->set(records::schoolCollection("A", "announcements").doc("a1"),
                   {{"title", "Sports Day"}, {"content", "Friday"},
                    {"createdAt", QDateTime::currentDateTimeUtc().addDays(-1)}}));
    // With a display name set, the card's author must be this name and not the general "Central
    // Admin".
    signInCentralAdmin(kOrg, QStringLiteral("Kofi Boateng"));
    {
        // The block closes the broadcast window before the sign-out, so no screen of the old
        // account is open when the next one signs in.
        auto *screen = new CentralAdminAnnouncementsScreen(container_->groups());
        TestWindow window(screen);
        // The blank before the 2 keeps a count such as 12 from matching.
        ASSERT_TRUE(waitUntil([&] { return screen->infoText().contains(" 2 campuses"); }));
        typeInto(screen->titleField(), "End of Term Notice");
        QTest::keyClicks(screen->messageField(), "Schools close on Friday.");
        click(screen->sendButton());
        ASSERT_TRUE(waitUntil([&] { return screen->sentText() == "Broadcast sent to 2 campuses!"; }));
    }
    await(AuthService::instance().signOut());

    // The newest item comes first: "Sports Day" is dated a day back, so the broadcast stands above
    // it at campus A. Campus B had nothing of its own, and Z is of another organisation.
    const struct {
        const char *campus;
        QStringList shown;
    } cases[] = {
        {"A", {"End of Term Notice", "Sports Day"}},
        {"B", {"End of Term Notice"}},
        {"Z", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.campus);
        test::signInAs(QStringLiteral("admin"),
                       {.email = QStringLiteral("head-%1@example.com").arg(c.campus),
                        .displayName = QStringLiteral("Head of ") + c.campus,
                        .schoolId = QString::fromLatin1(c.campus)},
                       *identity_, *db_);
        auto *page = new NotificationsScreen(container_->communication());
        TestWindow window(page);
        // Without this wait the empty case could be judged while the page is still loading.
        ASSERT_TRUE(waitUntil([&] { return page->state() != NotificationsScreen::State::Loading; }));
        if (c.shown.isEmpty()) {
            EXPECT_EQ(page->state(), NotificationsScreen::State::Empty);
        } else {
            // The end of loading need not mean that both items are in, so the full list gets a
            // wait of its own.
            ASSERT_TRUE(waitUntil([&] { return page->shownItems() == c.shown; })) << page->shownItems().join(", ").toStdString();
            // value(0) gives a null pointer when there is no card, which the next line turns into
            // a plain test failure.
            auto *card = page->findChildren<AnnouncementCard *>().value(0);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->announcement().body, "Schools close on Friday.");
            EXPECT_EQ(card->announcement().author, "Kofi Boateng");
        }
        await(AuthService::instance().signOut());
    }
}

TEST_F(CentralAdminNoticesTest, BroadcastIsDisabledWithoutCampuses)
{
    signInCentralAdmin();
    auto *screen = new CentralAdminAnnouncementsScreen(container_->groups());
    TestWindow window(screen);
    processEvents();
    // Zero takes the same wording as several campuses; only a count of one has its own sentence.
    EXPECT_EQ(screen->infoText(), "This notification will be sent to all 0 campuses simultaneously.");
    EXPECT_FALSE(screen->sendButton()->isEnabled());
}

// A group of one campus is told of as one, on the broadcast and on a push.
TEST_F(CentralAdminNoticesTest, AGroupOfOneCampusIsCountedAsOne)
{
    seedCampus("A", "Accra", 300);
    // The category "all" makes the push dialog speak of every active student, where an item of one
    // level names that level.
    await(db_->set(feeStructure().doc("f1"), {{"feeName", "Levy"}, {"amount", 50.0}, {"category", "all"},
                                              {"term", "Term 1"}, {"createdAt", QDateTime::currentDateTime()}}));
    signInCentralAdmin(kOrg, QString());
    auto *notices = new CentralAdminAnnouncementsScreen(container_->groups());
    TestWindow window(notices);
    // The button is disabled while there are no campuses, so its being enabled shows that the
    // campus has arrived.
    ASSERT_TRUE(waitUntil([&] { return notices->sendButton()->isEnabled(); }));
    EXPECT_EQ(notices->infoText(), "This notification will be sent to 1 campus.");
    typeInto(notices->titleField(), "Sports Day");
    QTest::keyClicks(notices->messageField(), "On Friday.");
    click(notices->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !notices->sentText().isEmpty(); }));
    EXPECT_EQ(notices->sentText(), "Broadcast sent to 1 campus!");

    auto *fees = new CentralAdminFeeStructureScreen(container_->groups());
    TestWindow feesWindow(fees);
    // The push button belongs to a listed item, so it exists only once the seeded item has reached
    // the screen.
    ASSERT_TRUE(waitUntil([&] { return fees->findChild<QToolButton *>("pushFee") != nullptr; }));
    click(fees->findChild<QToolButton *>("pushFee"));
    auto *dialog = feesWindow.window.findChild<QDialog *>("pushFeeDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(texts(dialog, "pushFeeText"),
              QStringList{"This will create a fee record of GHS 50.00 for every active student across 1 campus."});
    // The date is counted from the program's clock, so it lies 30 days ahead on whatever day the
    // test runs. It is typed day first.
    QTest::keyClicks(dialog->findChild<QLineEdit *>("pushDueDate"), clock().today().addDays(30).toString("dd/MM/yyyy"));
    click(dialog->findChild<QPushButton *>("pushConfirm"));
    EXPECT_TRUE(waitUntil([&] {
        // There may be no snack bar yet while polling, so the pointer is tested before its text is
        // read.
        return SnackBar::current(fees) && SnackBar::current(fees)->text() == "Pushed to 1 campus.";
    }));
}

TEST_F(CentralAdminNoticesTest, FeeItemChecksAndSaves)
{
    signInCentralAdmin();
    auto *screen = new CentralAdminFeeStructureScreen(container_->groups());
    TestWindow window(screen);
    processEvents();
    ASSERT_NE(screen->findChild<EmptyStateWidget *>(), nullptr);

    // In the first row both fields are wrong and the name's error wins, so the name is checked
    // first. "inf" and "nan" can be read as floating-point numbers, so parsing alone is not enough
    // to refuse them.
    const struct {
        const char *name;
        const char *amount;
        const char *error;
    } cases[] = {{"  ", "abc", "Fee name required."},     {"Tuition", "0", "Enter a valid amount."},
                 {"Tuition", "-5", "Enter a valid amount."}, {"Tuition", "abc", "Enter a valid amount."},
                 {"Tuition", "inf", "Enter a valid amount."}, {"Tuition", "nan", "Enter a valid amount."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        // Each case has a fresh sheet, so an error left by the case before cannot pass for this
        // one's.
        central_admin::AddFeeSheet sheet(container_->groups(), kOrg);
        typeInto(sheet.nameField(), c.name);
        typeInto(sheet.amountField(), c.amount);
        click(sheet.saveButton());
        EXPECT_EQ(sheet.errorText(), c.error);
    }
    // None of the six refused entries may have left an item behind.
    EXPECT_TRUE(stored(feeStructure()).isEmpty());

    click(screen->addButton());
    auto *sheet = window.window.findChild<central_admin::AddFeeSheet *>();
    ASSERT_NE(sheet, nullptr);
    // From here the sheet is the one the screen opens itself, and the saved name must lose its
    // outer blanks.
    typeInto(sheet->nameField(), " PTA Levy ");
    typeInto(sheet->amountField(), "150.5");
    // The category is stored as a key, "pre_school" for "Pre-School", while the term is stored
    // just as it is shown.
    chooseEntry(sheet->categoryBox(), "Pre-School");
    chooseEntry(sheet->termBox(), "Annual");
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return stored(feeStructure()).size() == 1; }));
    const cloud::ValueMap item = stored(feeStructure()).first().data;
    EXPECT_EQ(item.value("feeName").toString(), "PTA Levy");
    EXPECT_EQ(item.value("amount").toDouble(), 150.5);
    EXPECT_EQ(item.value("category").toString(), "pre_school");
    EXPECT_EQ(item.value("term").toString(), "Annual");
    // The screen learns of the saved item from the store: one item of 150.5 gives "1 fee item" and
    // a total of 150.50.
    EXPECT_TRUE(waitUntil([&] { return texts(screen, "feeCount") == QStringList{"1 fee item"}; }));
    EXPECT_EQ(texts(screen, "feeTotal"), QStringList{"Total: GHS 150.50"});
}

TEST_F(CentralAdminNoticesTest, PushBillsEveryActiveStudentOfEachCampusAndDeleteRemoves)
{
    seedCampus("A", "Accra", 300);
    seedCampus("B", "Kumasi", 120);
    // Everyone shares the last name Mensah, so the expected names on the bills are the first name
    // followed by "Mensah".
    const auto student = [&](const char *campus, const char *id, const char *first, const char *className, bool active) {
        await(db_->set(records::schoolCollection(campus, "students").doc(id),
                       {{"firstName", first}, {"lastName", "Mensah"}, {"className", className}, {"active", active}}));
    };
    // The item is for "jhs". Ama, Kofi and Akua are active in a JHS class and must be billed; Esi
    // is not active and Yaw is in Primary 4.
    student("A", "a1", "Ama", "JHS 1", true);
    student("A", "a2", "Kofi", "JHS 3", true);
    student("A", "a3", "Esi", "JHS 2", false);     // left the school
    student("A", "a4", "Yaw", "Primary 4", true);  // not of the item's level
    student("B", "b1", "Akua", "JHS 2", true);
    // As the Add Fee sheet stores an item: no due date of its own.
    await(db_->set(feeStructure().doc("f1"), {{"feeName", "Tuition"}, {"amount", 400.0}, {"category", "jhs"},
                                              {"term", "Term 1"}, {"createdAt", QDateTime::currentDateTime()}}));
    signInCentralAdmin();
    auto *screen = new CentralAdminFeeStructureScreen(container_->groups());
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QToolButton *>("pushFee") != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return screen->findChildren<QToolButton *>("pushFee").size() == 1; }));

    // Cancelled: nothing written.
    click(screen->findChild<QToolButton *>("pushFee"));
    auto *dialog = window.window.findChild<QDialog *>("pushFeeDialog");
    ASSERT_NE(dialog, nullptr);
    // It says whom it bills: one level's students, not every student.
    EXPECT_EQ(texts(dialog, "pushFeeText"),
              QStringList{"This will create a fee record of GHS 400.00 for every active JHS student across 2 campuses."});
    dialog->reject();
    processEvents();
    EXPECT_TRUE(stored(records::schoolCollection("A", "feeRecords")).isEmpty());

    click(screen->findChild<QToolButton *>("pushFee"));
    dialog = window.window.findChild<QDialog *>("pushFeeDialog");
    ASSERT_NE(dialog, nullptr);
    // No bill goes out without the day it falls due.
    auto *due = dialog->findChild<QLineEdit *>("pushDueDate");
    ASSERT_NE(due, nullptr);
    // The name gives the year-first form, although the field also takes the day-first form typed
    // further down.
    EXPECT_EQ(due->accessibleName(), "Due Date (YYYY-MM-DD)");
    EXPECT_FALSE(dialog->findChild<QPushButton *>("pushConfirm")->isEnabled());
    // There is no month 13, so the text has the right shape but names no day, and confirming stays
    // disabled.
    QTest::keyClicks(due, "2026-13-01");
    EXPECT_FALSE(dialog->findChild<QPushButton *>("pushConfirm")->isEnabled());
    // A day that is no day says so; one written as in Ghana is taken.
    EXPECT_TRUE(dialog->findChild<QLabel *>("pushDueHint")->isVisibleTo(dialog));
    // keyClicks adds to what is in the field, so the rejected date has to go first.
    due->clear();
    QTest::keyClicks(due, "15/01/2026");
    EXPECT_FALSE(dialog->findChild<QLabel *>("pushDueHint")->isVisibleTo(dialog));
    click(dialog->findChild<QPushButton *>("pushConfirm"));
    // The message names both campuses, so the records are read only after the push reports that it
    // is done.
    ASSERT_TRUE(waitUntil([&] {
        return SnackBar::current(screen) && SnackBar::current(screen)->text() == "Pushed to 2 campuses.";
    }));
    const struct {
        const char *campus;
        QStringList billed;
    } campuses[] = {{"A", {"Ama Mensah", "Kofi Mensah"}}, {"B", {"Akua Mensah"}}};
    for (const auto &c : campuses) {
        SCOPED_TRACE(c.campus);
        QStringList billed;
        for (const auto &record : stored(records::schoolCollection(c.campus, "feeRecords"))) {
            const cloud::ValueMap &r = record.data;
            billed << r.value("studentName").toString();
            EXPECT_FALSE(r.value("studentId").toString().isEmpty());
            EXPECT_TRUE(r.value("className").toString().startsWith("JHS"));
            EXPECT_EQ(r.value("feeName").toString(), "Tuition");
            // The seeded item has no description, and the bill carries the fee's name in that
            // place.
            EXPECT_EQ(r.value("description").toString(), "Tuition");
            EXPECT_EQ(r.value("amount").toDouble(), 400.0);
            EXPECT_EQ(r.value("paid").toDouble(), 0.0);
            ASSERT_TRUE(r.value("dueDate").isTimestamp());
            // The date is compared in local time, because midnight local time can fall on another
            // day in UTC.
            EXPECT_EQ(r.value("dueDate").toTimestamp().toLocalDateTime().date(), QDate(2026, 1, 15));
            EXPECT_EQ(r.value("status").toString(), "unpaid");
            EXPECT_EQ(r.value("source").toString(), "group_template");
        }
        // Sorted so that the comparison does not depend on the order in which the store returns
        // the records.
        billed.sort();
        EXPECT_EQ(billed, c.billed);
    }
    EXPECT_FALSE(screen->isPushing());

    // One press is enough; no dialog is answered before the item goes. The empty state then
    // returns because the list follows the store.
    click(screen->findChild<QToolButton *>("deleteFee"));
    EXPECT_TRUE(waitUntil([&] { return stored(feeStructure()).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->findChild<EmptyStateWidget *>() != nullptr; }));
}

}  // namespace
}  // namespace lorvane::test
