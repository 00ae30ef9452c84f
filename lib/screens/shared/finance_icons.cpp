/*
 * Builds icons from SVG path data and tints them for buttons in the theme's colours. The icon
 * functions hand fixed path strings to svg_icons, and setTintedIcon registers a callback with
 * AppTheme::follow that picks the ink from the current theme and the kind of button. The tinted
 * results pass through one cache shared by the buttons, so rows that are given the same icon reuse
 * one tint.
 */
#include "lib/screens/shared/finance_icons.h"

#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"

#include "lib/widgets/svg_icons.h"

#include <QAbstractButton>
#include <QHash>
#include <QMap>
#include <tuple>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>

namespace lorvane::finance::icons {

namespace {

QIcon fromPath(const char *, const char *pathData) { return svg_icons::filledPath(pathData); }

// A list gives every row the same button icon: it is tinted once per icon,
// size, ink and pixel ratio, not once per row.
QIcon tintedOnce(const QIcon &icon, int size, const QColor &ink, qreal devicePixelRatio)
{
    using Key = std::tuple<qint64, int, QRgb, qreal>;
    static QMap<Key, QIcon> tinted;  // made and read on the UI thread only
    // Copies of one QIcon share a cacheKey, while icons built separately have different ones. A
    // caller that fills a list should therefore make the icon once and pass it to each row.
    const Key key{icon.cacheKey(), size, ink.rgba(), devicePixelRatio};
    if (const auto it = tinted.constFind(key); it != tinted.constEnd())
        return *it;
    const QIcon made(tintedPixmap(icon, size, ink, devicePixelRatio));
    // Bounded, should a caller bring a new icon every time.
    if (tinted.size() >= 64)
        tinted.clear();
    // The result is held in its own variable, so emptying a full map first does not lose it: the
    // 65th distinct tint leaves a map of one entry.
    tinted.insert(key, made);
    return made;
}

}  // namespace

QIcon homeFilled() { return fromPath("acHomeFilled", "M10 20v-6h4v6h5v-8h3L12 3 2 12h3v8z"); }

QIcon paymentsFilled()
{
    return fromPath("acPaymentsFilled",
                    "M19 14V6c0-1.1-.9-2-2-2H3c-1.1 0-2 .9-2 2v8c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zm-9-1c-1.66 0-3-1.34-3-3"
                    "s1.34-3 3-3 3 1.34 3 3-1.34 3-3 3zm13-6v11c0 1.1-.9 2-2 2H4v-2h17V7h2z");
}

QIcon barChart() { return fromPath("acBarChart", "M4 9h4v11H4zm12 4h4v7h-4zm-6-9h4v16h-4z"); }

QIcon search()
{
    return fromPath("acSearch",
                    "M15.5 14h-.79l-.28-.27A6.471 6.471 0 0016 9.5 6.5 6.5 0 109.5 16c1.61 0 3.09-.59 4.23-1.57l.27.28"
                    "v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99 5 9.5S7.01 5 9.5 5 14 7.01 14 9.5 11.99 14 9.5 14z");
}

QIcon add() { return fromPath("acAdd", "M19 13h-6v6h-2v-6H5v-2h6V5h2v6h6v2z"); }

QIcon addCircle()
{
    return fromPath("acAddCircle",
                    "M13 7h-2v4H7v2h4v4h2v-4h4v-2h-4V7zm-1-5C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2"
                    "zm0 18c-4.41 0-8-3.59-8-8s3.59-8 8-8 8 3.59 8 8-3.59 8-8 8z");
}

QIcon receipt()
{
    return fromPath("acReceipt",
                    "M18 17H6v-2h12v2zm0-4H6v-2h12v2zm0-4H6V7h12v2zM3 22l1.5-1.5L6 22l1.5-1.5L9 22l1.5-1.5L12 22l1.5"
                    "-1.5L15 22l1.5-1.5L18 22l1.5-1.5L21 22V2l-1.5 1.5L18 2l-1.5 1.5L15 2l-1.5 1.5L12 2l-1.5 1.5L9 2 "
                    "7.5 3.5 6 2 4.5 3.5 3 2v20z");
}

void setTintedIcon(QAbstractButton *button, const QIcon &icon, int size)
{
    // The callback may run long after this call, so it holds a guarded pointer that turns null
    // when the button is destroyed.
    QPointer<QAbstractButton> guard(button);
    button->setIconSize(QSize(size, size));
    AppTheme::follow(button, [guard, icon, size] {
        if (!guard)
            return;
        // A filled button carries its label in the on-primary colour.
        const bool filled = guard->property("lvVariant").toString().isEmpty() &&
                            guard->inherits("QPushButton");
        // An unset lvVariant reads as an empty string, so a plain QPushButton counts as filled,
        // while a QToolButton takes the primary colour.
        const QColor ink = AppTheme::color(filled ? ThemeRole::OnPrimary : ThemeRole::Primary);
        guard->setIcon(tintedOnce(icon, size, ink, guard->devicePixelRatioF()));
    });
}

}  // namespace lorvane::finance::icons
