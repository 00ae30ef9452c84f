/*
 * Turns payments, submissions and plain counts into what the charts draw: time slots, axis limits
 * and ticks, donut sections, legends and short texts. The functions keep no state between calls.
 * Those that take payments read each document through Payment and count it only if isVerified()
 * accepts it. For payment methods, paymentMethodTotals comes first, and its result feeds both
 * paymentMethodSections and paymentMethodLegend.
 */
#include "lib/widgets/charts/chart_data.h"

#include "lib/models/payment.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace lorvane::charts {
namespace {

// "Jan" … "Dec" in English whatever the machine's locale.
QString monthAbbreviation(int month)
{
    return QLocale(QLocale::English).monthName(month, QLocale::ShortFormat);
}

// The charts count only a payment that says it was verified: a record from
// before statuses were kept is left out of them.
bool isVerified(const Payment &payment) { return payment.status == QStringLiteral("verified"); }

// Leaves 30 percent of headroom above the tallest slot, so 2000 gives an axis up to 2600. Without
// any amount worth showing the axis ends at 100, since a maximum of 0 would leave nothing to scale
// by.
double axisMaxFor(double max) { return max >= 1 ? max * 1.3 : 100; }

}  // namespace

// Rounds to whole thousands, so 12400 reads "12k", where moneyTooltip keeps a decimal and says
// "GHS 12.4k".
QString moneyAxisLabel(double value)
{
    if (value >= 1000) {
        return formats::integerText(formats::roundToInteger(value / 1000)) + QStringLiteral("k");
    }
    return formats::integerText(formats::roundToInteger(value));
}

QString moneyTooltip(double value)
{
    if (value >= 1000) {
        return QStringLiteral("GHS ") + formats::fixed(value / 1000, 1) + QStringLiteral("k");
    }
    return QStringLiteral("GHS ") + formats::integerText(formats::roundToInteger(value));
}

QString shortAmount(const QString &currency, double value)
{
    QString amount;
    // The largest unit has to be tested first, as a million also passes the test for a thousand:
    // 1500000 becomes "1.5M" and 1500 becomes "1.5k".
    if (value >= 1000000) {
        amount = formats::fixed(value / 1000000, 1) + QStringLiteral("M");
    } else if (value >= 1000) {
        amount = formats::fixed(value / 1000, 1) + QStringLiteral("k");
    } else {
        amount = formats::integerText(formats::roundToInteger(value));
    }
    return currency + QLatin1Char(' ') + amount;
}

qint64 roundedPercent(double value, double total)
{
    // Written as a negation so that a NaN total ends here too, along with zero and negative ones.
    if (!(total > 0)) {
        return 0;
    }
    return formats::roundToInteger(value / total * 100);
}

QString percentText(qint64 percent) { return formats::integerText(percent) + QStringLiteral("%"); }

// Returns the values strictly between 0 and axisMax, in rising order. For an axis of 2600 on 200
// pixels, five labels are allowed and the raw step is 520. The candidates 100, 200 and 500 are too
// small, so the step is 1000 and the ticks are 1000 and 2000.
QList<double> axisTicks(double axisMax, double pixels)
{
    QList<double> ticks;
    // The logarithm below needs a positive, finite number.
    if (!(axisMax > 0) || !std::isfinite(axisMax)) {
        return ticks;
    }
    // About one label per 40 pixels, on a step of 1, 2 or 5 times a power of ten
    // (2.5 would print as a rounded "3k" on the money axes).
    const int allowed = qMax(1, int(pixels / 40));
    const double raw = axisMax / allowed;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude * 10;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance lets a candidate that equals the raw step but for a floating-point error
        // pass, instead of jumping to the next larger one.
        if (magnitude * factor >= raw - 1e-9 * raw) {
            step = magnitude * factor;
            break;
        }
    }
    // The same tolerance keeps a tick from landing on the maximum itself, and the cap of 50 bounds
    // the loop.
    for (int k = 1; k * step < axisMax - 1e-9 * axisMax && ticks.size() < 50; ++k) {
        ticks.append(k * step);
    }
    return ticks;
}

// Sums verified payments into six calendar months, oldest first, the last being the month of now
// in local time. Payments without a creation time, or outside these months, are left out.
SlotSeries monthlyCollections(const QList<FirestoreDoc> &payments, const QDateTime &now)
{
    SlotSeries series;
    const QDate today = now.toLocalTime().date();
    const QDate current(today.year(), today.month(), 1);
    QList<QDate> months;
    for (int i = 0; i < 6; ++i) {
        // i - 5 runs from -5 to 0, so in February the first slot is September of the year before.
        months.append(current.addMonths(i - 5));
        series.points.append(ChartSlot{monthAbbreviation(months.last().month()), 0});
    }
    for (const FirestoreDoc &doc : payments) {
        const Payment payment = Payment::from(doc);
        if (!isVerified(payment)) {
            continue;
        }
        const auto createdAt = payment.createdAtLocal();
        if (!createdAt) {
            continue;
        }
        const QDate day = createdAt->date();
        for (int i = 0; i < 6; ++i) {
            // The year has to match as well, or a payment from the same month a year earlier would
            // be added.
            if (day.year() == months[i].year() && day.month() == months[i].month()) {
                series.points[i].total += payment.amount;
                break;
            }
        }
    }
    for (const ChartSlot &slot : series.points) {
        series.max = qMax(series.max, slot.total);
    }
    series.axisMax = axisMaxFor(series.max);
    return series;
}

