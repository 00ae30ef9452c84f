/*
 * Supplies the student screens' icons, each function handing its own SVG path data to
 * svg_icons::filledPath. Nothing is kept between calls here, and the colour is left to whoever
 * paints: the table's edit button tints its icon with the primary colour.
 */
#include "lib/screens/admin/students/students_icons.h"

#include "lib/widgets/svg_icons.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace lorvane::students_icons {
namespace {

QIcon fromPath(const char *, const char *pathData) { return svg_icons::filledPath(pathData); }

}  // namespace

QIcon search()
{
    // The string pieces are joined with nothing between them, so the space that ends this one
    // matters: without it "-.59" and "4.23" would run together.
    return fromPath("search", "M15.5 14h-.79l-.28-.27A6.47 6.47 0 0016 9.5 6.5 6.5 0 109.5 16c1.61 0 3.09-.59 "
                              "4.23-1.57l.27.28v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99 5 9.5S7.01 5 9.5 "
                              "5 14 7.01 14 9.5 11.99 14 9.5 14z");
}
QIcon searchOff()
{
    return fromPath("searchOff",
                    "M15.5 14h-.79l-.28-.27A6.47 6.47 0 0016 9.5 6.5 6.5 0 109.5 16c.17 0 .33-.01.5-.02l-.7-.7C7.04 "
                    "15.05 5 13.02 5 10.5 5 7.46 7.46 5 10.5 5c2.52 0 4.55 2.04 4.78 4.3l.7.7c.01-.17.02-.33.02-.5zM20.49 "
                    "19l-4.99-5-1.5 1.5 5 4.99 1.49-1.49zM12.47 8.53L10.5 10.5 8.53 8.53l-.71.71 1.97 1.97-1.97 1.97.71.71 "
                    "1.97-1.97 1.97 1.97.71-.71-1.97-1.97 1.97-1.97-.71-.71z");
}
QIcon upload()
{
    return fromPath("upload", "M9 16h6v-6h4l-7-7-7 7h4v6zm-4 2h14v2H5v-2z");
}
QIcon personAdd()
{
    // A lowercase m is relative to the point where the previous shape closed. Here that is 6,10,
    // so "m9 4" starts the last shape at 15,14; moving an earlier shape moves the later ones too.
    return fromPath("personAdd", "M15 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm-9-2V7H4v3H1v2h3v3h2v-3h3v-2H6z"
                                 "m9 4c-2.67 0-8 1.34-8 4v2h16v-2c0-2.66-5.33-4-8-4z");
}
QIcon edit()
{
    return fromPath("edit", "M3 17.25V21h3.75L17.81 9.94l-3.75-3.75L3 17.25zM20.71 7.04a1 1 0 000-1.41l-2.34-2.34a1 1 0 "
                            "00-1.41 0l-1.83 1.83 3.75 3.75 1.83-1.83z");
}
QIcon arrowUp()
{
    return fromPath("arrowUp", "M4 12l1.41 1.41L11 7.83V20h2V7.83l5.58 5.59L20 12l-8-8-8 8z");
}
QIcon arrowDown()
{
    return fromPath("arrowDown", "M20 12l-1.41-1.41L13 16.17V4h-2v12.17l-5.58-5.59L4 12l8 8 8-8z");
}
QIcon save()
{
    return fromPath("save", "M17 3H5a2 2 0 00-2 2v14a2 2 0 002 2h14c1.1 0 2-.9 2-2V7l-4-4zm-5 16c-1.66 0-3-1.34-3-3s1.34-3 "
                            "3-3 3 1.34 3 3-1.34 3-3 3zm3-10H5V5h10v4z");
}
QIcon check()
{
    return fromPath("check", "M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z");
}

}  // namespace lorvane::students_icons
