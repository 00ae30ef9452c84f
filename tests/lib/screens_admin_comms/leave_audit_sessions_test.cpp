// The staff screen's Leave, Audit and Sessions tabs against the server's rules,
// signed in as the school's administrator.
#include "comms_fixture.h"

#include "lib/screens/admin/comms/admin_login_sessions_screen.h"
#include "lib/screens/admin/comms/audit_tab.h"
#include "lib/screens/admin/comms/leave_tab.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_badge.h"
#include "lib/widgets/status_pill.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace lorvane::test {
namespace {

// The records of a test are ordered by this day number: a higher day is newer and is listed
// earlier.
QDateTime at(int day, int hour = 9, int minute = 0) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute)); }

// Children are found in the order they were added, so comparing this list checks the order of the
// chips as well as their texts. Hidden chips are included.
QStringList chipLabels(const QWidget *root)
{
    QStringList labels;
    for (const Chip *chip : root->findChildren<Chip *>())
        labels << chip->text();
    return labels;
}

// A prefix is enough because a label can carry a count, as in "Pending (2)". The match respects
// case and the first hit wins, so "fee" does not find "Fee". Gives null when no chip fits.
Chip *chip(const QWidget *root, const QString &prefix)
{
    for (Chip *c : root->findChildren<Chip *>()) {
        if (c->text().startsWith(prefix))
            return c;
    }
    return nullptr;
}

// ---- Leave ------------------------------------------------------------------------

class LeaveTabTest : public CommsFixture {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the overriding SetUp, so the base one has to be run by hand, and
        // before the sign-in.
        CommsFixture::SetUp();
        signInAdmin();
    }
    // Stores a request with usable defaults. There is deliberately no default status: a request
    // seeded without one must be treated as pending.
    void request(const QString &id, const QString &teacher, const ValueMap &extra, int day)
    {
        ValueMap data{{"teacherName", teacher}, {"teacherId", "t-" + id}, {"type", "sick"},
                      {"startDate", "2026-03-02"}, {"endDate", "2026-03-06"}, {"createdAt", at(day)}};
        // Inserting a key that is already there replaces its value, so the caller's fields win
        // over the defaults: {"type", "maternity"} overrides "sick".
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), *it);
        seed(schoolRecord("leaveRequests", id), data);
    }
    static QList<QFrame *> cards(const QWidget *tab)
    {
        QList<QFrame *> list;
        // Only cards that would be visible with the tab open are counted, so a list that is hidden
        // but not yet deleted does not disturb the result.
        for (QFrame *card : tab->findChildren<QFrame *>(QStringLiteral("leaveCard"))) {
            if (card->isVisibleTo(tab))
                list << card;
        }
        return list;
    }
    static QStringList cardNames(const QWidget *tab)
    {
        QStringList names;
        for (const QFrame *card : cards(tab))
            names << card->accessibleName();
        return names;
    }
    // Null until the card has been made, or after it has left the list. Look it up again after
    // each change instead of keeping the pointer, since the cards are made anew.
    static QFrame *card(const QWidget *tab, const QString &name)
    {
        for (QFrame *c : cards(tab)) {
            if (c->accessibleName() == name)
                return c;
        }
        return nullptr;
    }
};

