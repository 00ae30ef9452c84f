#pragma once

#include <QIcon>

// The line icons of the settings page, drawn in black for tinting.
namespace lorvane::settings_icons {

QIcon building();
QIcon padlock();
QIcon ringingBell();
QIcon personGear();
QIcon dateRange();
QIcon schoolBuilding();
QIcon banknotes();
QIcon picture();
QIcon brokenPicture();
QIcon badge();
QIcon pictureSearch();
QIcon mail();
QIcon shield();
QIcon logout();
QIcon checklist();
QIcon doubleTick();
QIcon lightning();
QIcon tick();

}  // namespace lorvane::settings_icons
