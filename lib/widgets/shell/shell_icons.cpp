/*
 * Supplies the shell's icons, each drawn from one string of SVG path data that svg_icons turns
 * into a QIcon. The functions are independent, keep nothing between calls and need no set-up. Long
 * paths are split over several literals, which the compiler joins with nothing in between. A space
 * at the end of a piece can therefore be part of the data, and reflowing the strings must keep it.
 */
#include "lib/widgets/shell/shell_icons.h"

#include "lib/widgets/svg_icons.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace lorvane::ShellIcons {
namespace {

// Only the path data is passed on, so the picture depends on the second argument alone.
QIcon fromPath(const char *, const char *pathData) { return svg_icons::filledPath(pathData); }

}  // namespace

// The first outline has no closing z but still ends where it began: down 7.81 from 18 is 10.19,
// and up 4.5 from there is 5.69.
QIcon home()
{
    return fromPath("home", "M12 5.69l5 4.5V18h-2v-6H9v6H7v-7.81l5-4.5M12 3L2 12h3v8h6v-6h2v6h6v-8h3L12 3z");
}
// After a z, a relative move counts from the start of the outline just closed: from 16,11 the step
// -8,0 leads to 8,11, then 0,2 to 8,13 and 8,0 to 16,13. Moving the first point moves all four
// outlines. The space that ends the first literal keeps two coordinates apart, which would
// otherwise read as 55.
QIcon groups()
{
    return fromPath("groups",
                    "M16 11c1.66 0 3-1.34 3-3s-1.34-3-3-3-3 1.34-3 3 1.34 3 3 3zm-8 0c1.66 0 3-1.34 3-3S9.66 5 8 5 "
                    "5 6.34 5 8s1.34 3 3 3zm0 2c-2.33 0-7 1.17-7 3.5V19h14v-2.5C15 14.17 10.33 13 8 13zm8 0c-.29 "
                    "0-.62.02-.97.05 1.16.84 1.97 1.97 1.97 3.45V19h6v-2.5c0-2.33-4.67-3.5-7-3.5z");
}
QIcon school()
{
    return fromPath("school", "M5 13.18v4L12 21l7-3.82v-4L12 17l-7-3.82zM12 3L1 9l11 6 9-4.91V17h2V9L12 3z");
}
// The relative moves chain from 19,14 to 17,14, then 10,7 and 23,7, so an outline cannot be taken
// out without correcting the move after it.
QIcon payments()
{
    return fromPath("payments",
                    "M19 14V6c0-1.1-.9-2-2-2H3c-1.1 0-2 .9-2 2v8c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zm-2 0H3V6h14v8zm-7-7"
                    "c-1.66 0-3 1.34-3 3s1.34 3 3 3 3-1.34 3-3-1.34-3-3-3zm13 0v11c0 1.1-.9 2-2 2H4v-2h17V7h2z");
}
// The first two outlines are the same as in securityShield; a change to the shield has to be made
// in both to keep them alike.
QIcon adminPanel()
{
    return fromPath("adminPanel",
                    "M12 1L3 5v6c0 5.55 3.84 10.74 9 12 5.16-1.26 9-6.45 9-12V5l-9-4zm7 10c0 4.52-2.98 8.69-7 "
                    "9.93-4.02-1.24-7-5.41-7-9.93V6.3l7-3.11 7 3.11V11zm-7-4a2 2 0 100 4 2 2 0 000-4zm0 5.5"
                    "c-1.7 0-4 .85-4 2.5v.5h8V15c0-1.65-2.3-2.5-4-2.5z");
}
// Without the space at the end of the first literal, the point 9 9 would become the single number
// 99.
QIcon classBook()
{
    return fromPath("classBook",
                    "M18 2H6c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2zM9 4h2v5l-1-.75L9 "
                    "9V4zm9 16H6V4h1v9l3-2.25L13 13V4h5v16z");
}
// The second row is the first one 8 lower. The relative parts are the same, but the absolute ones
// are shifted in the text: 7.46 becomes 15.46 and 11 becomes 19.
QIcon checklist()
{
    return fromPath("checklist",
                    "M22 7h-9v2h9V7zm0 8h-9v2h9v-2zM5.54 11L2 7.46l1.41-1.41 2.12 2.12 4.24-4.24 1.41 1.41L5.54 "
                    "11zm0 8L2 15.46l1.41-1.41 2.12 2.12 4.24-4.24 1.41 1.41L5.54 19z");
}
QIcon gradeStar()
{
    return fromPath("gradeStar",
                    "M22 9.24l-7.19-.62L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21 12 17.27 18.18 21l-1.63-7.03L22 "
                    "9.24zM12 15.4l-3.76 2.27 1-4.28-3.32-2.88 4.38-.38L12 6.1l1.71 4.04 4.38.38-3.32 2.88 1 4.28"
                    "L12 15.4z");
}
// The last three outlines are one bar, 12 wide and 2 high, repeated 4 higher each time: at 15, 11
// and 7.
QIcon receiptLong()
{
    return fromPath("receiptLong",
                    "M19.5 3.5L18 2l-1.5 1.5L15 2l-1.5 1.5L12 2l-1.5 1.5L9 2 7.5 3.5 6 2 4.5 3.5 3 2v20l1.5-1.5L6 "
                    "22l1.5-1.5L9 22l1.5-1.5L12 22l1.5-1.5L15 22l1.5-1.5L18 22l1.5-1.5L21 22V2l-1.5 1.5zM19 "
                    "19.09H5V4.91h14v14.18zM6 15h12v2H6zm0-4h12v2H6zm0-4h12v2H6z");
}
QIcon eventNote()
{
    return fromPath("eventNote",
                    "M17 10H7v2h10v-2zm2-7h-1V1h-2v2H8V1H6v2H5c-1.11 0-1.99.9-1.99 2L3 19c0 1.1.89 2 2 2h14c1.1 0 "
                    "2-.9 2-2V5c0-1.1-.9-2-2-2zm0 16H5V8h14v11zm-5-5H7v2h7v-2z");
}
QIcon dashboard()
{
    return fromPath("dashboard",
                    "M19 5v2h-4V5h4M9 5v6H5V5h4m10 8v6h-4v-6h4M9 17v2H5v-2h4M21 3h-8v6h8V3zM11 3H3v10h8V3zm10 "
                    "8h-8v10h8V11zm-10 4H3v6h8v-6z");
}
// The second arrow is the first turned by half a turn about 12,12, so a point x,y becomes
// 24-x,24-y: the tip at 3,15 answers to the one at 21,9.
QIcon swapArrows()
{
    return fromPath("swapArrows", "M6.99 11L3 15l3.99 4v-3H14v-2H6.99v-3zM21 9l-3.99-4v3H10v2h7.01v3L21 9z");
}
// The small squares are placed by relative steps of 4: the first column starts at 19 and goes on
// to 15, 11 and 7, and the move 4,12 then leads back down to 19 for the next column.
QIcon business()
{
    return fromPath("business",
                    "M12 7V3H2v18h20V7H12zM6 19H4v-2h2v2zm0-4H4v-2h2v2zm0-4H4V9h2v2zm0-4H4V5h2v2zm4 12H8v-2h2v2zm0-4"
                    "H8v-2h2v2zm0-4H8V9h2v2zm0-4H8V5h2v2zm10 12h-8v-2h2v-2h-2v-2h2v-2h-2V9h8v10zm-2-8h-2v2h2v-2zm0 "
                    "4h-2v2h2v-2z");
}
QIcon manageAccounts()
{
    return fromPath("manageAccounts",
                    "M10 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm0-6c1.1 0 2 .9 2 2s-.9 2-2 2-2-.9-2-2 "
                    ".9-2 2-2zm-6 12c.2-.63 2.57-1.68 4.96-1.94L10.5 14.5C9.6 14.41 9 14.5 9 14.5c-2.67 0-8 1.34-8 "
                    "4V20h9.5l-2-2H4zm15.6-5.5l-5.13 5.17-2.07-2.08L11 17l3.47 3.5L21 13.91l-1.4-1.41z");
}
QIcon securityShield()
{
    return fromPath("securityShield",
                    "M12 1L3 5v6c0 5.55 3.84 10.74 9 12 5.16-1.26 9-6.45 9-12V5l-9-4zm7 10c0 4.52-2.98 8.69-7 "
                    "9.93-4.02-1.24-7-5.41-7-9.93V6.3l7-3.11 7 3.11V11zm-11.59.59L6 13l4 4 8-8-1.41-1.42L10 14.17z");
}
QIcon history()
{
    return fromPath("history",
                    "M13 3a9 9 0 00-9 9H1l3.89 3.89.07.14L9 12H6c0-3.87 3.13-7 7-7s7 3.13 7 7-3.13 7-7 7c-1.93 "
                    "0-3.68-.79-4.94-2.06l-1.42 1.42A8.954 8.954 0 0013 21a9 9 0 000-18zm-1 5v5l4.28 2.54.72-1.21"
                    "-3.5-2.08V8H12z");
}

