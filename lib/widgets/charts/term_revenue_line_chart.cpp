/*
 * Plots payments as a line of weekly totals on a money axis. setPayments groups them against the
 * current local time and gives the view labels, values and axis maximum in one call, so labels and
 * points correspond by index. The constructor takes the same path.
 */
#include "lib/widgets/charts/term_revenue_line_chart.h"

#include "lib/theme/app_colors.h"
#include "lib/widgets/charts/chart_data.h"
#include "lib/widgets/charts/line_chart_view.h"
#include "platform/core/clock.h"

namespace lorvane {
namespace {

charts::LineChartView *makeRevenueView()
{
    charts::LineChartView::Config config;
    config.color = AppColors::navy();
    // The sizes from here to fontSize equal the defaults of LineChartView::Config; being set here,
    // they keep this chart unchanged if those defaults move.
    config.lineWidth = 2.5;
    config.smoothness = 0.35;
    config.dotRadius = 3;
    config.leftReserved = 38;
    config.bottomReserved = 26;
    config.fontSize = 9;
    config.axisLabel = &charts::moneyAxisLabel;
    config.tooltip = &charts::moneyTooltip;
    return new charts::LineChartView(config);
}

}  // namespace

TermRevenueLineChart::TermRevenueLineChart(const QList<FirestoreDoc> &payments, QWidget *parent)
    : ChartCard(QStringLiteral("Term Revenue Trend"), QStringLiteral("Weekly collections — last 8 weeks"),
                makeRevenueView(), {}, 180, parent),
      view_(static_cast<charts::LineChartView *>(chart()))
{
    setPayments(payments);
}

void TermRevenueLineChart::setPayments(const QList<FirestoreDoc> &payments)
{
    // The time is read on each call, so the weeks shown move on only when payments are set again.
    const charts::SlotSeries series = charts::weeklyCollections(payments, clock().localNow());
    QStringList labels;
    QList<double> values;
    for (const charts::ChartSlot &slot : series.points) {
        labels.append(slot.label);
        values.append(slot.total);
    }
    view_->setData(labels, values, series.axisMax);
    // Any payment at all draws the line, even a flat one at 0.
    view_->setEmptyText(payments.isEmpty() ? QStringLiteral("No payment data yet") : QString());
}

}  // namespace lorvane
