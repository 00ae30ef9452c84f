/*
 * Builds the light and dark themes and installs one of them application-wide. A scheme of colour
 * roles goes into build(), which adds the colours of the stock controls, then derives the palette
 * from both, then the style sheet, which reads two colours back from that palette. Applying a
 * theme stores a copy in one process-wide slot, hands font, palette and sheet to the application
 * and then signals the change. Views read colours by role from the stored copy and register
 * callbacks that run again on each signal, so the copy has to be in place before the signal goes
 * out.
 */
#include "lib/theme/app_theme.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_fonts.h"
#include "lib/theme/app_text.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace lorvane {
namespace {

// The literals are 0xAARRGGBB and fromRgba keeps the top byte as alpha, so a value written without
// its leading FF would come out fully transparent.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

// Writes a colour in the form the style sheet parser reads. HexRgb has no room for alpha, so
// translucent colours take the rgba() form with alpha as an integer from 0 to 255: the light
// primary at 8% becomes rgba(0, 25, 72, 20).
QString css(const QColor &c)
{
    if (c.alpha() == 255) {
        return c.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Moves each channel of base towards over in a straight line: amount 0 gives base, 1 gives over.
// White at 0.08 over a red channel of 0 gives about 20 of 255. The result is opaque whatever alpha
// the inputs had, since only red, green and blue are passed on.
QColor mix(const QColor &base, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

// Takes the colour by value, so the scheme's own entry keeps its alpha. The amount has to lie
// between 0 and 1.
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// Fills in the roles one by one. A role left out would stay an invalid QColor and reach the
// palette and the sheet without any error, so a new role needs a value here and in darkScheme().
ColorScheme lightScheme()
{
    ColorScheme s;
    // More than a label: this flag picks the control colours in build(), the hint and tooltip
    // colours, the icon files and the special cases in Theme::color().
    s.dark = false;
    s.primary = argb(0xFF001948);
    s.onPrimary = argb(0xFFFFFFFF);
    s.primaryContainer = argb(0xFF1A2F5E);
    s.onPrimaryContainer = argb(0xFFD6E3FF);
    s.secondary = argb(0xFF9A4600);
    s.onSecondary = argb(0xFFFFFFFF);
    s.secondaryContainer = argb(0xFFFE8028);
    s.onSecondaryContainer = argb(0xFFFFFFFF);
    s.tertiary = argb(0xFF001B43);
    s.onTertiary = argb(0xFFFFFFFF);
    s.tertiaryContainer = argb(0xFF002F6B);
    s.onTertiaryContainer = argb(0xFF6097FF);
    s.error = argb(0xFFBA1A1A);
    s.onError = argb(0xFFFFFFFF);
    s.errorContainer = argb(0xFFFFDAD6);
    s.onErrorContainer = argb(0xFF93000A);
    s.surface = argb(0xFFF8F9FA);
    s.onSurface = argb(0xFF191C1D);
    s.surfaceContainerLowest = argb(0xFFFFFFFF);
    s.surfaceContainerLow = argb(0xFFF3F4F5);
    s.surfaceContainer = argb(0xFFEDEEEF);
    s.surfaceContainerHigh = argb(0xFFE7E8E9);
    s.surfaceContainerHighest = argb(0xFFE1E3E4);
    s.onSurfaceVariant = argb(0xFF44464F);
    s.outline = argb(0xFF757780);
    s.outlineVariant = argb(0xFFC5C6D0);
    s.background = argb(0xFFFFFFFF);
    s.onBackground = argb(0xFF000000);
    return s;
}

ColorScheme darkScheme()
{
    ColorScheme s;
    s.dark = true;
    // Light and dark swap places against the light scheme: primary is pale here and the text on it
    // dark. Hover shades and button labels depend on this.
    s.primary = argb(0xFFB2C5FE);
    s.onPrimary = argb(0xFF002368);
    s.primaryContainer = argb(0xFF1A3A7E);
    s.onPrimaryContainer = argb(0xFFDBE1FF);
    s.secondary = argb(0xFFFFB876);
    s.onSecondary = argb(0xFF4D2600);
    s.secondaryContainer = argb(0xFF6E3900);
    s.onSecondaryContainer = argb(0xFFFFDCC2);
    // The dark theme leaves the tertiary roles to the component set's baseline.
    s.tertiary = argb(0xFFEFB8C8);
    s.onTertiary = argb(0xFF492532);
    s.tertiaryContainer = argb(0xFF633B48);
    s.onTertiaryContainer = argb(0xFFFFD8E4);
    s.error = argb(0xFFFFB4AB);
    s.onError = argb(0xFF690005);
    s.errorContainer = argb(0xFF93000A);
    s.onErrorContainer = argb(0xFFFFDAD6);
    s.surface = argb(0xFF111318);
    s.onSurface = argb(0xFFE2E2E9);
    s.surfaceContainerLowest = argb(0xFF0D0E13);
    s.surfaceContainerLow = argb(0xFF191C22);
    s.surfaceContainer = argb(0xFF1E2128);
    s.surfaceContainerHigh = argb(0xFF252830);
    s.surfaceContainerHighest = argb(0xFF2D3038);
    s.onSurfaceVariant = argb(0xFFC4C6D0);
    s.outline = argb(0xFF8E9099);
    s.outlineVariant = argb(0xFF44464F);
    s.background = argb(0xFF121212);
    s.onBackground = argb(0xFFFFFFFF);
    return s;
}

// The hint of an empty input: clearly lighter than a typed value, yet readable
// (4.5:1) on the input's fill and on the darker fills some inputs take.
QColor inputHint(const ColorScheme &s)
{
    // Both values are opaque, so the contrast depends only on the fill behind the hint and not on
    // a blend with it.
    return s.dark ? argb(0xFFB4B6C0) : argb(0xFF686A73);
}

// Reads the scheme, scaffoldBackground and inputFill, so those must be set before the call; the
// other fields of the theme are not used.
QPalette paletteFor(const Theme &t)
{
    const ColorScheme &s = t.scheme;
    QPalette p;
    // Both groups get the same colours, so a window looks the same when it loses the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, t.scaffoldBackground);
        p.setColor(group, QPalette::WindowText, s.onSurface);
        p.setColor(group, QPalette::Base, t.inputFill);
        p.setColor(group, QPalette::AlternateBase, s.surfaceContainerLow);
        p.setColor(group, QPalette::Text, s.onSurface);
        // Set apart from Text, so that the hint has a solid colour of its own.
        p.setColor(group, QPalette::PlaceholderText, inputHint(s));
        p.setColor(group, QPalette::Button, s.surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, s.onSurface);
        p.setColor(group, QPalette::BrightText, s.onError);
        p.setColor(group, QPalette::Highlight, s.primary);
        p.setColor(group, QPalette::HighlightedText, s.onPrimary);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::LinkVisited, s.primary);
        // In the light theme the tooltip is a dark box with pale text, so this line and the next
        // belong together: changing one alone can leave the text unreadable. The style sheet reads
        // both back from the palette.
        p.setColor(group, QPalette::ToolTipBase, s.dark ? s.surfaceContainerHighest : argb(0xFF2E3036));
        p.setColor(group, QPalette::ToolTipText, s.dark ? s.onSurface : argb(0xFFF0F0F7));
        p.setColor(group, QPalette::Light, s.surfaceContainerLowest);
        p.setColor(group, QPalette::Midlight, s.surfaceContainerLow);
        p.setColor(group, QPalette::Mid, s.outlineVariant);
        p.setColor(group, QPalette::Dark, s.outline);
        p.setColor(group, QPalette::Shadow, argb(0xFF000000));
    }
    // Disabled text is the normal text colour at 38% and a disabled button's fill the same colour
    // at 12%, so both fade towards whatever lies behind them. The sheet uses the same two amounts.
    const QColor disabledText = alpha(s.onSurface, 0.38);
    p.setColor(QPalette::Disabled, QPalette::Window, t.scaffoldBackground);
    p.setColor(QPalette::Disabled, QPalette::Base, t.inputFill);
    p.setColor(QPalette::Disabled, QPalette::Button, alpha(s.onSurface, 0.12));
    // A disabled input's hint gets the same faded colour as its text. Disabled roles not set in
    // this block keep what the QPalette started with.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, alpha(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, s.surface);
    return p;
}

// Inputs take their text colour from the palette, not the style sheet: a
// style sheet's colour would also paint their hints, at half opacity and
// below the contrast small text needs.
QString styleSheetFor(const Theme &t)
{
    const ColorScheme &s = t.scheme;
    // A template whose @names are filled in below. Between rules of equal weight the later one
    // wins, so the wider right padding of QComboBox and QAbstractSpinBox has to stay below the
    // shared input rule, whose 16px would otherwise run under the arrows. Inputs ask for 46px plus
    // a 1px border above and below, which makes the 48px of a filled button. A closing bracket
    // directly followed by a double quote would end the raw string early.
    QString sheet = QStringLiteral(R"(
QPushButton {
    background-color: @buttonBg;
    color: @buttonFg;
    border: none;
    border-radius: 8px;
    min-height: 48px;
    padding: 0px 24px;
    font-family: "Inter";
    font-size: 15px;
    font-weight: 700;
}
QPushButton:hover { background-color: @buttonHover; }
QPushButton:pressed { background-color: @buttonPressed; }
QPushButton:focus { outline: none; }
QPushButton:disabled { background-color: @disabledBg; color: @disabledFg; }
QPushButton[lvVariant="text"] {
    background-color: transparent;
    color: @primary;
    min-height: 40px;
    padding: 0px 12px;
}
QPushButton[lvVariant="text"]:hover { background-color: @primaryHover; }
QPushButton[lvVariant="text"]:disabled { color: @disabledFg; }
QPushButton[lvVariant="outlined"] {
    background-color: transparent;
    color: @primary;
    border: 1px solid @outline;
}
QPushButton[lvVariant="outlined"]:hover { background-color: @primaryHover; }
QPushButton[lvVariant="outlined"]:disabled { color: @disabledFg; border-color: @disabledBg; }
QPushButton[lvVariant="tonal"] {
    background-color: @secondaryContainer;
    color: @onSecondaryContainer;
}
QPushButton:focus { border: 6px double @buttonFg; }
QPushButton[lvVariant="text"]:focus, QPushButton[lvVariant="outlined"]:focus { border: 2px solid @primary; }
QPushButton[lvVariant="tonal"]:focus { border: 6px double @onSecondaryContainer; }

QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit, QDateTimeEdit {
    background-color: @inputFill;
    border: 1px solid @inputBorder;
    border-radius: 8px;
    padding: 0px 16px;
    min-height: 46px;
    selection-background-color: @primary;
    selection-color: @onPrimary;
    font-family: "Inter";
    font-size: 14px;
}
QPlainTextEdit, QTextEdit {
    background-color: @inputFill;
    border: 1px solid @inputBorder;
    border-radius: 8px;
    padding: 8px 16px;
    selection-background-color: @primary;
    selection-color: @onPrimary;
    font-family: "Inter";
    font-size: 14px;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus,
QTimeEdit:focus, QDateTimeEdit:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border: 1.5px solid @inputFocus;
}
QLineEdit:disabled, QComboBox:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {
    color: @disabledFg;
}
QComboBox { padding-right: 36px; }
QComboBox::drop-down, QDateEdit::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: center right;
    width: 36px;
    border: none;
}
QComboBox::down-arrow, QDateEdit::down-arrow {
    image: url(:/lorvane/theme/chevron-down-@mode.svg);
    width: 14px;
    height: 14px;
}
QAbstractSpinBox { padding-right: 32px; }
QAbstractSpinBox::up-button {
    subcontrol-origin: border;
    subcontrol-position: top right;
    width: 32px;
    border: none;
    margin-top: 6px;
}
QAbstractSpinBox::down-button {
    subcontrol-origin: border;
    subcontrol-position: bottom right;
    width: 32px;
    border: none;
    margin-bottom: 6px;
}
QAbstractSpinBox::up-arrow { image: url(:/lorvane/theme/chevron-up-@mode.svg); width: 12px; height: 12px; }
QAbstractSpinBox::down-arrow { image: url(:/lorvane/theme/chevron-down-@mode.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView {
    background-color: @menuBg;
    color: @onSurface;
    border: 1px solid @outlineVariant;
    selection-background-color: @primaryHover;
    selection-color: @onSurface;
    outline: none;
}

QFrame[lvCard="true"] {
    background-color: @cardColor;
    border: 1px solid @cardBorder;
    border-radius: 12px;
}
QWidget[lvAppBar="true"] {
    background-color: @appBarBg;
    color: @appBarFg;
}
QWidget[lvAppBar="true"] QLabel { color: @appBarFg; background: transparent; }

QMenu {
    background-color: @menuBg;
    color: @onSurface;
    border: 1px solid @outlineVariant;
    border-radius: 8px;
    padding: 4px 0px;
}
QMenu::item { padding: 10px 20px; }
QMenu::item:selected { background-color: @primaryHover; }
QDialog { background-color: @dialogBg; }
QToolTip {
    background-color: @tooltipBg;
    color: @tooltipFg;
    border: none;
    padding: 6px 8px;
}
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 0px; border: none; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: @scrollHandle; border-radius: 4px; min-height: 32px; margin: 2px 2px; }
QScrollBar::handle:horizontal { background: @scrollHandle; border-radius: 4px; min-width: 32px; margin: 2px 2px; }
QScrollBar::handle:hover { background: @scrollHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
QCheckBox, QRadioButton { color: @onSurface; spacing: 8px; }
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border: 2px solid @outline;
    border-radius: 3px;
    background: transparent;
}
QCheckBox::indicator:checked {
    background: @primary;
    border-color: @primary;
    image: url(:/lorvane/theme/check-@mode.svg);
}
QCheckBox::indicator:disabled { border-color: @disabledFg; }
)");
    // Filled buttons are navy in the light theme and pale in the dark one, so they are lightened
    // with white in the first and darkened with black in the second. Pressing mixes in twice as
    // much as hovering, 16% against 8%.
    const QColor hoverOverlay = s.dark ? argb(0xFF000000) : argb(0xFFFFFFFF);
    // Each @name in the sheet needs an entry here, apart from @mode; one without an entry would
    // stay in the sheet as plain text and not be a colour. The tooltip entries need t.palette to
    // be filled already.
    const QList<std::pair<QString, QColor>> values = {
        {QStringLiteral("@buttonBg"), t.buttonBackground},
        {QStringLiteral("@buttonFg"), t.buttonForeground},
        {QStringLiteral("@buttonHover"), mix(t.buttonBackground, hoverOverlay, 0.08)},
        {QStringLiteral("@buttonPressed"), mix(t.buttonBackground, hoverOverlay, 0.16)},
        {QStringLiteral("@disabledBg"), alpha(s.onSurface, 0.12)},
        {QStringLiteral("@disabledFg"), alpha(s.onSurface, 0.38)},
        {QStringLiteral("@primaryHover"), alpha(s.primary, 0.08)},
        {QStringLiteral("@primary"), s.primary},
        {QStringLiteral("@onPrimary"), s.onPrimary},
        {QStringLiteral("@outlineVariant"), s.outlineVariant},
        {QStringLiteral("@outline"), s.outline},
        {QStringLiteral("@secondaryContainer"), s.secondaryContainer},
        {QStringLiteral("@onSecondaryContainer"), s.onSecondaryContainer},
        {QStringLiteral("@inputFill"), t.inputFill},
        {QStringLiteral("@inputBorder"), t.inputBorder},
        {QStringLiteral("@inputFocus"), t.inputFocusBorder},
        {QStringLiteral("@onSurface"), s.onSurface},
        {QStringLiteral("@cardColor"), t.cardColor},
        {QStringLiteral("@cardBorder"), t.cardBorder},
        {QStringLiteral("@appBarBg"), t.appBarBackground},
        {QStringLiteral("@appBarFg"), t.appBarForeground},
        {QStringLiteral("@menuBg"), s.surfaceContainer},
        {QStringLiteral("@dialogBg"), s.surfaceContainerHigh},
        {QStringLiteral("@tooltipBg"), t.palette.color(QPalette::ToolTipBase)},
        {QStringLiteral("@tooltipFg"), t.palette.color(QPalette::ToolTipText)},
        {QStringLiteral("@scrollHandle"), alpha(s.onSurface, 0.32)},
        {QStringLiteral("@scrollHover"), alpha(s.onSurface, 0.48)},
    };
    // Longer names first, so that "@primaryHover" is not cut by "@primary".
    QList<std::pair<QString, QColor>> ordered = values;
    // replace() works on plain text and knows no word ends: with "@primary" (8 characters) done
    // before "@primaryHover" (13), the hover rule would read "#001948Hover". The same holds for
    // "@outline" and "@outlineVariant". Names of equal length cannot be cut by one another, so
    // their order does not matter.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    for (const auto &[name, colour] : ordered) {
        // The inserted colours contain no @, so a later pass cannot match inside an earlier
        // result.
        sheet.replace(name, css(colour));
    }
    // This is part of an icon's file name and not a colour, so it is kept out of the list:
    // chevron-down-@mode.svg becomes chevron-down-light.svg or chevron-down-dark.svg. Both files
    // have to exist for each icon.
    sheet.replace(QStringLiteral("@mode"), s.dark ? QStringLiteral("dark") : QStringLiteral("light"));
    return sheet;
}

// The slot for the theme in use, empty until the first apply(). It is handed out by reference so
// that apply() can write to it and current() can return the stored object itself.
std::optional<Theme> &appliedTheme()
{
    static std::optional<Theme> theme;
    return theme;
}

}  // namespace

