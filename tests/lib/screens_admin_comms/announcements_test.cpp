// The announcements tab and its compose sheet: the list as the administrator
// sees it, deleting, and sending with pictures kept in object storage.
#include "comms_fixture.h"

#include "lib/screens/admin/comms/announcements_tab.h"
#include "lib/screens/admin/comms/compose_sheet.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/toggle_switch.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/storage/object_storage.h"

#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <functional>

namespace lorvane::test {
namespace {

// The picture services handed to the compose sheet are closures over this fixture, so a test
// steers them through its fields. It sets picked_ before clicking the add button and
// failingUpload_ before sending, then reads uploads_ to see which paths were tried and in what
// order.
class AnnouncementsTest : public CommsFixture {
protected:
    void SetUp() override
    {
        CommsFixture::SetUp();
        // Needs the runtime that the base SetUp opens, so it can't come earlier.
        uid_ = signInAdmin();
        storage_ = std::make_unique<storage::ObjectStorage>(
            storage::StorageOptions{.folder = dir_.filePath(QStringLiteral("objects"))});
        AnnouncementImageServices services;
        // picked_ is read at the moment of the pick, not when the service is installed, so a test
        // can assign a new list between two clicks on the same sheet.
        services.pickImages = [this] { return QtFuture::makeReadyFuture(picked_); };
        services.upload = [this](const QString &path, const QByteArray &bytes, const QString &type) -> QFuture<void> {
            // The path is logged before the failure is decided, so a failed upload is in the list
            // too. The retry test relies on this when it expects two paths from the failed send
            // and two more from the next.
            uploads_ << path;
            // The counter runs on through the whole test and isn't reset by a new send. With
            // failingUpload_ at 2, the second call fails and a retry makes calls 3 and 4, which
            // pass. The count is raised before the comparison, so it is at least 1 and a
            // failingUpload_ of 0 matches no call.
            if (++uploadCalls_ == failingUpload_)
                return failedFuture<void>(Error(errc::Unavailable, QStringLiteral("The upload was interrupted.")));
            // The empty continuation drops the string that the storage returns, which leaves the
            // QFuture<void> the service must give. A failed upload skips the continuation and its
            // error passes on to the returned future.
            return storage_->upload(path, bytes, type).then([](const QString &) {});
        };
        services.downloadUrl = [this](const QString &path) {
            return QtFuture::makeReadyFuture(storage_->downloadUrl(path));
        };
        ComposeSheet::setImageServices(services);
        shell::ImageSource::setFetch([this](const QString &url) { return storage_->fetch(url); });
    }
    void TearDown() override
    {
        // Both hooks are static and their closures hold `this`, so they are cleared before
        // storage_ goes. Left in place, they would outlive the fixture and reach a destroyed
        // storage in a later test.
        ComposeSheet::setImageServices({});
        shell::ImageSource::setFetch({});
        storage_.reset();
        CommsFixture::TearDown();
    }

