/*
 * Checks the small controls and the overlays through real mouse and key events, then reads their
 * state and signals. The controls are tested alone, while sheets and snack bars are opened inside
 * a window whose size fixes the expected geometry. An overlay deletes itself some time after it is
 * closed, so the tests hold it in a QPointer and wait for that to become null. Sheets also move
 * and resize after opening, so their geometry is checked once the panel has come to rest at the
 * bottom of the window where that matters.
 */
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/pressable.h"
#include "lib/widgets/segmented_button.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/toggle_switch.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string>

namespace lorvane {
namespace {

using test::processEvents;
using test::waitUntil;

// Objects handed to deleteLater outside an event loop are deleted here.
template <typename T>
bool deletedSoon(const QPointer<T> &object)
{
    return waitUntil([&] {
        // A null receiver covers every object of this thread. Naming the event type forces out
        // deletions that ordinary event processing can hold back until control returns to an outer
        // loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    });
}

TEST(Chip, ChoiceTogglesAndDisplayIgnoresClicks)
{
    // Without a kind the chip is a choice, which a click turns on and the next click off.
    Chip choice(QStringLiteral("JHS 1A"));
    choice.show();
    EXPECT_EQ(choice.accessibleName(), QStringLiteral("JHS 1A"));
    EXPECT_FALSE(choice.isChecked());
    QTest::mouseClick(&choice, Qt::LeftButton);
    EXPECT_TRUE(choice.isChecked());
    QTest::mouseClick(&choice, Qt::LeftButton);
    EXPECT_FALSE(choice.isChecked());

    Chip step(QStringLiteral("Personal"), Chip::Kind::Display);
    step.show();
    QTest::mouseClick(&step, Qt::LeftButton);
    EXPECT_FALSE(step.isChecked());
    // A display chip ignores the user but still follows the program, which is how it can mark the
    // current step.
    step.setChecked(true);  // the step shown
    EXPECT_TRUE(step.isChecked());
}

TEST(Chip, RemovableAsksForRemovalFromItsMarkOrTheKeyboard)
{
    Chip chip(QStringLiteral("Mathematics"), Chip::Kind::Removable);
    // The clicks below are measured from the chip's edges, so it must have its natural size first.
    chip.resize(chip.sizeHint());
    chip.show();
    QSignalSpy removed(&chip, &Chip::removeRequested);
    // 14 pixels from the left is on the label, which asks for nothing; 18 pixels from the right
    // edge is on the removal mark.
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(14, chip.height() / 2));
    EXPECT_EQ(removed.count(), 0);
    QTest::mouseClick(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 18, chip.height() / 2));
    EXPECT_EQ(removed.count(), 1);
    // The chip only asks: it is still there after the first request and answers the key with a
    // second one.
    QTest::keyClick(&chip, Qt::Key_Delete);
    EXPECT_EQ(removed.count(), 2);
}

TEST(ToggleSwitch, ClickFlipsAndCarriesItsName)
{
    ToggleSwitch toggle(QStringLiteral("Dark Mode"));
    toggle.show();
    EXPECT_EQ(toggle.accessibleName(), QStringLiteral("Dark Mode"));
    // Counts one signal per flip, whether the click or the space bar caused it: on, then off,
    // makes two.
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 2);
}

// Every card that opens something is pressed the same way: once per click
// or key, never by a press dragged off it, a right click or a click on a
// button it holds.
TEST(Pressable, AnswersEachClickAndKeyOnceButNotAReleaseOutsideOrItsButtons)
{
    int presses = 0;
    PressableFrame card([&presses] { ++presses; });
    auto *line = new QHBoxLayout(&card);
    // The stretch pushes the button to the right end, so the point (20, 30) is bare card and not
    // the button.
    line->addStretch(1);
    auto *inner = new QPushButton(QStringLiteral("Edit"), &card);
    line->addWidget(inner);
    card.resize(300, 60);
    card.show();
    const QPoint inside(20, 30);

    QTest::mouseClick(&card, Qt::LeftButton, {}, inside);
    EXPECT_EQ(presses, 1);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        const int before = presses;
        QTest::keyClick(&card, key);
        EXPECT_EQ(presses, before + 1) << key;
    }
    // Four presses so far, one click and three keys. None of the five inputs that follow may raise
    // the count.
    const int before = presses;
    QTest::mousePress(&card, Qt::LeftButton, {}, inside);
    // Released 10 pixels left of the card after a press inside it, which is how a user backs out
    // of a click.
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(-10, 30));
    QTest::mouseClick(&card, Qt::RightButton, {}, inside);
    QTest::keyClick(&card, Qt::Key_A);
    // The inner button takes its own click, so the card around it must not count that as a press
    // too.
    QTest::mouseClick(inner, Qt::LeftButton);
    EXPECT_EQ(presses, before);

    // A card made before it knows its action does nothing until it is given one.
    PressableRow row;
    row.resize(100, 40);
    row.show();
    // With no action set the click is harmless and is not remembered. Only the space key after the
    // action is given adds to the count, so the total rises by one.
    QTest::mouseClick(&row, Qt::LeftButton);
    row.setOnPress([&presses] { ++presses; });
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(presses, before + 1);
    // The property marks the row as pressable for code that knows it only as a widget, and strong
    // focus lets both Tab and a click reach it.
    EXPECT_TRUE(row.property(kPressable).toBool());
    EXPECT_EQ(row.focusPolicy(), Qt::StrongFocus);
}

