#pragma once

#include "lib/screens/shared/permitted_tabs_layout.h"

namespace lorvane {

// The accountant's portal at "/accountant": the home, finance, statements and
// reports tabs that the user's tab privileges grant, in the kit's portal shell.
// Every visible tab's screen is built with the portal and kept alive, so their
// live queries stay open while the portal is shown.
class AccountantLayout : public PermittedTabsLayout {
    Q_OBJECT
public:
    explicit AccountantLayout(QWidget *parent = nullptr);
};

}  // namespace lorvane
