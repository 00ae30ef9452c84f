/*
 * Builds the line icons of the profile page from SVG markup written in the source. Each public
 * function hands its shapes to one local helper, which passes them to svg_icons::line, so the
 * strings hold only the inner elements and no enclosing svg element. Nothing is kept here between
 * calls.
 */
#include "lib/screens/home/home_icons.h"

#include "lib/widgets/svg_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace lorvane::home_icons {

namespace {

// Coordinates in the bodies stay between 0 and 24, with y growing downwards; a new shape should
// keep to that range to match the others in size and position.
QIcon icon(const char *body) { return svg_icons::line(body); }

}  // namespace

QIcon adminShield() { return icon("<path d='M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z'/><path d='M9 12l2 2 4-4'/>"); }
QIcon bank() { return icon("<path d='M3 10l9-6 9 6z'/><path d='M5 10v8M9.5 10v8M14.5 10v8M19 10v8M3 21h18'/>"); }
QIcon school() { return icon("<path d='M2 9l10-5 10 5-10 5z'/><path d='M6 11v5c3 2.5 9 2.5 12 0v-5'/>"); }
QIcon openBook() { return icon("<path d='M2 5c4-1 7 0 10 2 3-2 6-3 10-2v14c-4-1-7 0-10 2-3-2-6-3-10-2z'/><path d='M12 7v14'/>"); }
QIcon family()
{
    return icon("<circle cx='8' cy='6' r='2.5'/><circle cx='16' cy='6' r='2.5'/><circle cx='12' cy='13' r='2'/>"
                "<path d='M4 20v-6c0-2 2-3 4-3M20 20v-6c0-2-2-3-4-3M9.5 20v-2c0-1.5 1-2.5 2.5-2.5s2.5 1 2.5 2.5v2'/>");
}
QIcon personGear()
{
    return icon("<circle cx='9' cy='7' r='3.5'/><path d='M2 20c0-4 3-6 7-6 1.5 0 2.5.3 3.5.8'/>"
                "<circle cx='18' cy='17' r='2.5'/><path d='M18 12.5v2M18 19.5v2M13.5 17h2M20.5 17h2'/>");
}
QIcon badge() { return icon("<rect x='3' y='5' width='18' height='14' rx='2'/><circle cx='9' cy='11' r='2'/><path d='M6 16c.5-1.5 1.5-2 3-2s2.5.5 3 2M14 10h4M14 14h3'/>"); }
QIcon mail() { return icon("<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M3 7l9 6 9-6'/>"); }
QIcon calendar() { return icon("<rect x='3' y='5' width='18' height='16' rx='2'/><path d='M3 10h18M8 3v4M16 3v4'/>"); }
QIcon camera() { return icon("<path d='M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1z'/><circle cx='12' cy='13.5' r='3.5'/>"); }

}  // namespace lorvane::home_icons
