/*
 * Checks the grades tab as an administrator meets it: submissions go into the store, the tab is
 * opened, real buttons and chips are clicked, and then both the screen and the stored documents
 * are read back. The fixture's helpers find widgets under screen_ by object name and turn them
 * into plain lists of texts that a test can compare. The tab makes its cards and record lines over
 * many turns of the event loop, so tests wait on a condition before they compare. Several tests
 * step in while that work is still going on, and compare widget pointers to prove that untouched
 * cards were kept. Two pure functions, for the workflow buttons and the grade colours, are checked
 * without opening a tab.
 */
#include "console_fixture.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/grades_tab.h"
#include "lib/screens/admin/admin_layout.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_badge.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace lorvane::test {
namespace {

using academics::IconBusyButton;

const QString kGrades = records::collection::grades;

// A chip as painted: its fill beside the text, and the pixel of its text that
// stands out most from that fill.
struct ChipLook {
    QColor fill;
    QColor ink;
};
// Grabs the widget as the theme on screen paints it, then scans the whole image for the pixel with
// the highest contrast against the fill. The scan needs no knowledge of the font or of where the
// letters lie.
ChipLook chipLook(QWidget *chip)
{
    const QImage image = chip->grab().toImage();
    // The fill is read three pixels in from the left edge at mid height, so a chip has to keep
    // that spot free of text.
    ChipLook look{image.pixelColor(3, image.height() / 2), {}};
    // Starting from the fill itself means the ratio to beat is that of a colour with itself, the
    // lowest there is. A chip that paints no text therefore comes back with ink equal to fill and
    // fails the contrast checks.
    look.ink = look.fill;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (contrastRatio(image.pixelColor(x, y), look.fill) > contrastRatio(look.ink, look.fill))
                look.ink = image.pixelColor(x, y);
    return look;
}

class GradesTabTest : public ConsoleFixture {
protected:
    // The base set-up comes first and the sign-in second, so that a test body starts with an
    // administrator already signed in and has only to store its data and open the tab.
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        signInAdmin();
    }
    // Names the gradeWorkflow field alone in its update of the school document. The tests call it
    // before openTab; those that skip it meet the one-step workflow.
    void setWorkflow(const QString &workflow)
    {
        await(db_->update(cloud::DocumentPath({QStringLiteral("schools"), kSchool}), {{f::gradeWorkflow, workflow}}));
    }
    // Builds the document without storing it, so that a test can also put it into a batch. The
    // date is fixed and the time alone differs, which makes the time decide the order of the
    // cards, newest first.
    static cloud::ValueMap submitted(const QString &status, const QTime &at, cloud::ValueList records = {},
                                     const QString &className = QStringLiteral("Primary 4"),
                                     const QString &teacher = QStringLiteral("Kofi Boateng"))
    {
        return {{f::status, status},
                {f::className, className},
                {f::subject, QStringLiteral("Mathematics")},
                {f::term, QStringLiteral("2")},
                {f::academicYear, QStringLiteral("2025/2026")},
                {f::teacherName, teacher},
                {f::records, records},
                {f::createdAt, QDateTime(QDate(2026, 3, 2), at)}};
    }
    // Stores a submission created at the given minute past nine. The minute must lie in 0 to 59,
    // or QTime is invalid and the order is lost. Calling it again with the same id stands for a
    // teacher sending the marks again.
    void submission(const QString &id, const QString &status, int minute, cloud::ValueList records = {},
                    const QString &className = QStringLiteral("Primary 4"))
    {
        put(kGrades, id, submitted(status, QTime(9, minute), records, className));
    }
    // Returns at once, while the submissions are still to arrive and the cards still to be made,
    // so callers wait for cards before they look at them.
    GradesTab *openTab() { return open(new GradesTab(academics(), schoolSettings(), kSchool)); }
    // isVisibleTo asks whether the card would show if the screen did, so a card scrolled out of
    // sight still counts and a hidden one does not. The result follows the object tree; use
    // cardsInOrder where the position matters.
    QList<QWidget *> cards() const
    {
        QList<QWidget *> shown;
        for (QWidget *w : screen_->findChildren<QWidget *>(QStringLiteral("gradeCard")))
            if (w->isVisibleTo(screen_.get()))
                shown << w;
        return shown;
    }
    // The buttons of the one card shown.
    QStringList cardButtons()
    {
        const auto shown = cards();
        // With no card or several, the count takes the place of the buttons, as in "cards: 2". The
        // comparison then fails with a message that explains itself, and first() is not called on
        // an empty list.
        return shown.size() == 1 ? buttonTexts(shown.first()) : QStringList{QStringLiteral("cards: %1").arg(shown.size())};
    }
    // A class's marks, one a pupil: "<who> <n>", a score and an A or a B.
    static cloud::ValueList marks(const QString &who, int pupils)
    {
        cloud::ValueList list;
        for (int i = 0; i < pupils; ++i)
            list.append(cloud::ValueMap{{f::studentName, QStringLiteral("%1 %2").arg(who).arg(i)},
                                        {f::score, 40 + i % 60},
                                        {f::grade, i % 2 ? QStringLiteral("B") : QStringLiteral("A")}});
        return list;
    }
    // The lines `marks` shows, as read across: number, name, score, grade.
    static QStringList expectedLines(const QString &who, int pupils)
    {
        QStringList lines;
        for (int i = 0; i < pupils; ++i)
            lines << QStringLiteral("%1 %2 %3 %4 %5").arg(i + 1).arg(who).arg(i).arg(40 + i % 60).arg(i % 2 ? "B" : "A");
        return lines;
    }
    // Finds a card by its accessible name, which is the class name. The first match wins, so tests
    // with several cards give each its own class. Null means that no such card is shown, and tests
    // wait on that to see a card leave.
    QWidget *card(const QString &className) const
    {
        for (QWidget *c : cards())
            if (c->accessibleName() == className)
                return c;
        return nullptr;
    }
    // Looks at visible buttons alone, since a card may hold hidden ones. Null tells a test that
    // the card does not offer that action at present.
    QAbstractButton *buttonIn(QWidget *card, const QString &text) const
    {
        for (QAbstractButton *b : card->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(screen_.get()) && shown(b) == text)
                return b;
        return nullptr;
    }
    // The record lines a card shows, top to bottom, each as its texts read across.
    QStringList recordLines(QWidget *card) const
    {
        QList<QWidget *> shown;
        for (QWidget *line : card->findChildren<QWidget *>(QStringLiteral("gradeRecord")))
            if (line->isVisibleTo(screen_.get()))
                shown << line;
        // findChildren follows the order in which children were added, which need not be the order
        // on screen. Sorting by height within the card makes the comparison one of what the user
        // reads.
        std::sort(shown.begin(), shown.end(), [card](QWidget *a, QWidget *b) {
            return a->mapTo(card, QPoint(0, 0)).y() < b->mapTo(card, QPoint(0, 0)).y();
        });
        QStringList lines;
        for (QWidget *line : shown) {
            QList<QLabel *> labels = line->findChildren<QLabel *>();
            // x() is measured in the label's own parent, so the labels of a line compare properly
            // when they share one.
            std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
            QStringList parts;
            for (QLabel *label : labels)
                parts << label->text();
            lines << parts.join(QLatin1Char(' '));
        }
        return lines;
    }
    // Until nothing of the list or of a card's records is still being made.
    bool settled() const
    {
        // Goes through plain objects as well as widgets, and one that is still filling is enough
        // to say no. It is also true before a change has reached the tab, so after a store write
        // it has to be paired with a condition that only the new data meets, such as a new pupil
        // count.
        for (QObject *o : screen_->findChildren<QObject *>())
            if (isFilling(o))
                return false;
        return true;
    }
    // Null when no card has a records area. Tests call it right after pressing View, to make sure
    // that the lines are still being made when the next step comes.
    QWidget *openRecords() const { return screen_->findChild<QWidget *>(QStringLiteral("gradeRecords")); }
    // The cards shown, top to bottom.
    QList<QWidget *> cardsInOrder() const
    {
        QList<QWidget *> shown = cards();
        // Mapping to the screen takes in the scroll offset, but that shifts every card alike and
        // leaves their order as it was.
        std::sort(shown.begin(), shown.end(), [this](QWidget *a, QWidget *b) {
            return a->mapTo(screen_.get(), QPoint(0, 0)).y() < b->mapTo(screen_.get(), QPoint(0, 0)).y();
        });
        return shown;
    }
    QStringList classesInOrder() const
    {
        QStringList names;
        for (QWidget *c : cardsInOrder())
            names << c->accessibleName();
        return names;
    }
    // No write still under way: no button turning.
    bool noneBusy() const
    {
        // Needed beside settled, because a write can still be running when the list has nothing
        // left to make.
        for (IconBusyButton *b : screen_->findChildren<IconBusyButton *>())
            if (b->isBusy())
                return false;
        return true;
    }
    // Takes the first scroll area found and does not check for null, so a tab must be open.
    QScrollBar *scrollBar() const { return screen_->findChild<QScrollArea *>()->verticalScrollBar(); }

