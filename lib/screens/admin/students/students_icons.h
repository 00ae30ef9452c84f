#pragma once

#include <QIcon>

// The monochrome icons of the student screens, drawn black for the kit to tint.
namespace lorvane::students_icons {

QIcon search();
QIcon searchOff();
QIcon upload();
QIcon personAdd();
QIcon edit();
QIcon arrowUp();
QIcon arrowDown();
QIcon save();
QIcon check();

}  // namespace lorvane::students_icons
