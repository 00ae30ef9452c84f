/*
 * Covers two things an organization sends down to its campuses: broadcast notices and fee items.
 * The tests work the screens as a user would, then read the stored documents to see what was
 * written and where. A notice goes from the form straight into each campus's notifications, while
 * a fee item is first saved under the organization and reaches the campuses only when it is
 * pushed. Campuses are seeded with an owning organization, and that decides who is counted and who
 * receives anything.
 */
#include "org_fixture.h"

#include "lib/screens/org/org_broadcast_screen.h"
#include "lib/screens/org/org_fee_structure_screen.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/snack_bar.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace lorvane::test {
namespace {

class OrgNoticesTest : public OrgFixture {
protected:
    // The organization's own list of fee items, apart from the feeRecords each campus holds.
    // Saving and deleting are checked here, pushing on the campus side.
    cloud::CollectionPath feeStructure() const
    {
        return cloud::CollectionPath::root("organizations").doc(kOrg).collection("feeStructure");
    }
};

TEST_F(OrgNoticesTest, BroadcastWritesOneNoticePerCampus)
{
    seedCampus("A", "Accra", 300);
    seedCampus("B", "Kumasi", 120);
    // Z belongs to organization "P", so it must neither be counted, which keeps the text at 2
    // campuses, nor receive a notice.
    seedCampus("Z", "Elsewhere", 10, "P");
    signInCentralAdmin(kOrg, QString());
    auto *screen = new CentralAdminAnnouncementsScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->infoText() == "This notification will be sent to all 2 campuses simultaneously."; }));

    click(screen->sendButton());
    EXPECT_EQ(screen->errorText(), "Title is required.");
    // A title of blanks is refused like an empty one, so it must be trimmed before the check.
    // Further down, "  End of Term Notice " is stored without its outer blanks.
    typeInto(screen->titleField(), "   ");
    click(screen->sendButton());
    EXPECT_EQ(screen->errorText(), "Title is required.");
    EXPECT_TRUE(stored(records::schoolCollection("A", "notifications")).isEmpty());

    typeInto(screen->titleField(), "  End of Term Notice ");
    QTest::keyClicks(screen->messageField(), "School closes on Friday.");
    screen->chooseType("payment");
    screen->chooseAudience("parents");
    click(screen->sendButton());
    ASSERT_TRUE(waitUntil([&] { return screen->sentText() == "Broadcast sent to 2 campuses!"; }));
    // Success clears what was typed so that the same notice is not sent twice by another press,
    // but leaves the type and audience as they were.
    EXPECT_EQ(screen->titleField()->text(), "");
    EXPECT_EQ(screen->messageField()->toPlainText(), "");
    EXPECT_EQ(screen->chosenType(), "payment");  // the choices stay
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
        // The time has to be stored as a timestamp and not as text.
        EXPECT_TRUE(n.value("createdAt").isTimestamp());
    }
    EXPECT_TRUE(stored(records::schoolCollection("Z", "notifications")).isEmpty());

    // The sent box follows the live campus list.
    seedCampus("C", "Tamale", 40);
    EXPECT_TRUE(waitUntil([&] { return screen->sentText() == "Broadcast sent to 3 campuses!"; }));

    // A failed batch writes nothing and keeps what was typed.
    typeInto(screen->titleField(), "Second");
    // The fault is armed before the click and hits the next write only. Campus A must then still
    // have the single notice from the first broadcast, not two.
    store_->faults().failNextWrites(1);
    click(screen->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText().isEmpty(); }));
    EXPECT_EQ(screen->titleField()->text(), "Second");
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_EQ(stored(records::schoolCollection("A", "notifications")).size(), 1);
}

TEST_F(OrgNoticesTest, BroadcastIsDisabledWithoutCampuses)
{
    signInCentralAdmin();
    auto *screen = new CentralAdminAnnouncementsScreen;
    TestWindow window(screen);
    processEvents();
    EXPECT_EQ(screen->infoText(), "This notification will be sent to all 0 campuses simultaneously.");
    EXPECT_FALSE(screen->sendButton()->isEnabled());
}