    // Matches the start of the text, because all the chips but "All" carry a count that changes,
    // as in "Pending (1)" and "Pending (39)". Null when nothing matches.
    Chip *chip(const QString &startsWith)
    {
        for (Chip *c : screen_->findChildren<Chip *>())
            if (c->text().startsWith(startsWith))
                return c;
        return nullptr;
    }
};

TEST_F(GradesTabTest, WorkflowButtonsFollowTheStatusAndTheSchoolsWorkflow)
{
    // The two lists run side by side: the button at an index writes the status at the same index.
    struct Case {
        QString status, workflow;
        QStringList labels, writes;
    };
    // An empty or unknown workflow acts as the one-step one, and an unknown status offers nothing.
    // Restore depends on the status alone, so it stays available even where teachers publish
    // directly.
    const QList<Case> cases = {
        {"pending", "2step", {"Approve", "Reject"}, {"approved", "rejected"}},
        {"pending", "1step", {"Approve & Publish", "Reject"}, {"published", "rejected"}},
        {"pending", "", {"Approve & Publish", "Reject"}, {"published", "rejected"}},
        {"pending", "weekly", {"Approve & Publish", "Reject"}, {"published", "rejected"}},
        {"pending", "direct", {}, {}},
        {"approved", "2step", {"Publish", "Reject"}, {"published", "rejected"}},
        {"approved", "1step", {}, {}},
        {"approved", "direct", {}, {}},
        {"rejected", "2step", {"Restore"}, {"pending"}},
        {"rejected", "direct", {"Restore"}, {"pending"}},
        {"published", "2step", {}, {}},
        {"archived", "1step", {}, {}},
    };
    for (const Case &c : cases) {
        QStringList labels, writes;
        // Labels and statuses are gathered separately so that a failure tells whether the wording
        // or the written value is off.
        for (const GradesTab::Action &a : GradesTab::actionsFor(c.status, c.workflow)) {
            labels << a.label;
            writes << a.status;
        }
        EXPECT_EQ(labels, c.labels) << c.status.toStdString() << " / " << c.workflow.toStdString();
        EXPECT_EQ(writes, c.writes) << c.status.toStdString() << " / " << c.workflow.toStdString();
    }
    EXPECT_EQ(GradesTab::workflowLabel(QStringLiteral("2step")), QStringLiteral("2-Step (Approve → Publish)"));
    EXPECT_EQ(GradesTab::workflowLabel(QStringLiteral("direct")), QStringLiteral("Direct (Teacher Publishes)"));
    // An unknown workflow is shown as it is stored, even though its buttons are those of the
    // one-step workflow.
    EXPECT_EQ(GradesTab::workflowLabel(QStringLiteral("weekly")), QStringLiteral("weekly"));
}

