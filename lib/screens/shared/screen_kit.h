#pragma once

#include "lib/theme/app_theme.h"
#include "lib/widgets/busy_button.h"
#include "lib/widgets/loading_ring.h"

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QTimer;

namespace lorvane::screen_kit {

// The longest texts the administrator's forms accept: generous bounds that keep
// absurd input out of the school's records.
inline constexpr int kMaxTextLength = 200;
inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPhoneLength = 20;

// `accent` as text on `background`: the colour itself when it reads at the
// needed contrast, else the same hue moved toward black or white (whichever the
// background needs) just far enough. Colours that carry meaning (boys in blue,
// collected in green) so stay recognisable on the light and the dark page.
QColor legibleOn(const QColor &accent, const QColor &background, double needed = 4.5);

// The contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor &a, const QColor &b);

// A label showing `icon` tinted with the colour `color()` returns, again after
// every switch of theme.
QLabel *iconLabel(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent);

}  // namespace lorvane::screen_kit
