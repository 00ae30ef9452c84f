#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/charts/chart_legend_item.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

// What the dashboard charts show, computed from the records their dashboard
// passes in. Kept apart from painting so every total, label and percentage can
// be checked on its own.
namespace lorvane::charts {

// Left-axis label of the payment charts: 1500 -> "2k", 950 -> "950".
QString moneyAxisLabel(double value);
// Tooltip of the payment charts: 12500 -> "GHS 12.5k", 999.6 -> "GHS 1000".
QString moneyTooltip(double value);
// Short amount of the fee donut: "₵ 1.2M", "GHS 12.5k", "GHS 950".
QString shortAmount(const QString &currency, double value);
// value / total as a whole percentage, halves away from zero; 0 when total is 0.
qint64 roundedPercent(double value, double total);
QString percentText(qint64 percent);

// Tick values of a value axis from 0 to `axisMax` drawn over `pixels`: a round
// step, leaving out 0 and the maximum itself (neither is labelled).
QList<double> axisTicks(double axisMax, double pixels);

// ---- bar and line charts ----

struct ChartSlot {
    QString label;
    double total = 0;
};

struct SlotSeries {
    QList<ChartSlot> points;
    double max = 0;      // the largest slot total
    double axisMax = 0;  // top of the value axis
};

// Verified payments per calendar month, the six months ending with the month
// of `now` (local). Payments without a stored timestamp are left out.
SlotSeries monthlyCollections(const QList<FirestoreDoc> &payments, const QDateTime &now);
// Whether the monthly chart draws bars (otherwise "No payment data yet").
inline bool monthlyHasData(const SlotSeries &series) { return series.max > 0; }

// Verified payments per Monday-to-Sunday week, the eight weeks ending with the
// week of `now` (local); labelled by the Monday ("Mar3").
SlotSeries weeklyCollections(const QList<FirestoreDoc> &payments, const QDateTime &now);

// Top of the enrolment chart's axis: the largest count × 1.25 rounded up, 10
// when there is no count of at least 1.
double enrollmentAxisMax(const QList<int> &boys, const QList<int> &girls);

struct SubjectCount {
    QString subject;
    int count = 0;
};
// Submissions per subject, most first (ties in order of first appearance),
// at most `limit`; submissions without a subject do not count.
QList<SubjectCount> topSubjects(const QList<FirestoreDoc> &submissions, int limit = 6);
// Height of the subject chart's area for `rows` rows (80 when there are none).
int subjectChartHeight(int rows);

// ---- round charts ----

struct DonutSection {
    QColor color;
    double value = 0;
    QString caption;         // shown normally
    QString touchedCaption;  // shown while the pointer is on the section
};

// Collected against outstanding fees; empty when their sum is not above 0.
QList<DonutSection> feeCollectionSections(double collected, double outstanding, const QString &currency);
// The collected percentage shown in the donut's hole (0 without fees).
qint64 feeCollectedPercent(double collected, double outstanding);

// Published, then pending; empty when there is no submission.
QList<DonutSection> gradeStatusSections(int pending, int published);

struct MethodTotal {
    QString method;
    double total = 0;
};
// Verified payment amounts per method ("cash" when missing), largest first,
// ties in order of first appearance.
QList<MethodTotal> paymentMethodTotals(const QList<FirestoreDoc> &payments);
// The known methods that have a total, in the fixed legend order.
QList<ChartLegendItem> paymentMethodLegend(const QList<MethodTotal> &totals);
// One section per method; empty when the verified total is not above 0.
QList<DonutSection> paymentMethodSections(const QList<MethodTotal> &totals);
QColor paymentMethodColor(const QString &method);
QString paymentMethodLabel(const QString &method);

// Healthy, warnings, critical, leaving out the categories at 0; empty when
// there is no school at all.
QList<DonutSection> tenantHealthSections(int healthy, int warnings, int critical);

}  // namespace lorvane::charts