// What a screen reader meets walking down from the window: each filter chip a
// radio button named by its text, a stop of the Tab key, "checked" on the one
// chosen; pressing another through its action chooses it.
TEST_F(GradesTabTest, FilterChipsReachScreenReadersAsOneChoiceOfFive)
{
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1);
    submission(QStringLiteral("g2"), QStringLiteral("published"), 2);
    // Through the portal, as the administrator reaches it: Academics, whose first tab is Grades.
    auto *portal = open(new AdminLayout);
    portal->setCurrentIndex(AdminLayout::Academics);
    // Two submissions are stored, but the list starts on the pending filter, so one card means
    // that the data has arrived and been filtered.
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    // Keeps the interface next to what was read from it, so that a test can press the very node it
    // found. Qt owns these interfaces, and nothing here deletes them.
    struct Reached {
        QString name;
        bool focusable = false, checked = false;
        QAccessibleInterface *node = nullptr;
    };
    const auto radios = [this] {
        QList<Reached> found;
        // A std::function rather than auto, because the lambda calls itself through the captured
        // reference.
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            // Stops at an invisible node without visiting its children, so a chip inside a hidden
            // page is not reported.
            if (!node || node->state().invisible)
                return;
            if (node->role() == QAccessible::RadioButton)
                found.append({node->text(QAccessible::Name), bool(node->state().focusable), bool(node->state().checked),
                              node});
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        // Begins at the window and not at the chips, so a break in the accessible tree anywhere
        // above them would leave them out of the result.
        walk(QAccessible::queryAccessibleInterface(screen_->window()));
        return found;
    };
    const auto summary = [](const QList<Reached> &found) {
        QStringList lines;
        for (const Reached &r : found)
            lines << r.name + (r.focusable ? QStringLiteral(" focusable") : QString()) +
                         (r.checked ? QStringLiteral(" checked") : QString());
        return lines;
    };
    // Turns the tree into text in the order a reader walks it, which checks names, order, focus
    // and choice in one comparison.
    EXPECT_EQ(summary(radios()), (QStringList{"All focusable", "Pending (1) focusable checked", "Approved (0) focusable",
                                             "Published (1) focusable", "Rejected (0) focusable"}));

    const QList<Reached> before = radios();
    // Stops the test before at(3) can run past the end; index 3 is the Published chip.
    ASSERT_EQ(before.size(), 5);
    ASSERT_TRUE(before.at(3).node->actionInterface());
    // Presses through the accessible action and not with a mouse click, since that is the way
    // assistive tools do it.
    before.at(3).node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return chip(QStringLiteral("Published"))->isChecked(); }));
    // The whole list is walked again, because the old choice must have been cleared as well as the
    // new one set: exactly one line ends in "checked".
    EXPECT_EQ(summary(radios()), (QStringList{"All focusable", "Pending (1) focusable", "Approved (0) focusable",
                                             "Published (1) focusable checked", "Rejected (0) focusable"}));
}

TEST_F(GradesTabTest, GradeChipsTakeTheColourOfTheirBand)
{
    // Grades are matched whole and not by their beginning: "Good" is blue, while "Good work" falls
    // to red with the failing grades. Letters, numbers, levels and words share the same four
    // bands.
    const QList<std::pair<QStringList, QColor>> bands = {
        {{"A", "A1", "1", "2", "Level 4", "Excellent"}, AppColors::green()},
        {{"B", "B2", "3", "4", "Level 3", "Good"}, AppColors::blue()},
        {{"C", "5", "Level 2", "Satisfactory"}, AppColors::amber()},
        {{"D", "6", "9", "F", "Level 1", "Needs Improvement", "Good work"}, AppColors::red()},
    };
    for (const auto &[grades, colour] : bands) {
        for (const QString &grade : grades) {
            const GradesTab::ChipStyle style = GradesTab::gradeChipStyle(grade);
            EXPECT_EQ(style.foreground, colour) << grade.toStdString();
            // The background is the band's own colour at a tenth of its opacity, so the two cannot
            // drift apart.
            EXPECT_EQ(style.background, AppColors::withOpacity(colour, 0.10)) << grade.toStdString();
        }
    }
    // A missing grade and a stored dash get the same neutral pair, so that neither looks like a
    // failing grade.
    for (const QString &none : {QString(), QStringLiteral("—")})
        EXPECT_EQ(GradesTab::gradeChipStyle(none), (GradesTab::ChipStyle{QColor(0xE7E8E9), QColor(0x44464F)}));
}

