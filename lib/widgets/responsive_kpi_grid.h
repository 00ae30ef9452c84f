#pragma once

#include <QList>
#include <QWidget>

namespace lorvane {

class ResponsiveGridLayout;

// KPI cards in rows: four per row from 900 logical pixels of width, three from
// 600, else two, 12 pixels apart; each card keeps its own height.
class ResponsiveKpiGrid : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveKpiGrid(const QList<QWidget *> &cards, QWidget *parent = nullptr);

    static int columnsForWidth(int width);
    static qreal cardWidthForWidth(int width);
    int columnCount() const { return columnsForWidth(width()); }

private:
    ResponsiveGridLayout *layout_;
};

}  // namespace lorvane
