#pragma once

#include <QColor>
#include <QIcon>

class QAbstractButton;

// The finance screens' line icons, drawn black; views tint them.
namespace lorvane::finance::icons {

QIcon homeFilled();
QIcon paymentsFilled();
QIcon barChart();
QIcon search();
QIcon add();
QIcon addCircle();
QIcon receipt();

// Gives `button` the icon tinted in the theme role's colour, again after
// every theme switch.
void setTintedIcon(QAbstractButton *button, const QIcon &icon, int size = 20);

}  // namespace lorvane::finance::icons
