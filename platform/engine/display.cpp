#include "platform/engine/display.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyleHints>
#include <QtMath>

namespace lorvane::engine {

int monitorDpi(const QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    return qRound(96.0 * screen->devicePixelRatio());
}

ColorScheme systemColorScheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColorScheme::dark;
    case Qt::ColorScheme::Light:
        return ColorScheme::light;
    default:
        break;
    }
#endif
    // Before Qt 6.5 the platform theme only tells us through its palette: a
    // desktop in dark mode gives windows light text on a dark background.
    const QPalette palette = QGuiApplication::palette();
    const int window = palette.color(QPalette::Window).lightness();
    const int text = palette.color(QPalette::WindowText).lightness();
    if (window == text)
        return ColorScheme::unknown;
    return window < text ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace lorvane::engine
