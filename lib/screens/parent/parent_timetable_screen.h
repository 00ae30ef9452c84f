#pragma once

#include "lib/screens/shared/family/timetable_view.h"

namespace lorvane {

// The selected child's class timetable, one card per slot.
class ParentTimetableScreen : public TimetableView {
    Q_OBJECT
public:
    explicit ParentTimetableScreen(bool asPage = false, QWidget *parent = nullptr);
};

}  // namespace lorvane
