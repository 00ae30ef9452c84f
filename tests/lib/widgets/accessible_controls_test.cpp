// What a screen reader meets when it acts on the kit's controls: the action is
// the click the screen listens for, a set of which one is chosen reads as radio
// buttons, and a search field's magnifier is no nameless button.

#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/busy_button.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/segmented_button.h"
#include "lib/widgets/snack_bar.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

QAccessibleInterface *iface(QObject *object)
{
    QAccessibleInterface *found = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(found, nullptr);
    return found;
}

// The action a screen reader's "activate" runs: the first one offered.
void activate(QObject *object)
{
    QAccessibleActionInterface *actions = iface(object)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    actions->doAction(actions->actionNames().first());
}

class AccessibleControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAccessibleControls();
        window_.resize(600, 400);
        new QVBoxLayout(&window_);
    }
    template <typename T>
    T *add(T *widget)
    {
        window_.layout()->addWidget(widget);
        return widget;
    }
    QWidget window_;
};

// A filter chip whose screen reacts to clicks: through the bridge as by mouse,
// the filter follows, and the chip reports the state the screen gave it.
TEST_F(AccessibleControlsTest, ChoosingAChipRunsTheScreensClickAndReportsItsState)
{
    auto *all = add(new Chip(QStringLiteral("All"), Chip::Kind::Choice));
    auto *paid = add(new Chip(QStringLiteral("Paid"), Chip::Kind::Choice));
    QString filter = QStringLiteral("All");
    all->setChecked(true);
    for (Chip *chip : {all, paid}) {
        chip->setOneOfSet(true);
        QObject::connect(chip, &Chip::clicked, chip, [&, chip] {
            filter = chip->text();
            all->setChecked(chip == all);
            paid->setChecked(chip == paid);
        });
    }
    window_.show();

    EXPECT_EQ(iface(paid)->role(), QAccessible::RadioButton);
    activate(paid);
    ASSERT_TRUE(waitUntil([&] { return filter == QLatin1String("Paid"); }));
    EXPECT_TRUE(iface(paid)->state().checked);
    EXPECT_FALSE(iface(all)->state().checked);
}

// Whether a button is one of a set, a free choice or a plain button is read
// when asked: a button made selectable after the reader first saw it counts.
TEST_F(AccessibleControlsTest, RolesFollowWhatTheButtonIsNow)
{
    auto *plain = add(new QPushButton(QStringLiteral("&Save")));
    auto *multi = add(new Chip(QStringLiteral("Maths"), Chip::Kind::Choice));
    auto *segments = add(new SegmentedButton({QStringLiteral("Daily Roll"), QStringLiteral("Register")}));
    auto *late = add(new QPushButton(QStringLiteral("Late")));
    window_.show();
    EXPECT_EQ(iface(late)->role(), QAccessible::Button);
    late->setCheckable(true);

    EXPECT_EQ(iface(plain)->role(), QAccessible::Button);
    EXPECT_EQ(iface(plain)->text(QAccessible::Name), QStringLiteral("Save"));
    EXPECT_EQ(iface(multi)->role(), QAccessible::CheckBox);
    EXPECT_EQ(iface(late)->role(), QAccessible::CheckBox);
    const QList<QAbstractButton *> parts = segments->findChildren<QAbstractButton *>();
    ASSERT_EQ(parts.size(), 2);
    for (QAbstractButton *part : parts)
        EXPECT_EQ(iface(part)->role(), QAccessible::RadioButton) << part->text().toStdString();

    // A free choice toggles both ways.
    activate(multi);
    ASSERT_TRUE(waitUntil([&] { return multi->isChecked(); }));
    activate(multi);
    ASSERT_TRUE(waitUntil([&] { return !multi->isChecked(); }));
}

TEST_F(AccessibleControlsTest, ButtonsThatOnlyDecorateOrOnlyShowAnIconAreNamedOrHidden)
{
    auto *search = add(new QLineEdit);
    search->setAccessibleName(QStringLiteral("Search Students"));
    search->addAction(QIcon(), QLineEdit::LeadingPosition);
    auto *password = add(new QLineEdit);
    QAction *eye = password->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye->setText(QStringLiteral("Show password"));
    auto *calendar = add(new QCalendarWidget);
    window_.show();

    const auto icons = [](QLineEdit *field) {
        QList<QToolButton *> found;
        for (QToolButton *button : field->findChildren<QToolButton *>())
            if (button->isVisibleTo(field))
                found << button;
        return found;
    };
    ASSERT_EQ(icons(search).size(), 1);
    EXPECT_EQ(iface(icons(search).first())->role(), QAccessible::Graphic);
    ASSERT_EQ(icons(password).size(), 1);
    EXPECT_EQ(iface(icons(password).first())->role(), QAccessible::Button);
    EXPECT_EQ(iface(icons(password).first())->text(QAccessible::Name), QStringLiteral("Show password"));

    auto *previous = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_prevmonth"));
    auto *next = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_nextmonth"));
    ASSERT_TRUE(previous && next);
    EXPECT_EQ(iface(previous)->text(QAccessible::Name), QStringLiteral("Previous month"));
    EXPECT_EQ(iface(next)->text(QAccessible::Name), QStringLiteral("Next month"));
}