TEST_F(LeaveTabTest, FiltersCountPendingAndShowEachRequest)
{
    request("r1", "Kofi Boateng", {{"status", "pending"}, {"reason", "Malaria"}}, 1);
    request("r2", "Ama Owusu", {{"type", "maternity"}}, 2);  // no status: pending
    // The last two requests are already reviewed, so two of the four stay pending. The end date
    // "06/03" is there for the case of a date that cannot be read.
    request("r3", "Yaw Asante", {{"status", "approved"}, {"adminNote", ""}}, 3);
    request("r4", "Efua Mensah", {{"status", "rejected"}, {"adminNote", "Exams week"}, {"endDate", "06/03"}}, 4);

    auto &tab = *new LeaveTab(container_->academics(), kSchool);
    TestWindow window(&tab);
    ASSERT_TRUE(waitUntil([&] { return cards(&tab).size() == 2; }));
    // Only the pending chip carries a number, and the request without a status is part of it.
    EXPECT_EQ(chipLabels(&tab), (QStringList{"Pending (2)", "Approved", "Rejected", "All"}));
    EXPECT_EQ(cardNames(&tab), (QStringList{"Ama Owusu", "Kofi Boateng"})) << "newest first";
    const QFrame *kofi = card(&tab, "Kofi Boateng");
    EXPECT_TRUE(shows(kofi, "Sick / Medical \u00B7 2026-03-02 \u2013 2026-03-06 \u00B7 5 days"));
    EXPECT_TRUE(shows(kofi, "\u201CMalaria\u201D"));
    EXPECT_EQ(kofi->findChild<StatusBadge *>()->text(), "Pending");
    EXPECT_TRUE(shows(card(&tab, "Ama Owusu"), "maternity \u00B7 2026-03-02 \u2013 2026-03-06 \u00B7 5 days"));

    click(chip(&tab, "Rejected"));
    ASSERT_TRUE(waitUntil([&] { return cardNames(&tab) == QStringList{"Efua Mensah"}; }));
    const QFrame *efua = card(&tab, "Efua Mensah");
    EXPECT_TRUE(shows(efua, "Note: Exams week"));
    // A date that cannot be read is still shown as stored; only the day count gives way to a dash.
    EXPECT_TRUE(shows(efua, "Sick / Medical \u00B7 2026-03-02 \u2013 06/03 \u00B7 \u2014"));
    EXPECT_EQ(button(efua, "Approve"), nullptr) << "only pending requests are reviewed";

    click(chip(&tab, "Approved"));
    ASSERT_TRUE(waitUntil([&] { return cardNames(&tab) == QStringList{"Yaw Asante"}; }));
    EXPECT_FALSE(shows(card(&tab, "Yaw Asante"), "Note: ")) << "an empty note is not shown";
    click(chip(&tab, "All"));
    EXPECT_TRUE(waitUntil([&] { return cardNames(&tab).size() == 4; }));
    expectReadableInBothThemes(&window.window, "leave tab");

    // Nothing under a filter: its own empty text.
    seed(schoolRecord("leaveRequests", "r3"), {{"teacherName", "Yaw Asante"}, {"status", "pending"}, {"createdAt", at(3)}});
    // The request that was the only approved one has just become pending, so this filter has
    // nothing to show.
    click(chip(&tab, "Approved"));
    ASSERT_TRUE(waitUntil([&] { return shows(&tab, "No approved leave requests"); }));
    // The count covers all the school's requests, not just those under the chosen filter: it goes
    // from 2 to 3 while "Approved" is selected.
    EXPECT_EQ(chip(&tab, "Pending")->text(), "Pending (3)");
}

TEST_F(LeaveTabTest, ApprovingAndRejectingStoreTheReview)
{
    request("r1", "Kofi Boateng", {}, 1);
    request("r2", "Ama Owusu", {{"status", "pending"}}, 2);
    auto &tab = *new LeaveTab(container_->academics(), kSchool);
    TestWindow window(&tab);
    ASSERT_TRUE(waitUntil([&] { return cards(&tab).size() == 2; }));

    // A request without a status is approved with an empty note.
    click(awaitButton([&] { return card(&tab, "Kofi Boateng"); }, "Approve"));
    // The approved card leaves the pending list by itself, without another click on the filter.
    ASSERT_TRUE(waitUntil([&] { return cardNames(&tab) == QStringList{"Ama Owusu"}; }));
    ValueMap kofi = stored(schoolRecord("leaveRequests", "r1"));
    EXPECT_EQ(kofi.value("status").toString(), "approved");
    EXPECT_EQ(kofi.value("adminNote").toString(), "");
    // The review time must be stored as a timestamp; a date written as text would fail here.
    EXPECT_TRUE(kofi.value("reviewedAt").isTimestamp());
    EXPECT_EQ(chip(&tab, "Pending")->text(), "Pending (1)");

    // Rejecting: the reason is typed under the card, trimmed and stored as the note.
    click(awaitButton([&] { return card(&tab, "Ama Owusu"); }, "Reject"));
    // The tab has a single rejection input that moves from card to card. It has to outlive the
    // card it sits in: this pointer is still read after the last card is gone.
    QLineEdit *reason = tab.rejectionInput();
    ASSERT_TRUE(waitUntil([&] { return reason->isVisibleTo(&tab); }));
    EXPECT_TRUE(waitUntil([&] { return reason->hasFocus(); })) << "the reason is typed at once";
    EXPECT_EQ(reason->placeholderText(), "Reason for rejection (optional)\u2026");
    // The spaces around the words are typed on purpose, since the stored note is expected without
    // them.
    QTest::keyClicks(reason, "  Exams week  ");
    click(awaitButton([&] { return card(&tab, "Ama Owusu"); }, "Confirm Reject"));
    ASSERT_TRUE(waitUntil([&] { return cards(&tab).isEmpty(); }));
    const ValueMap ama = stored(schoolRecord("leaveRequests", "r2"));
    EXPECT_EQ(ama.value("status").toString(), "rejected");
    EXPECT_EQ(ama.value("adminNote").toString(), "Exams week");
    // The review's answer, which empties the input, can reach the tab after the list has changed.
    EXPECT_TRUE(waitUntil([&] { return reason->text().isEmpty(); })) << "the input is emptied after a rejection";
    EXPECT_TRUE(shows(&tab, "No pending leave requests"));
    // At zero the number is dropped altogether; the chip does not say "Pending (0)".
    EXPECT_EQ(chip(&tab, "Pending")->text(), "Pending");
}