    // A picture file of `bytes` bytes (a real PNG when small enough).
    QString file(const QString &name, qint64 bytes = 0)
    {
        const QString path = dir_.filePath(name);
        // Zero bytes asks for a drawn 64 by 48 picture, written as PNG data whatever the name's
        // extension says, so "back.jpeg" holds a PNG as well. Any other count gives a file of
        // exactly that length filled with the letter x, which is no picture and serves only checks
        // of size.
        if (bytes == 0) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(QColor(0xFF3B82F6u));
            image.save(path, "PNG");
        } else {
            QFile out(path);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(bytes, 'x'));
        }
        return path;
    }
    void announcement(const QString &id, const ValueMap &fields)
    {
        // Defaults that the caller's fields then replace key by key. The id doubles as title and
        // record name, so a test can seed with a readable title and find the record by it.
        ValueMap data{{"title", id}, {"body", "Body of " + id}, {"createdAt", QDateTime::currentDateTimeUtc()}};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            data.insert(it.key(), *it);
        seed(schoolRecord("announcements", id), data);
    }
    ComposeSheet *compose(AnnouncementsTab *tab)
    {
        click(tab->composeButton());
        // Searched from the window and not from the tab, because the sheet is shown over the page
        // and need not be a child of the tab.
        auto *sheet = tab->window()->findChild<ComposeSheet *>();
        // EXPECT is used because a gtest ASSERT can't stand in a function that returns a value. A
        // null sheet therefore still reaches the caller, which should check it before use.
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    static void fill(ComposeSheet *sheet, const QString &title, const QString &body)
    {
        // keyClicks adds to what the field already holds, so the title is emptied first. This lets
        // a test fill the same sheet several times; the body is replaced whole by setPlainText.
        sheet->titleInput()->clear();
        QTest::keyClicks(sheet->titleInput(), title);
        sheet->messageInput()->setPlainText(body);
    }
    static Chip *roleChip(ComposeSheet *sheet, const QString &role)
    {
        // Matches the chip's whole text, case included. When no chip fits, the null result makes
        // click() report a failure.
        for (Chip *chip : sheet->roleChips()) {
            if (chip->text() == role)
                return chip;
        }
        return nullptr;
    }

    // The signed-in administrator's uid, compared later with the createdByUid that the sheet
    // stores.
    QString uid_;
    std::unique_ptr<storage::ObjectStorage> storage_;
    // Paths that the next pick returns. They need not exist: one test names a file that was never
    // written.
    QStringList picked_;
    // Every path handed to the upload service, in call order, failed ones included.
    QStringList uploads_;
    int uploadCalls_ = 0;
    int failingUpload_ = 0;  // which upload fails (1 for the first), none at 0
};

TEST_F(AnnouncementsTest, PinnedFirstWithAuthorsAgesAndPictures)
{
    // One reading of the clock serves all the records, so their ages differ by exactly the seconds
    // given. They are seeded out of display order, so the expected order can't come from the order
    // of writing.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    announcement("Old news", {{"createdAt", now.addSecs(-3 * 3600)}, {"createdBy", "Abena Owusu"}});
    announcement("Sports day", {{"createdAt", now.addSecs(-2 * 3600)}, {"pinned", true}, {"category", "event"},
                                {"tag", "Urgent"}, {"postedBy", "Head Teacher"}});
    announcement("Fees due", {{"createdAt", now.addSecs(-5 * 60)}});
    // Here pinned is a text and not a boolean. At one minute old this is the newest record, yet it
    // must stand below the two-hour-old "Sports day" and head the RECENT group.
    announcement("Pinned text", {{"createdAt", now.addSecs(-60)}, {"pinned", "yes"}});

    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->cards().size() == 4; }));
    QStringList order;
    for (const AdminAnnouncementCard *card : tab->cards())
        order << card->announcement().title;
    EXPECT_EQ(order, (QStringList{"Sports day", "Pinned text", "Fees due", "Old news"}))
        << "the pinned one first; a text is not a pin";
    QStringList headings;
    for (const QLabel *label : tab->findChildren<QLabel *>(QStringLiteral("announcementsHeading")))
        headings << label->text();
    EXPECT_EQ(headings, (QStringList{"PINNED", "RECENT"}));

    AdminAnnouncementCard *sports = tab->cards().at(0);
    EXPECT_EQ(sports->announcement().category, "urgent") << "the tag wins over the category";
    EXPECT_TRUE(shows(sports, "Tap to read more"));
    // A closed card gives an empty byline; author and age appear once it is opened, while the hint
    // to tap goes away.
    EXPECT_EQ(sports->byline(), QString());
    QTest::mouseClick(sports, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_TRUE(sports->isExpanded());
    EXPECT_EQ(sports->byline(), "By Head Teacher  \u00B7  2h ago");
    EXPECT_FALSE(shows(sports, "Tap to read more"));
    AdminAnnouncementCard *old = tab->cards().at(3);
    old->setExpanded(true);
    EXPECT_EQ(old->byline(), "By Abena Owusu  \u00B7  3h ago") << "the compose sheet's author is shown";
    tab->cards().at(2)->setExpanded(true);
    // "Fees due" was seeded with neither createdBy nor postedBy, so its byline falls back to
    // "Admin".
    EXPECT_EQ(tab->cards().at(2)->byline(), "By Admin  \u00B7  5m ago");
    expectReadableInBothThemes(&window.window, "announcements");

    // An expanded card stays open when the list changes.
    announcement("Newest", {});
    // The new record has no pin, so "Sports day" keeps index 0 and is still the card opened by the
    // click above.
    ASSERT_TRUE(waitUntil([&] { return tab->cards().size() == 5; }));
    EXPECT_TRUE(tab->cards().at(0)->isExpanded());
}

