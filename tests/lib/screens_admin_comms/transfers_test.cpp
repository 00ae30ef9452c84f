// The transfers page of a branch's administrator, with accept, reject and
// cancel going through the server's real transfer callables.
#include "comms_fixture.h"

#include "lib/screens/admin/comms/admin_incoming_transfers_screen.h"
#include "lib/widgets/shell/top_bar.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace lorvane::test {
namespace {

// Puts two branches under one organization, signs in as the administrator of branch B and works
// the transfers page with clicks, checking the tiles against the stored records. The tests of this
// class write their transfers before they build the screen, wait for the tiles to arrive, and then
// find them by the entity's name. An action counts as done when its snack or its record says so,
// because the server answers later than the click. The last test uses the base fixture directly,
// for an account that has no school.
class TransfersTest : public CommsFixture {
protected:
    void SetUp() override
    {
        CommsFixture::SetUp();
        seed(DocumentPath({"organizations", "O"}), {{"name", "Golden"}, {"schoolIds", ValueList{"A", "B"}}});
        seed(DocumentPath({"schools", "A"}), {{"name", "Alpha"}, {"status", "active"}, {"organizationId", "O"}});
        seed(DocumentPath({"schools", "B"}), {{"name", "Beta"}, {"status", "active"}, {"organizationId", "O"}});
        // The one student record seeded here. A transfer that names another entityId has nothing
        // to move, which is how the first test gets a refusal from the server.
        seed(schoolRecord("students", "s1"), {{"firstName", "Ama"}, {"lastName", "Owusu"}, {"active", true}});
        adminB_ = signInAdmin("B", "admin@beta.gh");
    }
    // Writes the transfer straight into the store, so a test can start from any status without
    // going through the callables. The minutes become the creation time and so the order on the
    // page: 1 and 2 give 08:01 and 08:02, and the later one is listed first. Keep them within 0 to
    // 59, or the QTime is invalid.
    void transfer(const QString &id, const QString &from, const QString &to, const QString &entityId,
                  const QString &name, const QString &status, int minutes, const ValueMap &extra = {})
    {
        ValueMap data{{"organizationId", "O"}, {"entityType", "student"}, {"entityId", entityId},
                      {"entityName", name}, {"fromSchoolId", from}, {"toSchoolId", to},
                      {"fromSchoolName", from == "A" ? "Alpha" : "Beta"},
                      {"toSchoolName", to == "A" ? "Alpha" : "Beta"}, {"status", status},
                      {"reason", "Relocation"}, {"reasonNote", ""}, {"initiatedByName", "Kofi Central"},
                      {"createdAt", QDateTime(QDate(2026, 9, 1), QTime(8, minutes))}};
        // Runs after the defaults are in place so that a key in extra replaces them: "Parents
        // moved" takes the place of the empty reasonNote.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), *it);
        seed(DocumentPath({"transfers", id}), data);
    }
    // Sees only the list of the tab in view. It answers with an empty list while there is none, so
    // waitUntil can poll it from the start.
    static QList<QWidget *> tiles(const AdminIncomingTransfersScreen *screen)
    {
        return screen->currentList() ? screen->currentList()->tiles() : QList<QWidget *>();
    }
    // Incoming and outgoing tiles are separate types, so both casts are tried. The names keep the
    // order of the tiles, which lets a test check sorting and filtering in one comparison.
    static QStringList names(const AdminIncomingTransfersScreen *screen)
    {
        QStringList list;
        for (QWidget *tile : tiles(screen)) {
            if (auto *in = qobject_cast<IncomingTile *>(tile))
                list << in->transfer().entityName();
            else if (auto *out = qobject_cast<OutgoingTile *>(tile))
                list << out->transfer().entityName();
        }
        return list;
    }
    // Matches both type and name, and gives nullptr when no tile in view fits.
    template <typename Tile>
    static Tile *tile(const AdminIncomingTransfersScreen *screen, const QString &name)
    {
        for (QWidget *w : tiles(screen)) {
            auto *t = qobject_cast<Tile *>(w);
            if (t && t->transfer().entityName() == name)
                return t;
        }
        return nullptr;
    }
    ValueMap transferRecord(const QString &id) { return stored(DocumentPath({"transfers", id})); }

