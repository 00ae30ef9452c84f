#include "lib/screens/admin/academics/academics_kit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

namespace lorvane::test {
namespace {

using academics::IconBusyButton;

// The console's buttons (the subjects' save, the timetable's generate, a row's
// icon-only delete) pressed from the keyboard keep the focus while their work
// runs: a disabled button would hand it down the page, and a screen reader
// would announce that control as if the user had moved there. They say that
// the work is under way and take no second press until it ends.
TEST(AcademicsBusyButton, PressedByKeysItKeepsTheFocusAndRefusesAnotherPress)
{
    const struct {
        const char *label;
        bool icon;
        const char *name;  // set apart from the label, as on icon-only buttons
    } cases[] = {
        {"Save Subject", false, nullptr},
        {"Generate Timetable", true, nullptr},
        {"", true, "Delete Robotics"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name ? c.name : c.label);
        SCOPED_TRACE(name.toStdString());
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *button = new IconBusyButton(QString::fromUtf8(c.label),
                                          c.icon ? academics::icons::generate() : QIcon(), {}, &window);
        if (c.name)
            button->setAccessibleName(name);
        row->addWidget(button);
        row->addWidget(new QPushButton(QStringLiteral("Cancel"), &window));
        int presses = 0;
        QObject::connect(button, &QPushButton::clicked, button, [&] {
            ++presses;
            button->setBusy(true);
        });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        button->setFocus(Qt::TabFocusReason);

        QTest::keyClick(button, Qt::Key_Space);
        ASSERT_EQ(presses, 1);
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_EQ(button->accessibleName(), name + QStringLiteral(", working…"));
        EXPECT_EQ(button->text(), QString::fromUtf8(c.label));
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(presses, 1);

        button->setBusy(false);
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->accessibleName(), name);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(presses, 2);
    }
}

}  // namespace
}  // namespace lorvane::test