TEST_F(GradesTabTest, OneStepSchoolPublishesAPendingSubmissionAtOnce)
{
    // Scores come as a fraction, a text and a whole number, as stored data may hold them. The
    // second record has no grade and the third no name, to bring out the dash.
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1,
               {cloud::ValueMap{{f::studentName, QStringLiteral("Ama Owusu")}, {f::score, 81.5}, {f::grade, QStringLiteral("A")}},
                cloud::ValueMap{{f::studentName, QStringLiteral("Yaw Darko")}, {f::score, QStringLiteral("47")}},
                cloud::ValueMap{{f::score, qint64(60)}, {f::grade, QStringLiteral("C")}}});
    submission(QStringLiteral("g2"), QStringLiteral("published"), 2);
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    EXPECT_TRUE(shows(QStringLiteral("Workflow: 1-Step (Approve = Published)")));
    EXPECT_TRUE(chip(QStringLiteral("Pending"))->isChecked());
    QStringList chipTexts;
    for (Chip *c : screen_->findChildren<Chip *>())
        chipTexts << c->text();
    EXPECT_EQ(chipTexts, (QStringList{"All", "Pending (1)", "Approved (0)", "Published (1)", "Rejected (0)"}));
    EXPECT_TRUE(shows(QStringLiteral("Mathematics · Term 2 · 2025/2026")));
    EXPECT_TRUE(shows(QStringLiteral("Kofi Boateng · 3 student(s)")));
    EXPECT_EQ(cardButtons(), (QStringList{"Approve & Publish", "Reject", "View"}));

    // The records open under the card, in stored order, with a dash for what is missing.
    click(button(QStringLiteral("View")));
    // The label turns to Hide on the click itself, before the lines have all been made.
    EXPECT_EQ(cardButtons(), (QStringList{"Approve & Publish", "Reject", "Hide"}));
    // The rows are made a slice of a frame at a time: on a busy machine a slice holds fewer.
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    // Once the making is done, one more round of events lets pending layout and paint work finish
    // before the texts are read.
    processEvents();
    // The fraction keeps its decimal, and the text and the whole number read just as plain numbers
    // would.
    EXPECT_EQ(texts(QStringLiteral("gradeScore")), (QStringList{"81.5", "47", "60"}));
    // Three records but two chips: a record without a grade gets no gradeChip, unlike one whose
    // stored grade is itself a dash.
    EXPECT_EQ(texts(QStringLiteral("gradeChip")), (QStringList{"A", "C"}));
    EXPECT_TRUE(shows(QStringLiteral("Yaw Darko")));
    EXPECT_TRUE(shows(QStringLiteral("—")));
    expectReadableInBothThemes(QStringLiteral("grades tab"));

    click(button(QStringLiteral("Approve & Publish")));
    // The empty message can appear only once the submission has left the pending list, so it marks
    // the end of the round trip.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No pending grade submissions")); }));
    const cloud::ValueMap stored = *this->stored(kGrades, QStringLiteral("g1"));
    EXPECT_EQ(stored.value(f::status).toString(), QStringLiteral("published"));
    EXPECT_TRUE(stored.value(QStringLiteral("publishedAt")).isTimestamp());
    // Publishing in one step leaves no approval stamp, which tells it apart from the two-step
    // path.
    EXPECT_FALSE(stored.contains(QStringLiteral("approvedAt")));
    EXPECT_EQ(chip(QStringLiteral("Published"))->text(), QStringLiteral("Published (2)"));

    click(chip(QStringLiteral("All")));
    EXPECT_EQ(cards().size(), 2);
    // A submission without records counts none and cannot be opened.
    EXPECT_TRUE(shows(QStringLiteral("Kofi Boateng · 0 student(s)")));
    // Two cards are shown but one has records. Both labels are summed because the test does not
    // settle whether the first card is still open; either way there must be one such button.
    EXPECT_EQ(buttonTexts(screen_.get()).count(QStringLiteral("View")) + buttonTexts(screen_.get()).count(QStringLiteral("Hide")), 1);
}

TEST_F(GradesTabTest, TwoStepSchoolApprovesThenPublishesKeepingTheApprovalStamp)
{
    setWorkflow(QStringLiteral("2step"));
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1);
    openTab();
    // Waits for the workflow text as well as the card, because the buttons depend on both.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Workflow: 2-Step (Approve → Publish)")) && cards().size() == 1; }));
    // View is absent because this submission was stored without records.
    EXPECT_EQ(cardButtons(), (QStringList{"Approve", "Reject"}));
    click(button(QStringLiteral("Approve")));
    ASSERT_TRUE(waitUntil([&] { return cards().isEmpty(); }));
    click(chip(QStringLiteral("Approved")));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cardButtons(), (QStringList{"Publish", "Reject"}));
    EXPECT_EQ(cards().first()->findChild<StatusBadge *>()->status(), QStringLiteral("approved"));
    click(button(QStringLiteral("Publish")));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No approved grade submissions")); }));
    // From one empty filter to another, the list says so again.
    click(chip(QStringLiteral("Rejected")));
    EXPECT_TRUE(shows(QStringLiteral("No rejected grade submissions")));
    EXPECT_FALSE(shows(QStringLiteral("No approved grade submissions")));
    const cloud::ValueMap stored = *this->stored(kGrades, QStringLiteral("g1"));
    EXPECT_EQ(stored.value(f::status).toString(), QStringLiteral("published"));
    // Publishing must add its own stamp and leave the earlier one standing, so both are expected
    // at the end.
    EXPECT_TRUE(stored.value(QStringLiteral("approvedAt")).isTimestamp());
    EXPECT_TRUE(stored.value(QStringLiteral("publishedAt")).isTimestamp());
}

TEST_F(GradesTabTest, DirectSchoolOnlyRestoresRejectedSubmissions)
{
    setWorkflow(QStringLiteral("direct"));
    submission(QStringLiteral("g1"), QStringLiteral("rejected"), 1);
    openTab();
    // The rejected submission is not pending, so the first view is empty and the filter has to be
    // changed to reach it.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No pending grade submissions")); }));
    click(chip(QStringLiteral("Rejected")));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cardButtons(), QStringList{"Restore"});
    click(button(QStringLiteral("Restore")));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No rejected grade submissions")); }));
    click(chip(QStringLiteral("Pending")));
    ASSERT_EQ(cards().size(), 1);
    // Back to pending, the card offers nothing: in a direct school there is no approval step for
    // the administrator.
    EXPECT_EQ(cardButtons(), QStringList{});
    const cloud::ValueMap stored = *this->stored(kGrades, QStringLiteral("g1"));
    EXPECT_EQ(stored.value(f::status).toString(), QStringLiteral("pending"));
    EXPECT_TRUE(stored.value(f::updatedAt).isTimestamp());
}