// Most roles are read straight from the theme; the ones with a literal colour depart from the
// scheme on one page or both. The switch has no default case, so a compiler can warn when a new
// role is not handled.
QColor Theme::color(ThemeRole role) const
{
    const ColorScheme &s = scheme;
    switch (role) {
    case ThemeRole::OnSurface:
        return s.onSurface;
    case ThemeRole::OnSurfaceVariant:
        return s.onSurfaceVariant;
    case ThemeRole::Outline:
        return s.outline;
    case ThemeRole::OutlineVariant:
        return s.outlineVariant;
    case ThemeRole::Primary:
        return s.primary;
    case ThemeRole::OnPrimary:
        return s.onPrimary;
    case ThemeRole::Error:
        return s.error;
    // The error box keeps its soft red on the light page; on the dark page it
    // takes the scheme's container pair.
    case ThemeRole::ErrorContainer:
        return s.dark ? s.errorContainer : argb(0xFFFEF2F2);
    case ThemeRole::OnErrorContainer:
        // Goes with the case above: the light page's box is not the scheme's container, so its
        // text is the plain error colour and not the scheme's container text.
        return s.dark ? s.onErrorContainer : s.error;
    case ThemeRole::ErrorBorder:
        return s.dark ? s.error : argb(0xFFFCA5A5);
    case ThemeRole::Scaffold:
        return scaffoldBackground;
    case ThemeRole::Card:
        return cardColor;
    case ThemeRole::CardBorder:
        return cardBorder;
    case ThemeRole::SurfaceContainer:
        return s.surfaceContainer;
    case ThemeRole::SurfaceContainerHigh:
        return s.surfaceContainerHigh;
    case ThemeRole::CardFooter:
        // On the light page this equals the scaffold colour, so the strip stands out from a white
        // card; on the dark page it is a shade darker than the card.
        return s.dark ? s.surfaceContainerLow : argb(0xFFF8F9FA);
    // On the dark page the deep green and amber would sink into the card, so
    // they turn pale and carry dark labels instead of white ones.
    case ThemeRole::Success:
        return s.dark ? argb(0xFF86EFAC) : AppColors::forest();
    case ThemeRole::OnSuccess:
        return s.dark ? argb(0xFF14532D) : AppColors::white();
    case ThemeRole::Warning:
        return s.dark ? argb(0xFFFCD34D) : argb(0xFF92400E);
    case ThemeRole::OnWarning:
        return s.dark ? argb(0xFF451A03) : AppColors::white();
    // Girls' discs are the brand's orange pair, boys' a blue of the same weight.
    case ThemeRole::GirlAvatar:
        return s.secondary;
    case ThemeRole::OnGirlAvatar:
        return s.onSecondary;
    case ThemeRole::BoyAvatar:
        return s.dark ? argb(0xFF93C5FD) : AppColors::cobalt();
    case ThemeRole::OnBoyAvatar:
        return s.dark ? argb(0xFF0B2A5B) : AppColors::white();
    }
    // Reached only by a value that is none of the enumerators, for instance one cast from an
    // integer.
    return s.onSurface;
}

