/*
 * Checks the bundled font, the text styles and the light and dark themes, first as plain values
 * and then on real widgets. The value tests compare styles and theme colours with literal tables.
 * The widget tests apply a theme to the running QApplication, show a widget, let events run and
 * then read its palette, size or pixels. An applied theme is application-wide state, so those
 * tests use a fixture that undoes it afterwards.
 */
#include "lib/theme/app_fonts.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(AppFonts, InterIsAvailableAfterLoading)
{
    // An assertion rather than an expectation, because the family checks below mean nothing if
    // loading failed.
    ASSERT_TRUE(AppFonts::ensureLoaded());
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Inter")));
    // The style's font resolves to Inter, not to a fallback family.
    EXPECT_EQ(QFontInfo(AppText::bodyMd().font).family(), QStringLiteral("Inter"));
}

TEST(AppText, StylesMatchTheirTable)
{
    struct Row {
        const char *name;
        TextStyle style;
        int weight;
        int size;
        qreal lineHeight;
        qreal letterSpacing;
    };
    // The expected values are written out rather than taken from the styles, so a change to a
    // style has to be repeated here. A spacing of -0.64 is 40.96 steps of 1/64 pixel, so it may
    // come back as 40 or 41 steps; both lie within the tolerance used below.
    const Row rows[] = {
        {"displayLg", AppText::displayLg(), 700, 32, 1.2, -0.64},
        {"headlineLg", AppText::headlineLg(), 700, 24, 1.3, 0},
        {"headlineLgMobile", AppText::headlineLgMobile(), 700, 20, 1.3, 0},
        {"headlineMd", AppText::headlineMd(), 600, 20, 1.4, 0},
        {"bodyLg", AppText::bodyLg(), 400, 16, 1.6, 0},
        {"bodyMd", AppText::bodyMd(), 400, 14, 1.5, 0},
        {"dataTable", AppText::dataTable(), 400, 14, 1.4, 0},
        {"labelSm", AppText::labelSm(), 500, 12, 1.0, 0},
        {"labelCaps", AppText::labelCaps(), 600, 10, 1.0, 1.0},
    };
    for (const Row &row : rows) {
        // Puts the style's name into each failure message of this pass, since the checks
        // themselves show only values.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.style.font.family(), QStringLiteral("Inter"));
        EXPECT_EQ(row.style.weight(), row.weight);
        EXPECT_EQ(row.style.font.pixelSize(), row.size);
        EXPECT_DOUBLE_EQ(row.style.lineHeight, row.lineHeight);
        // QFont keeps spacing in 1/64 pixel steps.
        EXPECT_NEAR(row.style.font.letterSpacing(), row.letterSpacing, 1.0 / 64);
        // Without a colour every style draws the default text colour, whatever the theme.
        EXPECT_EQ(row.style.color, QColor(0xFF191C1Du));
    }
}

TEST(AppText, CallerColourAndDerivedVariants)
{
    // A colour passed by the caller replaces the default one. The derived variants change one
    // property and keep the others: labelSm goes from 12 to 11 pixels and stays at weight 500, and
    // headlineMd goes from weight 600 to 700 and stays at 20 pixels.
    const TextStyle white = AppText::labelSm(QColor(Qt::white));
    EXPECT_EQ(white.color, QColor(Qt::white));
    const TextStyle bottomBar = AppText::labelSm().withSize(11);
    EXPECT_EQ(bottomBar.font.pixelSize(), 11);
    EXPECT_EQ(bottomBar.weight(), 500);
    const TextStyle value = AppText::headlineMd().withWeight(700);
    EXPECT_EQ(value.weight(), 700);
    EXPECT_EQ(value.font.pixelSize(), 20);
}

