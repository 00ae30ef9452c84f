#pragma once

#include <QList>
#include <QWidget>

namespace lorvane {

class ResponsiveGridLayout;

// Quick-action tiles in square cells: six per row from 900 logical pixels, four
// from 600, else three, 10 pixels apart in both directions.
class ResponsiveActionGrid : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveActionGrid(const QList<QWidget *> &tiles, QWidget *parent = nullptr);

    static int columnsForWidth(int width);
    int columnCount() const { return columnsForWidth(width()); }

private:
    ResponsiveGridLayout *layout_;
};

}  // namespace lorvane