void Theme::apply(QApplication &app) const
{
    // Stored first: the calls below can make widgets restyle themselves, and code that then asks
    // current() must already get the new colours.
    appliedTheme() = *this;
    app.setFont(font);
    // Needed beside the sheet, because inputs draw their text and hints with the palette's
    // colours.
    app.setPalette(palette);
    app.setStyleSheet(styleSheet);
    // Sent once font, palette and sheet are all in place, so a callback that sets its own colours
    // runs after the application-wide change.
    emit ThemeSignals::instance()->applied();
    AppText::warmUpFonts();
}

// Returns a reference and not a copy. After the first apply() it refers to the stored slot, which
// a later apply() overwrites in place, so a caller that needs the old colours across a switch must
// copy them.
const Theme &AppTheme::current()
{
    if (const auto &theme = appliedTheme())
        return *theme;
    // Built on the first call made before any theme is applied, then kept for the whole run, since
    // callers hold references to it.
    static const Theme fallback = light();
    return fallback;
}

// The widget is the context of the connection, so Qt drops the callback when the widget is
// destroyed and the callback may use the widget freely. Every call adds another connection:
// calling this twice for one widget runs both callbacks at each switch.
void AppTheme::follow(QWidget *widget, std::function<void()> restyle)
{
    // Must come before the connect, which moves the function away; calling it afterwards could hit
    // an empty std::function, which throws.
    restyle();
    QObject::connect(ThemeSignals::instance(), &ThemeSignals::applied, widget, std::move(restyle));
}