TEST_F(LeaveTabTest, TheRejectionFormMovesBetweenCardsKeepingTheReason)
{
    request("r1", "Kofi Boateng", {}, 1);
    request("r2", "Ama Owusu", {}, 2);
    auto &tab = *new LeaveTab(container_->academics(), kSchool);
    TestWindow window(&tab);
    ASSERT_TRUE(waitUntil([&] { return cards(&tab).size() == 2; }));

    click(awaitButton([&] { return card(&tab, "Kofi Boateng"); }, "Reject"));
    ASSERT_TRUE(waitUntil([&] { return tab.rejectionInput()->isVisibleTo(&tab); }));
    // This text is typed for Kofi's request and is then expected to be there still when the form
    // opens under Ama's.
    QTest::keyClicks(tab.rejectionInput(), "Short staffed");
    click(awaitButton([&] { return card(&tab, "Ama Owusu"); }, "Reject"));
    // The cards come back in slices, newest (Ama's) first.
    ASSERT_TRUE(waitUntil([&] { return button(card(&tab, "Ama Owusu"), "Confirm Reject") != nullptr; }));
    // Having its "Approve" button back is the sign that a card has left the rejection state.
    EXPECT_TRUE(waitUntil([&] { return button(card(&tab, "Kofi Boateng"), "Approve") != nullptr; }))
        << "the first card's form closed";
    EXPECT_EQ(tab.rejectionInput()->text(), "Short staffed");
    EXPECT_TRUE(waitUntil([&] { return tab.rejectionInput()->hasFocus(); })) << "the moved form keeps the focus";

    // Cancel closes the form and empties the input; nothing is stored.
    click(awaitButton([&] { return card(&tab, "Ama Owusu"); }, "Cancel"));
    // Checked without waiting: cancelling must empty the input within the click itself, whereas
    // after a stored rejection it may happen later.
    EXPECT_TRUE(tab.rejectionInput()->text().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return button(card(&tab, "Ama Owusu"), "Reject") != nullptr; }));
    // The request was seeded without a status, so finding one now would mean that cancelling had
    // written a review.
    EXPECT_FALSE(stored(schoolRecord("leaveRequests", "r2")).contains("status"));
}

