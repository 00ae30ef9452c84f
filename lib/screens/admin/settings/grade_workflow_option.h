#pragma once

#include <QIcon>
#include <QList>
#include <QString>

namespace lorvane {

// One choice of how a school reviews teachers' grade submissions, as the
// settings page (and the first-run set-up) offers it.
struct GradeWorkflowOption {
    QString value;  // stored in the school's gradeWorkflow
    QString title;
    QString description;
    QIcon icon;

    // "2step", "1step" and "direct", in this order.
    static const QList<GradeWorkflowOption> &all();
};

}  // namespace lorvane
