#pragma once

#include "lib/widgets/growing_column.h"

#include <QBoxLayout>

class QWidget;

namespace lorvane::academics {

// Puts `row` at `index` of `column` (-1: at its end) and shows it at once, so
// that a slice's time counts its polish too. Showing a row in a shown list
// lays the list and the layouts around it out there and then, asking every
// card made so far for its height: with `column` and `outer` (the page's
// column holding it, when it is not that one) held meanwhile, they are laid
// out once, on the next turn, whatever the slice made.
void addShown(QBoxLayout *column, QWidget *row, int index = -1, QLayout *outer = nullptr);

}  // namespace lorvane::academics
