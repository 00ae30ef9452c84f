/*
 * Runs the central admin's transfer board and its initiate form as live widgets over seeded cloud
 * records and checks what they show. Each test seeds the two schools and signs in before it builds
 * a screen, then waits, because lists and school boxes fill through the event loop. Selecting a
 * transfer opens a detail pane whose buttons act on the record; the tests read the result back
 * from the widgets, not from the store. Where a button is to reach a server callable, the
 * callables or a replacement invoker are installed before it is pressed.
 */
#include "central_admin_fixture.h"

#include "lib/screens/central_admin/central_admin_initiate_transfer_screen.h"
#include "lib/screens/central_admin/central_admin_transfers_screen.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/shell_services.h"
#include "readable_text.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace lorvane::test {
namespace {

class CentralAdminTransfersTest : public CentralAdminFixture {
protected:
    // Two schools in one organization and one student in school A. The counts of 2 expected in the
    // form's school boxes come from here, so another school added here would break those waits.
    void seedCampuses()
    {
        seedOrg("Golden Star Schools", "branch", {"A", "B"});
        seedCampus("A", "Accra", 300);
        seedCampus("B", "Kumasi", 120);
        // The start-to-accept test types this document's id, s1, into the form and expects "Ama
        // Owusu" back, so the id and both name fields must stay in step with it.
        await(db_->set(records::schoolCollection("A", "students").doc("s1"),
                       {{"firstName", "Ama"}, {"lastName", "Owusu"}, {"className", "JHS 1"}, {"active", true}}));
    }

    // Writes a transfer straight to the store, past the form and the callables, so a test can
    // choose the exact stored fields. An empty status leaves the field out altogether instead of
    // storing an empty text.
    void seedTransfer(const QString &id, const QString &status, int minutes, cloud::ValueMap extra = {})
    {
        // The minutes push createdAt forward from now to give a known order: 3 becomes now plus
        // 180 seconds, which is newer than 2 at plus 120. Two transfers seeded with the same
        // number would have no dependable order.
        cloud::ValueMap data{{"organizationId", kOrg},   {"entityType", "student"},
                             {"entityName", "Kojo " + id}, {"fromSchoolName", "Accra"},
                             {"toSchoolName", "Kumasi"}, {"fromSchoolId", "A"},
                             {"toSchoolId", "B"},        {"reason", "Relocation"},
                             {"createdAt", QDateTime::currentDateTime().addSecs(60 * minutes)}};
        if (!status.isEmpty())
            data.insert("status", status);
        // The extras go in last so that they can replace a default as well as add a field: t4
        // below passes organizationId "P" and so no longer belongs to kOrg.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        await(db_->set(cloud::DocumentPath({"transfers", id}), data));
    }

