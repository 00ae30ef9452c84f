#pragma once

#include "lib/screens/shared/family/attendance_view.h"

namespace lorvane {

// The selected child's daily attendance.
class ParentAttendanceScreen : public AttendanceView {
    Q_OBJECT
public:
    explicit ParentAttendanceScreen(bool asPage = false, QWidget *parent = nullptr);
};

}  // namespace lorvane
