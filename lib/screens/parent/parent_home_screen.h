#pragma once

#include "lib/screens/shared/family/home_view.h"

namespace lorvane {

// The parent's dashboard for the selected child, the first tab of the parent portal.
class ParentHomeScreen : public HomeView {
    Q_OBJECT
public:
    explicit ParentHomeScreen(QWidget *parent = nullptr);
};

}  // namespace lorvane
