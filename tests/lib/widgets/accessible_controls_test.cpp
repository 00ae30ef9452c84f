// What a screen reader meets when it acts on the kit's controls: the action is
// the click the screen listens for, a set of which one is chosen reads as radio
// buttons, and a search field's magnifier is no nameless button.

#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/segmented_button.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QAction>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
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

}  // namespace
}  // namespace lorvane::test
