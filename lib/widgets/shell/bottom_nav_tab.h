#pragma once

#include <QIcon>
#include <QString>

namespace lorvane {

// One tab of a portal: the outlined icon, the filled icon shown while the tab
// is current, and the label.
struct BottomNavTab {
    QIcon icon;
    QIcon activeIcon;
    QString label;
};

}  // namespace lorvane
