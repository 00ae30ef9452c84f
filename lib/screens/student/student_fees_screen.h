#pragma once

#include "lib/screens/shared/family/fees_view.h"

namespace lorvane {

// The signed-in student's own fee position, read only; always a page over the portal.
class StudentFeesScreen : public FeesView {
    Q_OBJECT
public:
    explicit StudentFeesScreen(QWidget *parent = nullptr);
};

}  // namespace lorvane
