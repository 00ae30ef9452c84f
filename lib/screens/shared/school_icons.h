#pragma once

#include <QIcon>

namespace lorvane::school_icons {

// Line icons of the administrator's portal that the kit does not carry, drawn
// black; the screens tint them.
QIcon pendingActions();
QIcon wallet();
QIcon personAdd();
QIcon verified();
QIcon description();
QIcon badge();
QIcon calendar();
QIcon arrowForward();
QIcon check();
QIcon checkCircle();
QIcon doneAll();
QIcon bolt();
QIcon construction();

}  // namespace lorvane::school_icons
