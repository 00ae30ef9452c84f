/*
 * Hands its cards to a grid layout that keeps their natural heights, and supplies the rule for the
 * column count.
 */
#include "lib/widgets/responsive_kpi_grid.h"

#include "lib/widgets/responsive_grid_layout.h"

namespace lorvane {

ResponsiveKpiGrid::ResponsiveKpiGrid(const QList<QWidget *> &cards, QWidget *parent)
    : QWidget(parent),
      layout_(new ResponsiveGridLayout(ResponsiveGridLayout::Mode::NaturalHeight, &columnsForWidth, 12, this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (QWidget *card : cards) {
        layout_->addWidget(card);
    }
}

int ResponsiveKpiGrid::columnsForWidth(int width)
{
    if (width >= 900) {
        return 4;
    }
    return width >= 600 ? 3 : 2;
}

// The unrounded width of one card: 924 gives four columns, so (924 - 3 * 12) / 4 = 222. The 12
// must match the spacing passed to the layout.
qreal ResponsiveKpiGrid::cardWidthForWidth(int width)
{
    const int n = columnsForWidth(width);
    return (width - 12.0 * (n - 1)) / n;
}

}  // namespace lorvane
