// The one message box of forms and cards: how each manner of speaking presents
// it to a screen reader, what it reads while hidden, and that its colours follow
// a switch of theme while it shows a message.

#include "lib/theme/app_theme.h"
#include "lib/widgets/message_banner.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(MessageBanner, OnlyTheAlertMannerIsPresentedAsAnAlertMessage)
{
    struct Case {
        MessageBanner::Speech speech;
        bool alert;
    };
    const Case cases[] = {
        {MessageBanner::Speech::Alert, true},
        {MessageBanner::Speech::AtField, false},
        {MessageBanner::Speech::EveryTime, false},
    };
    for (const Case &c : cases) {
        MessageBanner::Look look;
        look.speech = c.speech;
        QWidget form;
        auto *banner = new MessageBanner(look, &form);
        banner->setMessage(QStringLiteral("Both fields are required."));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(banner);
        ASSERT_NE(face, nullptr);
        // The other manners say the message themselves: presented as an alert
        // too, it would be said twice.
        EXPECT_EQ(face->role() == QAccessible::AlertMessage, c.alert) << int(c.speech);
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Both fields are required."));
    }
}

TEST(MessageBanner, AnEmptyMessageHidesTheBoxAndAHiddenBoxReadsEmpty)
{
    QWidget form;
    auto *banner = new MessageBanner(&form);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->message(), QString());
    banner->setMessage(QStringLiteral("Saved."), MessageBanner::Kind::Success);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->message(), QStringLiteral("Saved."));
    EXPECT_EQ(banner->kind(), MessageBanner::Kind::Success);
    banner->setMessage(QString());
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->message(), QString());
}

// The ground, border and text are those of the theme on show, for a message
// set before the switch as for one set after.
TEST(MessageBanner, ColoursFollowASwitchOfTheme)
{
    AppTheme::light().apply(*qApp);
    QWidget form;
    auto *banner = new MessageBanner(&form);
    banner->setMessage(QStringLiteral("Current password is incorrect."));
    for (const bool dark : {true, false}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        QCoreApplication::processEvents();
        const MessageBanner::Colours colours = MessageBanner::themeColours(MessageBanner::Kind::Error);
        EXPECT_EQ(colours.ground, AppTheme::color(ThemeRole::ErrorContainer));
        EXPECT_TRUE(banner->styleSheet().contains(colours.ground.name())) << "dark " << dark;
        EXPECT_TRUE(banner->styleSheet().contains(colours.border.name())) << "dark " << dark;
        const auto *text = banner->findChild<QLabel *>(QStringLiteral("bannerText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->palette().color(QPalette::WindowText), colours.text) << "dark " << dark;
    }
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane
