#pragma once

#include <QIcon>
#include <QList>
#include <QString>

namespace lorvane {

// One way a school reviews the grades its teachers submit; `value` is what the
// school's `gradeWorkflow` stores. The setup wizard and the school settings
// offer the same list.
struct GradeWorkflowOption {
    QString value;
    QString title;
    QString description;
    QIcon icon;

    // The three choices, in the order they are offered: "2step", "1step", "direct".
    static const QList<GradeWorkflowOption> &all();
};

}  // namespace lorvane