// A card opens and closes as one button does: a left click released inside
// it, or Return, Enter or Space on it; any other button, or a press dragged
// off the card, leaves it as it was. The bus presents it as a button.
TEST_F(AnnouncementsTest, ACardTogglesOnlyAsAButtonDoes)
{
    installAccessibleControls();
    announcement("Sports day", {});
    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->cards().size() == 1; }));
    AdminAnnouncementCard *card = tab->cards().at(0);
    int toggles = 0;
    QObject::connect(card, &AdminAnnouncementCard::toggled, card, [&] { ++toggles; });
    const QPoint inside(60, 20);
    // A point 40 pixels beyond the right and lower edges, in the card's own coordinates. It is
    // worked out after the card is on screen, when its size has been laid out.
    const QPoint outside(card->width() + 40, card->height() + 40);

    // The cases run in order on one card, so each starts from the state the last one left. From
    // closed, the left click opens it, Return closes it, Enter opens it and Space closes it; the
    // letter must then leave it closed.
    const struct {
        const char *what;
        std::function<void()> act;
        bool toggles;
    } cases[] = {
        {"right click", [&] { QTest::mouseClick(card, Qt::RightButton, {}, inside); }, false},
        {"middle click", [&] { QTest::mouseClick(card, Qt::MiddleButton, {}, inside); }, false},
        {"press dragged off the card",
         [&] {
             QTest::mousePress(card, Qt::LeftButton, {}, inside);
             QTest::mouseRelease(card, Qt::LeftButton, {}, outside);
         },
         false},
        {"left click", [&] { QTest::mouseClick(card, Qt::LeftButton, {}, inside); }, true},
        {"Return", [&] { QTest::keyClick(card, Qt::Key_Return); }, true},
        {"Enter", [&] { QTest::keyClick(card, Qt::Key_Enter); }, true},
        {"Space", [&] { QTest::keyClick(card, Qt::Key_Space); }, true},
        {"a letter", [&] { QTest::keyClick(card, Qt::Key_A); }, false},
    };
    for (const auto &c : cases) {
        const bool before = card->isExpanded();
        // State and signal are checked together. A card that toggled twice on one click would end
        // as it began, and only the count, up by 2 instead of 1, would show it.
        const int counted = toggles;
        c.act();
        EXPECT_EQ(card->isExpanded(), c.toggles ? !before : before) << c.what;
        EXPECT_EQ(toggles, counted + (c.toggles ? 1 : 0)) << c.what;
    }

    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Sports day"));
}