// Like monthlyCollections, but over eight weeks that start on Monday, the last being the current
// one.
SlotSeries weeklyCollections(const QList<FirestoreDoc> &payments, const QDateTime &now)
{
    SlotSeries series;
    const QDate today = now.toLocalTime().date();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so this goes back 0 to 6 days.
    const QDate currentMonday = today.addDays(-(today.dayOfWeek() - 1));
    QList<QDate> mondays;
    for (int k = 0; k < 8; ++k) {
        mondays.append(currentMonday.addDays(-7 * (7 - k)));
        // The label is the month and day of the week's Monday without a space, such as "Mar4".
        series.points.append(ChartSlot{
            monthAbbreviation(mondays.last().month()) + formats::integerText(mondays.last().day()), 0});
    }
    for (const FirestoreDoc &doc : payments) {
        const Payment payment = Payment::from(doc);
        if (!isVerified(payment)) {
            continue;
        }
        const auto createdAt = payment.createdAtLocal();
        if (!createdAt) {
            continue;
        }
        // Weeks are whole local calendar days, so the local date decides the slot.
        const qint64 offset = mondays.first().daysTo(createdAt->date());
        // The check for negative offsets must come before the division: -3 / 7 is 0 in C++, which
        // would put a payment from before the first Monday into the first week. The largest offset
        // let through, 55, falls into slot 7.
        if (offset < 0 || offset >= 8 * 7) {
            continue;
        }
        series.points[int(offset / 7)].total += payment.amount;
    }
    for (const ChartSlot &slot : series.points) {
        series.max = qMax(series.max, slot.total);
    }
    series.axisMax = axisMaxFor(series.max);
    return series;
}

double enrollmentAxisMax(const QList<int> &boys, const QList<int> &girls)
{
    int max = 0;
    for (int v : boys) {
        max = qMax(max, v);
    }
    for (int v : girls) {
        max = qMax(max, v);
    }
    // A quarter of headroom, rounded up to a whole number: a tallest bar of 30 gives 38. Empty
    // lists or all zeros give 10.
    return max >= 1 ? std::ceil(max * 1.25) : 10;
}

QList<SubjectCount> topSubjects(const QList<FirestoreDoc> &submissions, int limit)
{
    QList<SubjectCount> counts;
    // Maps each subject to its position in counts, which itself keeps the order of first
    // appearance. The positions hold only until the sort below.
    QHash<QString, qsizetype> index;
    for (const FirestoreDoc &submission : submissions) {
        const QString subject = submission.strOr(QStringLiteral("subject"));
        if (subject.isEmpty()) {
            continue;
        }
        const auto found = index.constFind(subject);
        if (found == index.constEnd()) {
            index.insert(subject, counts.size());
            counts.append(SubjectCount{subject, 1});
        } else {
            ++counts[*found].count;
        }
    }
    // Being stable, the sort leaves subjects with equal counts in the order they first appeared,
    // so the cut at limit does not depend on hash order.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const SubjectCount &a, const SubjectCount &b) { return a.count > b.count; });
    if (counts.size() > limit) {
        counts.resize(limit);
    }
    return counts;
}

int subjectChartHeight(int rows)
{
    if (rows <= 0) {
        return 80;
    }
    // One row needs 52 and is raised to 100, three rows get 140, and from seven rows on the height
    // stays at 280.
    return std::clamp(rows * 44 + 8, 100, 280);
}

QList<DonutSection> feeCollectionSections(double collected, double outstanding, const QString &currency)
{
    const double total = collected + outstanding;
    if (!(total > 0)) {
        return {};
    }
    const qint64 p = roundedPercent(collected, total);
    // The second percentage is what the first leaves of 100, so the two always add up. Rounded
    // separately, 12.5 and 87.5 could show as 13 and 88.
    return {
        DonutSection{AppColors::green(), collected, percentText(p), shortAmount(currency, collected)},
        DonutSection{AppColors::withOpacity(AppColors::chartRed(), 0.75), outstanding, percentText(100 - p),
                     shortAmount(currency, outstanding)},
    };
}

qint64 feeCollectedPercent(double collected, double outstanding)
{
    // Uses the same rounding as the first section of feeCollectionSections, so both show the same
    // number.
    return roundedPercent(collected, collected + outstanding);
}

