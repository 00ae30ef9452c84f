/*
 * Keeps the theme mode, which comes from the stored choice, read one event-loop turn after
 * construction, or from a toggle. A toggle sets a flag that makes a late read give way, and both
 * paths end in setMode(), which announces real changes only.
 */
#include "lib/providers/theme_provider.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

namespace lorvane {

ThemeNotifier::ThemeNotifier(ThemePreferences preferences, std::function<bool()> platformIsDark, QObject *parent)
    : QObject(parent), preferences_(std::move(preferences)), platformIsDark_(std::move(platformIsDark))
{
    // The first frames follow the system; the stored choice arrives after them.
    QTimer::singleShot(0, this, &ThemeNotifier::readStoredChoice);
}

void ThemeNotifier::readStoredChoice()
{
    if (toggled_ || !preferences_.read)
        return;
    std::optional<QString> stored;
    try {
        stored = preferences_.read(kPreferenceKey);
    } catch (...) {
        return;
    }
    // Any other text, or none at all, leaves the mode as it is.
    if (stored == QLatin1String("dark"))
        setMode(ThemeMode::Dark);
    else if (stored == QLatin1String("light"))
        setMode(ThemeMode::Light);
}

void ThemeNotifier::toggle()
{
    toggled_ = true;
    // On a dark platform the system mode counts as dark, so the next mode is Light; without
    // `platformIsDark_` it counts as light and the next is Dark.
    const bool darkOnScreen =
        mode_ == ThemeMode::Dark || (mode_ == ThemeMode::System && platformIsDark_ && platformIsDark_());
    const ThemeMode next = darkOnScreen ? ThemeMode::Light : ThemeMode::Dark;
    setMode(next);
    if (!preferences_.write)
        return;
    try {
        preferences_.write(kPreferenceKey, next == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    } catch (...) {
        // The new mode stays in effect for this run.
    }
}

bool ThemeNotifier::applicationPaletteIsDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // Window lightness 40 against text lightness 220 means dark; equal values mean light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void ThemeNotifier::setMode(ThemeMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged(mode);
}

}  // namespace lorvane
