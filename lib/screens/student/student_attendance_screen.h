#pragma once

#include "lib/screens/shared/family/attendance_view.h"

namespace lorvane {

// The signed-in student's daily attendance.
class StudentAttendanceScreen : public AttendanceView {
    Q_OBJECT
public:
    explicit StudentAttendanceScreen(bool asPage = false, QWidget *parent = nullptr);
};

}  // namespace lorvane
