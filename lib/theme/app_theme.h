#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>

class QApplication;
class QWidget;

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

// The colours a view asks the theme for instead of fixing one that suits only
// the light page.
enum class ThemeRole {
    OnSurface,         // body text, titles
    OnSurfaceVariant,  // secondary and small muted text, captions
    Outline,           // borders of controls, icons that need no reading
    OutlineVariant,    // dividers and rules
    Primary,           // headings and links in the brand's colour
    OnPrimary,
    Error,             // error text on the page or a card
    ErrorContainer,    // the error box
    OnErrorContainer,
    ErrorBorder,
    Scaffold,          // the page background
    Card,              // cards, menus' panels, form cards
    CardBorder,
    SurfaceContainer,
    SurfaceContainerHigh,  // tracks, placeholder discs
    CardFooter,        // the tinted strip at a card's foot
    Success,           // good news in text, and the fill of a confirming button
    OnSuccess,
    Warning,           // caution in text, and the fill of a cautioning button
    OnWarning,
    GirlAvatar,        // the disc behind a girl's initials
    OnGirlAvatar,
    BoyAvatar,         // the disc behind a boy's initials
    OnBoyAvatar,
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
    QColor color(ThemeRole role) const;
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

    // The theme applied last (the light one until a theme is applied).
    static const Theme &current();
    static QColor color(ThemeRole role) { return current().color(role); }
    // Runs `restyle` now and again after every theme is applied, for as long as
    // `widget` lives: what a view sets from the theme follows a switch.
    static void follow(QWidget *widget, std::function<void()> restyle);

private:
    static Theme build(const ColorScheme &scheme);
};

// Tells views that another theme was applied.
class ThemeSignals : public QObject {
    Q_OBJECT
public:
    static ThemeSignals *instance();

signals:
    void applied();
};

}  // namespace lorvane