// Created on first use and never deleted, so it outlives the widgets connected to it and no
// destructor runs for it at exit.
ThemeSignals *ThemeSignals::instance()
{
    static auto *notifier = new ThemeSignals;
    return notifier;
}

// The order counts: fonts are loaded before the family is asked for, the control colours are set
// before paletteFor() reads them, and the palette is stored before styleSheetFor() takes the
// tooltip colours from it.
Theme AppTheme::build(const ColorScheme &scheme)
{
    AppFonts::ensureLoaded();
    Theme t;
    t.scheme = scheme;
    if (!scheme.dark) {
        t.scaffoldBackground = argb(0xFFF8F9FA);
        t.appBarBackground = argb(0xFF1A2F5E);
        t.buttonBackground = argb(0xFF001948);
        t.buttonForeground = argb(0xFFFFFFFF);
        t.inputFill = argb(0xFFFFFFFF);
        t.inputBorder = argb(0xFFE5E7EB);
        t.inputFocusBorder = argb(0xFF001948);
        t.cardColor = argb(0xFFFFFFFF);
        t.cardBorder = argb(0xFFE5E7EB);
    } else {
        t.scaffoldBackground = argb(0xFF111318);
        t.appBarBackground = argb(0xFF1A3A7E);
        t.buttonBackground = argb(0xFFB2C5FE);
        t.buttonForeground = argb(0xFF002368);
        t.inputFill = argb(0xFF191C22);
        t.inputBorder = argb(0xFF44464F);
        t.inputFocusBorder = argb(0xFFB2C5FE);
        t.cardColor = argb(0xFF1E2128);
        t.cardBorder = argb(0xFF44464F);
    }
    // White in both themes, because the app bar is a dark blue in both.
    t.appBarForeground = argb(0xFFFFFFFF);
    t.font = QFont(AppFonts::family());
    // Set in pixels to match the 14px the sheet gives to inputs; a size in points would vary with
    // the screen's resolution.
    t.font.setPixelSize(14);
    t.palette = paletteFor(t);
    t.styleSheet = styleSheetFor(t);
    return t;
}

// Each call builds the whole theme again, palette and sheet included, so keep the result when it
// is needed often.
Theme AppTheme::light() { return build(lightScheme()); }
Theme AppTheme::dark() { return build(darkScheme()); }

}  // namespace lorvane