// A full list (the tab shows the newest 50) is made a few cards per turn of
// the event loop; what the administrator sees settles whole and in order,
// and a change while the cards arrive neither leaves old cards behind nor
// moves the page.
TEST_F(AnnouncementsTest, AFullListArrivesAFewCardsATimeAndSettlesWhole)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One batch makes the fifty records arrive as a single change. Fifty separate writes could
    // restart the list again and again and hide the slice-by-slice filling.
    cloud::WriteBatch batch;
    for (int i = 0; i < 50; ++i) {
        // Two digits with a leading zero, so 7 gives "News 07". Record i is i + 1 minutes old,
        // which makes rising numbers the newest-first order.
        const QString id = QStringLiteral("News %1").arg(i, 2, 10, QLatin1Char('0'));
        batch.set(schoolRecord("announcements", id), {{"title", id}, {"body", "Body of " + id},
                                                      {"createdAt", now.addSecs(-60 * (i + 1))},
                                                      {"pinned", i == 10 || i == 30}});
    }
    // Newest first, the two pinned ones above the rest.
    const auto expectedTitles = [](const QString &newest) {
        QStringList titles{"News 10", "News 30"};
        if (!newest.isEmpty())
            titles << newest;
        // The tab holds 50 cards. With a newest record there are 51, so "News 49", the oldest,
        // drops out: 2 pinned, the newest and 47 of the numbers 0 to 48 make 50. Without it, 2
        // pinned and 48 others make 50.
        for (int i = 0; i < (newest.isEmpty() ? 50 : 49); ++i) {
            if (i != 10 && i != 30)
                titles << QStringLiteral("News %1").arg(i, 2, 10, QLatin1Char('0'));
        }
        return titles;
    };
    const auto titles = [](AnnouncementsTab *tab) {
        QStringList list;
        for (const AdminAnnouncementCard *card : tab->cards())
            list << card->announcement().title;
        return list;
    };

    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab, 900, 600);
    // The empty state must be on screen before the write, so that the cards seen next come from
    // the batch and not from the first load.
    ASSERT_TRUE(waitUntil([&] { return shows(tab, "No announcements yet"); }));

    // One turn of the event loop at a time from the write on, to see the
    // list as it first shows.
    const QFuture<void> written = runtime_->server()->commit(batch);
    QDeadlineTimer deadline(kHangDeadline);
    while (tab->cards().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        // The short sleep gives other threads time to work between turns, and the deadline keeps a
        // list that never comes from hanging the test.
        QThread::msleep(1);
    }
    ASSERT_FALSE(tab->cards().isEmpty());
    // A QPointer turns null when its widget is destroyed, which is how settled() can tell that
    // this list has been replaced by a new one.
    QPointer<QWidget> column = tab->cards().first()->parentWidget();
    EXPECT_TRUE(isFilling(column)) << "the rest come on later turns";
    EXPECT_LT(tab->cards().size(), 50);
    await(written);
    // A new one while the cards arrive: the list starts again.
    announcement("Newest", {{"createdAt", now}});
    // Waits in two steps: first for the known column to be destroyed and cards to exist again,
    // then for the new column to stop filling. It stores the new column in the captured variable,
    // so the next call waits for the next replacement. Checking only for "not filling" could pass
    // on the old list before the change arrived.
    const auto settled = [&] {
        const QPointer<QWidget> old = column;
        EXPECT_TRUE(waitUntil([&] { return !old && !tab->cards().isEmpty(); }));
        column = tab->cards().first()->parentWidget();
        EXPECT_TRUE(waitUntil([&] { return !isFilling(column); }));
        processEvents();
    };
    settled();
    EXPECT_EQ(titles(tab), expectedTitles("Newest")) << "only the new list, the oldest gone";
    QStringList headings;
    for (const QLabel *label : tab->findChildren<QLabel *>(QStringLiteral("announcementsHeading")))
        headings << label->text();
    EXPECT_EQ(headings, (QStringList{"PINNED", "RECENT"}));

    QScrollBar *bar = tab->findChild<QScrollArea *>()->verticalScrollBar();
    // A scroll bar clamps its value to its maximum. Unless the list is longer than this, the bar
    // would stop short of 1500 and the last check would prove nothing about keeping the position.
    ASSERT_GT(bar->maximum(), 1500);
    bar->setValue(1500);
    // Removing the newest record brings "News 49" back among the newest 50, so the list is made
    // again with the page scrolled down.
    await(runtime_->server()->remove(schoolRecord("announcements", "Newest")));
    settled();
    EXPECT_EQ(titles(tab), expectedTitles(QString()));
    EXPECT_EQ(bar->value(), 1500) << "the page stays where it was scrolled to";
}

TEST_F(AnnouncementsTest, DeletingAsksFirst)
{
    announcement("Fees due", {});
    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->cards().size() == 1; }));
    click(tab->cards().first()->deleteButton());
    EXPECT_FALSE(tab->cards().first()->isExpanded()) << "the delete control does not open the card";
    QDialog *ask = dialog("deleteAnnouncementDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(shows(ask, "Delete this announcement?"));
    click(button(ask, "Cancel"));
    // Read from the server and not from the list, so that Cancel is shown to have left the record
    // itself alone.
    EXPECT_TRUE(exists(schoolRecord("announcements", "Fees due")));

    click(tab->cards().first()->deleteButton());
    // The dialog is looked up afresh, as this is a second question. If none is open, button()
    // passes the null on and click() fails.
    click(button(dialog("deleteAnnouncementDialog"), "Delete"));
    ASSERT_TRUE(waitUntil([&] { return shows(tab, "No announcements yet"); }));
    EXPECT_TRUE(shows(tab, "Tap Compose to send one to all roles."));
    EXPECT_FALSE(exists(schoolRecord("announcements", "Fees due")));
}