TEST_F(OrgNoticesTest, FeeItemChecksAndSaves)
{
    signInCentralAdmin();
    auto *screen = new CentralAdminFeeStructureScreen;
    TestWindow window(screen);
    processEvents();
    ASSERT_NE(screen->findChild<EmptyStateWidget *>(), nullptr);

    // The first row is wrong in both fields and expects the name's message, so the name is checked
    // first. Qt's number parsing accepts "inf" and "nan", so asking only whether the text parses
    // would let them through.
    const struct {
        const char *name;
        const char *amount;
        const char *error;
    } cases[] = {{"  ", "abc", "Fee name required."},     {"Tuition", "0", "Enter a valid amount."},
                 {"Tuition", "-5", "Enter a valid amount."}, {"Tuition", "abc", "Enter a valid amount."},
                 {"Tuition", "inf", "Enter a valid amount."}, {"Tuition", "nan", "Enter a valid amount."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        // A new sheet for each row, so that an error left by the row before cannot pass for this
        // one's.
        org::AddFeeSheet sheet(kOrg);
        typeInto(sheet.nameField(), c.name);
        typeInto(sheet.amountField(), c.amount);
        click(sheet.saveButton());
        EXPECT_EQ(sheet.errorText(), c.error);
    }
    EXPECT_TRUE(stored(feeStructure()).isEmpty());

    click(screen->addButton());
    auto *sheet = window.window.findChild<org::AddFeeSheet *>();
    ASSERT_NE(sheet, nullptr);
    typeInto(sheet->nameField(), " PTA Levy ");
    typeInto(sheet->amountField(), "150.5");
    // The box shows "pre school" but the stored key is "pre_school", as checked below. The term is
    // stored just as it is shown.
    chooseEntry(sheet->categoryBox(), "pre school");
    chooseEntry(sheet->termBox(), "Annual");
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return stored(feeStructure()).size() == 1; }));
    const cloud::ValueMap item = stored(feeStructure()).first().data;
    EXPECT_EQ(item.value("feeName").toString(), "PTA Levy");
    // 150.5 has an exact binary form, so comparing doubles for equality holds here; an amount such
    // as 0.1 plus 0.2 would not compare so neatly.
    EXPECT_EQ(item.value("amount").toDouble(), 150.5);
    EXPECT_EQ(item.value("category").toString(), "pre_school");
    EXPECT_EQ(item.value("term").toString(), "Annual");
    EXPECT_TRUE(waitUntil([&] { return texts(screen, "feeCount") == QStringList{"1 fee items"}; }));
    EXPECT_EQ(texts(screen, "feeTotal"), QStringList{"Total: GHS 150.50"});
}

TEST_F(OrgNoticesTest, PushWritesOneCampusRecordPerCampusAndDeleteRemoves)
{
    seedCampus("A", "Accra", 300);
    seedCampus("B", "Kumasi", 120);
    // The item is written directly, so this test does not depend on the sheet. Its due date is
    // plain text and must reach the campus records unchanged.
    await(db_->set(feeStructure().doc("f1"), {{"feeName", "Tuition"}, {"amount", 400.0}, {"category", "jhs"},
                                              {"term", "Term 1"}, {"dueDate", "2026-01-15"},
                                              {"createdAt", QDateTime::currentDateTime()}}));
    signInCentralAdmin();
    auto *screen = new CentralAdminFeeStructureScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<QToolButton *>("pushFee") != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return screen->findChildren<QToolButton *>("pushFee").size() == 1; }));

    // Cancelled: nothing written.
    click(screen->findChild<QToolButton *>("pushFee"));
    // The click returns while the dialog is still open, so the test can find it in the window and
    // answer it. A dialog that blocked until closed would hang here.
    auto *dialog = window.window.findChild<QDialog *>("pushFeeDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(texts(dialog, "pushFeeText"),
              QStringList{"This will create a fee record for every active student across 2 campuses."});
    dialog->reject();
    processEvents();
    EXPECT_TRUE(stored(records::schoolCollection("A", "feeRecords")).isEmpty());

    click(screen->findChild<QToolButton *>("pushFee"));
    dialog = window.window.findChild<QDialog *>("pushFeeDialog");
    ASSERT_NE(dialog, nullptr);
    click(dialog->findChild<QPushButton *>("pushConfirm"));
    // There may be no snack bar yet while this polls, so the pointer is tested before its text is
    // read.
    ASSERT_TRUE(waitUntil([&] {
        return SnackBar::current(screen) && SnackBar::current(screen)->text() == "Pushed to 2 campuses.";
    }));
    for (const QString &campus : {QStringLiteral("A"), QStringLiteral("B")}) {
        // The variable has the same name as the namespace, which works because a name in front of
        // :: is looked up among namespaces and types only.
        const auto records = stored(records::schoolCollection(campus, "feeRecords"));
        ASSERT_EQ(records.size(), 1);
        const cloud::ValueMap &r = records.first().data;
        EXPECT_EQ(r.value("feeName").toString(), "Tuition");
        EXPECT_EQ(r.value("amount").toDouble(), 400.0);
        EXPECT_EQ(r.value("dueDate").toString(), "2026-01-15");
        EXPECT_EQ(r.value("status").toString(), "unpaid");
        EXPECT_EQ(r.value("source").toString(), "group_template");
        EXPECT_FALSE(r.contains("studentId"));
    }
    EXPECT_FALSE(screen->isPushing());

    // The delete button acts at once, with no dialog in between. The list must then fall back to
    // its empty state by following the store.
    click(screen->findChild<QToolButton *>("deleteFee"));
    EXPECT_TRUE(waitUntil([&] { return stored(feeStructure()).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->findChild<EmptyStateWidget *>() != nullptr; }));
}

}  // namespace
}  // namespace lorvane::test