TEST(SegmentedButton, ExactlyOneSegmentIsSelected)
{
    // The last argument is the index selected at the start, so this begins on Term 2.
    SegmentedButton segments({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")}, 1);
    segments.resize(360, 40);
    segments.show();
    processEvents();
    EXPECT_EQ(segments.currentIndex(), 1);
    // Attached after construction, so the initial selection is not among the signals counted.
    QSignalSpy changed(&segments, &SegmentedButton::currentIndexChanged);
    // Children are found in the order they were added, so index 2 is the third term.
    auto buttons = segments.findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[2]->accessibleName(), QStringLiteral("Term 3"));
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(segments.currentIndex(), 2);
    // Clicking the selected segment again keeps it selected.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(segments.currentIndex(), 2);
    // Two clicks but one signal: selecting what is already selected is not a change. The signal
    // carries the new index.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toInt(), 2);
}

// Gives each overlay test a fresh, visible window of 800 by 600. The pixel figures in the tests
// are worked out from that size.
class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
        processEvents();
    }
    QWidget window;
};

TEST_F(Overlays, SheetFitsItsContentUpToTheMaximum)
{
    auto *small = new QLabel(QStringLiteral("Short content"));
    small->setFixedHeight(200);
    QPointer<BottomSheet> sheet = BottomSheet::open(&window, small);
    // The sheet itself covers the whole window, and the panel is the visible part at the bottom
    // that holds the content.
    EXPECT_EQ(sheet->geometry(), window.rect());
    // The panel adds 22 pixels to the height of its content.
    EXPECT_EQ(sheet->panel()->height(), 200 + 22);
    // The window is 800 wide, but the panel stops at 720.
    EXPECT_EQ(sheet->panel()->width(), 720);

    auto *tall = new QLabel(QStringLiteral("Tall content"));
    tall->setMinimumHeight(2000);
    QPointer<BottomSheet> tallSheet = BottomSheet::open(&window, tall);
    // Content of 2000 cannot fit, so the panel stops at the default maximum: 600 x 0.92 = 552.
    EXPECT_EQ(tallSheet->panel()->height(), qRound(600 * 0.92));

    BottomSheet::Options draggable;
    // An initial fraction sets the opening height whatever the content needs: one short label
    // still opens at 552. The maximum of 0.95 would allow 570.
    draggable.initialHeightFraction = 0.92;
    draggable.maxHeightFraction = 0.95;
    QPointer<BottomSheet> detail = BottomSheet::open(&window, new QLabel(QStringLiteral("x")), draggable);
    EXPECT_EQ(detail->panel()->height(), qRound(600 * 0.92));
    // The three sheets are open in the same window at once, and each must go when dismissed on its
    // own.
    for (auto *s : {sheet.data(), tallSheet.data(), detail.data()}) {
        s->dismiss();
    }
    EXPECT_TRUE(waitUntil([&] { return !sheet && !tallSheet && !detail; }));
}

