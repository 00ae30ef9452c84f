#include "lib/theme/app_text.h"

#include "lib/theme/app_fonts.h"

#include <QPalette>
#include <QWidget>

namespace lorvane {

namespace {

const char *const kRoleProperty = "lvTextRole";
const char *const kFollowingProperty = "lvTextRoleFollowed";

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, colour);
    }
    widget->setPalette(palette);
}

}  // namespace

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
    setTextColour(widget, resolvedColor());
    // The widget remembers its role (a later fixed colour forgets it), and
    // one connection per widget sets the role's colour after a switch.
    widget->setProperty(kRoleProperty, role ? QVariant(int(*role)) : QVariant());
    if (role && !widget->property(kFollowingProperty).toBool()) {
        widget->setProperty(kFollowingProperty, true);
        QObject::connect(ThemeSignals::instance(), &ThemeSignals::applied, widget, [widget] {
            const QVariant stored = widget->property(kRoleProperty);
            if (stored.isValid())
                setTextColour(widget, AppTheme::color(ThemeRole(stored.toInt())));
        });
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