QIcon backArrow()
{
    return fromPath("backArrow", "M20 11H7.83l5.59-5.59L12 4l-8 8 8 8 1.41-1.41L7.83 13H20v-2z");
}
// A second decimal point starts a new number, so 1.1.89 reads as 1.1 and .89; no separator has
// been lost there.
QIcon bell()
{
    return fromPath("bell",
                    "M12 22c1.1 0 2-.9 2-2h-4c0 1.1.89 2 2 2zm6-6v-5c0-3.07-1.64-5.64-4.5-6.32V4c0-.83-.67-1.5-1.5"
                    "-1.5s-1.5.67-1.5 1.5v.68C7.63 5.36 6 7.92 6 11v5l-2 2v1h16v-1l-2-2zm-2 1H8v-6c0-2.48 1.51-4.5 "
                    "4-4.5s4 2.02 4 4.5v6z");
}
QIcon logout()
{
    return fromPath("logout",
                    "M17 7l-1.41 1.41L18.17 11H8v2h10.17l-2.58 2.58L17 17l5-5zM4 5h8V3H4c-1.1 0-2 .9-2 2v14c0 1.1.9 "
                    "2 2 2h8v-2H4V5z");
}
// The first two outlines have no z but end at their own starting points, so the relative moves
// still lead from 12,6 to 12,16 and on to 12,4.
QIcon person()
{
    return fromPath("person",
                    "M12 6c1.1 0 2 .9 2 2s-.9 2-2 2-2-.9-2-2 .9-2 2-2m0 10c2.7 0 5.8 1.29 6 2H6c.23-.72 3.31-2 6-2m0"
                    "-12C9.79 4 8 5.79 8 8s1.79 4 4 4 4-1.79 4-4-1.79-4-4-4zm0 10c-2.67 0-8 1.34-8 4v2h16v-2c0-2.66"
                    "-5.33-4-8-4z");
}
// Where a literal here ends without a space, the next begins with a minus, a decimal point or a
// letter, each of which starts a new item by itself.
QIcon settings()
{
    return fromPath("settings",
                    "M19.14 12.94c.04-.3.06-.61.06-.94 0-.32-.02-.64-.07-.94l2.03-1.58c.18-.14.23-.41.12-.61l-1.92"
                    "-3.32c-.12-.22-.37-.29-.59-.22l-2.39.96c-.5-.38-1.03-.7-1.62-.94l-.36-2.54c-.04-.24-.24-.41-.48"
                    "-.41h-3.84c-.24 0-.43.17-.47.41l-.36 2.54c-.59.24-1.13.57-1.62.94l-2.39-.96c-.22-.08-.47 0-.59"
                    ".22L2.74 8.87c-.12.21-.08.47.12.61l2.03 1.58c-.05.3-.09.63-.09.94s.02.64.07.94l-2.03 1.58c-.18"
                    ".14-.23.41-.12.61l1.92 3.32c.12.22.37.29.59.22l2.39-.96c.5.38 1.03.7 1.62.94l.36 2.54c.05.24.24"
                    ".41.48.41h3.84c.24 0 .44-.17.47-.41l.36-2.54c.59-.24 1.13-.56 1.62-.94l2.39.96c.22.08.47 0 .59"
                    "-.22l1.92-3.32c.12-.22.07-.47-.12-.61l-2.01-1.58zM12 15.6c-1.98 0-3.6-1.62-3.6-3.6s1.62-3.6 "
                    "3.6-3.6 3.6 1.62 3.6 3.6-1.62 3.6-3.6 3.6z");
}
QIcon lightMode()
{
    return fromPath("lightMode",
                    "M12 7a5 5 0 100 10 5 5 0 000-10zM2 13h2a1 1 0 000-2H2a1 1 0 000 2zm18 0h2a1 1 0 000-2h-2a1 1 0 "
                    "000 2zM11 2v2a1 1 0 002 0V2a1 1 0 00-2 0zm0 18v2a1 1 0 002 0v-2a1 1 0 00-2 0zM5.99 4.58a1 1 0 "
                    "00-1.41 1.41l1.06 1.06a1 1 0 001.41-1.41L5.99 4.58zm12.37 12.37a1 1 0 00-1.41 1.41l1.06 1.06a1 "
                    "1 0 001.41-1.41l-1.06-1.06zm1.06-10.96a1 1 0 00-1.41-1.41l-1.06 1.06a1 1 0 001.41 1.41l1.06-1.06z"
                    "M7.05 18.36a1 1 0 00-1.41-1.41l-1.06 1.06a1 1 0 001.41 1.41l1.06-1.06z");
}
QIcon darkMode()
{
    return fromPath("darkMode",
                    "M12 3a9 9 0 109 9c0-.46-.04-.92-.1-1.36a5.389 5.389 0 01-4.4 2.26 5.403 5.403 0 01-3.14-9.8c"
                    "-.44-.06-.9-.1-1.36-.1z");
}
// Two blocks 4 wide: one from 3 down to 15, the other from 17 to 21, with a gap of 2 between them.
QIcon priority()
{
    return fromPath("priority", "M10 3h4v12h-4zM10 17h4v4h-4z");
}
// Shares its picture with groups, so a change to that path shows in both places.
QIcon meetingGroup()
{
    return groups();
}
QIcon trophy()
{
    return fromPath("trophy",
                    "M19 5h-2V3H7v2H5c-1.1 0-2 .9-2 2v1c0 2.55 1.92 4.63 4.39 4.94.63 1.5 1.98 2.63 3.61 2.96V19H7v2h10"
                    "v-2h-4v-3.1c1.63-.33 2.98-1.46 3.61-2.96C19.08 12.63 21 10.55 21 8V7c0-1.1-.9-2-2-2zM5 8V7h2v3.82"
                    "C5.84 10.4 5 9.3 5 8zm14 0c0 1.3-.84 2.4-2 2.82V7h2v1z");
}
QIcon megaphone()
{
    return fromPath("megaphone",
                    "M18 11v2h4v-2h-4zm-2 6.61c.96.71 2.21 1.65 3.2 2.39.4-.53.8-1.07 1.2-1.6-.99-.74-2.24-1.68-3.2"
                    "-2.4-.4.54-.8 1.08-1.2 1.61zM20.4 5.6c-.4-.53-.8-1.07-1.2-1.6-.99.74-2.24 1.68-3.2 2.4.4.53.8 "
                    "1.07 1.2 1.6.96-.72 2.21-1.65 3.2-2.4zM4 9c-1.1 0-2 .9-2 2v2c0 1.1.9 2 2 2h1v4h2v-4h1l5 3V6L8 9"
                    "H4zm11.5 3c0-1.33-.58-2.53-1.5-3.35v6.69c.92-.81 1.5-2.01 1.5-3.34z");
}
QIcon chevronDown()
{
    return fromPath("chevronDown", "M16.59 8.59L12 13.17 7.41 8.59 6 10l6 6 6-6z");
}
// This is chevronDown mirrored about the height 12: its tip at 16 becomes 8, and its ends at 10
// become 14. Changing one alone makes the pair uneven.
QIcon chevronUp()
{
    return fromPath("chevronUp", "M12 8l-6 6 1.41 1.41L12 10.83l4.59 4.58L18 14z");
}
QIcon image()
{
    return fromPath("image",
                    "M21 19V5c0-1.1-.9-2-2-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zM8.5 13.5l2.5 3.01"
                    "L14.5 12l4.5 6H5l3.5-4.5z");
}
QIcon brokenImage()
{
    return fromPath("brokenImage",
                    "M21 5v6.59l-3-3.01-4 4.01-4-4-4 4-3-3.01V5c0-1.1.9-2 2-2h14c1.1 0 2 .9 2 2zm-3 6.42l3 3.01V19"
                    "c0 1.1-.9 2-2 2H5c-1.1 0-2-.9-2-2v-6.58l3 2.99 4-4 4 4 4-3.99z");
}
// One line command carries all the corners after the first, as x and y in turn, so dropping a
// single number would shift every later pair.
QIcon close()
{
    return fromPath("close",
                    "M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 "
                    "13.41 12z");
}

}  // namespace lorvane::ShellIcons