    QString adminB_;
};

TEST_F(TransfersTest, IncomingTransfersAreAcceptedThroughTheServer)
{
    transfer("t1", "A", "B", "s1", "Ama Owusu", "pending", 1,
             {{"effectiveDate", QDateTime(QDate(2026, 9, 15), QTime(8, 0))}, {"reasonNote", "Parents moved"}});
    transfer("t2", "A", "B", "missing", "Yaw Missing", "pending", 2);
    // The newest of the three, so it would head the list if completed transfers were not filtered
    // out.
    transfer("t0", "A", "B", "s9", "Done Already", "completed", 3);

    auto *screen = new AdminIncomingTransfersScreen;
    TestWindow window(screen);
    EXPECT_EQ(screen->findChild<TopBar *>()->title(), "Transfers");
    EXPECT_EQ(screen->tabBar()->tabText(0), "Incoming");
    ASSERT_TRUE(waitUntil([&] { return names(screen).size() == 2; }));
    EXPECT_EQ(names(screen), (QStringList{"Yaw Missing", "Ama Owusu"})) << "pending only, newest first";

    auto *ama = tile<IncomingTile>(screen, "Ama Owusu");
    EXPECT_TRUE(shows(ama, "student from Alpha"));
    EXPECT_FALSE(button(ama, "Accept")) << "collapsed";
    // Opens the tile by its header as a user would; the other tiles are opened with setExpanded().
    QTest::mouseClick(ama->findChild<QWidget *>(QStringLiteral("incomingHeader")), Qt::LeftButton);
    ASSERT_TRUE(ama->isExpanded());
    EXPECT_EQ(texts(ama->findChild<QWidget *>(QStringLiteral("incomingDetails"))),
              (QStringList{"Effective: 15 Sep 2026", "Reason: Relocation", "Note: Parents moved", "By: Kofi Central"}));
    auto *yaw = tile<IncomingTile>(screen, "Yaw Missing");
    yaw->setExpanded(true);
    EXPECT_EQ(texts(yaw->findChild<QWidget *>(QStringLiteral("incomingDetails"))),
              (QStringList{"Reason: Relocation", "By: Kofi Central"})) << "no date, no empty note";
    expectReadableInBothThemes(&window.window, "incoming transfers");

    // The server cannot carry this one out: it says why, and the tile is usable again.
    click(button(yaw, "Accept"));
    // Waits for the prefix alone and compares the whole text afterwards, so a different message
    // fails with its wording shown instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return snack(screen).startsWith("Error: "); }));
    EXPECT_EQ(snack(screen),
              "Error: The transfer could not be completed: The student's record no longer exists in the origin school.");
    // A refused accept does not leave the transfer pending: the record ends as "failed", which
    // also takes it off this list.
    EXPECT_EQ(transferRecord("t2").value("status").toString(), "failed");

    click(button(ama, "Accept"));
    ASSERT_TRUE(waitUntil([&] { return snack(screen) == "Transfer accepted."; }));
    EXPECT_EQ(transferRecord("t1").value("status").toString(), "completed");
    EXPECT_TRUE(exists(schoolRecord("students", "s1", "B"))) << "the student moved";
    // Empty because neither is pending any more: t1 is completed and t2 has failed.
    ASSERT_TRUE(waitUntil([&] { return names(screen).isEmpty(); }));
    EXPECT_TRUE(shows(screen, "No pending incoming transfers."));
}

TEST_F(TransfersTest, RejectingAsksForAReasonAndMaySendNone)
{
    transfer("t1", "A", "B", "s1", "Ama Owusu", "pending", 1);
    // Both transfers name the same student, so only entityName tells their tiles apart.
    transfer("t2", "A", "B", "s1", "Ama Again", "pending", 2);
    auto *screen = new AdminIncomingTransfersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return names(screen).size() == 2; }));

    auto *ama = tile<IncomingTile>(screen, "Ama Owusu");
    ama->setExpanded(true);
    // Cancelling the dialog sends nothing.
    click(button(ama, "Reject"));
    QDialog *ask = dialog("rejectTransferDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), "Reject Transfer");
    click(button(ask, "Cancel"));
    // Gives a request sent by mistake the chance to run before the record is checked.
    processEvents();
    EXPECT_EQ(transferRecord("t1").value("status").toString(), "pending");

    click(button(ama, "Reject"));
    // Each click on Reject opens the dialog anew, so the earlier pointer must not be reused.
    ask = dialog("rejectTransferDialog");
    // The spaces around the reason are deliberate: the record must hold it trimmed.
    QTest::keyClicks(button<QLineEdit>(ask, "Reason for rejection"), "  Class is full ");
    click(button(ask, "Reject"));
    ASSERT_TRUE(waitUntil([&] { return snack(screen) == "Transfer rejected."; }));
    ValueMap record = transferRecord("t1");
    EXPECT_EQ(record.value("status").toString(), "rejected");
    EXPECT_EQ(record.value("rejectReason").toString(), "Class is full");

    auto *again = tile<IncomingTile>(screen, "Ama Again");
    ASSERT_NE(again, nullptr);
    again->setExpanded(true);
    click(button(again, "Reject"));
    click(button(dialog("rejectTransferDialog"), "Reject"));
    // Waits on the record and not on the snack, which may still show "Transfer rejected." from the
    // first rejection.
    ASSERT_TRUE(waitUntil([&] { return transferRecord("t2").value("status").toString() == "rejected"; }));
    record = transferRecord("t2");
    // The type is checked as well, since an absent field could also read as an empty text.
    EXPECT_TRUE(record.value("rejectReason").isString());
    EXPECT_EQ(record.value("rejectReason").toString(), "");
}

