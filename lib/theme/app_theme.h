#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace lorvane {

// The colour roles of a theme's scheme.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant, outline, outlineVariant;
    QColor background, onBackground;
};

// One complete theme: the scheme, the colours of the stock controls, and what Qt
// needs to apply them (a palette, a style sheet and the application font).
struct Theme {
    ColorScheme scheme;
    QColor scaffoldBackground;
    QColor appBarBackground, appBarForeground;
    QColor buttonBackground, buttonForeground;
    QColor inputFill, inputBorder, inputFocusBorder;
    qreal inputFocusBorderWidth = 1.5;
    QColor cardColor, cardBorder;

    QFont font;
    QPalette palette;
    QString styleSheet;

    bool isDark() const { return scheme.dark; }
    // Installs the palette, the style sheet and the font application-wide.
    void apply(QApplication &app) const;
};

// The light and dark themes. Stock controls are styled through the style sheet;
// views opt into the themed card and app-bar looks with dynamic properties:
//   lvCard=true on a QFrame, lvAppBar=true on a QWidget,
//   lvVariant="text" | "outlined" | "tonal" on a QPushButton (default: filled).
class AppTheme {
public:
    static Theme light();
    static Theme dark();

private:
    static Theme build(const ColorScheme &scheme);
};

}  // namespace lorvane