TEST_F(GradesTabTest, AChangeOrAFilterWhileTheListIsStillMadeShowsOnlyTheLatest)
{
    // Enough cards that the list is made over many turns.
    const cloud::ValueList marks{cloud::ValueMap{{f::studentName, QStringLiteral("Ama Owusu")}, {f::score, 70}}};
    // Minutes 0 to 39 go to the pending submissions and 40 to 43 to the approved ones, so the
    // approved cards stand at the top when everything is shown.
    for (int i = 0; i < 40; ++i)
        submission(QStringLiteral("p%1").arg(i), QStringLiteral("pending"), i, marks);
    for (int i = 40; i < 44; ++i)
        submission(QStringLiteral("a%1").arg(i), QStringLiteral("approved"), i, marks);
    openTab();
    ASSERT_TRUE(waitUntil([&] { return !cards().isEmpty(); }));
    // The list is reached through a card's parent and the pointer is kept, so the test expects the
    // container to outlive its cards.
    QWidget *list = cards().first()->parentWidget();
    // A precondition: if the list were already complete, the rest would pass without testing an
    // interruption.
    ASSERT_TRUE(isFilling(list));
    const auto statuses = [&] {
        QStringList shown;
        for (QWidget *card : cards())
            shown << card->findChild<StatusBadge *>()->status();
        return shown;
    };

    // Rejected meanwhile, a submission leaves the pending list and counts among the rejected.
    submission(QStringLiteral("p0"), QStringLiteral("rejected"), 0, marks);
    // Of 40 pending submissions one was just rejected, which leaves 39. The count is awaited along
    // with the filling, since the list may finish once before the change arrives.
    ASSERT_TRUE(waitUntil([&] { return !isFilling(list) && cards().size() == 39; }));
    EXPECT_EQ(statuses(), QStringList(39, QStringLiteral("pending")));
    EXPECT_EQ(chip(QStringLiteral("Rejected"))->text(), QStringLiteral("Rejected (1)"));
    EXPECT_EQ(chip(QStringLiteral("Pending"))->text(), QStringLiteral("Pending (39)"));

    // A filter chosen while every submission's card is still being made shows only its own.
    click(chip(QStringLiteral("All")));
    // Shows that the second click really cuts into the making of all 44 cards.
    ASSERT_TRUE(isFilling(list));
    click(chip(QStringLiteral("Approved")));
    ASSERT_TRUE(waitUntil([&] { return !isFilling(list); }));
    processEvents();
    // Exactly four: a card left over from the interrupted filter would make the list longer or
    // bring in another status.
    EXPECT_EQ(statuses(), QStringList(4, QStringLiteral("approved")));
    EXPECT_TRUE(chip(QStringLiteral("Approved"))->isChecked());
}

// A large class's lines are made over many turns; whatever the user or the
// store does meanwhile, each card ends with exactly the lines of its latest
// records, in order, and a closed card with none.
TEST_F(GradesTabTest, HidingACardWhileItsLinesAreMadeLeavesItClosedAndItReopensWhole)
{
    // With 150 lines the making spans several turns, which gives the test time to press Hide in
    // between.
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1, marks(QStringLiteral("Pupil"), 150));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    click(button(QStringLiteral("View")));
    ASSERT_NE(openRecords(), nullptr);
    ASSERT_TRUE(isFilling(openRecords()));

    click(button(QStringLiteral("Hide")));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    processEvents();
    EXPECT_EQ(cardButtons(), (QStringList{"Approve & Publish", "Reject", "View"}));
    // Lines already made must go too, and those still queued must not turn up after closing.
    EXPECT_EQ(recordLines(cards().first()), QStringList());

    click(button(QStringLiteral("View")));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    processEvents();
    EXPECT_EQ(cardButtons(), (QStringList{"Approve & Publish", "Reject", "Hide"}));
    // Reopening has to start from the first line; carrying on from where it was stopped would show
    // a partial list.
    EXPECT_EQ(recordLines(cards().first()), expectedLines(QStringLiteral("Pupil"), 150));
}

// Sends 90 records for a card that is in the middle of making 150, under another name, so that a
// line from the old set can be told by its text.
TEST_F(GradesTabTest, NewRecordsArrivingWhileACardsLinesAreMadeShowOnlyTheNewOnes)
{
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1, marks(QStringLiteral("Pupil"), 150));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    click(button(QStringLiteral("View")));
    ASSERT_TRUE(isFilling(openRecords()));

    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1, marks(QStringLiteral("Learner"), 90));
    // settled alone could be true before the new records arrive; the count of 90 proves that the
    // card already has them.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Kofi Boateng · 90 student(s)")) && settled(); }));
    processEvents();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cardButtons(), (QStringList{"Approve & Publish", "Reject", "Hide"}));
    EXPECT_EQ(recordLines(cards().first()), expectedLines(QStringLiteral("Learner"), 90));
    // Counted apart from the lines of the card, so that scores left behind by the first set would
    // show as more than 90.
    EXPECT_EQ(texts(QStringLiteral("gradeScore")).size(), 90);
}

