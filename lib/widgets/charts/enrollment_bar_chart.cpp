/*
 * Shows boys and girls as paired bars, one pair per label, inside a titled card. The card is built
 * around a view configured up front, and the constructor then loads its data through the same
 * setData that later updates use. Within each pair the order is boys, then girls, and styles,
 * legend, tooltip and values all depend on it.
 */
#include "lib/widgets/charts/enrollment_bar_chart.h"

#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/charts/bar_chart_view.h"
#include "lib/widgets/charts/chart_data.h"

namespace lorvane {
namespace {

charts::BarChartView *makeView()
{
    charts::BarChartView::Config config;
    config.barWidth = 14;
    config.barGap = 4;
    config.topRadius = 4;
    config.leftReserved = 30;
    config.bottomReserved = 28;
    config.bottomFontSize = 10;
    config.leftFontSize = 10;
    config.barStyles = {{AppColors::blue(), {}}, {AppColors::brown(), {}}};
    config.axisLabel = [](double v) { return formats::integerText(formats::roundToInteger(v)); };
    // Bar 0 is the boys' value because setData puts it first; swapping the order there would
    // mislabel both bars.
    config.tooltip = [](int, int bar, double v) {
        return QString::fromLatin1(bar == 0 ? "Boys" : "Girls") + QLatin1Char('\n') +
               formats::integerText(formats::roundToInteger(v));
    };
    return new charts::BarChartView(config);
}

}  // namespace

EnrollmentBarChart::EnrollmentBarChart(const QStringList &labels, const QList<int> &boys,
                                       const QList<int> &girls, QWidget *parent)
    : ChartCard(QStringLiteral("Enrollment Breakdown"), QStringLiteral("Boys vs Girls per school level"),
                makeView(), {{AppColors::blue(), QStringLiteral("Boys")}, {AppColors::brown(), QStringLiteral("Girls")}},
                210, parent),
      view_(static_cast<charts::BarChartView *>(chart()))
{
    setData(labels, boys, girls);
}

void EnrollmentBarChart::setData(const QStringList &labels, const QList<int> &boys, const QList<int> &girls)
{
    QList<QList<double>> values;
    for (int i = 0; i < labels.size(); ++i) {
        // value(i) yields 0 past the end of a list, so a short list gives a zero bar rather than
        // an invalid read.
        values.append(QList<double>{double(boys.value(i)), double(girls.value(i))});
    }
    view_->setData(labels, values, charts::enrollmentAxisMax(boys, girls));
}

}  // namespace lorvane
