/*
 * Checks the notifications page from the stored record to the opened picture. Records go into a
 * school's announcements or notifications collection, and the page, built on the container's
 * communication object, lists what the signed-in role may see. The tests that build a page sign a
 * user in first, and compare its list of shown titles and headings with the expected order, newest
 * first within a group. The rest skip the store: they make an AnnouncementView from a record in
 * memory, hand it to an AnnouncementCard, or open an ImageLightbox directly.
 */
#include "lib/screens/shared/announcement_card.h"
#include "lib/screens/shared/announcement_view.h"
#include "lib/screens/shared/image_lightbox.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"

#include <QLabel>
#include <QTest>

namespace lorvane::test {
namespace {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// Writes through the store rather than into the page, so filtering, ordering and live updates are
// exercised together. Ages are counted back from clock(), which makes the order depend on
// minutesAgo and not on the order of the calls.
class NotificationsTest : public ShellFixture {
protected:
    // Adds an announcement created `minutesAgo` before now.
    void announce(const QString &title, int minutesAgo, ValueMap extra = {},
                  const QString &schoolId = QStringLiteral("school-1"))
    {
        ValueMap data{{QStringLiteral("title"), title},
                      {QStringLiteral("body"), title + QStringLiteral(" body")},
                      {QStringLiteral("createdAt"),
                       Value(cloud::Timestamp::fromDateTime(clock().now().addSecs(-60 * minutesAgo)))}};
        // Extra fields go in last, and insert replaces a value under the same key, so a test can
        // override a default such as the body as well as add a field.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        // Waiting for the write means the record is stored before the next step builds a page or
        // adds another.
        await(db_->add(cloud::CollectionPath({QStringLiteral("schools"), schoolId, QStringLiteral("announcements")}),
                       data));
    }

