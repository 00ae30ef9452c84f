#pragma once

#include "platform/cloud/value.h"

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

namespace lorvane::academics {

// The colour family of a subject's cells, by words in its name (maths amber,
// English blue, science green, French indigo, ICT or computing purple, else grey).
struct SubjectColors {
    QColor background;  // drawn at 15 % opacity
    QColor accent;      // the bar on the cell's left edge
    QColor text;        // the subject's name, in the light theme
};
SubjectColors subjectColor(const QString &subjectName);

// The saved cell of a class: schedule → day → slot index as text → class name.
// None when any level is missing or not a map.
std::optional<cloud::ValueMap> savedCell(const cloud::ValueMap &schedule, const QString &day, int slot,
                                         const QString &className);

// The saved timetable of one class: the five days down, the eight teaching
// periods across, scrolling sideways when wider than its place. Null when the
// saved data holds no schedule map.
QWidget *buildSavedGrid(const cloud::ValueMap &saved, const QString &className, QWidget *parent);

}  // namespace lorvane::academics