TEST_F(AnnouncementsTest, ComposingRequiresTitleAndBodyAndStoresTheChoices)
{
    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab);
    ASSERT_TRUE(waitUntil([&] { return shows(tab, "No announcements yet"); }));
    ComposeSheet *sheet = compose(tab);
    ASSERT_NE(sheet, nullptr);
    expectReadableInBothThemes(tab->window()->findChild<BottomSheet *>()->panel(), "compose sheet");

    // Text of blanks alone counts as missing, in the title and in the body, line breaks included.
    // The first pair names its type so that the list's element type can be deduced and the second
    // can be a bare brace list.
    for (const auto &[title, body] : {std::pair<QString, QString>{"   ", "Body"}, {"Title", "  \n "}}) {
        fill(sheet, title, body);
        click(sheet->sendButton());
        EXPECT_EQ(sheet->errorText(), "Title and body are required.");
    }
    EXPECT_TRUE(all("announcements").isEmpty());

    // Roles are kept in the order they were chosen.
    click(roleChip(sheet, "accountant"));
    // "student" starts out chosen together with "parent" and "teacher". The first click takes it
    // out and the second puts it back at the end, behind "accountant", which is what shows that
    // the order is that of choosing and not of the chips.
    click(roleChip(sheet, "student"));
    click(roleChip(sheet, "student"));
    EXPECT_EQ(sheet->targetRoles(), (QStringList{"parent", "teacher", "accountant", "student"}));
    sheet->categoryBox()->setCurrentIndex(sheet->categoryBox()->findText("Holiday"));
    click(sheet->pinSwitch());
    // The blanks around both texts are there to be trimmed; the checks below expect them gone from
    // the stored record.
    fill(sheet, "  Mid-term break  ", "  School closes on Friday.  ");
    click(sheet->sendButton());
    // Waits for the sheet to be gone as well as for the record. While the old sheet existed, the
    // next compose() could find it in place of the new one.
    ASSERT_TRUE(waitUntil([&] { return all("announcements").size() == 1 && !tab->window()->findChild<ComposeSheet *>(); }));
    const ValueMap data = all("announcements").first().data;
    EXPECT_EQ(data.value("title").toString(), "Mid-term break");
    EXPECT_EQ(data.value("body").toString(), "School closes on Friday.");
    EXPECT_EQ(data.value("category").toString(), "holiday");
    EXPECT_EQ(data.value("targetRoles"), Value(ValueList{"parent", "teacher", "accountant", "student"}));
    // Compared as a boolean Value, since the list does not take a text for a pin.
    EXPECT_EQ(data.value("pinned"), Value(true));
    EXPECT_EQ(data.value("createdBy").toString(), "Abena Owusu");
    EXPECT_EQ(data.value("createdByUid").toString(), uid_);
    EXPECT_TRUE(data.value("createdAt").isTimestamp());
    EXPECT_FALSE(data.contains("imageUrls")) << "no pictures, no addresses";
    ASSERT_TRUE(waitUntil([&] { return tab->cards().size() == 1; }));

    // Clearing every audience chip stores an empty list.
    sheet = compose(tab);
    // Only checked chips are clicked, because a click on an unchecked one would choose that role.
    for (Chip *chip : sheet->roleChips()) {
        if (chip->isChecked())
            click(chip);
    }
    fill(sheet, "Staff only", "Meeting at 3.");
    click(sheet->sendButton());
    ASSERT_TRUE(waitUntil([&] { return all("announcements").size() == 2; }));
    // The record is found by its title, so the check doesn't depend on the order in which the
    // server returns the two.
    for (const auto &doc : all("announcements")) {
        if (doc.data.value("title").toString() == "Staff only") {
            EXPECT_EQ(doc.data.value("targetRoles"), Value(ValueList{}));
        }
    }
}

TEST_F(AnnouncementsTest, PicturesAreLimitedInSizeAndNumber)
{
    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab);
    ComposeSheet *sheet = compose(tab);
    ASSERT_NE(sheet, nullptr);
    // One file exactly at the limit and one a single byte over it, to fix on which side the limit
    // itself falls.
    const QString exact = file("exact.jpg", ComposeSheet::kMaxImageBytes);
    const QString big = file("big.jpg", ComposeSheet::kMaxImageBytes + 1);

    // The oversized file comes first, to show that refusing it does not end the pick: the one
    // after it is still taken, while the message names the refused one.
    picked_ = {big, exact};
    click(sheet->addImagesButton());
    EXPECT_EQ(sheet->images(), QStringList{exact}) << "exactly 5 MB is allowed";
    EXPECT_EQ(sheet->errorText(), "big.jpg exceeds 5 MB limit");
    EXPECT_EQ(sheet->addImagesButton()->text(), "Add More");

    // One place left: the first fitting file takes it.
    picked_ = {file("a.png"), file("b.png"), file("c.png")};
    click(sheet->addImagesButton());
    EXPECT_EQ(sheet->images(), (QStringList{exact, dir_.filePath("a.png")}));
    EXPECT_EQ(sheet->errorText(), "Max 2 images per announcement");
    EXPECT_FALSE(sheet->addImagesButton()->isVisibleTo(sheet)) << "no more places";

    // Removing one frees a place; a clean pick clears the message.
    QList<QToolButton *> removes;
    // The remove buttons are told from the sheet's other tool buttons by accessible name. Hidden
    // ones are skipped, so the count is that of the pictures now shown.
    for (QToolButton *b : sheet->findChildren<QToolButton *>()) {
        if (b->accessibleName() == "Remove image" && b->isVisibleTo(sheet))
            removes << b;
    }
    ASSERT_EQ(removes.size(), 2);
    // The first button belongs to "exact.jpg", which leaves "a.png" as the only picture.
    click(removes.first());
    EXPECT_EQ(sheet->images(), QStringList{dir_.filePath("a.png")});
    picked_ = {dir_.filePath("b.png")};
    click(sheet->addImagesButton());
    EXPECT_EQ(sheet->images().size(), 2);
    EXPECT_EQ(sheet->errorText(), "");

    // A file that cannot be read ends the pick without a word.
    sheet->removeImage(1);
    // "c.png" exists and would fit, but "vanished.png" was never written. The unreadable file
    // makes the whole pick come to nothing, the good file before it included.
    picked_ = {dir_.filePath("c.png"), dir_.filePath("vanished.png")};
    click(sheet->addImagesButton());
    EXPECT_EQ(sheet->images(), QStringList{dir_.filePath("a.png")});
    EXPECT_EQ(sheet->errorText(), "");
}