// A row that opens something when clicked: named by what it shows, and its
// action is the click the row listens for.
TEST_F(AccessibleControlsTest, PressableRowsReadAsButtonsThatClick)
{
    class Row : public QFrame {
    public:
        explicit Row(int *opened) : opened_(opened)
        {
            setProperty(kPressable, true);
            auto *line = new QHBoxLayout(this);
            line->addWidget(new QLabel(QStringLiteral("Bridge Hill School"), this));
            line->addWidget(new QLabel(QStringLiteral("6 students"), this));
        }

    protected:
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            if (rect().contains(event->position().toPoint()))
                ++*opened_;
        }

    private:
        int *opened_;
    };
    int opened = 0;
    auto *row = add(new Row(&opened));
    window_.show();

    EXPECT_EQ(iface(row)->role(), QAccessible::Button);
    EXPECT_EQ(iface(row)->text(QAccessible::Name), QStringLiteral("Bridge Hill School, 6 students"));
    activate(row);
    EXPECT_TRUE(waitUntil([&] { return opened == 1; }));
}

// Messages shown for the user to notice are alerts named by what they say.
TEST_F(AccessibleControlsTest, MessagesReadAsAlertsNamedByWhatTheySay)
{
    auto *error = add(new QLabel);
    error->setAccessibleName(QStringLiteral("Error"));
    error->setText(QStringLiteral("Enter the school's name."));
    auto *fieldError = add(new QLabel);
    fieldError->setAccessibleName(QStringLiteral("from error"));
    fieldError->setText(QStringLiteral("Choose the origin school."));
    auto *notice = add(new QLabel(QStringLiteral("Password updated successfully.")));
    QAccessibleInterface *before = iface(notice);
    EXPECT_EQ(before->role(), QAccessible::StaticText);
    presentAs(notice, kAlert);
    window_.show();

    for (auto [label, message] : {std::pair{error, "Enter the school's name."},
                                  std::pair{fieldError, "Choose the origin school."},
                                  std::pair{notice, "Password updated successfully."}}) {
        EXPECT_EQ(iface(label)->role(), QAccessible::AlertMessage) << message;
        EXPECT_EQ(iface(label)->text(QAccessible::Name), QString::fromUtf8(message));
    }
    SnackBar *bar = SnackBar::showMessage(&window_, QStringLiteral("Payment recorded."));
    EXPECT_EQ(iface(bar)->role(), QAccessible::Notification);
    EXPECT_EQ(iface(bar)->text(QAccessible::Name), QStringLiteral("Payment recorded."));
}

// A screen reader takes a control inside anything presented as a window frame
// for one in a window that is not active, and says nothing of it.
TEST_F(AccessibleControlsTest, CardsAndPagesAreGroupsNeverFrames)
{
    auto *card = add(new QFrame);
    card->setFrameShape(QFrame::StyledPanel);
    auto *inCard = new QLineEdit(card);
    inCard->setAccessibleName(QStringLiteral("ID Number"));
    new QVBoxLayout(card);
    card->layout()->addWidget(inCard);
    auto *rule = add(new QFrame);
    rule->setFrameShape(QFrame::HLine);
    auto *page = add(new QWidget);
    page->setAccessibleName(QStringLiteral("Students"));
    auto *search = new QLineEdit(page);
    auto *nameless = add(new QWidget);
    new QLabel(QStringLiteral("x"), nameless);
    window_.show();

    EXPECT_EQ(iface(card)->role(), QAccessible::Grouping);
    EXPECT_EQ(iface(rule)->role(), QAccessible::Separator);
    EXPECT_EQ(iface(page)->role(), QAccessible::Grouping);
    EXPECT_EQ(iface(page)->text(QAccessible::Name), QStringLiteral("Students"));
    EXPECT_EQ(iface(nameless)->role(), QAccessible::Client);
    EXPECT_EQ(iface(&window_)->role(), QAccessible::Window);
    // Labels and scroll areas keep their own presentations.
    auto *label = add(new QLabel(QStringLiteral("Total")));
    EXPECT_EQ(iface(label)->role(), QAccessible::StaticText);
    for (QWidget *control : {static_cast<QWidget *>(inCard), static_cast<QWidget *>(search)}) {
        for (QAccessibleInterface *up = iface(control)->parent(); up; up = up->parent())
            EXPECT_NE(up->role(), QAccessible::Border) << up->text(QAccessible::Name).toStdString();
    }
    // The stacks that hold a portal's pages are passed over as the page is
    // (no "layered pane" said before every control), or read as a group
    // where they have a name.
    auto *pages = add(new QStackedWidget);
    auto *inStack = new QLineEdit;
    pages->addWidget(inStack);
    auto *namedPages = add(new QStackedWidget);
    namedPages->setAccessibleName(QStringLiteral("Steps"));
    namedPages->addWidget(new QLabel(QStringLiteral("Step 1")));
    EXPECT_EQ(iface(pages)->role(), QAccessible::Client);
    EXPECT_EQ(iface(namedPages)->role(), QAccessible::Grouping);
    EXPECT_EQ(iface(inStack)->parent()->object(), pages);
}

