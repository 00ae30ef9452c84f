/*
 * Computes the WCAG contrast of two colours, shifts an accent until it reads on a background, and
 * shows icons tinted in a colour asked for on demand. legibleOn() measures each candidate with
 * contrast(), which compares the luminance of both colours.
 */
#include "lib/screens/shared/screen_kit.h"

#include "lib/widgets/paint_utils.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace lorvane::screen_kit {

namespace {

double channel(double c)
{
    c /= 255.0;
    // Undoes the sRGB curve, since luminance is weighted on linear light; 0 stays 0 and 255
    // becomes 1.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

}  // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter: black and
    // white give 1.05 / 0.05 = 21, a colour with itself 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleOn(const QColor &accent, const QColor &background, double needed)
{
    const QColor opaque = QColor::fromRgb(accent.rgb());
    if (contrast(opaque, background) >= needed)
        return opaque;
    // Toward black on a light page, toward white on a dark one, in small steps:
    // the first step that reads is the one closest to the intended colour.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 40; ++step) {
        const QColor candidate = mix(opaque, target, step / 40.0);
        if (contrast(candidate, background) >= needed)
            return candidate;
    }
    // Reached when even black or white falls short. The split at 0.18 leaves a contrast of at
    // least about 4.56, so a `needed` of 4.5 is met while 7 may not be.
    return target;
}

QLabel *iconLabel(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    // Keeps the colour function rather than one colour, so each run of the callback tints the icon
    // afresh.
    AppTheme::follow(label, [label, icon, size, color = std::move(color)] {
        label->setPixmap(tintedPixmap(icon, size, color(), label->devicePixelRatioF()));
    });
    return label;
}

}  // namespace lorvane::screen_kit
