/*
 * Supplies the bottom tabs of the family screens and the filled icons used there. Each icon is SVG
 * path data turned into a QIcon by filledPath at every call; nothing is kept here. In that
 * notation capital letters take absolute positions and small ones offsets from the current point,
 * so changing one number can shift everything after it. Long paths are split into adjacent string
 * literals, which the compiler joins without adding a space.
 */
#include "lib/screens/shared/family/family_icons.h"

#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/svg_icons.h"

namespace lorvane {

QList<BottomNavTab> familyTabs()
{
    // Each entry gives the plain icon, its filled counterpart and the label; the order of the
    // entries fixes each tab's index.
    return {{ShellIcons::home(), family_icons::homeFilled(), QStringLiteral("Home")},
            {ShellIcons::checklist(), family_icons::checklistFilled(), QStringLiteral("Attendance")},
            {ShellIcons::gradeStar(), family_icons::gradeStarFilled(), QStringLiteral("Grades")},
            {ShellIcons::eventNote(), family_icons::eventNoteFilled(), QStringLiteral("Schedule")}};
}

}  // namespace lorvane

namespace lorvane::family_icons {

using svg_icons::filledPath;

QIcon homeFilled() { return filledPath("M10 20v-6h4v6h5v-8h3L12 3 2 12h3v8z"); }

QIcon checklistFilled()
{
    // The blank that opens the second piece is needed: without it "-1.4" and "3.1" would join as
    // "-1.43.1" and be read as -1.43 and .1.
    return filledPath("M19 3H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2zm-8.5 14.5L6 13l1.4-1.4"
                      " 3.1 3.1 6.1-6.1L18 10l-7.5 7.5z");
}

QIcon gradeStarFilled()
{
    return filledPath("M12 17.27L18.18 21l-1.64-7.03L22 9.24l-7.19-.61L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21z");
}

QIcon eventNoteFilled()
{
    return filledPath("M17 10H7v2h10v-2zm2-7h-1V1h-2v2H8V1H6v2H5c-1.11 0-1.99.9-1.99 2L3 19c0 1.1.89 2 2 2h14c1.1 0"
                      " 2-.9 2-2V5c0-1.1-.9-2-2-2zm0 16H5V8h14v11zm-5-5H7v2h7v-2z");
}

QIcon calendarCheck()
{
    // No blank is needed at this break, since the letter c already ends the number before it. The
    // calendar starts with a capital M, so its place does not depend on the tick drawn first.
    return filledPath("M16.53 11.06L15.47 10l-4.88 4.88-2.12-2.12-1.06 1.06L10.59 17l5.94-5.94zM19 3h-1V1h-2v2H8V1H6v2H5"
                      "c-1.11 0-1.99.9-1.99 2L3 19c0 1.1.89 2 2 2h14c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2zm0 16H5V8h14v11z");
}

QIcon lock()
{
    return filledPath("M18 8h-1V6c0-2.76-2.24-5-5-5S7 3.24 7 6v2H6c-1.1 0-2 .9-2 2v10c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V10"
                      "c0-1.1-.9-2-2-2zm-6 9c-1.1 0-2-.9-2-2s.9-2 2-2 2 .9 2 2-.9 2-2 2zm3.1-9H8.9V6c0-1.71 1.39-3.1 3.1-3.1"
                      " 1.71 0 3.1 1.39 3.1 3.1v2z");
}

QIcon lockClock()
{
    return filledPath("M14.5 14.2l2.9 1.7-.8 1.3L13 15v-5h1.5v4.2zM22 14c0 4.41-3.59 8-8 8-2.02 0-3.86-.76-5.27-2H4"
                      "c-1.15 0-2-.85-2-2V9c0-1.12.89-1.96 2-2v-.5C4 4.01 6.01 2 8.5 2c2.34 0 4.24 1.79 4.46 4.08.34-.05.69"
                      "-.08 1.04-.08 4.41 0 8 3.59 8 8zM6 7h5v-.74C10.88 4.99 9.8 4 8.5 4 7.12 4 6 5.12 6 6.5V7zm14 7"
                      "c0-3.31-2.69-6-6-6s-6 2.69-6 6 2.69 6 6 6 6-2.69 6-6z");
}

QIcon family()
{
    return filledPath("M16 11c1.66 0 2.99-1.34 2.99-3S17.66 5 16 5c-1.66 0-3 1.34-3 3s1.34 3 3 3zm-8 0c1.66 0 2.99-1.34"
                      " 2.99-3S9.66 5 8 5C6.34 5 5 6.34 5 8s1.34 3 3 3zm0 2c-2.33 0-7 1.17-7 3.5V19h14v-2.5c0-2.33-4.67"
                      "-3.5-7-3.5zm8 0c-.29 0-.62.02-.97.05 1.16.84 1.97 1.97 1.97 3.45V19h6v-2.5c0-2.33-4.67-3.5-7-3.5z");
}

QIcon info()
{
    // After z the current point returns to the start of the closed shape, here 12,2, so "m1 15"
    // begins the next one at 13,17 and "m0-8" the last at 13,9.
    return filledPath("M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm1 15h-2v-6h2v6zm0-8h-2V7h2v2z");
}

QIcon send() { return filledPath("M2.01 21L23 12 2.01 3 2 10l15 2-15 2z"); }

QIcon checkCircle()
{
    // The blank before 14.17 keeps "L10" from becoming "L1014.17".
    return filledPath("M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm-2 15l-5-5 1.41-1.41L10"
                      " 14.17l7.59-7.59L19 8l-9 9z");
}

QIcon verified()
{
    return filledPath("M23 12l-2.44-2.79.34-3.69-3.61-.82-1.89-3.2L12 2.96 8.6 1.5 6.71 4.69 3.1 5.5l.34 3.7L1 12"
                      "l2.44 2.79-.34 3.7 3.61.82L8.6 22.5l3.4-1.47 3.4 1.46 1.89-3.19 3.61-.82-.34-3.69L23 12zm-12.91"
                      " 4.72l-3.8-3.81 1.48-1.48 2.32 2.33 5.85-5.87 1.48 1.48-7.33 7.35z");
}

QIcon arrowForward() { return filledPath("M12 4l-1.41 1.41L16.17 11H4v2h12.17l-5.58 5.59L12 20l8-8z"); }

// A command letter holds for further pairs, so 13.17,12 is a second line point. The relative steps
// then lead to 8.59,16.59 and, from 10,18, to the tip at 16,12.
QIcon chevronRight() { return filledPath("M10 6L8.59 7.41 13.17 12l-4.58 4.59L10 18l6-6z"); }

QIcon account()
{
    return filledPath("M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm0 3c1.66 0 3 1.34 3 3s-1.34"
                      " 3-3 3-3-1.34-3-3 1.34-3 3-3zm0 14.2c-2.5 0-4.71-1.28-6-3.22.03-1.99 4-3.08 6-3.08 1.99 0 5.97"
                      " 1.09 6 3.08-1.29 1.94-3.5 3.22-6 3.22z");
}

QIcon calendar()
{
    // The inner shape starts 18 below 20,3, at 20,21, so moving the outline's first point moves
    // both shapes.
    return filledPath("M20 3h-1V1h-2v2H7V1H5v2H4c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2z"
                      "m0 18H4V8h16v13z");
}

QIcon receiptFilled()
{
    // The three bars hang on one another: each "m0-4" starts 4 above the previous bar, at 17, 13
    // and 9. The blank closing the second piece keeps 2 and 7.5 from joining as 27.5.
    return filledPath("M18 17H6v-2h12v2zm0-4H6v-2h12v2zm0-4H6V7h12v2zM3 22l1.5-1.5L6 22l1.5-1.5L9 22l1.5-1.5L12 22l1.5"
                      "-1.5L15 22l1.5-1.5L18 22l1.5-1.5L21 22V2l-1.5 1.5L18 2l-1.5 1.5L15 2l-1.5 1.5L12 2l-1.5 1.5L9 2 "
                      "7.5 3.5 6 2 4.5 3.5 3 2v20z");
}

QIcon paymentsFilled()
{
    // Both later shapes are offsets from the start of the one before: 19,14 leads to 10,13 and
    // that to 23,7.
    return filledPath("M19 14V6c0-1.1-.9-2-2-2H3c-1.1 0-2 .9-2 2v8c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zm-9-1c-1.66 0-3-1.34-3-3"
                      "s1.34-3 3-3 3 1.34 3 3-1.34 3-3 3zm13-6v11c0 1.1-.9 2-2 2H4v-2h17V7h2z");
}

QIcon megaphone()
{
    // "1.6.96" is two numbers, 1.6 and .96, because a second point begins a new number.
    return filledPath("M18 11v2h4v-2h-4zm-2 6.61c.96.71 2.21 1.65 3.2 2.39.4-.53.8-1.07 1.2-1.6-.99-.74-2.24-1.68-3.2-2.4"
                      "-.4.54-.8 1.08-1.2 1.61zM20.4 5.6c-.4-.53-.8-1.07-1.2-1.6-.99.74-2.24 1.68-3.2 2.4.4.53.8 1.07 1.2"
                      " 1.6.96-.72 2.21-1.65 3.2-2.4zM4 9c-1.1 0-2 .9-2 2v2c0 1.1.9 2 2 2h1v4h2v-4h1l5 3V6L8 9H4zm11.5 3"
                      "c0-1.33-.58-2.53-1.5-3.35v6.69c.92-.81 1.5-2.01 1.5-3.34z");
}

}  // namespace lorvane::family_icons
