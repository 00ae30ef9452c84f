/*
 * Places items row by row in equal columns, asking a callback for the column count at each width.
 * place() does the work for both measuring and moving: heightForWidth() runs it dry, setGeometry()
 * runs it for real, so the height promised and the height used come from the same sums. The layout
 * owns its items and deletes them at the end.
 */
#include "lib/widgets/responsive_grid_layout.h"

#include <QWidget>
#include <cmath>

namespace lorvane {

ResponsiveGridLayout::ResponsiveGridLayout(Mode mode, std::function<int(int)> columnsForWidth, int spacing,
                                           QWidget *parent)
    : QLayout(parent), mode_(mode), columnsForWidth_(std::move(columnsForWidth)), gap_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ResponsiveGridLayout::~ResponsiveGridLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void ResponsiveGridLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *ResponsiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem *ResponsiveGridLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

qreal ResponsiveGridLayout::cellWidthFor(int width) const
{
    // At least one column, whatever the callback answers, so the division below cannot be by zero.
    const int n = qMax(1, columnsFor(width));
    return qMax(0.0, (width - qreal(gap_) * (n - 1)) / n);
}

int ResponsiveGridLayout::itemHeight(QLayoutItem *item, int width) const
{
    if (item->hasHeightForWidth()) {
        return item->heightForWidth(width);
    }
    return item->sizeHint().height();
}

QSize ResponsiveGridLayout::sizeHint() const
{
    // A useful width for an unconstrained parent: two columns of their hints.
    int widest = 0;
    for (QLayoutItem *item : items_) {
        widest = qMax(widest, item->sizeHint().width());
    }
    // With a widest hint of 120 and a gap of 12 this is 252; narrow or absent items fall back to
    // 200.
    const int width = qMax(2 * widest + gap_, 200);
    return {width, heightForWidth(width)};
}

// A zero minimum lets the parent shrink the grid freely; the columns then adapt to the width.
QSize ResponsiveGridLayout::minimumSize() const { return {0, 0}; }

int ResponsiveGridLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

void ResponsiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int ResponsiveGridLayout::place(const QRect &rect, bool apply) const
{
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : items_) {
        // An item whose widget is hidden counts as empty and is left out, so it leaves no hole in
        // the row.
        if (!item->isEmpty()) {
            visible.append(item);
        }
    }
    if (visible.isEmpty()) {
        return 0;
    }
    const int n = qMax(1, columnsFor(rect.width()));
    const qreal cell = cellWidthFor(rect.width());
    qreal y = rect.y();
    for (int start = 0; start < visible.size(); start += n) {
        int rowHeight = 0;
        const int end = qMin(int(visible.size()), start + n);
        for (int i = start; i < end; ++i) {
            const int column = i - start;
            // Edges are rounded per cell so that the gaps stay exact.
            const int left = qRound(rect.x() + column * (cell + gap_));
            // For a width of 100, three columns and a gap of 10, the cell is 26.67: the items span
            // 0 to 27, 37 to 63 and 73 to 100, so widths vary by a pixel while both gaps stay 10.
            const int right = qRound(rect.x() + column * (cell + gap_) + cell);
            const int w = right - left;
            const int h = mode_ == Mode::Square ? w : itemHeight(visible[i], w);
            rowHeight = qMax(rowHeight, h);
            if (apply) {
                visible[i]->setGeometry(QRect(left, qRound(y), w, h));
            }
        }
        y += rowHeight;
        // The gap goes between rows only, not below the last one.
        if (end < visible.size()) {
            y += gap_;
        }
    }
    return qRound(y - rect.y());
}

}  // namespace lorvane
