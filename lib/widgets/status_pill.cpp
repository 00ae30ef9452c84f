/*
 * Draws a short text on a tinted, fully rounded background and works out a text colour that stays
 * readable there. setColors stores what to show; the static sizeFor and paint do the measuring and
 * drawing, and the widget's sizeHint and paintEvent pass its fields to them. Both take their font
 * from pillStyle, so measured and drawn text agree.
 */
#include "lib/widgets/status_pill.h"

#include "lib/theme/app_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace lorvane {
namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 4;

// Relative luminance as WCAG uses it: the sRGB channels are made linear, then weighted, giving 0
// for black and 1 for white.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Runs from 1 for equal luminances to 21 for black on white, 1.05 / 0.05.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

TextStyle pillStyle()
{
    return AppText::labelSm().withWeight(700);
}

QColor mixed(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}
}  // namespace

QColor StatusPill::textColor() const
{
    return textColorFor(foreground_, background_);
}

QColor StatusPill::textColorFor(const QColor &foreground, const QColor &background)
{
    // The pill lies on a card or on the page: its text must read on either.
    const auto fillOver = [&background](const QColor &under) {
        return mixed(under, QColor(background.rgb()), background.alphaF());
    };
    const QColor onCard = fillOver(AppTheme::color(ThemeRole::Card));
    const QColor onPage = fillOver(AppTheme::color(ThemeRole::Scaffold));
    const QColor ink = mixed(onCard, QColor(foreground.rgb()), foreground.alphaF());
    // Near 0.18 both ends read about equally well: black gives 0.23 / 0.05 = 4.6 and white 1.05 /
    // 0.23 = 4.57, both above 4.5.
    const QColor toward = luminance(onCard) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // Step 0 tries the ink unchanged and each further step moves it 5 % on, so the first candidate
    // to pass on both surfaces is the one closest to the ink.
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mixed(ink, toward, step / 20.0);
        if (contrast(candidate, onCard) >= 4.5 && contrast(candidate, onPage) >= 4.5)
            return candidate;
    }
    return toward;
}

StatusPill::StatusPill(const QString &text, const QColor &foreground, QWidget *parent)
    : StatusPill(text, foreground, AppColors::withOpacity(foreground, 0.10), parent)
{
}

StatusPill::StatusPill(const QString &text, const QColor &foreground, const QColor &background,
                       QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setColors(text, foreground, background);
}

void StatusPill::setColors(const QString &text, const QColor &foreground, const QColor &background)
{
    text_ = text;
    foreground_ = foreground;
    background_ = background;
    setAccessibleName(text_);
    // The size is fixed to the hint, which depends on the text, so layouts must ask again.
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    return sizeFor(text_);
}

QSize StatusPill::sizeFor(const QString &text)
{
    const QFontMetricsF metrics(pillStyle().font);
    // Rounded up before padding so the text is not cut: an advance of 41.3 gives 42 + 20 = 62.
    return {int(std::ceil(metrics.horizontalAdvance(text))) + 2 * kPadX, int(std::ceil(metrics.height())) + 2 * kPadY};
}

void StatusPill::paint(QPainter &p, const QRectF &r, const QString &text, const QColor &foreground,
                       const QColor &background)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    // Corner radius 999: always a full half-circle at each end.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(pillStyle().font);
    p.setPen(textColorFor(foreground, background));
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), text_, foreground_, background_);
}

}  // namespace lorvane
