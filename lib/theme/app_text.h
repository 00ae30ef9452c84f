#pragma once

#include "lib/theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <optional>

class QWidget;

namespace lorvane {

// A named text style: the font (family, size, weight, letter spacing), the text
// colour and the line height as a multiple of the size. Styles are values;
// variants are made by copying with another weight, size or spacing.
// The colour is either fixed (white on the brand's navy) or a role of the
// theme, which follows the theme on screen.
struct TextStyle {
    QFont font;
    QColor color;  // the fixed colour, or the role's colour in the light theme
    qreal lineHeight = 1.0;
    std::optional<ThemeRole> role;

    qreal size() const { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }
    int weight() const { return int(font.weight()); }
    // The distance between baselines of two lines, in logical pixels.
    qreal lineSpacing() const { return size() * lineHeight; }

    // The colour to draw with now: the role's in the theme on screen.
    QColor resolvedColor() const;

    TextStyle withColor(const QColor &c) const;
    TextStyle withRole(ThemeRole role) const;
    TextStyle withWeight(int weight) const;
    TextStyle withSize(int pixelSize) const;
    TextStyle withLetterSpacing(qreal spacing) const;

    // Sets the font and the text colour (window text and text roles) of a
    // widget; a role's colour is set again whenever another theme is applied.
    void applyTo(QWidget *widget) const;
};

// The text styles of every screen. Each takes the text colour; without one the
// text takes the theme's on-surface colour (#FF191C1D in the light theme).
class AppText {
public:
    static TextStyle displayLg(std::optional<QColor> color = std::nullopt);
    static TextStyle headlineLg(std::optional<QColor> color = std::nullopt);
    static TextStyle headlineLgMobile(std::optional<QColor> color = std::nullopt);
    static TextStyle headlineMd(std::optional<QColor> color = std::nullopt);
    static TextStyle bodyLg(std::optional<QColor> color = std::nullopt);
    static TextStyle bodyMd(std::optional<QColor> color = std::nullopt);
    static TextStyle dataTable(std::optional<QColor> color = std::nullopt);
    static TextStyle labelSm(std::optional<QColor> color = std::nullopt);
    static TextStyle labelCaps(std::optional<QColor> color = std::nullopt);

    static QColor defaultColor() { return QColor(0xFF191C1Du); }

    // Loads the Inter fonts the screens draw with, one per short idle step
    // of the event loop, so that the first screen to use a size or weight
    // does not pay for opening and shaping it inside one of its frames.
    // Starts once per process (the theme's first application); later calls
    // do nothing.
    static void warmUpFonts();

private:
    static TextStyle inter(int weight, std::optional<QColor> color, int size, qreal lineHeight,
                           std::optional<qreal> letterSpacing = std::nullopt);
};

}  // namespace lorvane
