#pragma once

#include "lib/widgets/charts/chart_data.h"
#include "lib/widgets/charts/chart_motion.h"

#include <QWidget>
#include <functional>

namespace lorvane::charts {

// A donut (or, with no hole, a pie) painted with QPainter. Sections start at
// twelve o'clock and run clockwise, separated by a thin gap, each with its
// caption inside. The section under the pointer is "touched": drawn wider with
// its touched caption; leaving the chart or releasing a press clears it.
class DonutChartView : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        qreal holeRadius = 50;
        qreal gap = 3;
        qreal radius = 60;         // the section's thickness outside the hole
        qreal touchedRadius = 66;
        qreal captionPosition = 0.65;  // along the thickness, from the hole
        int captionSize = 10;
        int touchedCaptionSize = 11;
        int animationMs = 400;
    };

    explicit DonutChartView(Geometry geometry, QWidget *parent = nullptr);

    void setSections(const QList<DonutSection> &sections);
    // The two lines in the hole (a figure above a small label); empty: none.
    void setCentreText(const QString &figure, const QString &label);
    // A non-empty text replaces the chart (with `icon` painted above it when set).
    void setEmptyState(const QString &text, std::function<void(QPainter &, const QRectF &)> icon = {});

    const QList<DonutSection> &sections() const { return target_; }
    QString emptyText() const { return emptyText_; }
    QString centreFigure() const { return centreFigure_; }
    QString centreLabel() const { return centreLabel_; }
    // The touched index survives new data and may point past the sections.
    int touchedIndex() const { return touched_; }
    // The caption section `index` shows now (the touched one its touched caption).
    QString captionOf(int index) const;
    // The section under `point`, or -1.
    int sectionAt(const QPointF &point) const;
    // A point in the middle of section `index` (for tests and tooltips).
    QPointF sectionCentre(int index) const;
    // The captions drawn now and where: the touched section's always, then the
    // others in order, each only where it overlaps none already placed (the
    // legend and the touched caption name a sliver too thin for its own).
    QList<std::pair<int, QRectF>> placedCaptions() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Shown {
        double value = 0;
        qreal radius = 0;
    };
    void setTouched(int index);
    void animateTo(const QList<Shown> &target);
    QList<Shown> targetShapes() const;
    QList<Shown> currentShapes() const;
    qreal scale() const;
    QPointF centre() const { return QRectF(rect()).center(); }
    // Start angle and sweep (degrees, clockwise from twelve o'clock) of each section.
    QList<std::pair<qreal, qreal>> angles(const QList<Shown> &shapes) const;

    Geometry geometry_;
    QList<DonutSection> target_;
    QList<Shown> from_;
    QList<Shown> to_;
    int touched_ = -1;
    QString centreFigure_;
    QString centreLabel_;
    QString emptyText_;
    std::function<void(QPainter &, const QRectF &)> emptyIcon_;
    ChartMotion motion_;
};

}  // namespace lorvane::charts