// A message a form shows is spoken where the user is: the field at fault takes
// the focus and carries the message, until the user changes it.
TEST_F(AccessibleControlsTest, AFieldAtFaultTakesTheFocusWithTheMessage)
{
    auto *first = add(new QLineEdit);
    auto *second = add(new QLineEdit);
    auto *button = add(new QPushButton(QStringLiteral("Save")));
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    button->setFocus();

    announceAtField(second, QStringLiteral("Amount is required."));
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(iface(second)->text(QAccessible::Description), QStringLiteral("Amount is required."));
    // The same field at fault again: the focus arrives anew, as news.
    int focusIns = 0;
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::FocusIn)
                ++*count;
            return false;
        }
    } counter(&focusIns);
    second->installEventFilter(&counter);
    announceAtField(second, QStringLiteral("Amount is required."));
    EXPECT_EQ(focusIns, 1);
    QTest::keyClicks(second, QStringLiteral("5"));
    EXPECT_TRUE(second->accessibleDescription().isEmpty());
    EXPECT_TRUE(first->accessibleDescription().isEmpty());
}

// A field its form refuses empty says so (Qt has no "required" state for the
// bus): "Required" as its description, the refusal's message in its place
// while it stands, and "Required" again once the field is changed.
TEST_F(AccessibleControlsTest, ARequiredFieldSaysSoExceptWhileItCarriesARefusal)
{
    auto *optional = add(new QLineEdit);
    auto *required = add(new QLineEdit);
    markRequired(required);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    EXPECT_EQ(iface(required)->text(QAccessible::Description), QStringLiteral("Required"));
    EXPECT_TRUE(iface(optional)->text(QAccessible::Description).isEmpty());

    announceAtField(required, QStringLiteral("First and last name are required."));
    EXPECT_EQ(iface(required)->text(QAccessible::Description), QStringLiteral("First and last name are required."));
    QTest::keyClicks(required, QStringLiteral("A"));
    EXPECT_EQ(iface(required)->text(QAccessible::Description), QStringLiteral("Required"));

    // A message on an optional field leaves nothing behind.
    announceAtField(optional, QStringLiteral("Enter a valid date."));
    QTest::keyClicks(optional, QStringLiteral("1"));
    EXPECT_TRUE(iface(optional)->text(QAccessible::Description).isEmpty());
}

// A portal whose controls come after its page opened (it reads the user's
// privileges or children first) takes the focus once they are there, where
// the page that had it went away; the focus held by anything shown stays.
TEST_F(AccessibleControlsTest, APageWhoseControlsComeLateTakesTheFocusThatWasLost)
{
    auto *page = add(new QWidget);
    auto *column = new QVBoxLayout(page);
    auto *signIn = new QPushButton(QStringLiteral("Sign In"), page);
    column->addWidget(signIn);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    signIn->setFocus();

    // The sign-in page goes; the portal arrives later, in its place.
    delete signIn;
    auto *portal = new QWidget(page);
    auto *row = new QHBoxLayout(portal);
    auto *first = new QPushButton(QStringLiteral("Home"), portal);
    row->addWidget(first);
    row->addWidget(new QPushButton(QStringLiteral("Notifications"), portal));
    column->addWidget(portal);
    portal->show();
    focusFirstControlIfLost(portal);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), first);

    // Rebuilt while the user is on another control: the focus stays there.
    auto *elsewhere = add(new QPushButton(QStringLiteral("Help")));
    elsewhere->setFocus();
    auto *again = new QWidget(page);
    auto *againRow = new QHBoxLayout(again);
    againRow->addWidget(new QPushButton(QStringLiteral("Home"), again));
    column->addWidget(again);
    again->show();
    focusFirstControlIfLost(again);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
}

