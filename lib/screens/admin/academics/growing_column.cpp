/*
 * Inserts a row while the layouts are switched off, then leaves the arranging to one later pass.
 */
#include "lib/screens/admin/academics/growing_column.h"

#include <QWidget>

namespace lorvane::academics {

void addShown(QBoxLayout *column, QWidget *row, int index, QLayout *outer)
{
    column->setEnabled(false);
    if (outer)
        outer->setEnabled(false);
    column->insertWidget(index, row);
    row->show();
    if (outer)
        outer->setEnabled(true);
    column->setEnabled(true);
    // Posts the layout request that the disabled column held back.
    column->invalidate();
}

}  // namespace lorvane::academics