    // The items the page shows once it has settled on a list or the empty view.
    static QStringList settle(NotificationsScreen &screen)
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the list is still returned, and the caller's comparison
        // shows what was there.
        EXPECT_TRUE(waitUntil([&] { return screen.state() != NotificationsScreen::State::Loading; }));
        return screen.shownItems();
    }
};

TEST_F(NotificationsTest, StudentsAndParentsSeeOnlyWhatIsAddressedToThem)
{
    // The ages differ from the order of writing, so a page that listed records as they were added
    // would fail: by age the order is teachers 1, everyone 2, parents 3, empty list 4.
    announce(QStringLiteral("For parents"), 3, {{QStringLiteral("targetRoles"), ValueList{"parent"}}});
    announce(QStringLiteral("For everyone"), 2);
    announce(QStringLiteral("For teachers"), 1, {{QStringLiteral("targetRoles"), ValueList{"teacher"}}});
    // An empty targetRoles counts as no restriction, the same as a missing one, so each role below
    // expects this item.
    announce(QStringLiteral("Empty list"), 4, {{QStringLiteral("targetRoles"), ValueList{}}});

    struct Case {
        const char *role;
        QStringList shown;
    };
    // Staff see announcements aimed at others too: the teacher gets "For parents", while the
    // student loses both the parents' and the teachers' items and keeps two of the four.
    const Case cases[] = {
        {"parent", {"For everyone", "For parents", "Empty list"}},
        {"student", {"For everyone", "Empty list"}},
        {"teacher", {"For teachers", "For everyone", "For parents", "Empty list"}},
        {"admin", {"For teachers", "For everyone", "For parents", "Empty list"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        signInAs(QString::fromLatin1(c.role));
        NotificationsScreen screen(container_->communication());
        EXPECT_EQ(settle(screen), c.shown);
        // The records stay in the store between cases, and only the user changes. Signing out
        // keeps one role's session from running into the next.
        await(AuthService::instance().signOut());
    }
}

// The organisation's broadcasts reach the audiences they name and no other
// role; a campus administrator reads them all.
TEST_F(NotificationsTest, GroupBroadcastsReachTheAudiencesTheyName)
{
    // Counts down as the loop writes: all is 10 minutes old, parents 9, students 8 and teachers 7.
    // Newest first, "To all" therefore comes last for every role.
    int minutesAgo = 10;
    for (const char *audience : {"all", "parents", "students", "teachers"}) {
        await(db_->add(cloud::CollectionPath({QStringLiteral("schools"), QStringLiteral("school-1"),
                                              QStringLiteral("notifications")}),
                       {{QStringLiteral("title"), QStringLiteral("To ") + QString::fromLatin1(audience)},
                        {QStringLiteral("body"), QStringLiteral("Sent by the group")},
                        {QStringLiteral("audience"), QString::fromLatin1(audience)},
                        {QStringLiteral("source"), QStringLiteral("group_broadcast")},
                        {QStringLiteral("createdAt"),
                         Value(cloud::Timestamp::fromDateTime(clock().now().addSecs(-60 * minutesAgo--)))}}));
    }
    struct Case {
        const char *role;
        QStringList shown;
    };
    // Unlike the announcements above, a broadcast to parents stays hidden from a teacher, and an
    // accountant, who has no audience of their own here, gets only "To all".
    const Case cases[] = {
        {"parent", {"To parents", "To all"}},
        {"student", {"To students", "To all"}},
        {"teacher", {"To teachers", "To all"}},
        {"accountant", {"To all"}},
        {"admin", {"To teachers", "To students", "To parents", "To all"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        signInAs(QString::fromLatin1(c.role));
        NotificationsScreen screen(container_->communication());
        // Waits for the exact list instead of the end of loading, so a shorter list shown on the
        // way does not fail the case. On a timeout the message prints what the page did show.
        EXPECT_TRUE(waitUntil([&] { return screen.shownItems() == c.shown; }))
            << screen.shownItems().join(" | ").toStdString();
        await(AuthService::instance().signOut());
    }
}

TEST_F(NotificationsTest, PinnedFirstWithHeadingsOnlyWhenBothGroupsExist)
{
    signInAs(QStringLiteral("teacher"));
    {
        // The inner scope destroys this page before the next records are written, so each block
        // starts from a new page.
        NotificationsScreen screen(container_->communication());
        EXPECT_EQ(settle(screen), QStringList());
        EXPECT_EQ(screen.state(), NotificationsScreen::State::Empty);
    }
    announce(QStringLiteral("Old news"), 50);
    // The text "true" is not the boolean true, so this item is not pinned. It comes before "Old
    // news" only because it is 40 minutes old against 50.
    announce(QStringLiteral("Text true"), 40, {{QStringLiteral("pinned"), QStringLiteral("true")}});
    {
        NotificationsScreen screen(container_->communication());
        EXPECT_EQ(settle(screen), (QStringList{"Text true", "Old news"}));  // no headings at all
    }
    announce(QStringLiteral("Pinned old"), 30, {{QStringLiteral("pinned"), true}});
    announce(QStringLiteral("Pinned new"), 5, {{QStringLiteral("pinned"), true}});
    announce(QStringLiteral("Fresh"), 1);
    // Both groups now exist, so both headings appear. Pinned items run 5, 30 minutes, and the
    // recent ones 1, 40, 50; "Fresh" is the newest of all yet stays below the pinned group.
    NotificationsScreen screen(container_->communication());
    EXPECT_EQ(settle(screen),
              (QStringList{"PINNED", "Pinned new", "Pinned old", "RECENT", "Fresh", "Text true", "Old news"}));

    // The list follows the store live.
    announce(QStringLiteral("Latest"), 0, {{QStringLiteral("pinned"), true}});
    // Index 0 is the PINNED heading, so the newest pinned item belongs at 1. value() gives an
    // empty string when the list is too short, which keeps the polling within range while the page
    // updates.
    EXPECT_TRUE(waitUntil([&] { return screen.shownItems().value(1) == QLatin1String("Latest"); }));
}

TEST_F(NotificationsTest, OnlyPinnedShowsNoRecentHeading)
{
    signInAs(QStringLiteral("admin"));
    announce(QStringLiteral("A"), 2, {{QStringLiteral("pinned"), true}});
    NotificationsScreen screen(container_->communication());
    EXPECT_EQ(settle(screen), (QStringList{"PINNED", "A"}));
}

TEST_F(NotificationsTest, AUserWithoutASchoolKeepsSeeingProgress)
{
    signInAs(QStringLiteral("super_admin"), QString());
    NotificationsScreen screen(container_->communication());
    // settle() would wait in vain here, since the page is expected to stay in Loading. One round
    // of events gives it the chance to leave that state wrongly.
    processEvents();
    EXPECT_EQ(screen.state(), NotificationsScreen::State::Loading);
    EXPECT_EQ(screen.topBar()->title(), QStringLiteral("Notifications"));
    EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("Your recent alerts and announcements"));
}

TEST_F(NotificationsTest, FieldsFallBackAsTheComposeSheetAndOlderRecordsWriteThem)
{
    struct Case {
        ValueMap data;
        QString author;
    };
    // Each case drops the leading key of the one before, which fixes the order postedBy, by,
    // authorName, createdBy. A number under postedBy is not taken as a name, so that record ends
    // at the default.
    const Case cases[] = {
        {{{"postedBy", "Head"}, {"by", "B"}, {"authorName", "C"}, {"createdBy", "D"}}, "Head"},
        {{{"by", "B"}, {"authorName", "C"}, {"createdBy", "D"}}, "B"},
        {{{"authorName", "C"}, {"createdBy", "D"}}, "C"},
        // What the compose sheet writes.
        {{{"createdBy", "Mrs Owusu"}}, "Mrs Owusu"},
        {{}, "School Admin"},
        {{{"postedBy", qint64(7)}}, "School Admin"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnnouncementView::fromDoc(FirestoreDoc(QStringLiteral("a"), c.data)).author, c.author);

    const auto view = [](ValueMap data) { return AnnouncementView::fromDoc(FirestoreDoc(QStringLiteral("a"), data)); };
    EXPECT_EQ(view({{"content", "Old body"}}).body, QStringLiteral("Old body"));
    EXPECT_EQ(view({{"body", "New"}, {"content", "Old"}}).body, QStringLiteral("New"));
    EXPECT_EQ(view({}).body, QString());
    EXPECT_EQ(view({}).category, QStringLiteral("general"));
    EXPECT_EQ(view({{"category", "Urgent"}}).category, QStringLiteral("urgent"));
    // A tag outranks a category, and the category above shows that the value is lowered to small
    // letters before it is matched.
    EXPECT_EQ(view({{"tag", "fees"}, {"category", "urgent"}}).category, QStringLiteral("fees"));
    EXPECT_FALSE(view({{"pinned", "true"}}).pinned);
    // An entry that is not text is dropped and the others keep their order, so one bad entry does
    // not cost the record its pictures.
    EXPECT_EQ(view({{"imageUrls", ValueList{"a", qint64(3), "b"}}}).imageUrls, (QStringList{"a", "b"}));

    EXPECT_EQ(categoryLook(QStringLiteral("urgent")).accent, QColor(0xFFEF4444u));
    EXPECT_EQ(categoryLook(QStringLiteral("meeting")).accent, QColor(0xFF001948u));
    EXPECT_EQ(categoryLook(QStringLiteral("fees")).accent, QColor(0xFFF59E0Bu));
    EXPECT_EQ(categoryLook(QStringLiteral("academic")).accent, QColor(0xFF3B82F6u));
    EXPECT_EQ(categoryLook(QStringLiteral("sports")).accent, QColor(0xFF22C55Eu));
    EXPECT_EQ(categoryLook(QStringLiteral("holiday")).accent, QColor(0xFF44464Fu));
}

// What people typed is shown as typed: markup in a title, a body or an
// author's name is text, never formatting or a picture.
TEST_F(NotificationsTest, StoredTextIsShownAsPlainText)
{
    const QString markup = QStringLiteral("<b>Head</b> <img src=x>");
    AnnouncementCard card(AnnouncementView::fromDoc(FirestoreDoc(
        QStringLiteral("a"), {{"title", markup}, {"body", markup}, {"createdBy", markup}})));
    // Expanded so that the body label carries the whole text and is visible to the card; the check
    // below skips hidden labels.
    card.setExpanded(true);
    card.show();
    processEvents();
    QStringList shown;
    for (QLabel *label : card.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&card) && label->text() == markup) {
            // A QLabel left on its automatic format would guess that this text is rich and render
            // the tags, so the format itself is checked and not only the text.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            shown << label->objectName();
        }
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("announcementAuthor"))) << shown.join(u',').toStdString();
    EXPECT_EQ(shown.size(), 2);  // the body and the author; the title is drawn as text by its own view
    EXPECT_EQ(card.accessibleName(), markup);
}

TEST_F(NotificationsTest, RelativeTimes)
{
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), Qt::LocalTime);
    struct Case {
        qint64 secondsAgo;
        QString text;
    };
    // Units are cut, not rounded: 90 seconds is 1m, 3599 is 59m and 26 hours is 1d. A time ahead
    // of now reads as just now. The 6d case is one second short of seven days; eight days before
    // 13 December gives the date, day first and without leading zeros.
    const Case cases[] = {
        {-300, "Just now"}, {0, "Just now"},  {59, "Just now"},     {90, "1m ago"},
        {3599, "59m ago"},  {3600, "1h ago"}, {26 * 3600, "1d ago"}, {6 * 86400 + 86399, "6d ago"},
        {8 * 86400, "5/12/2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(relativeTime(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
    EXPECT_EQ(relativeTime(std::nullopt, now), QString());
}

TEST_F(NotificationsTest, CardsOpenOnTapAndLayOutTheirPictures)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString file = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("p.png"))).toString();
    ASSERT_TRUE(image.save(dir_.filePath(QStringLiteral("p.png"))));

    auto cardWith = [&](QStringList urls) {
        ValueList list;
        for (const auto &u : urls)
            list << Value(u);
        // Created without a parent; adding the card to the layout hands it to host, which deletes
        // it at the end of the test.
        return new AnnouncementCard(AnnouncementView::fromDoc(FirestoreDoc(
            QStringLiteral("a"), {{"title", "Sports day"}, {"body", "Short"}, {"imageUrls", list}})));
    };

    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    AnnouncementCard *one = cardWith({file});
    AnnouncementCard *two = cardWith({file, QStringLiteral("file:///nowhere/missing.png")});
    layout->addWidget(one);
    layout->addWidget(two);
    host.resize(600, 900);
    host.show();
    processEvents();

    // Collapsed: no pictures, but the count in the footer.
    EXPECT_TRUE(one->thumbnails().isEmpty());
    EXPECT_EQ(two->findChild<QLabel *>(QStringLiteral("announcementImageCount"))->text(), QStringLiteral("2"));
    // The point near the corner matters once a card is open: a click without a position lands in
    // the middle, where a picture could take it.
    QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseClick(two, Qt::LeftButton, {}, QPoint(30, 30));
    processEvents();
    ASSERT_TRUE(one->isExpanded());
    // The sizes are asserted before the thumbnails are indexed, since reading past the end of the
    // list would crash the run instead of failing the test.
    ASSERT_EQ(one->thumbnails().size(), 1);
    ASSERT_EQ(two->thumbnails().size(), 2);
    // A lone picture is stretched across the 600 wide host, beyond its own 300 pixels, while
    // several share fixed boxes of 140 by 120. The width is polled because it need not be final
    // after one round of events.
    EXPECT_TRUE(waitUntil([&] { return one->thumbnails()[0]->width() > 400; }));  // across the card
    EXPECT_EQ(two->thumbnails()[0]->width(), 140);
    EXPECT_EQ(two->thumbnails()[0]->height(), 120);
    EXPECT_EQ(two->thumbnails()[1]->width(), 140);  // the broken one keeps the box

    // A tap on a picture opens the viewer on it; elsewhere the card closes.
    QTest::mouseClick(two->thumbnails()[1], Qt::LeftButton);
    processEvents();
    auto *box = host.findChild<ImageLightbox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->index(), 1);
    // The current page's dot is 20 wide and the others 8, so page 1 of two gives 8, 20.
    EXPECT_EQ(box->dotWidths(), (QList<int>{8, 20}));
    box->reject();
    // Still open after the viewer closes, which shows that the tap on the picture did not also
    // toggle the card beneath it.
    EXPECT_TRUE(two->isExpanded());
    QTest::mouseClick(two, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(two->isExpanded());
}

