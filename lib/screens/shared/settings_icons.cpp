/*
 * Builds the line icons from short SVG fragments written inline. Each function hands its shapes to
 * the local helper, which passes them to svg_icons::line and returns the QIcon; no state is kept
 * here. The shapes share one coordinate grid, with positions between 0 and 24, so a new icon
 * should fit the same square.
 */
#include "lib/screens/shared/settings_icons.h"

#include "lib/widgets/svg_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace lorvane::settings_icons {

namespace {

// The one point where the fragments meet svg_icons::line, so a change made here reaches every icon
// below.
QIcon icon(const char *body) { return svg_icons::line(body); }

}  // namespace

QIcon building()
{
    return icon("<rect x='4' y='3' width='10' height='18'/><path d='M14 9h6v12H2M8 7h2M8 11h2M8 15h2M17 13h0M17 17h0'/>");
}
QIcon padlock() { return icon("<rect x='5' y='11' width='14' height='10' rx='2'/><path d='M8 11V7a4 4 0 0 1 8 0v4'/>"); }
QIcon ringingBell()
{
    return icon("<path d='M6 16V11a6 6 0 0 1 12 0v5l2 2H4z'/><path d='M10 21h4M2 8c0-2 1-4 3-5M22 8c0-2-1-4-3-5'/>");
}
QIcon personGear()
{
    return icon("<circle cx='9' cy='7' r='3.5'/><path d='M2 20c0-4 3-6 7-6 1.5 0 2.5.3 3.5.8'/>"
                "<circle cx='18' cy='17' r='2.5'/><path d='M18 12.5v2M18 19.5v2M13.5 17h2M20.5 17h2'/>");
}
QIcon dateRange()
{
    return icon("<rect x='3' y='5' width='18' height='16' rx='2'/><path d='M3 10h18M8 3v4M16 3v4M7 14h2M11 14h2M15 14h2'/>");
}
QIcon schoolBuilding()
{
    return icon("<path d='M2 10l10-6 10 6'/><path d='M4 10v10h16V10M10 20v-5h4v5M12 8v2'/>");
}
QIcon banknotes()
{
    return icon("<rect x='2' y='6' width='20' height='12' rx='2'/><circle cx='12' cy='12' r='2.5'/><path d='M6 9v0M18 15v0'/>");
}
QIcon picture()
{
    return icon("<rect x='3' y='3' width='18' height='18' rx='2'/><circle cx='9' cy='9' r='2'/><path d='M21 15l-5-5-11 11'/>");
}
QIcon brokenPicture()
{
    // Two outlines whose facing edges zigzag, leaving a torn gap between them: the upper one ends
    // between y 9 and 13, the lower one starts between y 12 and 16.
    return icon("<path d='M3 12V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6l-3-2-4 4-4-4-4 4z'/>"
                "<path d='M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-3l4-4 4 4 4-4z'/>");
}
QIcon badge()
{
    return icon("<rect x='3' y='5' width='18' height='14' rx='2'/><circle cx='9' cy='11' r='2'/>"
                "<path d='M6 16c.5-1.5 1.5-2 3-2s2.5.5 3 2M14 10h4M14 14h3'/>");
}
QIcon pictureSearch()
{
    // The frame's path stays open between (21,11) and (11,21), which clears the lower right corner
    // for the magnifier centred on (17,17).
    return icon("<path d='M11 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v6'/><circle cx='8.5' cy='8.5' r='1.5'/>"
                "<path d='M3 17l5-5 3 3'/><circle cx='17' cy='17' r='3'/><path d='M19.5 19.5L22 22'/>");
}
QIcon mail() { return icon("<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M3 7l9 6 9-6'/>"); }
QIcon shield() { return icon("<path d='M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z'/>"); }
QIcon logout() { return icon("<path d='M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4M16 17l5-5-5-5M21 12H9'/>"); }
QIcon checklist() { return icon("<path d='M3 6l2 2 3-3M3 13l2 2 3-3M11 7h10M11 14h10M11 20h10'/>"); }
QIcon doubleTick() { return icon("<path d='M2 12l5 5L18 6M12 16l1 1L22 8'/>"); }
QIcon lightning() { return icon("<path d='M13 2L4 14h7l-1 8 9-12h-7z'/>"); }
QIcon tick() { return icon("<path d='M5 12l5 5 9-10'/>"); }

}  // namespace lorvane::settings_icons