// One card is open at a time. The first is interrupted while its 150 lines are being made, and
// must end with none while the second ends with its 20.
TEST_F(GradesTabTest, OpeningAnotherCardWhileTheFirstsLinesAreMadeClosesTheFirst)
{
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 2, marks(QStringLiteral("Pupil"), 150), QStringLiteral("Primary 4"));
    submission(QStringLiteral("g2"), QStringLiteral("pending"), 1, marks(QStringLiteral("Learner"), 20), QStringLiteral("JHS 1"));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 2 && settled(); }));
    click(buttonIn(card(QStringLiteral("Primary 4")), QStringLiteral("View")));
    // Without this the first card might have been complete, and the case of an interrupted one
    // would go untested.
    ASSERT_TRUE(isFilling(openRecords()));

    click(buttonIn(card(QStringLiteral("JHS 1")), QStringLiteral("View")));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    processEvents();
    EXPECT_EQ(buttonTexts(card(QStringLiteral("Primary 4"))), (QStringList{"Approve & Publish", "Reject", "View"}));
    EXPECT_EQ(recordLines(card(QStringLiteral("Primary 4"))), QStringList());
    EXPECT_EQ(buttonTexts(card(QStringLiteral("JHS 1"))), (QStringList{"Approve & Publish", "Reject", "Hide"}));
    EXPECT_EQ(recordLines(card(QStringLiteral("JHS 1"))), expectedLines(QStringLiteral("Learner"), 20));
}

// The chips are painted, not styled: what they paint must follow the theme on
// screen, read on the card, and match the text colour their palette reports.
TEST_F(GradesTabTest, GradeChipsPaintTheirBandReadablyInEitherTheme)
{
    // One record for each of the four bands, so that each colour is painted once.
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1,
               {cloud::ValueMap{{f::studentName, QStringLiteral("Ama Owusu")}, {f::score, 81}, {f::grade, QStringLiteral("A")}},
                cloud::ValueMap{{f::studentName, QStringLiteral("Yaw Darko")}, {f::score, 66}, {f::grade, QStringLiteral("B")}},
                cloud::ValueMap{{f::studentName, QStringLiteral("Kojo Addo")}, {f::score, 55}, {f::grade, QStringLiteral("C")}},
                cloud::ValueMap{{f::studentName, QStringLiteral("Efua Quaye")}, {f::score, 30}, {f::grade, QStringLiteral("F")}}});
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    click(button(QStringLiteral("View")));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    processEvents();
    ASSERT_EQ(texts(QStringLiteral("gradeChip")), (QStringList{"A", "B", "C", "F"}));

    // Holds the fills from the light pass for the dark pass to compare with, which is why the loop
    // must take light first.
    QMap<QString, QColor> lightFills;
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        processEvents();
        const QColor cardColour = AppTheme::color(ThemeRole::Card);
        for (QLabel *chip : screen_->findChildren<QLabel *>(QStringLiteral("gradeChip"))) {
            const std::string where = chip->text().toStdString() + (dark ? " (dark)" : " (light)");
            const auto [fill, ink] = chipLook(chip);
            // A faint tint of the band's colour over the card of the theme on screen.
            const QColor band = GradesTab::gradeChipStyle(chip->text()).foreground;
            // Both bounds are needed: the fill must differ from the card, yet by little enough to
            // remain a tint.
            EXPECT_NE(fill.rgb(), cardColour.rgb()) << where;
            EXPECT_LT(contrastRatio(fill, cardColour), 1.5) << where;
            // Adds up the differences in red, green and blue. With a band of (200, 0, 0), a fill
            // of (250, 230, 230) lies 510 away and a white card 565, so the fill leans towards the
            // band.
            const auto nearer = [&band](const QColor &a, const QColor &b) {
                const auto gap = [&band](const QColor &c) {
                    return std::abs(c.red() - band.red()) + std::abs(c.green() - band.green()) + std::abs(c.blue() - band.blue());
                };
                return gap(a) < gap(b);
            };
            EXPECT_TRUE(nearer(fill, cardColour)) << where;
            // An equal fill in both themes would mean that the chip still paints the colours of
            // the light one.
            if (dark)
                EXPECT_NE(fill.rgb(), lightFills.value(chip->text()).rgb()) << where;
            else
                lightFills.insert(chip->text(), fill);
            EXPECT_GE(contrastRatio(ink, fill), 4.5) << where;
            const QColor said = chip->palette().color(QPalette::WindowText);
            // Allows a total of 24 over the three channels, for instance 8 in each, since smoothed
            // text may have no pixel of the pure colour.
            EXPECT_LE(std::abs(said.red() - ink.red()) + std::abs(said.green() - ink.green()) + std::abs(said.blue() - ink.blue()), 24)
                << where << ": paints " << ink.name().toStdString() << ", reports " << said.name().toStdString();
        }
    }
    expectReadableInBothThemes(QStringLiteral("grade chips"));
}

// A click on a card's workflow button changes that card alone: every other
// card is the same widget, in the same order, and the list stays where the
// user had scrolled it.
TEST_F(GradesTabTest, ApprovingACardKeepsTheOtherCardsAndWhereTheListIsScrolled)
{
    for (int i = 0; i < 30; ++i)
        submission(QStringLiteral("g%1").arg(i), QStringLiteral("pending"), i, marks(QStringLiteral("Pupil"), 3),
                   QStringLiteral("Class %1").arg(i));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 30 && settled(); }));
    processEvents();
    const QList<QWidget *> before = cardsInOrder();
    QWidget *clicked = card(QStringLiteral("Class 14"));
    // Newest first puts Class 29 at index 0, so Class 14 stands at 29 - 14 = 15, in the middle
    // with cards on both sides.
    ASSERT_EQ(before.indexOf(clicked), 15);
    // The position is taken within the scrolled content, so it is the scroll value that brings the
    // card to the top of the view.
    scrollBar()->setValue(clicked->mapTo(screen_->findChild<QScrollArea *>()->widget(), QPoint(0, 0)).y());
    processEvents();
    // Read back rather than assumed, because the bar limits a value to its range.
    const int scrolled = scrollBar()->value();
    // At zero the later comparison would hold even if the list had jumped back to the top.
    ASSERT_GT(scrolled, 0);

    click(buttonIn(clicked, QStringLiteral("Approve & Publish")));
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 29 && settled() && noneBusy(); }));
    processEvents();
    QList<QWidget *> others = before;
    others.removeOne(clicked);
    // Compares pointers, so a card made again with the same content would fail. The clicked card
    // is removed by its address and not used after it has left.
    EXPECT_EQ(cardsInOrder(), others);
    EXPECT_EQ(scrollBar()->value(), scrolled);
    EXPECT_EQ(chip(QStringLiteral("Pending"))->text(), QStringLiteral("Pending (29)"));
    EXPECT_EQ(chip(QStringLiteral("Published"))->text(), QStringLiteral("Published (1)"));
}

