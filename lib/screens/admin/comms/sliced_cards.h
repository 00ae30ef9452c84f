#pragma once

// Cards added to a shown column a slice at a time (see sliced_fill.h): the
// column is laid out once per slice rather than once per card.

class QBoxLayout;
class QWidget;

namespace lorvane::comms {

// Adds `card` to the end of `column` and shows it. Showing a card in a column
// already on screen would lay out the whole column (and every column above
// it) again, for every card of a slice: the column's layout waits instead
// until the slice is over and then places them all at once.
void addShownCard(QBoxLayout *column, QWidget *card);

// Lays out now whatever `column` holds, its last slice included, and the
// pages around it (before reading a scroll range or restoring a position).
void settleCards(QBoxLayout *column);

}  // namespace lorvane::comms