    static QStringList titles(QWidget *root) { return texts(root, "transferTitle"); }
};

TEST_F(CentralAdminTransfersTest, BoardFiltersSelectsAndShowsDetails)
{
    seedCampuses();
    seedTransfer("t1", "pending", 1, {{"reasonNote", "Parents moved"}, {"rejectReason", ""}});
    seedTransfer("t2", "completed", 2);
    seedTransfer("t3", "", 3);  // no status: shown as pending, but the filter compares the stored text
    seedTransfer("t4", "pending", 4, {{"organizationId", "P"}});
    signInCentralAdmin();
    auto *board = new CentralAdminTransfersScreen;
    TestWindow window(board, 1280);
    // Four transfers were stored but three are expected, because t4 carries another organization's
    // id and must stay off this board.
    ASSERT_TRUE(waitUntil([&] { return titles(board).size() == 3; }));
    // Newest first: t3 was stamped three minutes ahead, t2 two and t1 one, the reverse of the
    // order in which they were written.
    EXPECT_EQ(titles(board), QStringList({"Kojo t3", "Kojo t2", "Kojo t1"}));
    EXPECT_EQ(texts(board, "transferSchools").first(), "Accra → Kumasi");

    chooseEntry(board->statusFilter(), "Pending");
    ASSERT_TRUE(waitUntil([&] { return titles(board) == QStringList{"Kojo t1"}; }));
    // No seeded transfer has failed, so this filter empties the list and brings up the empty text.
    // Going back to all statuses must then restore the three rows.
    chooseEntry(board->statusFilter(), "Failed");
    ASSERT_TRUE(waitUntil([&] { return board->emptyText() == "No transfers found."; }));
    chooseEntry(board->statusFilter(), "All statuses");
    ASSERT_TRUE(waitUntil([&] { return titles(board).size() == 3; }));

    board->select("t1");
    processEvents();
    ASSERT_NE(board->detail(), nullptr);
    EXPECT_EQ(board->detail()->lineValue("Entity"), QString("Kojo t1 (student)"));
    EXPECT_EQ(board->detail()->lineValue("Note"), QString("Parents moved"));
    // An empty text and no value are different results here. The reject reason was stored as ""
    // and gives an empty line value, while no effective date was stored, so that line is absent
    // and gives nullopt.
    EXPECT_EQ(board->detail()->lineValue("Reject Reason"), QString(""));
    EXPECT_EQ(board->detail()->lineValue("Effective"), std::nullopt);
    EXPECT_TRUE(board->detail()->acceptButton()->isVisibleTo(board));

    board->select("t2");
    processEvents();
    EXPECT_FALSE(board->detail()->acceptButton()->isVisibleTo(board));  // only pending transfers can be acted on

    // Narrow: the details take the screen and lead back to the list.
    window.window.resize(800, 720);
    processEvents();
    ASSERT_NE(board->detail(), nullptr);
    // Going back must drop the selection along with the pane, so both are checked. The button is
    // looked up inside the pane by its object name.
    click(board->detail()->findChild<QPushButton *>("backToTransfers"));
    EXPECT_EQ(board->detail(), nullptr);
    EXPECT_EQ(board->selected(), std::nullopt);
}

TEST_F(CentralAdminTransfersTest, InitiateFormChecksItsFields)
{
    seedCampuses();
    signInCentralAdmin();
    useTransferCallables();
    CentralAdminInitiateTransferScreen form(kOrg);
    form.resize(800, 900);
    form.show();
    // The school boxes fill after the form is shown, so the test waits for both schools before it
    // picks entries by their text.
    ASSERT_TRUE(waitUntil([&] { return form.fromBox()->count() == 2; }));
    // Opens on a student, found by the admission number the school uses.
    EXPECT_EQ(form.entityTypeBox()->currentText(), "Student");
    EXPECT_EQ(form.entityIdLabel()->text(), "Admission Number");
    EXPECT_EQ(form.entityIdField()->accessibleName(), "Admission Number");
    chooseEntry(form.entityTypeBox(), "Staff / Teacher");
    EXPECT_EQ(form.entityIdLabel()->text(), "User UID");

    // Blanks alone count as no entry. One press must mark all four fields together, not stop at
    // the first one missing.
    typeInto(form.entityIdField(), "   ");
    click(form.submitButton());
    for (const char *field : {"entityId", "from", "to", "reason"})
        EXPECT_EQ(form.fieldMessage(field), "Required") << field;

    // The destination chosen first, then the same school as origin: no longer offered, and refused.
    chooseEntry(form.toBox(), "Kumasi");
    chooseEntry(form.fromBox(), "Kumasi");
    EXPECT_EQ(form.toBox()->findText("Kumasi"), -1);
    chooseEntry(form.entityTypeBox(), "Student");
    EXPECT_EQ(form.entityIdLabel()->text(), "Admission Number");
    typeInto(form.entityIdField(), "s1");
    typeInto(form.reasonField(), "Relocation");
    click(form.submitButton());
    EXPECT_EQ(form.errorText(), "Origin and destination must differ.");
    // The destination's message was "Required" after the first press. The clash of schools is
    // reported once, for the form as a whole, and the field's own message is empty again.
    EXPECT_EQ(form.fieldMessage("to"), "");

    // The start day is passed in, so the result does not hang on today's date. The range runs from
    // that day to the same day a year later: 14 December 2026 to 14 December 2027.
    const auto [first, last] = CentralAdminInitiateTransferScreen::effectiveDateRange(QDate(2026, 12, 14));
    EXPECT_EQ(first, QDate(2026, 12, 14));
    EXPECT_EQ(last, QDate(2027, 12, 14));
    form.chooseEffectiveDate(QDate(2027, 1, 9));
    EXPECT_EQ(form.dateText(), "Effective: 2027-01-09");
}

// The whole way through the server's transfer callables: started on the form,
// listed on the board, accepted from the details.
TEST_F(CentralAdminTransfersTest, ATransferIsStartedListedAndAccepted)
{
    seedCampuses();
    signInCentralAdmin();
    useTransferCallables();
    auto *board = new CentralAdminTransfersScreen;
    TestWindow window(board, 1280);
    ASSERT_TRUE(waitUntil([&] { return board->emptyText() == "No transfers found."; }));

    click(board->newTransferButton());
    // The button pushes a page on the window's navigator, and the form is the child inside that
    // page. Both casts are asserted because the steps below use the pointers directly.
    auto *page = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
    ASSERT_NE(page, nullptr);
    auto *form = qobject_cast<CentralAdminInitiateTransferScreen *>(page->child());
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(waitUntil([&] { return form->fromBox()->count() == 2; }));
    chooseEntry(form->entityTypeBox(), "Student");
    // The blanks around the id are deliberate: the student must still be found, while the field
    // itself keeps " s1 " exactly as typed, which is checked after the submit.
    typeInto(form->entityIdField(), " s1 ");
    chooseEntry(form->fromBox(), "Accra");
    chooseEntry(form->toBox(), "Kumasi");
    typeInto(form->reasonField(), "Family moved to Kumasi");
    click(form->submitButton());
    // Waits for either outcome, so a refused transfer ends the wait at once and the next assertion
    // prints its message instead of a bare timeout.
    ASSERT_TRUE(waitUntil([&] { return !form->successText().isEmpty() || !form->errorText().isEmpty(); }));
    ASSERT_EQ(form->errorText(), "");
    // Named by the student, never by the record's id.
    EXPECT_TRUE(waitUntil([&] { return form->successText() == "Transfer of Ama Owusu initiated."; }))
        << form->successText().toStdString();
    // The texts and the schools stay as chosen, for a further transfer the same way.
    EXPECT_EQ(form->fromBox()->currentText(), "Accra");
    EXPECT_EQ(form->toBox()->currentText(), "Kumasi");
    EXPECT_EQ(form->entityIdField()->text(), " s1 ");
    window.navigator->maybePop();
    processEvents();

    // The board was built before the transfer existed and has stayed under the form since, so the
    // new row can only come from it following the records.
    ASSERT_TRUE(waitUntil([&] { return titles(board).size() == 1; }));
    const TransferModel created = board->shownTransfers().first();
    EXPECT_EQ(created.entityName(), "Ama Owusu");
    EXPECT_EQ(created.status(), TransferStatus::pending);
    board->select(created.id());
    processEvents();
    ASSERT_NE(board->detail(), nullptr);
    click(board->detail()->acceptButton());
    // The empty check comes first because first() must not be called on an empty list, and the
    // list is read over and over while the change is on its way.
    ASSERT_TRUE(waitUntil([&] {
        return !board->shownTransfers().isEmpty() && board->shownTransfers().first().status() != TransferStatus::pending;
    }));
    EXPECT_EQ(board->shownTransfers().first().status(), TransferStatus::completed);
    EXPECT_EQ(board->detail()->errorText(), "");
    // The open details follow the record: no longer pending, nothing left to accept or cancel.
    ASSERT_TRUE(waitUntil([&] { return board->detail()->lineValue("Status") == QString("Completed"); }));
    EXPECT_FALSE(board->detail()->acceptButton()->isVisibleTo(board));
    EXPECT_FALSE(board->detail()->cancelButton()->isVisibleTo(board));
}

TEST_F(CentralAdminTransfersTest, OpenDetailsFollowAChangeMadeElsewhereEvenOutsideTheFilter)
{
    seedCampuses();
    seedTransfer("t1", "pending", 1);
    signInCentralAdmin();
    auto *board = new CentralAdminTransfersScreen;
    TestWindow window(board, 1280);
    chooseEntry(board->statusFilter(), "Pending");
    ASSERT_TRUE(waitUntil([&] { return titles(board) == QStringList{"Kojo t1"}; }));
    board->select("t1");
    processEvents();
    ASSERT_NE(board->detail(), nullptr);
    EXPECT_TRUE(board->detail()->acceptButton()->isVisibleTo(board));

    // The receiving school rejects it: it leaves the pending list, and the open pane says so.
    await(db_->update(cloud::DocumentPath({"transfers", "t1"}),
                      {{"status", "rejected"}, {"rejectReason", "No places left"}}));
    ASSERT_TRUE(waitUntil([&] { return board->emptyText() == "No transfers found."; }));
    // The row has left the filtered list, yet the pane stays open, so it must not take its record
    // from the rows on show.
    ASSERT_NE(board->detail(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return board->detail()->lineValue("Status") == QString("Rejected"); }));
    EXPECT_EQ(board->detail()->lineValue("Reject Reason"), QString("No places left"));
    EXPECT_FALSE(board->detail()->acceptButton()->isVisibleTo(board));
}