// What the user is reading stays: an open card's lines are the same widgets
// whether another card changes in place or leaves the list.
TEST_F(GradesTabTest, AnOpenCardsLinesSurviveAChangeToAnotherCard)
{
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 2, marks(QStringLiteral("Pupil"), 150), QStringLiteral("Primary 4"));
    submission(QStringLiteral("g2"), QStringLiteral("pending"), 1, marks(QStringLiteral("Learner"), 20), QStringLiteral("JHS 1"));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 2 && settled(); }));
    QWidget *open = card(QStringLiteral("Primary 4"));
    click(buttonIn(open, QStringLiteral("View")));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    processEvents();
    // Keeps the line widgets themselves, to tell lines that stayed from lines made again with the
    // same text.
    const QList<QWidget *> lines = open->findChildren<QWidget *>(QStringLiteral("gradeRecord"));
    ASSERT_EQ(lines.size(), 150);

    // Checks identity first and content second: the same card, the same lines, the right texts and
    // still open. The ASSERT leaves the lambda alone, so the test goes on after a failure.
    const auto expectUntouched = [&](const char *after) {
        ASSERT_EQ(card(QStringLiteral("Primary 4")), open) << after;
        EXPECT_EQ(open->findChildren<QWidget *>(QStringLiteral("gradeRecord")), lines) << after;
        EXPECT_EQ(recordLines(open), expectedLines(QStringLiteral("Pupil"), 150)) << after;
        EXPECT_EQ(buttonTexts(open), (QStringList{"Approve & Publish", "Reject", "Hide"})) << after;
    };
    // The teacher sends the other class's marks again, with more pupils.
    submission(QStringLiteral("g2"), QStringLiteral("pending"), 1, marks(QStringLiteral("Learner"), 25), QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Kofi Boateng · 25 student(s)")) && settled(); }));
    processEvents();
    expectUntouched("the other card changed");

    // The harder case: the other card now leaves the list altogether, instead of changing in
    // place.
    click(buttonIn(card(QStringLiteral("JHS 1")), QStringLiteral("Approve & Publish")));
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1 && settled() && noneBusy(); }));
    processEvents();
    expectUntouched("the other card left");
}

// Submissions changing, leaving and arriving while the list is still being
// made: the list ends with one card each of exactly the submissions to show,
// in order, and the cards made before are kept.
TEST_F(GradesTabTest, AChangeArrivingWhileTheListIsMadeEndsWithExactlyTheRightCardsInOrder)
{
    const cloud::ValueList one{cloud::ValueMap{{f::studentName, QStringLiteral("Ama Owusu")}, {f::score, 70}}};
    // Pads to two digits, so 5 becomes "p05". The name serves as id and as class, which lets
    // card() find a submission by its id.
    const auto name = [](int i) { return QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')); };
    // Sixty submissions fill the minutes 0 to 59, the most that one hour can hold.
    for (int i = 0; i < 60; ++i)
        submission(name(i), QStringLiteral("pending"), i, one, name(i));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return !cards().isEmpty(); }));
    QWidget *list = cards().first()->parentWidget();
    ASSERT_TRUE(isFilling(list));
    // Remembers the cards that exist before the change, by name, for the check at the end that
    // they were kept.
    QMap<QString, QWidget *> made;
    for (QWidget *c : cards())
        made.insert(c->accessibleName(), c);
    // The cases below need this state: the two newest have cards already, while p05 is still
    // waiting for its own.
    ASSERT_TRUE(made.contains(QStringLiteral("p59")) && made.contains(QStringLiteral("p58")));
    ASSERT_FALSE(made.contains(QStringLiteral("p05")));

    // Newest first: the top card is rejected, the next sent again by another
    // teacher, one not made yet approved; one arrives at the top and one
    // between p31 and p30.
    const auto path = [this](const QString &id) { return collection(kGrades).doc(id); };
    // The five changes go out in one commit, so the tab meets a removal, a replacement and two
    // arrivals together while it is still working.
    cloud::WriteBatch batch;
    batch.update(path(QStringLiteral("p59")), {{f::status, QStringLiteral("rejected")}});
    // Keeps the id and the time of p58, so the card must hold its place and show the new teacher.
    batch.set(path(QStringLiteral("p58")),
              submitted(QStringLiteral("pending"), QTime(9, 58), one, QStringLiteral("p58"), QStringLiteral("Ama Mensah")));
    batch.update(path(QStringLiteral("p05")), {{f::status, QStringLiteral("approved")}});
    // Ten o'clock is later than 9:59, the newest so far, so this one goes to the top.
    batch.set(path(QStringLiteral("n1")), submitted(QStringLiteral("pending"), QTime(10, 0), one, QStringLiteral("n1")));
    // Half a minute past 9:30 falls between p30 and p31.
    batch.set(path(QStringLiteral("n2")), submitted(QStringLiteral("pending"), QTime(9, 30, 30), one, QStringLiteral("n2")));
    ASSERT_TRUE(isFilling(list));
    await(db_->commit(batch));

    // Runs n1, p58 down to p31, n2, then p30 down to p00 without p05: 58 of the first submissions
    // and 2 new ones make 60.
    QStringList expected{QStringLiteral("n1")};
    for (int i = 58; i >= 0; --i) {
        if (i == 30)
            expected << QStringLiteral("n2");
        if (i != 5)
            expected << name(i);
    }
    ASSERT_TRUE(waitUntil([&] { return !isFilling(list) && settled(); }));
    processEvents();
    EXPECT_EQ(classesInOrder(), expected);
    EXPECT_EQ(texts(QStringLiteral("gradeTeacher"), card(QStringLiteral("p58"))), QStringList{"Ama Mensah · 1 student(s)"});
    // p59 has left and p58 has new content, so neither is held to its old widget; the others made
    // before must be the very same.
    for (auto it = made.cbegin(); it != made.cend(); ++it)
        if (it.key() != QStringLiteral("p59") && it.key() != QStringLiteral("p58"))
            EXPECT_EQ(card(it.key()), it.value()) << it.key().toStdString() << " made again";
    EXPECT_EQ(chip(QStringLiteral("Pending"))->text(), QStringLiteral("Pending (60)"));
}