// Every shape of sheet the screens open, at the two window sizes schools use:
// the sheet is as tall as its content and buttons (up to its maximum), also
// when the content grows after the sheet opened (actions added to a row's
// sheet, a preview that arrives), and its buttons are inside the window.
TEST(SheetHeights, EverySheetOpensTallEnoughForItsContentAndButtons)
{
    struct Shape {
        const char *what;
        int before;  // buttons in the content as it opens
        int after;   // buttons added once it is open
        bool footer;
        int filler;  // height of a block above the buttons
    };
    const Shape shapes[] = {
        {"a form complete as it opens", 3, 0, false, 120},
        {"a row's sheet whose actions come after it opened", 0, 4, false, 40},
        {"an upload whose preview arrives, buttons in the footer", 0, 0, true, 40},
        {"content taller than the window", 2, 0, true, 3000},
    };
    for (QSize size : {QSize(1560, 960), QSize(1280, 720)}) {
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(shape.what) + " at " + std::to_string(size.width()));
            // A new window for each of the eight combinations, so no sheet or size carries over
            // from the one before.
            QWidget window;
            window.resize(size);
            window.show();
            processEvents();
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            auto *block = new QLabel(QStringLiteral("Details"), content);
            // A minimum height cannot be squeezed by the layout, so the filler of 3000 really
            // exceeds both windows.
            block->setMinimumHeight(shape.filler);
            column->addWidget(block);
            QList<QPushButton *> buttons;
            for (int i = 0; i < shape.before; ++i)
                buttons << new QPushButton(QStringLiteral("Action %1").arg(i), content);
            for (QPushButton *b : buttons)
                column->addWidget(b);
            BottomSheet::Options options;
            QWidget *footer = nullptr;
            if (shape.footer) {
                footer = new QWidget;
                auto *row = new QHBoxLayout(footer);
                // The new button is recorded for the later position check and added to the footer
                // row in one step, since emplace_back returns the element it made.
                for (const char *label : {"Cancel", "Upload"})
                    row->addWidget(buttons.emplace_back(new QPushButton(QString::fromLatin1(label), footer)));
                options.footer = footer;
            }
            QPointer<BottomSheet> sheet = BottomSheet::open(&window, content, options);
            processEvents();
            // These arrive after the sheet has measured its content once, so it passes only if it
            // measures again and grows.
            for (int i = 0; i < shape.after; ++i) {
                buttons << new QPushButton(QStringLiteral("Later action %1").arg(i), content);
                column->addWidget(buttons.last());
            }
            if (shape.footer && shape.filler < 1000) {
                // The preview: rows that arrive after the file was read.
                for (int i = 0; i < 8; ++i)
                    column->addWidget(new QLabel(QStringLiteral("Skipped, no student has this ID: ACB04%1").arg(i), content));
            }
            // Waits until the panel's lower edge meets the window's. Before that the sheet may
            // still be moving or growing, and a height or button position read then would be
            // wrong.
            ASSERT_TRUE(waitUntil([&] { return sheet->panel()->pos().y() + sheet->panel()->height() == size.height(); }));
            processEvents();
            // The default maximum again: 883 pixels in the window of 960 and 662 in the one of
            // 720.
            const int maximum = qRound(size.height() * 0.92);
            // The same 22 pixels as for a plain sheet, plus the footer, which has its own space
            // below the content.
            const int needed = content->sizeHint().height() + 22 + (footer ? footer->sizeHint().height() : 0);
            EXPECT_EQ(sheet->panel()->height(), qMin(needed, maximum));
            for (QPushButton *button : buttons) {
                const QRect at(button->mapTo(&window, QPoint(0, 0)), button->size());
                // In the shape taller than the window, buttons at the end of the content may lie
                // out of view, so they are left out; a footer button must be visible in any shape.
                if (shape.filler < 1000 || button->parentWidget() == footer)
                    EXPECT_TRUE(window.rect().contains(at)) << button->text().toStdString();
            }
            sheet->dismiss();
            // The window goes out of scope next, so the sheet is given time to finish closing
            // first.
            waitUntil([&] { return sheet.isNull(); });
        }
    }
}

// A screen reader announces a sheet by its title: the one its content names,
// else its heading (the largest text it shows).
TEST_F(Overlays, SheetsAreNamedByTheirTitle)
{
    installAccessibleControls();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // The body is created before the title, so a name taken from the first label made would be
    // wrong. The 24 pixel font is what singles out the title.
    auto *body = new QLabel(QStringLiteral("JHS 1 · Balance: GHS 120.00"), content);
    auto *title = new QLabel(QStringLiteral("MENSAH, Ama"), content);
    QFont large = title->font();
    large.setPixelSize(24);
    title->setFont(large);
    column->addWidget(title);
    column->addWidget(body);
    QPointer<BottomSheet> sheet = BottomSheet::open(&window, content);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet)->text(QAccessible::Name), QStringLiteral("MENSAH, Ama"));

    auto *named = new QLabel(QStringLiteral("Large print"));
    // A title set on the content wins over the text it shows, so the label's own words are not
    // announced.
    named->setProperty(BottomSheet::kTitle, QStringLiteral("Record Payment"));
    QPointer<BottomSheet> second = BottomSheet::open(&window, named);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name), QStringLiteral("Record Payment"));
    sheet->dismiss();
    second->dismiss();
    EXPECT_TRUE(waitUntil([&] { return !sheet && !second; }));
}