QList<DonutSection> gradeStatusSections(int pending, int published)
{
    // Adding as double keeps two large counts from overflowing an int. A status with a count of 0
    // still gets its section, unlike in tenantHealthSections.
    const double total = double(pending) + published;
    if (total < 1) {
        return {};
    }
    return {
        DonutSection{AppColors::green(), double(published), percentText(roundedPercent(published, total)),
                     QStringLiteral("Published")},
        DonutSection{AppColors::amber(), double(pending), percentText(roundedPercent(pending, total)),
                     QStringLiteral("Pending")},
    };
}

// Sums verified payments per method, largest total first, with ties in order of first appearance.
// A payment without a method counts as cash.
QList<MethodTotal> paymentMethodTotals(const QList<FirestoreDoc> &payments)
{
    QList<MethodTotal> totals;
    QHash<QString, qsizetype> index;
    for (const FirestoreDoc &doc : payments) {
        const Payment payment = Payment::from(doc);
        if (!isVerified(payment)) {
            continue;
        }
        const QString method = payment.method.value_or(QStringLiteral("cash"));
        const double amount = payment.amount;
        const auto found = index.constFind(method);
        if (found == index.constEnd()) {
            index.insert(method, totals.size());
            totals.append(MethodTotal{method, amount});
        } else {
            totals[*found].total += amount;
        }
    }
    std::stable_sort(totals.begin(), totals.end(),
                     [](const MethodTotal &a, const MethodTotal &b) { return a.total > b.total; });
    return totals;
}

namespace {
struct KnownMethod {
    const char *key;
    const char *label;
    QRgb color;
};
// The order of this table is the order of the legend. The keys are compared exactly, including
// case, and the colours are written as alpha, red, green, blue.
constexpr KnownMethod kKnownMethods[] = {
    {"mobile_money", "Mobile Money", 0xFF001948},
    {"cash", "Cash", 0xFF22C55E},
    {"bank_transfer", "Bank Transfer", 0xFF3B82F6},
    {"cheque", "Cheque", 0xFFF59E0B},
};
const KnownMethod *knownMethod(const QString &method)
{
    for (const KnownMethod &known : kKnownMethods) {
        if (method == QLatin1String(known.key)) {
            return &known;
        }
    }
    return nullptr;
}
}  // namespace

QColor paymentMethodColor(const QString &method)
{
    const KnownMethod *known = knownMethod(method);
    // A method outside the table is drawn in grey, and paymentMethodLabel shows its raw key.
    return known ? QColor::fromRgba(known->color) : AppColors::grey();
}

QString paymentMethodLabel(const QString &method)
{
    const KnownMethod *known = knownMethod(method);
    return known ? QString::fromLatin1(known->label) : method;
}

QList<ChartLegendItem> paymentMethodLegend(const QList<MethodTotal> &totals)
{
    QList<ChartLegendItem> legend;
    // Walks the table and not the totals, so entries keep their places when the amounts change
    // rank. Methods outside the table get no entry.
    for (const KnownMethod &known : kKnownMethods) {
        const bool present = std::any_of(totals.begin(), totals.end(), [&](const MethodTotal &t) {
            return t.method == QLatin1String(known.key);
        });
        if (present) {
            legend.append(ChartLegendItem{QColor::fromRgba(known.color), QString::fromLatin1(known.label)});
        }
    }
    return legend;
}

QList<DonutSection> paymentMethodSections(const QList<MethodTotal> &totals)
{
    double total = 0;
    for (const MethodTotal &t : totals) {
        total += t.total;
    }
    if (!(total > 0)) {
        return {};
    }
    QList<DonutSection> sections;
    for (const MethodTotal &t : totals) {
        // Each share is rounded on its own, so the texts need not add up to 100: three equal
        // totals show 33% each.
        const QString percent = percentText(roundedPercent(t.total, total));
        sections.append(DonutSection{paymentMethodColor(t.method), t.total, percent,
                                     paymentMethodLabel(t.method) + QLatin1Char('\n') + percent});
    }
    return sections;
}

QList<DonutSection> tenantHealthSections(int healthy, int warnings, int critical)
{
    const double total = double(healthy) + warnings + critical;
    if (total < 1) {
        return {};
    }
    QList<DonutSection> sections;
    const struct {
        int count;
        QColor color;
        const char *label;
    } categories[] = {
        {healthy, AppColors::green(), "Healthy"},
        {warnings, AppColors::amber(), "Warnings"},
        {critical, AppColors::chartRed(), "Critical"},
    };
    for (const auto &category : categories) {
        // Empty categories are dropped, so 8 healthy, 2 warnings and 0 critical give two sections,
        // 80% and 20%.
        if (category.count > 0) {
            const QString percent = percentText(roundedPercent(category.count, total));
            sections.append(DonutSection{category.color, double(category.count), percent,
                                         QString::fromLatin1(category.label) + QLatin1Char('\n') + percent});
        }
    }
    return sections;
}

}  // namespace lorvane::charts