// Keyboard focus on a card that leaves the filter goes to the card that takes
// its place (or, at the foot, the one above); on a card that stays, it stays
// in the card, and Tab goes on down the list from there.
TEST_F(GradesTabTest, FocusOnACardThatLeavesTheListGoesToTheNextCard)
{
    for (int i = 0; i < 5; ++i)
        submission(QStringLiteral("g%1").arg(i), QStringLiteral("pending"), i, marks(QStringLiteral("Pupil"), 2),
                   QStringLiteral("C%1").arg(i));
    openTab();
    // Qt reports no focus widget for the application unless one of its windows is active, so the
    // window is activated and waited for.
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 5 && settled(); }));
    processEvents();
    ASSERT_EQ(classesInOrder(), (QStringList{"C4", "C3", "C2", "C1", "C0"}));
    // Clicks and then waits for the card to be gone, so it suits a filter that the card leaves;
    // under "All" it would run out of time.
    const auto approve = [&](const QString &className) {
        QAbstractButton *b = buttonIn(card(className), QStringLiteral("Approve & Publish"));
        ASSERT_NE(b, nullptr) << className.toStdString();
        click(b);
        ASSERT_TRUE(waitUntil([&] { return settled() && noneBusy() && !card(className); })) << className.toStdString();
        processEvents();
    };

    // The order is C4, C3, C2, C1, C0, so when C2 leaves, C1 moves into its place.
    approve(QStringLiteral("C2"));
    EXPECT_EQ(QApplication::focusWidget(), buttonIn(card(QStringLiteral("C1")), QStringLiteral("Approve & Publish")));
    // C0 is the last card with none below it, so the focus has to go up to C1.
    approve(QStringLiteral("C0"));
    EXPECT_EQ(QApplication::focusWidget(), buttonIn(card(QStringLiteral("C1")), QStringLiteral("Approve & Publish")));

    click(chip(QStringLiteral("All")));
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 5 && settled(); }));
    QWidget *stays = card(QStringLiteral("C3"));
    click(buttonIn(stays, QStringLiteral("Approve & Publish")));
    // Under "All" the card stays, so the sign that it has been published is that Reject is gone.
    ASSERT_TRUE(waitUntil([&] { return settled() && noneBusy() && !buttonIn(card(QStringLiteral("C3")), QStringLiteral("Reject")); }));
    processEvents();
    // The button that was pressed no longer exists for a published submission, so the focus moves
    // to View, the one left on the card.
    EXPECT_EQ(QApplication::focusWidget(), buttonIn(card(QStringLiteral("C3")), QStringLiteral("View")));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // C2 was published earlier and has View alone, so one Tab from C3 lands there. This shows that
    // the tab order matches the order on screen.
    EXPECT_EQ(QApplication::focusWidget(), buttonIn(card(QStringLiteral("C2")), QStringLiteral("View")));
}

// A record whose grade is the dash shows a quiet pill of the theme on screen,
// not the light one on a dark card, its dash readable on it.
TEST_F(GradesTabTest, TheDashChipFollowsTheThemeReadably)
{
    // The dash is stored as the grade here. A record with no grade at all would give no gradeChip
    // to look at.
    submission(QStringLiteral("g1"), QStringLiteral("pending"), 1,
               {cloud::ValueMap{{f::studentName, QStringLiteral("Ama Owusu")}, {f::score, 81}, {f::grade, QStringLiteral("—")}}});
    openTab();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    click(button(QStringLiteral("View")));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    processEvents();
    auto *dash = screen_->findChild<QLabel *>(QStringLiteral("gradeChip"));
    ASSERT_NE(dash, nullptr);
    ASSERT_EQ(dash->text(), QStringLiteral("—"));
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        processEvents();
        const char *where = dark ? "dark" : "light";
        // Painted again for each theme and measured from the pixels, since the palette alone would
        // not show a light pill left on a dark card.
        const auto [fill, ink] = chipLook(dash);
        EXPECT_LT(contrastRatio(fill, AppTheme::color(ThemeRole::Card)), 1.5) << where;
        EXPECT_GE(contrastRatio(ink, fill), 4.5) << where;
        const QColor said = dash->palette().color(QPalette::WindowText);
        // The reported colour has to be readable on the painted fill, but unlike the band chips it
        // is not required to be close to the painted ink.
        EXPECT_GE(contrastRatio(said, fill), 4.5) << where << ": reports " << said.name().toStdString();
    }
    expectReadableInBothThemes(QStringLiteral("dash chip"));
}

}  // namespace
}  // namespace lorvane::test
