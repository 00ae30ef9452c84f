#include "lib/theme/app_text.h"

#include "lib/theme/app_fonts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>

namespace lorvane {

namespace {

const char *const kRoleProperty = "lvTextRole";
const char *const kColourProperty = "lvTextColour";
const char *const kKeptProperty = "lvTextKept";

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, colour);
    }
    widget->setPalette(palette);
}

// The colour the widget's text style asks for now: its role's in the theme on
// screen, or its fixed colour.
void restoreTextColour(QWidget *widget)
{
    const QVariant role = widget->property(kRoleProperty);
    const QColor colour = role.isValid() ? AppTheme::color(ThemeRole(role.toInt()))
                                         : widget->property(kColourProperty).value<QColor>();
    if (colour.isValid() && widget->palette().color(QPalette::WindowText) != colour)
        setTextColour(widget, colour);
}

// Keeps a widget's text in the colour of its text style: after another theme
// is applied, and whenever its palette changes under it (the style sheet's
// polish puts back the palette the widget had when it was first styled).
class TextColourKeeper : public QObject {
public:
    explicit TextColourKeeper(QWidget *widget) : QObject(widget), widget_(widget)
    {
        widget->installEventFilter(this);
        connect(ThemeSignals::instance(), &ThemeSignals::applied, this, [this] { restoreTextColour(widget_); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_ && (event->type() == QEvent::Polish || event->type() == QEvent::PaletteChange))
            restoreTextColour(widget_);
        return false;
    }

private:
    QWidget *widget_;
};

// The fonts worth loading before any screen asks: Qt opens a font engine
// (its file, its rendering settings, its shaping tables) per size and weight
// on first use, a millisecond or two each.
QList<QFont> fontsToWarm()
{
    QList<QFont> fonts;
    // The text styles at the sizes and weights the screens give them.
    for (int size : {10, 12, 14, 16, 20, 22, 24})
        for (int weight : {400, 500, 600, 700})
            fonts.append(AppText::bodyMd().withSize(size).withWeight(weight).font);
    fonts.append(AppText::headlineMd().withWeight(800).font);
    // The charts paint with Inter without a hinting preference, which Qt
    // loads as fonts of their own.
    const std::pair<int, int> chartFonts[] = {{9, 400}, {10, 400}, {13, 400}, {10, 700}, {11, 700}, {12, 600}, {12, 700}};
    for (const auto &[size, weight] : chartFonts) {
        QFont font(AppFonts::family());
        font.setPixelSize(size);
        font.setWeight(QFont::Weight(weight));
        fonts.append(font);
    }
    return fonts;
}

// Drawing, not only measuring: it also fills the font's glyph cache with the
// letters and figures every screen shows.
void warmFont(const QFont &font)
{
    static const QString sample = QStringLiteral(
        "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz \u20B5%,.:/()-\u2026\u2014\u00B7");
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QPointF(0, 4), sample);
}

}  // namespace

void AppText::warmUpFonts()
{
    static bool started = false;
    if (started || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    started = true;
    auto fonts = std::make_shared<QList<QFont>>(fontsToWarm());
    auto *steps = new QTimer(QCoreApplication::instance());
    // A few milliseconds apart, so that whatever the user does meanwhile
    // comes first.
    steps->setInterval(4);
    QObject::connect(steps, &QTimer::timeout, steps, [steps, fonts] {
        warmFont(fonts->takeFirst());
        if (fonts->isEmpty())
            steps->deleteLater();
    });
    steps->start();
}

QColor TextStyle::resolvedColor() const
{
    return role ? AppTheme::color(*role) : color;
}

TextStyle TextStyle::withColor(const QColor &c) const
{
    TextStyle copy = *this;
    copy.color = c;
    copy.role.reset();
    return copy;
}

TextStyle TextStyle::withRole(ThemeRole r) const
{
    TextStyle copy = *this;
    copy.role = r;
    static const Theme light = AppTheme::light();
    copy.color = light.color(r);
    return copy;
}

TextStyle TextStyle::withWeight(int weight) const
{
    TextStyle copy = *this;
    copy.font.setWeight(QFont::Weight(weight));
    return copy;
}

TextStyle TextStyle::withSize(int pixelSize) const
{
    TextStyle copy = *this;
    copy.font.setPixelSize(pixelSize);
    return copy;
}

TextStyle TextStyle::withLetterSpacing(qreal spacing) const
{
    TextStyle copy = *this;
    copy.font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return copy;
}

void TextStyle::applyTo(QWidget *widget) const
{
    widget->setFont(font);
    // The widget remembers its role or its fixed colour (the last style wins),
    // and one keeper per widget holds its text to it. Remembered first: the
    // keeper answers the palette change below with what is remembered.
    widget->setProperty(kRoleProperty, role ? QVariant(int(*role)) : QVariant());
    widget->setProperty(kColourProperty, role ? QVariant() : QVariant(color));
    setTextColour(widget, resolvedColor());
    if (!widget->property(kKeptProperty).toBool()) {
        widget->setProperty(kKeptProperty, true);
        new TextColourKeeper(widget);
    }
}

TextStyle AppText::inter(int weight, std::optional<QColor> color, int size, qreal lineHeight,
                         std::optional<qreal> letterSpacing)
{
    AppFonts::ensureLoaded();
    TextStyle style;
    style.font = QFont(AppFonts::family());
    // Sizes are logical pixels, as everywhere else in the interface.
    style.font.setPixelSize(size);
    // The font files are static instances, so the weight picks the file that
    // renders exactly this weight.
    style.font.setWeight(QFont::Weight(weight));
    style.font.setHintingPreference(QFont::PreferVerticalHinting);
    if (letterSpacing) {
        style.font.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    }
    style.color = color.value_or(defaultColor());
    if (!color)
        style.role = ThemeRole::OnSurface;
    style.lineHeight = lineHeight;
    return style;
}

TextStyle AppText::displayLg(std::optional<QColor> c) { return inter(700, c, 32, 1.2, -0.64); }
TextStyle AppText::headlineLg(std::optional<QColor> c) { return inter(700, c, 24, 1.3); }
TextStyle AppText::headlineLgMobile(std::optional<QColor> c) { return inter(700, c, 20, 1.3); }
TextStyle AppText::headlineMd(std::optional<QColor> c) { return inter(600, c, 20, 1.4); }
TextStyle AppText::bodyLg(std::optional<QColor> c) { return inter(400, c, 16, 1.6); }
TextStyle AppText::bodyMd(std::optional<QColor> c) { return inter(400, c, 14, 1.5); }
TextStyle AppText::dataTable(std::optional<QColor> c) { return inter(400, c, 14, 1.4); }
TextStyle AppText::labelSm(std::optional<QColor> c) { return inter(500, c, 12, 1.0); }
TextStyle AppText::labelCaps(std::optional<QColor> c) { return inter(600, c, 10, 1.0, 1.0); }

}  // namespace lorvane
