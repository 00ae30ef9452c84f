#pragma once

#include <QVBoxLayout>

namespace lorvane {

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

}  // namespace lorvane