TEST_F(AnnouncementsTest, PicturesAreStoredBeforeTheOneWriteAndARetryWritesNoSecond)
{
    auto *tab = new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", uid_);
    TestWindow window(tab);
    ComposeSheet *sheet = compose(tab);
    ASSERT_NE(sheet, nullptr);
    // The extensions differ in case and length on purpose: the stored names are expected to end in
    // ".png", lower-cased, and ".jpeg", kept as it is.
    picked_ = {file("front.PNG"), file("back.jpeg")};
    click(sheet->addImagesButton());
    fill(sheet, "Our new block", "Opened today.");

    // The second picture fails: nothing is written and the sheet stays open.
    uploads_.clear();
    failingUpload_ = 2;
    click(sheet->sendButton());
    // The end of sending is awaited, not the closing of the sheet, because a failed send leaves it
    // open with its message.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSending(); }));
    EXPECT_EQ(sheet->errorText(), "The upload was interrupted.");
    EXPECT_TRUE(all("announcements").isEmpty()) << "nothing is written before the pictures are stored";
    EXPECT_EQ(sheet->titleInput()->text(), "Our new block") << "everything entered stays";
    ASSERT_EQ(uploads_.size(), 2);
    const QString month = QDate::currentDate().toString("yyyy-MM");
    // Parts are counted from 0 between the slashes: folder, school, month, id and file name. Part
    // 3 is the id, which the sheet makes up itself, so it can only be read back from a path.
    const QString id = uploads_.first().section('/', 3, 3);
    EXPECT_EQ(uploads_.first(), "announcement_images/A/" + month + "/" + id + "/img_0.png");
    EXPECT_EQ(uploads_.last(), "announcement_images/A/" + month + "/" + id + "/img_1.jpeg");

    // Sending again stores both pictures under the same id and writes once.
    click(sheet->sendButton());
    ASSERT_TRUE(waitUntil([&] { return !all("announcements").isEmpty(); }));
    const auto docs = all("announcements");
    ASSERT_EQ(docs.size(), 1);
    // The record bears the id already used in the paths of the failed send. Keeping one id across
    // attempts is what puts the pictures at the same paths and leaves one record.
    EXPECT_EQ(docs.first().id(), id);
    const ValueList urls = docs.first().data.value("imageUrls").toList();
    ASSERT_EQ(urls.size(), 2);
    // Entries 2 and 3 of the log are the retry's uploads, after the two of the failed send. The
    // addresses must stand in the order in which the pictures were picked.
    EXPECT_EQ(urls.at(0).toString(), storage_->downloadUrl(uploads_.at(2)));
    EXPECT_EQ(urls.at(1).toString(), storage_->downloadUrl(uploads_.at(3)));
    EXPECT_EQ(uploads_.mid(2), uploads_.mid(0, 2)) << "the same paths again";

    // The card shows the stored pictures when opened.
    ASSERT_TRUE(waitUntil([&] { return tab->cards().size() == 1; }));
    tab->cards().first()->setExpanded(true);
    EXPECT_EQ(tab->cards().first()->thumbnails().size(), 2);
}

}  // namespace
}  // namespace lorvane::test
