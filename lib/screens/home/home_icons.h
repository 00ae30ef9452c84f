#pragma once

#include <QIcon>

namespace lorvane::home_icons {

// Line icons of the profile page, drawn black; the page tints them.
QIcon adminShield();
QIcon bank();
QIcon school();
QIcon openBook();
QIcon family();
QIcon personGear();
QIcon badge();
QIcon mail();
QIcon calendar();
QIcon camera();

}  // namespace lorvane::home_icons
