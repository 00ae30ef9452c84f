#pragma once

#include <QLayout>
#include <functional>

namespace lorvane {

// Lays its items out in rows whose column count depends on the width it gets.
// In `NaturalHeight` mode each item keeps its own height (rows as tall as their
// tallest item, items top-aligned); in `Square` mode every cell is as tall as it
// is wide. The layout reports its height for a width, so it sits inside a
// scrolling page.
class ResponsiveGridLayout : public QLayout {
public:
    enum class Mode { NaturalHeight, Square };

    ResponsiveGridLayout(Mode mode, std::function<int(int)> columnsForWidth, int spacing,
                         QWidget *parent = nullptr);
    ~ResponsiveGridLayout() override;

    int columnsFor(int width) const { return columnsForWidth_(width); }
    // The width of one cell for the whole width `width`.
    qreal cellWidthFor(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;
    int itemHeight(QLayoutItem *item, int width) const;

    Mode mode_;
    std::function<int(int)> columnsForWidth_;
    int gap_;
    QList<QLayoutItem *> items_;
};

}  // namespace lorvane
