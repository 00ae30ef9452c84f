/*
 * Places items left to right and starts a new row when the next one would pass the right edge. A
 * single routine both measures and moves, so the height reported for a width agrees with the rows
 * later laid out.
 */
#include "lib/widgets/flow_layout.h"

#include <QWidget>

namespace lorvane {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget *parent)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; `takeAt` gives null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// The rectangle's zero height does not matter, since wrapping looks only at the width.
int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        // The preferred size is one unwrapped row, with spacing only between items: widths 30 and
        // 40 spaced by 8 give 78.
        width += item->sizeHint().width() + (width > 0 ? hSpacing_ : 0);
        height = qMax(height, item->sizeHint().height());
    }
    return {width, height};
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    return size;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // `right()` is one less than x plus width, hence the 1. In a width of 100 with spacing 8,
        // a 60-wide item leaves x at 68, so a 40-wide one wraps. An item at the row's start never
        // wraps, however wide.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += rowHeight + vSpacing_;
            rowHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + hSpacing_;
        rowHeight = qMax(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y();
}

}  // namespace lorvane
