#pragma once

#include "lib/screens/shared/family/timetable_view.h"

namespace lorvane {

// The signed-in student's class timetable as a table of slots by weekday.
class StudentTimetableScreen : public TimetableView {
    Q_OBJECT
public:
    explicit StudentTimetableScreen(bool asPage = false, QWidget *parent = nullptr);
};

}  // namespace lorvane
