/*
 * Hands its tiles to a square-celled grid layout and supplies the rule for the column count.
 */
#include "lib/widgets/responsive_action_grid.h"

#include "lib/widgets/responsive_grid_layout.h"

namespace lorvane {

ResponsiveActionGrid::ResponsiveActionGrid(const QList<QWidget *> &tiles, QWidget *parent)
    : QWidget(parent),
      layout_(new ResponsiveGridLayout(ResponsiveGridLayout::Mode::Square, &columnsForWidth, 10, this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for the height that belongs to a width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget *tile : tiles) {
        // The grid decides each tile's size: the whole square cell.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout_->addWidget(tile);
    }
}

// A width of 920 gives six columns, so each cell is (920 - 5 * 10) / 6 = 145 pixels.
int ResponsiveActionGrid::columnsForWidth(int width)
{
    if (width >= 900) {
        return 6;
    }
    return width >= 600 ? 4 : 3;
}

}  // namespace lorvane