// A page that opened on its top bar for want of content (its figures were
// still being read) hands the focus to its content once that is there; a
// focus the user took to the portal's navigation or into the content stays.
TEST_F(AccessibleControlsTest, APageThatOpenedOnItsFrameMovesToItsContentOnceThere)
{
    auto *sidebar = add(new QWidget);
    sidebar->setProperty(kPageChrome, 2);
    auto *fees = new QPushButton(QStringLiteral("Fees"), sidebar);
    auto *page = add(new QWidget);
    auto *column = new QVBoxLayout(page);
    auto *bar = new QWidget(page);
    bar->setProperty(kPageChrome, 1);
    auto *back = new QPushButton(QStringLiteral("Back"), bar);
    column->addWidget(bar);
    auto *content = new QWidget(page);
    auto *contentColumn = new QVBoxLayout(content);
    column->addWidget(content);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));

    struct Case {
        const char *what;
        QWidget *focusedBefore;
        bool movesIn;
    };
    for (const Case &c : {Case{"on the page's own top bar", back, true}, Case{"on the sidebar", fees, false}}) {
        SCOPED_TRACE(c.what);
        c.focusedBefore->setFocus();
        auto *link = new QPushButton(QStringLiteral("Request Payment Link"), content);
        contentColumn->addWidget(link);
        link->show();
        focusContentFromFrame(content);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.movesIn ? link : c.focusedBefore);
        delete link;
    }
}

// Work started from the keyboard: the pressed button keeps the focus (a
// disabled one would hand it down the page, and a screen reader would read
// that control instead), says that the work is under way, and takes no second
// press by any way until the work ends.
TEST_F(AccessibleControlsTest, ABusyButtonKeepsTheFocusAndSaysItIsWorking)
{
    auto *other = add(new QPushButton(QStringLiteral("Forgot password?")));
    auto *button = add(new BusyButton(QStringLiteral("Sign In")));
    auto *idle = add(new BusyButton(QStringLiteral("Register")));
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, button, [&] {
        ++presses;
        button->setBusy(true);
    });
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    button->setFocus();

    QTest::keyClick(button, Qt::Key_Space);

    ASSERT_EQ(presses, 1);
    EXPECT_TRUE(button->hasFocus());
    // What a reader speaks as it appears: a notice that the work is under way,
    // the window's, which outlives the button.
    auto *notice = window_.findChild<QWidget *>(QStringLiteral("lvAnnouncer"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(iface(notice)->role(), QAccessible::Notification);
    EXPECT_EQ(iface(notice)->text(QAccessible::Name), QStringLiteral("Sign In, working…"));
    EXPECT_EQ(iface(button)->text(QAccessible::Name), QStringLiteral("Sign In, working…"));
    EXPECT_TRUE(iface(button)->state().busy);
    EXPECT_FALSE(iface(button)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // Moving on leaves it unavailable; an unfocused button goes busy disabled.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(button->isEnabled());
    idle->setBusy(true);
    EXPECT_FALSE(idle->isEnabled());

    button->setBusy(false);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(iface(button)->text(QAccessible::Name), QStringLiteral("Sign In"));
    EXPECT_FALSE(iface(button)->state().busy);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(presses, 2);
}

// A scrolling area is no unnamed stop of the Tab key: its controls are.
TEST_F(AccessibleControlsTest, ScrollingAreasAreNoTabStopsUnlessNamed)
{
    auto *page = add(new QScrollArea);
    auto *inside = new QLineEdit;
    page->setWidget(inside);
    auto *text = add(new QScrollArea);
    text->setAccessibleName(QStringLiteral("End User License Agreement"));
    text->setWidget(new QLabel(QStringLiteral("1. THE LICENCE")));
    window_.show();
    QApplication::processEvents();
    EXPECT_EQ(page->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(text->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(inside->focusPolicy(), Qt::NoFocus);
}

// A drop-down's chosen value is on the bus as its text, and a new choice is
// told as that text changing.
TEST_F(AccessibleControlsTest, ADropDownsValueIsItsText)
{
    auto *gender = add(new QComboBox);
    gender->setAccessibleName(QStringLiteral("Gender"));
    gender->addItems({QStringLiteral("Male"), QStringLiteral("Female")});
    window_.show();
    QAccessibleTextInterface *text = iface(gender)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(iface(gender)->text(QAccessible::Name), QStringLiteral("Gender"));
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("Male"));
    gender->setCurrentIndex(1);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("Female"));
}

}  // namespace
}  // namespace lorvane::test
