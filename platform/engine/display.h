#pragma once

class QScreen;

namespace lorvane::engine {

// A monitor's DPI in the convention where 96 means 100% scaling; the primary
// screen when none is given, 96 when there is no screen at all.
int monitorDpi(const QScreen *screen = nullptr);

enum class ColorScheme { unknown, light, dark };

// The light/dark preference of the desktop as far as Qt can tell.
ColorScheme systemColorScheme();

}  // namespace lorvane::engine
