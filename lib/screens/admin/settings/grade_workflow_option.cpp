/*
 * Holds the grade review choices in one fixed table, where each entry pairs the stored value with
 * the title, description and icon shown for it.
 */
#include "lib/screens/admin/settings/grade_workflow_option.h"

#include "lib/screens/admin/settings/settings_icons.h"

namespace lorvane {

const QList<GradeWorkflowOption> &GradeWorkflowOption::all()
{
    // Built on the first call, so the icons are not created during static initialisation; later
    // calls return the same list.
    static const QList<GradeWorkflowOption> options = {
        {QStringLiteral("2step"), QStringLiteral("2-Step Approval"),
         QStringLiteral("Teacher submits → Admin approves → Admin publishes (two separate actions). Maximum control."),
         settings_icons::checklist()},
        {QStringLiteral("1step"), QStringLiteral("1-Step Approval"),
         QStringLiteral("Teacher submits → Admin approves, which immediately publishes. One click."),
         settings_icons::doubleTick()},
        {QStringLiteral("direct"), QStringLiteral("Teacher Direct"),
         QStringLiteral("Teacher submits → instantly visible to students and parents. No admin review."),
         settings_icons::lightning()},
    };
    return options;
}

}  // namespace lorvane