TEST_F(TransfersTest, OutgoingTransfersShowTheirStatusAndPendingOnesCanBeCancelled)
{
    transfer("t1", "B", "A", "u1", "Kojo Staff", "pending", 1, {{"entityType", "staff"}});
    transfer("t2", "B", "A", "u2", "Esi Moved", "completed", 2);
    transfer("t3", "A", "B", "s1", "Incoming One", "pending", 3);
    auto *screen = new AdminIncomingTransfersScreen;
    TestWindow window(screen, 800, 600);
    ASSERT_TRUE(waitUntil([&] { return names(screen) == QStringList{"Incoming One"}; }));

    screen->tabBar()->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return names(screen).size() == 2; }));
    // One list after the switch means the incoming one was removed and not merely hidden.
    EXPECT_EQ(screen->findChildren<IncomingList *>().size(), 1) << "only the list in view is built";
    EXPECT_EQ(names(screen), (QStringList{"Esi Moved", "Kojo Staff"}));
    auto *esi = tile<OutgoingTile>(screen, "Esi Moved");
    EXPECT_TRUE(shows(esi, "→ Alpha • Completed"));
    EXPECT_EQ(button(esi, "Cancel"), nullptr);
    auto *kojo = tile<OutgoingTile>(screen, "Kojo Staff");
    EXPECT_TRUE(shows(kojo, "→ Alpha • Pending"));
    expectReadableInBothThemes(&window.window, "outgoing transfers");

    click(button(kojo, "Cancel"));
    ASSERT_TRUE(waitUntil([&] { return snack(screen) == "Transfer cancelled."; }));
    EXPECT_EQ(transferRecord("t1").value("status").toString(), "cancelled");
    // Polls the pointer taken before the click: a cancelled transfer stays on the outgoing tab,
    // and its tile is updated in place.
    ASSERT_TRUE(waitUntil([&] { return shows(kojo, "\u2192 Alpha \u2022 Cancelled"); }));
    EXPECT_EQ(button(kojo, "Cancel"), nullptr) << "the same tile, now without its button";
}

TEST_F(CommsFixture, TransfersWithoutASchoolShowTheirEmptyLines)
{
    // With an empty schoolId there is no branch to ask about, and both tabs must still arrive at
    // their empty lines.
    signInAs(QStringLiteral("admin"),
             {.email = QStringLiteral("loose@example.com"), .displayName = QStringLiteral("Loose"), .schoolId = {}},
             runtime_->identity(), *runtime_->server());
    auto *screen = new AdminIncomingTransfersScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return shows(screen, "No pending incoming transfers."); }));
    screen->tabBar()->setCurrentIndex(1);
    EXPECT_TRUE(waitUntil([&] { return shows(screen, "No outgoing transfers."); }));
}

}  // namespace
}  // namespace lorvane::test
