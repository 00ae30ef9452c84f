/*
 * Holds the fixed list of grade review modes, each with its stored key, its texts and its icon.
 */
#include "lib/screens/admin/grade_workflow_option.h"

#include "lib/screens/shared/school_icons.h"
#include "lib/widgets/shell/shell_icons.h"

namespace lorvane {

const QList<GradeWorkflowOption> &GradeWorkflowOption::all()
{
    // Built on the first call and not at program start, because icons belong to a time when the Qt
    // application object exists. The returned reference stays valid for later callers.
    static const QList<GradeWorkflowOption> options = {
        {QStringLiteral("2step"), QStringLiteral("2-Step Approval"),
         QStringLiteral("Teacher submits \u2192 Admin approves \u2192 Admin publishes (two separate actions). "
                        "Maximum control."),
         ShellIcons::checklist()},
        {QStringLiteral("1step"), QStringLiteral("1-Step Approval"),
         QStringLiteral("Teacher submits \u2192 Admin approves, which immediately publishes. One click."),
         school_icons::doneAll()},
        {QStringLiteral("direct"), QStringLiteral("Teacher Direct"),
         QStringLiteral("Teacher submits \u2192 instantly visible to students and parents. No admin review."),
         school_icons::bolt()},
    };
    return options;
}

}  // namespace lorvane