// Filters chosen one after another while the cards are still being made: the
// last one's cards come, newest first, and none of the lists it replaced is
// left behind, shown or not.
TEST_F(LeaveTabTest, AFilterChosenWhileCardsAreMadeShowsOnlyItsCards)
{
    cloud::WriteBatch batch;
    QStringList approved;
    // Even numbers are pending and odd ones approved, 40 of each. Every request is a minute newer
    // than the one before, which makes the expected order unambiguous.
    for (int i = 0; i < 80; ++i) {
        const QString name = QStringLiteral("Teacher %1").arg(i, 2, 10, QLatin1Char('0'));
        const bool pending = i % 2 == 0;
        batch.set(schoolRecord("leaveRequests", QStringLiteral("r%1").arg(i)),
                  {{"teacherName", name}, {"type", "sick"}, {"status", pending ? "pending" : "approved"},
                   {"startDate", "2026-03-02"}, {"endDate", "2026-03-06"}, {"createdAt", at(1).addSecs(60 * i)}});
        // Prepending puts the newest first, as the tab lists them: from "Teacher 79" down to
        // "Teacher 01".
        if (!pending)
            approved.prepend(name);
    }
    await(runtime_->server()->commit(batch));
    auto &tab = *new LeaveTab(container_->academics(), kSchool);
    TestWindow window(&tab);
    // Unlike chip(), this passes over hidden chips. The cast on the null result gives both return
    // statements the same type, which the lambda needs to deduce its own.
    const auto shownChip = [&](const QString &label) {
        for (Chip *c : tab.findChildren<Chip *>()) {
            if (c->text().startsWith(label) && c->isVisibleTo(&tab))
                return c;
        }
        return static_cast<Chip *>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return !cards(&tab).isEmpty(); }));
    // Fewer than the 40 pending cards proves that the list is still filling. Were it whole, the
    // next click would interrupt nothing and the test would lose its point.
    ASSERT_LT(cards(&tab).size(), 40) << "the pending cards are still being made";
    click(shownChip("All"));
    // Cards alone could still be those of the pending list, so the chosen filter is checked with
    // them.
    ASSERT_TRUE(waitUntil([&] { return !cards(&tab).isEmpty() && tab.filter() == "all"; }));
    ASSERT_LT(cards(&tab).size(), 80) << "every card at once";
    click(shownChip("Approved"));
    ASSERT_TRUE(waitUntil([&] {
        // The names cover visible cards only. The second count includes hidden ones, so cards left
        // over from a replaced list would push it above 40.
        return cardNames(&tab) == approved && tab.findChildren<QFrame *>(QStringLiteral("leaveCard")).size() == 40;
    })) << cardNames(&tab).join(", ").toStdString();
    EXPECT_TRUE(shownChip("Approved")->isChecked());
}

// ---- Audit ------------------------------------------------------------------------

class AuditTabTest : public CommsFixture {
protected:
    // Audit entries lie in one collection for all schools and are told apart by their "schoolId"
    // field. The given fields win over the default, which is how an entry of another school is
    // made.
    void entry(const QString &id, const ValueMap &fields)
    {
        ValueMap data{{"schoolId", kSchool}};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            data.insert(it.key(), *it);
        seed(DocumentPath({"auditLogs", id}), data);
    }
    // Each row's pill, resource, time, text and "by" line, joined with "|".
    static QStringList rows(const QWidget *tab)
    {
        QStringList list;
        for (const QWidget *row : tab->findChildren<QWidget *>(QStringLiteral("auditRow"))) {
            // The row must hold one action pill and one shortened text; both are used without a
            // null check, so a row built without them would crash the test.
            QStringList parts{row->findChild<StatusPill *>()->text()};
            for (const QLabel *label : row->findChildren<QLabel *>())
                parts << label->text();
            parts << row->findChild<ElidedLabel *>()->text();
            list << parts.join('|');
        }
        return list;
    }
};

TEST_F(AuditTabTest, FiltersByTheExactResourceAndShowsFallbacks)
{
    signInAdmin();
    // Far enough ahead that these entries sort above those the server logs during the set-up,
    // which carry the current time.
    const QDateTime base(QDate(2030, 3, 7), QTime(9, 5));
    entry("e1", {{"resource", "fee"}, {"action", "create"}, {"timestamp", base}, {"details", "Fee of GH₵ 300"},
                 {"performedBy", "Abena"}});
    // This entry differs from the first in the case of its resource and action, and has a target
    // but no details, so the target's id stands in as the text.
    entry("e2", {{"resource", "Fee"}, {"action", "Create"}, {"timestamp", base.addSecs(60)}, {"targetId", "p9"}});
    // With neither action, details nor target, both the pill and the text fall back to a dash.
    entry("e3", {{"resource", "fee"}, {"timestamp", base.addSecs(120)}});
    entry("other", {{"schoolId", "B"}, {"resource", "fee"}, {"timestamp", base.addSecs(180)}, {"details", "elsewhere"}});

    auto &tab = *new AuditTab(container_->communication(), kSchool);
    TestWindow window(&tab);
    // At least three, not exactly three, because the entries logged by the server are listed too.
    ASSERT_TRUE(waitUntil([&] { return rows(&tab).size() >= 3; }));
    EXPECT_EQ(chipLabels(&tab), AuditTab::filters());
    // Newest first: 09:05 plus 120 seconds is 09:07, then 09:06. Only the top two are compared, as
    // the rows below are not all the test's own.
    EXPECT_EQ(rows(&tab).mid(0, 2), (QStringList{"\u2014|fee|7/3/2030 09:07|\u2014", "Create|Fee|7/3/2030 09:06|p9"}));
    EXPECT_FALSE(rows(&tab).join(' ').contains("elsewhere")) << "another school's entries stay out";
    expectReadableInBothThemes(&window.window, "audit tab");
    // The school's own writes were logged by the server and show here too.
    EXPECT_TRUE(waitUntil([&] { return rows(&tab).join(' ').contains("School Accra Basic"); }));

    click(chip(&tab, "fee"));
    ASSERT_TRUE(waitUntil([&] { return rows(&tab).size() == 2; }));
    EXPECT_EQ(tab.filter(), "fee");
    // The entry with the resource "Fee" is gone, because the filter compares the exact text. The
    // "by" line appears only on the row that names who did it.
    EXPECT_EQ(rows(&tab), (QStringList{"\u2014|fee|7/3/2030 09:07|\u2014",
                                       "create|fee|7/3/2030 09:05|by Abena|Fee of GH₵ 300"}));
    const auto pills = tab.findChildren<StatusPill *>(QStringLiteral("auditAction"));
    // The oldest entry is listed last, so the last pill belongs to the "create" row.
    EXPECT_EQ(pills.last()->foreground(), AuditTab::actionColor("create"));

    click(chip(&tab, "grade"));
    ASSERT_TRUE(waitUntil([&] { return shows(&tab, "No audit log entries"); }));
}

