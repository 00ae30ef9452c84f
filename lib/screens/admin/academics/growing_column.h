#pragma once

#include <QVBoxLayout>

class QWidget;

namespace lorvane::academics {

// A column of cards that grows at its foot a slice at a time (fillInSlices)
// inside a scrolling page.
//
// Before the page has grown to take a slice of new cards, the column is laid
// out once in the height it had: a box layout then squeezes every card, and
// the page's growth stretches them back, so each slice moved, resized and
// repainted every card made so far. Here a card keeps the height its width
// asks for; the few cards past the column's foot are hidden by it until the
// page has grown, in the same turn.
class GrowingColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect &rect) override;
};

// Puts `row` at `index` of `column` (-1: at its end) and shows it at once, so
// that a slice's time counts its polish too. Showing a row in a shown list
// lays the list and the layouts around it out there and then, asking every
// card made so far for its height: with `column` and `outer` (the page's
// column holding it, when it is not that one) held meanwhile, they are laid
// out once, on the next turn, whatever the slice made.
void addShown(QBoxLayout *column, QWidget *row, int index = -1, QLayout *outer = nullptr);

}  // namespace lorvane::academics
