#pragma once

#include <QColor>

namespace lorvane {

// The brand's fixed colours (the navy bars and sidebars, the orange accent,
// white on navy) and the charts' series colours: the same in both themes.
// Text, cards, dividers and anything else drawn on the page take the theme's
// roles (AppTheme::color) instead, so that they stay readable in the dark.
namespace AppColors {

inline QColor navy() { return QColor(0xFF001948u); }
inline QColor deepBlue() { return QColor(0xFF1A2F5Eu); }
inline QColor orange() { return QColor(0xFFFE8028u); }
inline QColor text() { return QColor(0xFF191C1Du); }
inline QColor textSecondary() { return QColor(0xFF44464Fu); }
inline QColor textMuted() { return QColor(0xFF757780u); }
inline QColor border() { return QColor(0xFFE5E7EBu); }
inline QColor track() { return QColor(0xFFE7E8E9u); }
inline QColor signOut() { return QColor(0xFFEF4444u); }

inline QColor green() { return QColor(0xFF22C55Eu); }
inline QColor blue() { return QColor(0xFF3B82F6u); }
inline QColor amber() { return QColor(0xFFF59E0Bu); }
inline QColor red() { return QColor(0xFFBA1A1Au); }
// The brighter red of charts (outstanding fees, critical tenants).
inline QColor chartRed() { return QColor(0xFFEF4444u); }
inline QColor brown() { return QColor(0xFF9A4600u); }
// Deep forms of green, amber and blue that carry white labels at 4.5:1.
inline QColor forest() { return QColor(0xFF15803Du); }
inline QColor deepAmber() { return QColor(0xFFB45309u); }
inline QColor cobalt() { return QColor(0xFF1D4ED8u); }
// The register's headings of days gone by.
inline QColor darkBlue() { return QColor(0xFF1E3A8Au); }
inline QColor grey() { return QColor(0xFF757780u); }
inline QColor white() { return QColor(0xFFFFFFFFu); }

// `color` with its opacity replaced by `opacity` (0..1): the kit's tints ("navy at 8 %").
inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

}  // namespace AppColors
}  // namespace lorvane