// ---- Sessions ---------------------------------------------------------------------

TEST_F(CommsFixture, LoginSessionsShowDevicesDurationsAndOpenSessions)
{
    signInAdmin();
    // Sessions written by other sign-ins; the administrator's own one is there too.
    const QDateTime old(QDate(2020, 3, 5), QTime(14, 7));
    seed(schoolRecord("loginSessions", "s1"), {{"displayName", "Kofi Boateng"}, {"role", "teacher"},
                                               {"deviceType", "desktop"}, {"loginAt", old},
                                               {"logoutAt", old.addSecs(3661)}, {"durationSeconds", qint64(3661)},
                                               {"active", false}, {"schoolId", kSchool}});
    // This session carries a sign-out time and yet is marked active; the mark must win. It also
    // lacks a device type, which is shown as "Mobile".
    seed(schoolRecord("loginSessions", "s2"), {{"displayName", "Ama Owusu"}, {"role", "central_admin"},
                                               {"loginAt", old.addSecs(-60)}, {"logoutAt", old},
                                               {"active", true}, {"schoolId", kSchool}});
    // A sign-in time stored as text, with no name and no role, exercises the fallbacks of a row.
    seed(schoolRecord("loginSessions", "s3"), {{"loginAt", "2020-03-01"}, {"active", false}, {"schoolId", kSchool}});

    auto &screen = *new AdminLoginSessionsScreen(container_->communication(), kSchool);
    TestWindow window(&screen);
    const auto row = [&](const QString &name) -> QWidget * {
        for (QWidget *r : screen.findChildren<QWidget *>(QStringLiteral("sessionRow"))) {
            if (r->accessibleName() == name)
                return r;
        }
        return nullptr;
    };
    // The rows come a slice at a time, and the administrator's own session may
    // come with a later answer: wait for the one whole list of all four.
    ASSERT_TRUE(waitUntil([&] {
        return screen.findChildren<QWidget *>(QStringLiteral("sessionRow")).size() == 4 && row("Abena Owusu")
               && row("Kofi Boateng") && row("Ama Owusu") && row("Unknown User");
    }));
    QWidget *kofi = row("Kofi Boateng");
    EXPECT_TRUE(shows(kofi, "Logged in: 05 Mar 2020, 02:07 PM"));
    EXPECT_TRUE(shows(kofi, "Desktop"));
    EXPECT_TRUE(shows(kofi, "1h 1m"));
    // 14:07 plus 3661 seconds is 15:08:01, shown without the seconds.
    EXPECT_TRUE(shows(kofi, "Out: 05 Mar 2020, 03:08 PM"));
    QWidget *ama = row("Ama Owusu");
    EXPECT_TRUE(shows(ama, "Active"));
    EXPECT_FALSE(texts(ama).join(' ').contains("Out:")) << "an open session has no sign-out time";
    // The role keeps its underscore and only gains a capital, as the label rule for sessions has
    // it.
    EXPECT_EQ(ama->findChild<StatusPill *>()->text(), "Central_admin");
    EXPECT_TRUE(shows(ama, "Mobile"));
    QWidget *unknown = row("Unknown User");
    EXPECT_FALSE(texts(unknown).join(' ').contains("Logged in")) << "a text is not a sign-in time";
    EXPECT_EQ(unknown->findChild<StatusPill *>()->text(), "\u2014");
    EXPECT_TRUE(shows(unknown, "\u2014"));
    // Newest sign-in first: the administrator's own session before the old ones.
    QStringList names;
    for (const QWidget *r : screen.findChildren<QWidget *>(QStringLiteral("sessionRow")))
        names << r->accessibleName();
    ASSERT_EQ(names.size(), 4);
    EXPECT_LT(names.indexOf("Abena Owusu"), names.indexOf("Kofi Boateng"));
    // Ama signed in 60 seconds before Kofi, so she comes after him. The place of the row without a
    // usable sign-in time is left unchecked.
    EXPECT_LT(names.indexOf("Kofi Boateng"), names.indexOf("Ama Owusu"));
    expectReadableInBothThemes(&window.window, "sessions");
}