// From the keyboard a sheet is modal: its first control takes the focus, Tab
// goes round its controls, and Escape gives the focus back to what opened it.
TEST_F(Overlays, TheKeyboardStaysInASheetAndReturnsToItsOpener)
{
    auto *layout = new QVBoxLayout(&window);
    auto *opener = new QPushButton(QStringLiteral("Add Student"), &window);
    auto *behind = new QPushButton(QStringLiteral("Home"), &window);
    layout->addWidget(opener);
    layout->addWidget(behind);
    opener->show();
    behind->show();
    window.activateWindow();
    // Keyboard focus is given to widgets of the active window, so without this the focus checks
    // would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    opener->setFocus();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *name = new QLineEdit(content);
    auto *save = new QPushButton(QStringLiteral("Save"), content);
    column->addWidget(name);
    column->addWidget(save);
    // Opened from the button and not from the window: this is the widget that gets the focus back
    // at the end.
    QPointer<BottomSheet> sheet = BottomSheet::open(opener, content);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }));
    // Two full rounds starting from the name field. Neither the opener nor the button behind the
    // sheet may turn up in them.
    const QList<QWidget *> expected{save, name, save, name};
    for (QWidget *next : expected) {
        // Sent to whichever widget has the focus, as a real key would be, so each step starts
        // where the last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST_F(Overlays, SheetClosesOnEscapeOrOutsideClickWhenDismissible)
{
    QPointer<BottomSheet> sheet = BottomSheet::open(&window, new QLabel(QStringLiteral("Form")));
    // Closing is announced once, and the deletion is waited for separately because it can come
    // later.
    QSignalSpy closed(sheet.data(), &BottomSheet::closed);
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    QPointer<BottomSheet> second = BottomSheet::open(&window, new QLabel(QStringLiteral("Form")));
    // Near the top of the sheet, well above the panel of a short label, so this counts as a click
    // outside.
    QTest::mouseClick(second.data(), Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }));

    BottomSheet::Options fixed;
    // Blocks Escape and outside clicks while work is under way. The program can still close the
    // sheet with dismiss, as the end of this test does.
    fixed.dismissible = false;
    QPointer<BottomSheet> saving = BottomSheet::open(&window, new QLabel(QStringLiteral("Saving")), fixed);
    QTest::keyClick(saving.data(), Qt::Key_Escape);
    QTest::mouseClick(saving.data(), Qt::LeftButton, {}, QPoint(400, 20));
    processEvents();
    ASSERT_FALSE(saving.isNull());
    EXPECT_FALSE(saving->isClosing());
    saving->dismiss();
    EXPECT_TRUE(waitUntil([&] { return saving.isNull(); }));
}

TEST_F(Overlays, SnackBarReplacesTheCurrentMessageAndRunsItsAction)
{
    QPointer<SnackBar> first = SnackBar::showMessage(&window, QStringLiteral("Payment recorded"));
    EXPECT_EQ(SnackBar::current(&window), first.data());
    EXPECT_EQ(first->text(), QStringLiteral("Payment recorded"));
    // The bottom of a QRect is its last pixel row, so a margin of 16 below the bar gives 600 - 16
    // - 1 = 583.
    EXPECT_EQ(first->geometry().bottom(), 600 - 16 - 1);
    EXPECT_EQ(first->width(), 560);

    int undone = 0;
    SnackBar::Options options;
    options.kind = SnackBar::Kind::Error;
    options.actionLabel = QStringLiteral("Retry");
    options.action = [&] { ++undone; };
    QPointer<SnackBar> second = SnackBar::showMessage(&window, QStringLiteral("Failed to save"), options);
    // A window shows one message at a time: the new bar sends the old one away at once, without
    // waiting for its time to run out.
    EXPECT_TRUE(deletedSoon(first));
    EXPECT_EQ(SnackBar::current(&window), second.data());
    ASSERT_NE(second->actionButton(), nullptr);
    // The action runs once and also closes the bar, after which the window has no current message.
    QTest::mouseClick(second->actionButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(deletedSoon(second));
    EXPECT_EQ(SnackBar::current(&window), nullptr);
}

TEST_F(Overlays, SnackBarHidesItself)
{
    SnackBar::Options brief;
    // Short enough for the wait to see the bar time out with no input at all.
    brief.durationMs = 50;
    QPointer<SnackBar> bar = SnackBar::showMessage(&window, QStringLiteral("Saved"), brief);
    EXPECT_TRUE(deletedSoon(bar));
}

}  // namespace
}  // namespace lorvane