TEST(AppTheme, SchemesAndComponentColours)
{
    const Theme light = AppTheme::light();
    const Theme dark = AppTheme::dark();
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    struct Row {
        const char *name;
        QColor actual;
        quint32 expected;
    };
    // Expected colours are written as 0xAARRGGBB. They are compared through rgba(), which includes
    // alpha, so a colour with the right red, green and blue but partial transparency fails too.
    const Row rows[] = {
        {"light primary", light.scheme.primary, 0xFF001948},
        {"light secondary container", light.scheme.secondaryContainer, 0xFFFE8028},
        {"light surface container high", light.scheme.surfaceContainerHigh, 0xFFE7E8E9},
        {"light outline variant", light.scheme.outlineVariant, 0xFFC5C6D0},
        {"light on background", light.scheme.onBackground, 0xFF000000},
        {"light scaffold", light.scaffoldBackground, 0xFFF8F9FA},
        {"light app bar", light.appBarBackground, 0xFF1A2F5E},
        {"light input border", light.inputBorder, 0xFFE5E7EB},
        {"light card", light.cardColor, 0xFFFFFFFF},
        {"dark primary", dark.scheme.primary, 0xFFB2C5FE},
        {"dark on primary", dark.scheme.onPrimary, 0xFF002368},
        {"dark error container", dark.scheme.errorContainer, 0xFF93000A},
        {"dark surface container lowest", dark.scheme.surfaceContainerLowest, 0xFF0D0E13},
        {"dark background", dark.scheme.background, 0xFF121212},
        {"dark scaffold", dark.scaffoldBackground, 0xFF111318},
        {"dark app bar", dark.appBarBackground, 0xFF1A3A7E},
        {"dark button", dark.buttonBackground, 0xFFB2C5FE},
        {"dark input fill", dark.inputFill, 0xFF191C22},
        {"dark focus border", dark.inputFocusBorder, 0xFFB2C5FE},
        {"dark card", dark.cardColor, 0xFF1E2128},
        {"light success", light.color(ThemeRole::Success), 0xFF15803D},
        {"light on success", light.color(ThemeRole::OnSuccess), 0xFFFFFFFF},
        {"light warning", light.color(ThemeRole::Warning), 0xFF92400E},
        {"light on warning", light.color(ThemeRole::OnWarning), 0xFFFFFFFF},
        {"light girl avatar", light.color(ThemeRole::GirlAvatar), 0xFF9A4600},
        {"light on girl avatar", light.color(ThemeRole::OnGirlAvatar), 0xFFFFFFFF},
        {"light boy avatar", light.color(ThemeRole::BoyAvatar), 0xFF1D4ED8},
        {"light on boy avatar", light.color(ThemeRole::OnBoyAvatar), 0xFFFFFFFF},
        {"dark success", dark.color(ThemeRole::Success), 0xFF86EFAC},
        {"dark on success", dark.color(ThemeRole::OnSuccess), 0xFF14532D},
        {"dark warning", dark.color(ThemeRole::Warning), 0xFFFCD34D},
        {"dark on warning", dark.color(ThemeRole::OnWarning), 0xFF451A03},
        {"dark girl avatar", dark.color(ThemeRole::GirlAvatar), 0xFFFFB876},
        {"dark on girl avatar", dark.color(ThemeRole::OnGirlAvatar), 0xFF4D2600},
        {"dark boy avatar", dark.color(ThemeRole::BoyAvatar), 0xFF93C5FD},
        {"dark on boy avatar", dark.color(ThemeRole::OnBoyAvatar), 0xFF0B2A5B},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.actual.rgba(), row.expected) << row.name;
    }
    // The palette has to agree with the theme's own fields: Window repeats the scaffold
    // background, and Base in the dark theme repeats the input fill. Widgets painted from the
    // palette then match those painted by the style sheet.
    EXPECT_EQ(light.palette.color(QPalette::Window), QColor(0xFFF8F9FAu));
    EXPECT_EQ(dark.palette.color(QPalette::Window), QColor(0xFF111318u));
    EXPECT_EQ(dark.palette.color(QPalette::Base), QColor(0xFF191C22u));
    // Every placeholder of the sheet was filled in, and the images it names ship with it.
    for (const Theme &theme : {light, dark}) {
        EXPECT_FALSE(theme.styleSheet.contains(QLatin1Char('@')));
        // Captures unquoted resource paths, the ones starting with a colon: url(:/a/b.svg) yields
        // ":/a/b.svg", which QFile looks up among the compiled-in resources.
        const QRegularExpression url(QStringLiteral(R"(url\((:[^)]+)\))"));
        int images = 0;
        for (const auto &match : url.globalMatch(theme.styleSheet)) {
            EXPECT_TRUE(QFile::exists(match.captured(1))) << match.captured(1).toStdString();
            ++images;
        }
        // Without this check a sheet in which the pattern matched nothing would pass, as the loop
        // would test no image.
        EXPECT_GT(images, 0);
    }
}

