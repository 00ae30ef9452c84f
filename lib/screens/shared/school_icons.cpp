/*
 * Draws line icons from short SVG fragments: each function hands its shapes to one helper and
 * returns the icon built from them. Nothing is kept here between calls, so each call asks for its
 * icon anew.
 */
#include "lib/screens/shared/school_icons.h"

#include "lib/widgets/svg_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace lorvane::school_icons {

namespace {

// A body holds only shapes, with coordinates between 0 and 24; single quotes round the attributes
// spare the C++ strings their escapes.
QIcon icon(const char *body) { return svg_icons::line(body); }

}  // namespace

QIcon pendingActions() { return icon("<circle cx='12' cy='12' r='9'/><path d='M12 7v5l3.5 2'/>"); }
QIcon wallet()
{
    return icon("<path d='M17 7V5a1 1 0 0 0-1-1H5a2 2 0 0 0-2 2'/><rect x='3' y='7' width='18' height='13' rx='2'/>"
                "<path d='M21 11h-4a2 2 0 0 0 0 4h4'/>");
}
QIcon personAdd()
{
    return icon("<circle cx='9' cy='8' r='4'/><path d='M2 21c0-4 3-7 7-7s7 3 7 7'/><path d='M19 8v6M16 11h6'/>");
}
QIcon verified()
{
    // The outline runs on across two literals, which join with no space; the minus sign that opens
    // the second keeps the numbers apart.
    return icon("<path d='M12 2.5l2.5 2 3.2-.3.9 3.1 2.8 1.6-1.2 3 1.2 3-2.8 1.6-.9 3.1-3.2-.3-2.5 2-2.5-2-3.2.3"
                "-.9-3.1L2.6 15l1.2-3-1.2-3 2.8-1.6.9-3.1 3.2.3z'/><path d='M8.5 12l2.5 2.5 4.5-5'/>");
}
QIcon description()
{
    return icon("<path d='M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z'/><path d='M14 3v6h6M8 13h8M8 17h8'/>");
}
QIcon badge()
{
    return icon("<rect x='3' y='5' width='18' height='14' rx='2'/><circle cx='9' cy='11' r='2'/>"
                "<path d='M6 16c.5-1.5 1.5-2 3-2s2.5.5 3 2M14 10h4M14 14h3'/>");
}
QIcon calendar() { return icon("<rect x='3' y='5' width='18' height='16' rx='2'/><path d='M3 10h18M8 3v4M16 3v4'/>"); }
QIcon arrowForward() { return icon("<path d='M5 12h14M13 6l6 6-6 6'/>"); }
QIcon check() { return icon("<path d='M5 12.5l4.5 4.5L19 7.5'/>"); }
QIcon checkCircle() { return icon("<circle cx='12' cy='12' r='9.5'/><path d='M7.5 12.5l3 3 6-6.5'/>"); }
// The second tick ends at 11 + 1 + 9.5 = 21.5, six units right of the first, and leaves out the
// part of its short stroke that would cross the first.
QIcon doneAll() { return icon("<path d='M1.5 12.5L6 17l9.5-9.5M11 16l1 1 9.5-9.5'/>"); }
QIcon bolt() { return icon("<path d='M13 2L4 14h7l-1 8 9-12h-7z'/>"); }
QIcon construction()
{
    return icon("<path d='M3 21h18M6 21V10l6-5 6 5v11'/><path d='M10 21v-5h4v5'/>");
}

}  // namespace lorvane::school_icons
