/*
 * Raises a too short rectangle to the height the column needs at that width before laying out.
 */
#include "lib/widgets/growing_column.h"

#include <algorithm>

namespace lorvane {

void GrowingColumn::setGeometry(const QRect &rect)
{
    QRect full = rect;
    if (hasHeightForWidth())
        full.setHeight(std::max(rect.height(), heightForWidth(rect.width())));
    QVBoxLayout::setGeometry(full);
}

}  // namespace lorvane