TEST_F(NotificationsTest, TheViewerStepsThroughPagesAndHasNoDotsForOnePicture)
{
    ImageLightbox single({QStringLiteral("file:///a.png")}, 0);
    EXPECT_TRUE(single.dotWidths().isEmpty());

    ImageLightbox box({QStringLiteral("file:///a.png"), QStringLiteral("file:///b.png"), QStringLiteral("file:///c.png")},
                      0);
    box.resize(800, 600);
    box.show();
    QTest::keyClick(&box, Qt::Key_Right);
    EXPECT_EQ(box.index(), 1);
    EXPECT_EQ(box.dotWidths(), (QList<int>{8, 20, 8}));
    QTest::keyClick(&box, Qt::Key_Right);
    // The index goes 0, 1, 2 and then stays at 2: the viewer neither wraps round to the first page
    // nor runs past the end.
    QTest::keyClick(&box, Qt::Key_Right);  // no page after the last
    EXPECT_EQ(box.index(), 2);
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(NotificationsTest, TheBellsPushThePageInsideTheNavShell)
{
    signInAs(QStringLiteral("parent"));
    auto *portal = new QLabel(QStringLiteral("portal"));
    TestWindow window(portal, 1000);
    NotificationsScreen::push(portal);
    // The portal stays in the navigator below the pushed page, hence two entries. Stopping here on
    // failure keeps the cast below from examining the portal itself.
    ASSERT_EQ(window.navigator->count(), 2);
    auto *page = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
    ASSERT_NE(page, nullptr);
    // The navigator holds the shell page, and the notifications screen is its child, so the
    // sidebar stays beside it.
    EXPECT_NE(qobject_cast<NotificationsScreen *>(page->child()), nullptr);
    EXPECT_TRUE(page->sidebarShown());
}

}  // namespace
}  // namespace lorvane::test
