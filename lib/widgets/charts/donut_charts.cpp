/*
 * Four dashboard cards that each turn their figures into sections for a donut or pie view. A
 * constructor hands a new view to the card base, keeps a typed pointer to it and then calls the
 * same setter that later updates use. The setter computes the sections, passes them to the view
 * and sets or clears the empty message according to whether there are any. Totals and percentages
 * come from the raw figures, not from the sections.
 */
#include "lib/widgets/charts/donut_charts.h"

#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/charts/chart_data.h"
#include "lib/widgets/charts/donut_chart_view.h"

#include <QPainter>
#include <QPainterPath>

namespace lorvane {
namespace {

using charts::DonutChartView;

DonutChartView *makeView(qreal hole, qreal gap, qreal radius, qreal touched, qreal caption, int size,
                         int touchedSize, int ms)
{
    // Geometry is filled by position, so these arguments must stay in the order of its fields.
    return new DonutChartView(DonutChartView::Geometry{hole, gap, radius, touched, caption, size, touchedSize, ms});
}

// A shield with a cross: the health sign shown before any scan has run.
void paintHealthIcon(QPainter &p, const QRectF &box)
{
    p.save();
    p.translate(box.topLeft());
    // The outline is drawn on a 24 by 24 grid and scaled to the box, so a 32-pixel box enlarges it
    // by a third.
    p.scale(box.width() / 24, box.height() / 24);
    QPainterPath shield;
    shield.moveTo(12, 2);
    shield.lineTo(20, 5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.6, 20.4, 12, 22);
    shield.cubicTo(7.4, 20.4, 4, 16, 4, 11);
    shield.lineTo(4, 5);
    shield.closeSubpath();
    QPainterPath cross;
    cross.addRect(QRectF(10.8, 7.5, 2.4, 9));
    cross.addRect(QRectF(7.5, 10.8, 9, 2.4));
    p.fillPath(shield.subtracted(cross.simplified()), QColor(0xFF9E9E9Eu));
    p.restore();
}

}  // namespace

// The static_cast relies on chart() returning the view given to the base, so the two must stay the
// same type. At full size this geometry needs 52 + 66 + 2 = 120 pixels from the centre, a
// 240-pixel square; the view shrinks it in less space.
FeeCollectionDonut::FeeCollectionDonut(double collected, double outstanding, const QString &currency,
                                       QWidget *parent)
    : ChartCard(QStringLiteral("Fee Collection"), QStringLiteral("Collected vs Outstanding"),
                makeView(52, 3, 60, 66, 0.65, 12, 12, 400),
                {{AppColors::green(), QStringLiteral("Collected")},
                 {AppColors::chartRed(), QStringLiteral("Outstanding")}},
                200, parent),
      view_(static_cast<DonutChartView *>(chart()))
{
    setData(collected, outstanding, currency);
}

void FeeCollectionDonut::setData(double collected, double outstanding, const QString &currency)
{
    const auto sections = charts::feeCollectionSections(collected, outstanding, currency);
    view_->setSections(sections);
    // This runs on every update because a message left from earlier empty data would go on hiding
    // the chart.
    view_->setEmptyState(sections.isEmpty() ? QStringLiteral("No fee data yet") : QString());
    // The centre text is set even without sections, since the view does not draw it while the
    // empty message shows.
    view_->setCentreText(charts::percentText(charts::feeCollectedPercent(collected, outstanding)),
                         QStringLiteral("collected"));
}

GradeStatusDonut::GradeStatusDonut(int pending, int published, QWidget *parent)
    : ChartCard(QStringLiteral("Grade Submissions"), QStringLiteral("Published vs Pending approval"),
                makeView(48, 3, 56, 62, 0.6, 10, 11, 350),
                {{AppColors::green(), QStringLiteral("Published")},
                 {AppColors::amber(), QStringLiteral("Pending Review")}},
                190, parent),
      view_(static_cast<DonutChartView *>(chart()))
{
    setData(pending, published);
}

// Pending comes first in the arguments although Published leads the legend; both are ints, so a
// swapped call would still compile.
void GradeStatusDonut::setData(int pending, int published)
{
    const auto sections = charts::gradeStatusSections(pending, published);
    view_->setSections(sections);
    view_->setEmptyState(sections.isEmpty() ? QStringLiteral("No grade submissions yet") : QString());
    // Widening the first operand makes the sum 64-bit, so two large counts cannot overflow int.
    // With 3 pending and 5 published, the centre shows 8.
    view_->setCentreText(formats::integerText(qint64(pending) + published), QStringLiteral("batches"));
}

// A hole of 0 makes the view draw wedges, and no centre text is set. The legend starts empty
// because its entries depend on the payments, and setPayments fills it.
PaymentMethodsPie::PaymentMethodsPie(const QList<FirestoreDoc> &payments, QWidget *parent)
    : ChartCard(QStringLiteral("Payment Methods"), QStringLiteral("Distribution of verified collections"),
                makeView(0, 2, 68, 78, 0.6, 10, 11, 350), {}, 190, parent),
      view_(static_cast<DonutChartView *>(chart()))
{
    setPayments(payments);
}

void PaymentMethodsPie::setPayments(const QList<FirestoreDoc> &payments)
{
    // Legend and sections are built from the same totals, so both describe the same set of
    // payments.
    const auto totals = charts::paymentMethodTotals(payments);
    const auto sections = charts::paymentMethodSections(totals);
    setLegend(charts::paymentMethodLegend(totals));
    view_->setSections(sections);
    view_->setEmptyState(sections.isEmpty() ? QStringLiteral("No verified payments yet") : QString());
}

TenantHealthDonut::TenantHealthDonut(int healthy, int warnings, int critical, QWidget *parent)
    : ChartCard(QStringLiteral("Tenant Health"), QStringLiteral("Status after diagnostics scan"),
                makeView(50, 3, 60, 66, 0.65, 10, 11, 400),
                {{AppColors::green(), QStringLiteral("Healthy")},
                 {AppColors::amber(), QStringLiteral("Warnings")},
                 {AppColors::chartRed(), QStringLiteral("Critical")}},
                200, parent),
      view_(static_cast<DonutChartView *>(chart()))
{
    setData(healthy, warnings, critical);
}

void TenantHealthDonut::setData(int healthy, int warnings, int critical)
{
    const auto sections = charts::tenantHealthSections(healthy, warnings, critical);
    view_->setSections(sections);
    if (sections.isEmpty()) {
        view_->setEmptyState(QStringLiteral("Run diagnostics to see health"), &paintHealthIcon);
    } else {
        // Leaving out the icon argument also clears the shield set by an earlier empty state.
        view_->setEmptyState(QString());
    }
    // Addition runs left to right, so the one cast keeps both sums in 64 bits.
    view_->setCentreText(formats::integerText(qint64(healthy) + warnings + critical), QStringLiteral("tenants"));
}

}  // namespace lorvane