TEST_F(CommsFixture, LoginSessionsEmptyState)
{
    // Another school without sign-ins; an administrator of it reads.
    seed(DocumentPath({"schools", "B"}), {{"name", "Tema Basic"}, {"status", "active"}});
    const QString uid = account("b@example.com", {{"displayName", "Bea"}, {"role", "admin"}, {"schoolId", "B"}});
    // The sign-in goes straight to the identity service. It must not leave a session record for
    // this school, or the empty text below would never come.
    await(runtime_->identity().signInWithEmailAndPassword("b@example.com", kPassword));
    auto &screen = *new AdminLoginSessionsScreen(container_->communication(), "B");
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return shows(&screen, "No login sessions recorded yet."); }));
    EXPECT_TRUE(shows(&screen, "Sessions are tracked when users sign in."));
    Q_UNUSED(uid);
}

// ---- Long lists -------------------------------------------------------------------

// A school's long lists are made a slice at a time: the turn the records
// arrive on shows the top of the list and leaves the rest to later turns,
// which add it in order. A record arriving while the list fills starts it
// again, with none of the old rows left, at the scroll position the reader
// had.
TEST_F(CommsFixture, LongListsAreMadeASliceAtATimeAndStartAgainOnANewRecord)
{
    signInAdmin();
    // Newer than anything the server logs or records while the test runs.
    const QDateTime base(QDate(2031, 1, 1), QTime(8, 0));
    // Three padded digits keep the names equally long, so that "Record 007" and "Record 070"
    // cannot be confused in a failure message.
    const auto key = [](int i) { return QStringLiteral("Record %1").arg(i, 3, 10, QLatin1Char('0')); };
    // Each entry tells the loop how to open one screen, how to find its rows, how to read a row's
    // key back and how to build a record holding that key. To cover another long list, add an
    // entry here; the loop itself stays as it is.
    const struct {
        const char *screen;
        // As many records are stored as the screen lists, so each later one must push the oldest
        // out at the bottom.
        int listed;  // the newest the screen lists
        std::function<QWidget *()> open;
        QString rowName;
        std::function<QString(const QWidget *)> keyOf;
        std::function<std::pair<DocumentPath, ValueMap>(const QString &, const QDateTime &)> record;
    } lists[] = {
        {"audit", 100, [this] { return new AuditTab(container_->communication(), kSchool); }, "auditRow",
         [](const QWidget *row) { return row->findChild<ElidedLabel *>(QStringLiteral("auditDetails"))->text(); },
         [](const QString &k, const QDateTime &at) {
             return std::make_pair(DocumentPath({"auditLogs", k}),
                                   ValueMap{{"schoolId", kSchool}, {"resource", "fee"}, {"action", "update"},
                                            {"timestamp", at}, {"details", k}});
         }},
        {"sessions", 100, [this] { return new AdminLoginSessionsScreen(container_->communication(), kSchool); },
         "sessionRow",
         [](const QWidget *row) { return row->accessibleName(); },
         [](const QString &k, const QDateTime &at) {
             return std::make_pair(schoolRecord("loginSessions", k),
                                   ValueMap{{"displayName", k}, {"role", "teacher"}, {"loginAt", at},
                                            {"active", true}, {"schoolId", kSchool}});
         }},
        {"leave", 150, [] { return new LeaveTab(ProviderContainer::current().academics(), kSchool); }, "leaveCard",
         [](const QWidget *row) { return row->accessibleName(); },
         [](const QString &k, const QDateTime &at) {
             return std::make_pair(schoolRecord("leaveRequests", k),
                                   ValueMap{{"teacherName", k}, {"type", "sick"}, {"status", "pending"},
                                            {"startDate", "2031-01-06"}, {"endDate", "2031-01-07"}, {"createdAt", at}});
         }},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.screen);
        cloud::WriteBatch batch;
        QStringList expected;
        for (int i = 0; i < list.listed; ++i) {
            const auto [path, data] = list.record(key(i), base.addSecs(60 * i));
            batch.set(path, data);
            // Later numbers are newer, so the expected list runs from the highest number down to
            // "Record 000".
            expected.prepend(key(i));
        }
        await(runtime_->server()->commit(batch));

        QWidget *screen = list.open();
        TestWindow window(screen);
        // The rows are searched for on every call, because a list made again replaces its rows and
        // kept pointers would dangle.
        const auto rows = [&] { return screen->findChildren<QWidget *>(list.rowName); };
        const auto keys = [&] {
            QStringList made;
            for (const QWidget *row : rows())
                made << list.keyOf(row);
            return made;
        };
        const auto rowList = [&] { return screen->findChild<comms::RowList *>(); };
        // Whole means three things at once: no row is hidden, the filling has ended, and the keys
        // match exactly. Rows left over from an old list would add keys and fail the comparison.
        const auto whole = [&](const QStringList &want) {
            for (const QWidget *row : rows()) {
                if (!row->isVisibleTo(screen))
                    return false;
            }
            return !isFilling(rowList()) && keys() == want;
        };

        ASSERT_TRUE(waitUntil([&] { return !rows().isEmpty(); }));
        // This looks at the list as soon as any row exists; finding all of them already would mean
        // they were made in a single turn.
        EXPECT_LT(rows().size(), list.listed) << "the whole list at once";
        EXPECT_TRUE(isFilling(rowList()));
        EXPECT_EQ(keys(), expected.mid(0, int(rows().size()))) << "the top of the list first";
        ASSERT_TRUE(waitUntil([&] { return whole(expected); })) << keys().join(", ").toStdString();

        // The list takes its own height once whole.
        processEvents();
        QScrollBar *bar = screen->findChild<QScrollArea *>()->verticalScrollBar();
        // The scroll range must be long enough for a position 200 above the bottom to lie well
        // away from both ends; otherwise a jump to the top or bottom could pass unnoticed.
        ASSERT_GT(bar->maximum(), 400);
        bar->setValue(bar->maximum() - 200);
        const int scrolled = bar->value();

        // A record while the list is made again: the newer list replaces the
        // part made, and the rest of the old one never comes.
        const auto [firstPath, firstData] = list.record("Newer", base.addDays(1));
        seed(firstPath, firstData);
        // The list made again comes below the old one, which goes a turn
        // later: on a busy machine, later than the new one is whole. Only
        // the newest list says whether the fill started again.
        const auto newestList = [&]() -> comms::RowList * {
            // Lists are found in the order they were added, so the last one is the newest even
            // while the old one still exists.
            const auto made = screen->findChildren<comms::RowList *>();
            return made.isEmpty() ? nullptr : made.last();
        };
        const auto firstKeyOfNewest = [&] {
            comms::RowList *newest = newestList();
            const auto made = newest ? newest->findChildren<QWidget *>(list.rowName) : QList<QWidget *>{};
            return made.isEmpty() ? QString() : list.keyOf(made.first());
        };
        ASSERT_TRUE(waitUntil([&] { return firstKeyOfNewest() == "Newer"; }));
        // The second record has to arrive while this list is unfinished; only then does it test a
        // restart in the middle of filling.
        EXPECT_TRUE(isFilling(newestList()));
        const auto [secondPath, secondData] = list.record("Newest", base.addDays(2));
        seed(secondPath, secondData);
        // Two records came in, so the two oldest drop out and the length stays the same: for the
        // audit list, 2 + 98 = 100.
        const QStringList after = QStringList{"Newest", "Newer"} + expected.mid(0, list.listed - 2);
        ASSERT_TRUE(waitUntil([&] { return whole(after); })) << keys().join(", ").toStdString();
        EXPECT_EQ(bar->value(), scrolled) << "the reader stays where they were";
    }
}

}  // namespace
}  // namespace lorvane::test
