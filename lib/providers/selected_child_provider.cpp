/*
 * Stores the picked child's id and announces it only when it differs.
 */
#include "lib/providers/selected_child_provider.h"

namespace lorvane {

void SelectedChildStore::set(std::optional<QString> studentId)
{
    if (studentId == value_)
        return;
    value_ = std::move(studentId);
    emit changed();
}

}  // namespace lorvane
