#pragma once

#include <QIcon>

namespace lorvane {

// The monochrome icons of the portal frames, top bar and notifications. They are
// drawn black; the kit tints them (paintTintedIcon) with the colour of the place
// they are shown in.
namespace ShellIcons {

QIcon home();
QIcon groups();
QIcon school();
QIcon payments();
QIcon adminPanel();
QIcon classBook();
QIcon checklist();
QIcon gradeStar();
QIcon receiptLong();
QIcon eventNote();
QIcon dashboard();
QIcon swapArrows();
QIcon business();
QIcon manageAccounts();
QIcon securityShield();
QIcon history();

QIcon backArrow();
QIcon bell();
QIcon logout();
QIcon person();
QIcon settings();
QIcon lightMode();
QIcon darkMode();
QIcon priority();
QIcon meetingGroup();
QIcon trophy();
QIcon megaphone();
QIcon chevronDown();
QIcon chevronUp();
QIcon image();
QIcon brokenImage();
QIcon close();

}  // namespace ShellIcons
}  // namespace lorvane