TEST_F(CentralAdminTransfersTest, ARefusedActionShowsItsMessageAndCanBeRetried)
{
    seedCampuses();
    seedTransfer("t1", "pending", 1);
    signInCentralAdmin();
    // Every callable now fails with the same code and message, whichever button is pressed. The
    // transfer itself is never touched and stays pending.
    CloudFunctions::setInvoker([](const QString &, const QString &, const cloud::ValueMap &) {
        return failedFuture<cloud::ValueMap>(Error("failed-precondition", "This transfer is no longer pending."));
    });
    auto *board = new CentralAdminTransfersScreen;
    TestWindow window(board, 1280);
    ASSERT_TRUE(waitUntil([&] { return titles(board).size() == 1; }));
    board->select("t1");
    processEvents();
    click(board->detail()->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return board->detail()->errorText() == "This transfer is no longer pending."; }));
    // Both buttons have to come back, not only the one pressed, since a pending transfer can still
    // be accepted or cancelled after a refusal.
    EXPECT_TRUE(board->detail()->cancelButton()->isEnabled());
    EXPECT_TRUE(board->detail()->acceptButton()->isEnabled());
}

TEST_F(CentralAdminTransfersTest, TheBoardItsDetailsAndTheFormReadInBothThemes)
{
    seedCampuses();
    seedTransfer("t1", "pending", 1, {{"reasonNote", "Parents moved"}});
    seedTransfer("t2", "rejected", 2, {{"rejectReason", "No places"}});
    signInCentralAdmin();
    // The theme is applied before the board and form are built, and both are built anew in each
    // pass, so this covers screens that start in a theme, not ones that are switched while open.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        auto *board = new CentralAdminTransfersScreen;
        TestWindow window(board, 1280, 800);
        ASSERT_TRUE(waitUntil([&] { return titles(board).size() == 2; }));
        board->select("t1");
        // The pane is tested for null first because the condition may run before it exists.
        ASSERT_TRUE(waitUntil([&] { return board->detail() && board->detail()->lineValue("Status") == QString("Pending"); }));
        processEvents();
        expectReadableText(board, QStringLiteral("transfers %1").arg(dark ? "dark" : "light"));

        auto *form = new CentralAdminInitiateTransferScreen(kOrg);
        window.navigator->push(new NavShellPage(form));
        ASSERT_TRUE(waitUntil([&] { return form->fromBox()->count() == 2; }));
        processEvents();
        expectReadableText(form, QStringLiteral("initiate %1").arg(dark ? "dark" : "light"));
    }
    // The application object outlives this test, so the light theme is put back for whatever runs
    // after it in the same process.
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane::test
