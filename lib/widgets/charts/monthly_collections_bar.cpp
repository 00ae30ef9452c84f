/*
 * Turns payments into one bar per month on a money axis. Each call to setPayments regroups the
 * payments against the current local time, then passes labels, totals and axis maximum to the view
 * together.
 */
#include "lib/widgets/charts/monthly_collections_bar.h"

#include "lib/theme/app_colors.h"
#include "lib/widgets/charts/bar_chart_view.h"
#include "lib/widgets/charts/chart_data.h"
#include "platform/core/clock.h"

namespace lorvane {
namespace {

charts::BarChartView *makeCollectionsView()
{
    charts::BarChartView::Config config;
    config.barWidth = 22;
    config.barGap = 0;
    config.topRadius = 5;
    config.leftReserved = 40;
    config.bottomReserved = 26;
    config.bottomFontSize = 10;
    config.leftFontSize = 9;
    config.barStyles = {{AppColors::orange(), AppColors::navy()}};
    config.axisLabel = &charts::moneyAxisLabel;
    // The tooltip callback also receives two indices, which a chart with one bar per slot has no
    // use for.
    config.tooltip = [](int, int, double v) { return charts::moneyTooltip(v); };
    return new charts::BarChartView(config);
}

}  // namespace

MonthlyCollectionsBar::MonthlyCollectionsBar(const QList<FirestoreDoc> &payments, QWidget *parent)
    : ChartCard(QStringLiteral("Monthly Collections"), QStringLiteral("Verified payments — last 6 months"),
                makeCollectionsView(), {}, 200, parent),
      view_(static_cast<charts::BarChartView *>(chart()))
{
    setPayments(payments);
}

void MonthlyCollectionsBar::setPayments(const QList<FirestoreDoc> &payments)
{
    const charts::SlotSeries series = charts::monthlyCollections(payments, clock().localNow());
    QStringList labels;
    QList<QList<double>> values;
    for (const charts::ChartSlot &slot : series.points) {
        labels.append(slot.label);
        // The view expects a list of bars per slot, hence the list of one.
        values.append(QList<double>{slot.total});
    }
    view_->setData(labels, values, series.axisMax);
    // Set on every call, since an empty string is what clears the message once data arrives.
    view_->setEmptyText(charts::monthlyHasData(series) ? QString() : QStringLiteral("No payment data yet"));
}

}  // namespace lorvane