// Installs a theme for one test and restores the plain look afterwards.
class ThemedTest : public ::testing::Test {
protected:
    // The light theme is applied first so that it is the current one for whatever runs next. The
    // sheet and palette are cleared after that, because applying a theme later would put them
    // back.
    void TearDown() override
    {
        AppTheme::light().apply(*qApp);
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }
    // Reads the palette role QLabel draws its text with, so the tests see the colour that ends up
    // on screen.
    static QColor textOf(const QWidget *widget) { return widget->palette().color(QPalette::WindowText); }
};

// Text styled with a theme role takes the colour of the theme on screen, also
// when the theme changes before the text is first shown (the style sheet's
// polish used to put the old theme's colour back); a fixed colour stays.
TEST_F(ThemedTest, RoleTextFollowsEverySwitchAndFixedColoursStay)
{
    AppTheme::light().apply(*qApp);
    // The page owns its layout, and adding the labels to that layout makes them children of the
    // page, so all of them are destroyed with it.
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *body = new QLabel(QStringLiteral("Role: admin"));
    AppText::headlineMd().applyTo(body);
    auto *caption = new QLabel(QStringLiteral("EMAIL ADDRESS"));
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
    auto *onNavy = new QLabel(QStringLiteral("Lorvane"));
    AppText::bodyMd().applyTo(onNavy);
    AppText::bodyMd(QColor(Qt::white)).applyTo(onNavy);  // restyled: the role is forgotten
    for (QLabel *label : {body, caption, onNavy})
        layout->addWidget(label);
    EXPECT_EQ(textOf(body), QColor(0xFF191C1Du));

    // The switch happens before the page is first shown, so the first polish by the style sheet
    // takes place under a theme other than the one the labels were styled in. Processing events
    // lets that polish finish before the colours are read.
    AppTheme::dark().apply(*qApp);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(textOf(body), QColor(0xFFE2E2E9u));
    EXPECT_EQ(textOf(caption), QColor(0xFFC4C6D0u));
    EXPECT_EQ(textOf(onNavy), QColor(Qt::white));

    AppTheme::light().apply(*qApp);
    QApplication::processEvents();
    EXPECT_EQ(textOf(body), QColor(0xFF191C1Du));
    EXPECT_EQ(textOf(caption), QColor(0xFF44464Fu));
    EXPECT_EQ(textOf(onNavy), QColor(Qt::white));
    // A role can be resolved without a widget as well. It follows the theme applied last, here the
    // light one, whose primary colour this is.
    EXPECT_EQ(AppText::bodyMd().withRole(ThemeRole::Primary).resolvedColor(), QColor(0xFF001948u));
}

TEST_F(ThemedTest, FilledButtonStretchesToTheColumnAndIs48High)
{
    for (const Theme &theme : {AppTheme::light(), AppTheme::dark()}) {
        theme.apply(*qApp);
        QWidget column;
        // With no margins, a button that stretches must be as wide as the column, 320 pixels. The
        // stretch below it takes the spare height, so the 48 pixels come from the button and not
        // from the layout filling 400.
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *button = new QPushButton(QStringLiteral("Continue"), &column);
        layout->addWidget(button);
        layout->addStretch();
        column.resize(320, 400);
        column.show();
        QApplication::processEvents();
        EXPECT_EQ(button->width(), 320);
        EXPECT_EQ(button->height(), 48);
        EXPECT_EQ(button->font().pixelSize(), 15);
        EXPECT_EQ(button->font().weight(), QFont::Bold);
    }
}

TEST_F(ThemedTest, InputFieldsUseTheThemeFill)
{
    const Theme dark = AppTheme::dark();
    dark.apply(*qApp);
    QLineEdit edit;
    edit.resize(200, 48);
    edit.show();
    QApplication::processEvents();
    // Grabs the painted field because a palette lookup would not reveal what the style sheet
    // draws. The field is left without text, so no glyph can cover the sampled pixel, which at a
    // scale of 1 is (180, 24).
    const QImage image = edit.grab().toImage();
    // The middle of the field, away from the text cursor and the border.
    EXPECT_EQ(QColor(image.pixel(image.width() - 20, image.height() / 2)), QColor(0xFF191C22u));
}

}  // namespace
}  // namespace lorvane
