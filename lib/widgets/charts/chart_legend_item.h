#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace lorvane {

// One legend entry of a chart card: a colour swatch and its label.
struct ChartLegendItem {
    QColor color;
    QString label;

    friend bool operator==(const ChartLegendItem &a, const ChartLegendItem &b)
    {
        return a.color == b.color && a.label == b.label;
    }
};

}  // namespace lorvane
