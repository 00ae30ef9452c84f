// The readability check itself: it must catch text that vanishes into what is
// behind it, wherever that background comes from, and let readable text pass.
#include "readable_text.h"

#include "lib/theme/app_theme.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

TEST(ContrastRatio, KnownPairs)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x11, 0x13, 0x18), QColor(0x11, 0x13, 0x18)), 1.0, 1e-9);
    // The usual boundary greys: #767676 just passes on white, #777777 just fails.
    EXPECT_GT(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.5);
    EXPECT_LT(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.5);
    // The drop-down items that looked disabled.
    EXPECT_NEAR(contrastRatio(QColor(0x9C, 0xA3, 0xAF), QColor(0xED, 0xEE, 0xEF)), 2.2, 0.05);
}

class ReadableTextTest : public ::testing::Test {
protected:
    void SetUp() override { AppTheme::light().apply(*qApp); }
    void TearDown() override { AppTheme::light().apply(*qApp); }

    static QLabel *label(const QString &text, const QColor &colour, int pixels, QWidget *parent,
                         QFont::Weight weight = QFont::Normal)
    {
        auto *label = new QLabel(text, parent);
        QFont font = label->font();
        font.setPixelSize(pixels);
        font.setWeight(weight);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        return label;
    }
    static QWidget *panel(const QColor &background, QWidget *parent)
    {
        auto *panel = new QWidget(parent);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, background);
        panel->setPalette(palette);
        new QVBoxLayout(panel);
        return panel;
    }
    static QStringList texts(QWidget *root)
    {
        QStringList list;
        for (const UnreadableText &problem : unreadableTexts(root))
            list << problem.text;
        return list;
    }
};

TEST_F(ReadableTextTest, TextIsHeldAgainstTheBackgroundBehindIt)
{
    QWidget window;
    window.resize(400, 600);
    auto *column = new QVBoxLayout(&window);
    // A light page's text colour on a dark card: the fault on the dark profile.
    QWidget *darkCard = panel(QColor(0x1E, 0x21, 0x28), &window);
    darkCard->layout()->addWidget(label(QStringLiteral("Role: admin"), QColor(0x19, 0x1C, 0x1D), 20, darkCard));
    darkCard->layout()->addWidget(label(QStringLiteral("On the card"), QColor(0xE2, 0xE2, 0xE9), 14, darkCard));
    column->addWidget(darkCard);
    // A style sheet's background counts as much as a palette's.
    auto *sheet = new QFrame(&window);
    sheet->setObjectName(QStringLiteral("navyBar"));
    sheet->setStyleSheet(QStringLiteral("#navyBar { background: #001948; }"));
    auto *sheetColumn = new QVBoxLayout(sheet);
    sheetColumn->addWidget(label(QStringLiteral("White on navy"), Qt::white, 14, sheet));
    sheetColumn->addWidget(label(QStringLiteral("Faint on navy"), QColor(255, 255, 255, 80), 14, sheet));
    column->addWidget(sheet);
    // Large text needs 3:1 only; the same colour at 14 px needs 4.5:1.
    QWidget *grey = panel(Qt::white, &window);
    const QColor midGrey(0x8A, 0x8A, 0x8A);  // about 3.4:1 on white
    grey->layout()->addWidget(label(QStringLiteral("Large grey"), midGrey, 18, grey));
    grey->layout()->addWidget(label(QStringLiteral("Bold grey"), midGrey, 14, grey, QFont::Bold));
    grey->layout()->addWidget(label(QStringLiteral("Small grey"), midGrey, 14, grey));
    column->addWidget(grey);
    window.show();
    processEvents();

    EXPECT_EQ(texts(&window), (QStringList{QStringLiteral("Role: admin"), QStringLiteral("Faint on navy"),
                                           QStringLiteral("Small grey")}));
}

TEST_F(ReadableTextTest, TextBelowTheFoldOfAScrollAreaIsLookedAt)
{
    QWidget window;
    window.resize(300, 200);
    auto *column = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    // The theme's style sheet leaves the scrolled widget itself transparent;
    // the dark panel sits inside it.
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    QWidget *dark = panel(QColor(0x11, 0x13, 0x18), content);
    dark->layout()->addWidget(label(QStringLiteral("Top"), QColor(0xE2, 0xE2, 0xE9), 14, dark));
    static_cast<QVBoxLayout *>(dark->layout())->addSpacing(800);
    dark->layout()->addWidget(label(QStringLiteral("Far below"), QColor(0x19, 0x1C, 0x1D), 14, dark));
    contentColumn->addWidget(dark);
    scroll->setWidget(content);
    column->addWidget(scroll);
    window.show();
    processEvents();

    EXPECT_EQ(texts(&window), QStringList{QStringLiteral("Far below")});
}

TEST_F(ReadableTextTest, AnOpenDropDownListIsLookedAt)
{
    QWidget window;
    window.resize(300, 200);
    auto *column = new QVBoxLayout(&window);
    auto *plain = new QComboBox(&window);
    plain->addItems({QStringLiteral("Ashanti"), QStringLiteral("Volta")});
    column->addWidget(plain);
    // A grey meant for the hint that also paints the list's items.
    auto *tinted = new QComboBox(&window);
    tinted->addItems({QStringLiteral("Greater Accra"), QStringLiteral("Central")});
    tinted->setStyleSheet(QStringLiteral("QComboBox { color: #9CA3AF; } QComboBox QAbstractItemView { color: #9CA3AF; }"));
    column->addWidget(tinted);
    window.show();
    processEvents();

    const QStringList found = texts(&window);
    EXPECT_TRUE(found.contains(QStringLiteral("Greater Accra"))) << found.join(u',').toStdString();
    EXPECT_FALSE(found.contains(QStringLiteral("Ashanti"))) << found.join(u',').toStdString();
}

}  // namespace
}  // namespace lorvane::test
