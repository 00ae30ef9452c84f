#pragma once

#include <QIcon>
#include <QList>

namespace lorvane {

struct BottomNavTab;

// The four tabs both family portals show.
QList<BottomNavTab> familyTabs();

}  // namespace lorvane

// Icons of the student and parent portals that the shell's set lacks.
namespace lorvane::family_icons {

QIcon homeFilled();
QIcon checklistFilled();
QIcon gradeStarFilled();
QIcon eventNoteFilled();
QIcon calendarCheck();
QIcon lock();
QIcon lockClock();
QIcon family();
QIcon info();
QIcon send();
QIcon checkCircle();
QIcon verified();
QIcon arrowForward();
QIcon chevronRight();
QIcon account();
QIcon calendar();
QIcon receiptFilled();
QIcon paymentsFilled();
QIcon megaphone();

}  // namespace lorvane::family_icons
