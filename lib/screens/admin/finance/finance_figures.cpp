/*
 * Adds fee records up into class rows and totals, shapes monthly sums for a chart, and filters and
 * sorts what the lists show. What a record billed, collected and still owes comes from the money
 * rules, so the class rows, report totals and billing totals rest on the same three amounts. The
 * functions keep no changing state between calls. Billing records are prepared once as entries and
 * can then be matched against many searches.
 */
#include "lib/screens/admin/finance/finance_figures.h"

#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "records/school_records.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace lorvane::finance {

namespace f = records::field;
namespace v = records::value;

namespace {

QString statusOf(const FirestoreDoc &doc)
{
    return doc.str(f::status).value_or(QString());
}

// What the class was billed as: `className`, else the older `class`.
QString classKey(const FirestoreDoc &fee)
{
    if (const auto name = fee.str(f::className))
        return *name;
    if (const auto name = fee.str(f::legacyClass))
        return *name;
    // Records with neither field share one "Unknown" row.
    return QStringLiteral("Unknown");
}

// Takes the rounded percentage, so 74.6% arrives as 75 and is green; 74 and 50 are amber, 49 is
// red.
QColor rowColor(int pct)
{
    if (pct >= 75)
        return AppColors::green();
    if (pct >= 50)
        return AppColors::amber();
    return AppColors::chartRed();
}

}  // namespace

QString shortCedis(double amount)
{
    return money::cedisShort(amount, 2);
}

QString wholeGhs(double amount)
{
    return money::ghsWhole(amount);
}

QString cedis(double amount)
{
    return money::cedis(amount);
}

cloud::Value storedAmount(const QString &text, double value)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    bool fits = false;
    const qint64 integer = trimmed.toLongLong(&fits);
    // Both tests are needed: the pattern keeps "350.0" out of the integers, and fits catches whole
    // numbers too long for 64 bits, for which toLongLong returns 0. Those are stored as floating
    // point.
    if (whole.match(trimmed).hasMatch() && fits)
        return cloud::Value(integer == 0 ? qint64(0) : integer);
    return cloud::Value(value);
}

QString initials(const std::optional<QString> &name)
{
    if (!name)
        return QStringLiteral("—");
    QString letters;
    int words = 0;
    // Skipping empty parts guarantees that word.front() has a character to read. " ada  mensah
    // osei" gives "am"; an empty name gives empty text, not the dash.
    for (const QString &word : name->split(u' ', Qt::SkipEmptyParts)) {
        letters += word.front();
        if (++words == 2)
            break;
    }
    return letters;
}

bool finPriv(const QStringList &privileges, const QString &key, const std::optional<QString> &role)
{
    if (role && *role == QLatin1String("accountant") && !privileges.isEmpty())
        return privileges.contains(key);
    return true;
}

QList<QDate> chartMonthBounds(const QDate &today)
{
    // Counting from the first of the month keeps addMonths from shortening a day such as the 31st.
    // For 15 March 2024 the bounds run from 1 October 2023 to 1 April 2024, seven dates for six
    // months.
    const QDate current(today.year(), today.month(), 1);
    QList<QDate> bounds;
    for (int i = -5; i <= 1; ++i)
        bounds.append(current.addMonths(i));
    return bounds;
}

QList<MonthBucket> monthlyBuckets(const QList<double> &totals, const QDate &today)
{
    const QList<QDate> bounds = chartMonthBounds(today);
    QList<MonthBucket> buckets;
    for (int i = 0; i < 6; ++i) {
        // value() yields 0 for a month missing from the list, so a short list still gives six
        // columns. The seventh bound only ends the last month and gets no column.
        const double total = totals.value(i);
        buckets.append({QLocale::c().monthName(bounds.at(i).month(), QLocale::ShortFormat).toUpper(), total,
                        shortCedis(total)});
    }
    return buckets;
}

double chartScale(const QList<MonthBucket> &buckets)
{
    // Starting at 1 keeps the scale above zero when no money came in, so it can be divided by.
    double scale = 1;
    for (const MonthBucket &bucket : buckets)
        scale = std::max(scale, bucket.total);
    return scale;
}

QList<Payment> recentPayments(const QList<FirestoreDoc> &payments)
{
    QList<Payment> recent;
    for (const FirestoreDoc &document : payments) {
        if (recent.size() == 5)
            break;
        // Payments that do not count are passed over without using up one of the five places.
        if (Payment payment = Payment::from(document); money::isCountedPayment(payment))
            recent.append(std::move(payment));
    }
    return recent;
}

OverviewFigures overviewOf(double received, const money::FeeSummary &fees)
{
    OverviewFigures figures;
    figures.hasFees = fees.hasFees;
    // Without a bill, the money received is all there is to show.
    figures.collected = fees.hasFees ? fees.collected : received;
    figures.expected = fees.hasFees ? fees.billed : received;
    figures.outstanding = fees.outstanding;
    figures.overdue = int(fees.overdue);
    figures.rate = money::collectionRate(figures.collected, figures.expected);
    return figures;
}

QList<ClassRow> classRows(const QList<FirestoreDoc> &fees)
{
    QList<ClassRow> rows;
    // Maps a class key to its row's index. An index stays valid when appending moves the rows in
    // memory; a pointer would not.
    QHash<QString, qsizetype> at;
    for (const FirestoreDoc &fee : fees) {
        const QString key = classKey(fee);
        auto found = at.constFind(key);
        if (found == at.constEnd()) {
            // The size is read before the append, so it is the index the new row is about to get.
            found = at.insert(key, rows.size());
            rows.append(ClassRow{key, 0, 0, 0, 0, 0, {}});
        }
        ClassRow &row = rows[*found];
        row.collectedAmt += money::collected(fee);
        row.expected += money::billed(fee);
        row.outstandingAmt += money::owed(fee);
        ++row.students;
    }
    for (ClassRow &row : rows) {
        // 450 collected of 600 gives 75. 700 of 600 would round to 117 and is held at 100, and a
        // class with nothing billed gets 0 instead of a division by zero.
        row.pct = row.expected > 0
                      ? int(std::clamp<qint64>(formats::roundToInteger(row.collectedAmt / row.expected * 100), 0, 100))
                      : 0;
        row.color = rowColor(row.pct);
    }
    return rows;
}

const QList<SortOption> &reportSortOptions()
{
    static const QList<SortOption> options{
        {ReportSort::RateDesc, QStringLiteral("Collection Rate ↓ (highest first)")},
        {ReportSort::RateAsc, QStringLiteral("Collection Rate ↑ (lowest first)")},
        {ReportSort::CollectedDesc, QStringLiteral("Collected Amount ↓")},
        {ReportSort::OutstandingDesc, QStringLiteral("Outstanding Amount ↓")},
        {ReportSort::ClassAz, QStringLiteral("Class Name A → Z")},
    };
    return options;
}

QList<ClassRow> shownRows(QList<ClassRow> rows, Level level, ReportSort sort)
{
    if (level != Level::All) {
        const QString prefix = level == Level::Primary ? QStringLiteral("primary") : QStringLiteral("jhs");
        // The class name is lowered before the comparison, so "Primary 4" and "PRIMARY 4" both
        // stay under Primary. A class such as "KG 2" appears only under All.
        rows.removeIf([&prefix](const ClassRow &row) { return !row.cls.toLower().startsWith(prefix); });
    }
    const auto order = [sort](const ClassRow &a, const ClassRow &b) {
        // The comparisons must stay strict, as stable_sort needs equal rows to compare false both
        // ways. Names compare character by character, which puts "JHS 10" before "JHS 2".
        switch (sort) {
        case ReportSort::RateDesc: return a.pct > b.pct;
        case ReportSort::RateAsc: return a.pct < b.pct;
        case ReportSort::CollectedDesc: return a.collectedAmt > b.collectedAmt;
        case ReportSort::OutstandingDesc: return a.outstandingAmt > b.outstandingAmt;
        case ReportSort::ClassAz: return QString::compare(a.cls, b.cls) < 0;
        }
        return false;
    };
    std::stable_sort(rows.begin(), rows.end(), order);
    return rows;
}

ReportTotals reportTotals(const QList<FirestoreDoc> &fees)
{
    ReportTotals totals;
    for (const FirestoreDoc &fee : fees) {
        totals.expected += money::billed(fee);
        totals.collected += money::collected(fee);
        totals.outstanding += money::owed(fee);
    }
    // Works from the summed amounts, not from an average of class rates, so large classes weigh
    // more. 250 of 300 gives "83.3%". Unlike a class row's percentage it is not capped, so
    // overpayment can take it above 100.
    totals.rate = (totals.expected > 0 ? formats::fixed(totals.collected / totals.expected * 100, 1)
                                       : QStringLiteral("0.0"))
                  + u'%';
    return totals;
}

namespace {

BillingEntry billingEntry(const FirestoreDoc &fee)
{
    return BillingEntry{fee, fee.strOr(f::studentName).toLower(), statusOf(fee)};
}

}  // namespace

bool billingShows(const FirestoreDoc &fee, const std::optional<QString> &status, const QString &query)
{
    // Goes through the same entry and match as the prepared list, so a single record and a whole
    // list follow one rule.
    return billingMatches(billingEntry(fee), status, query.trimmed().toLower());
}

QList<BillingEntry> billingEntries(const QList<FirestoreDoc> &fees)
{
    QList<BillingEntry> entries;
    entries.reserve(fees.size());
    for (const FirestoreDoc &fee : fees)
        entries.append(billingEntry(fee));
    return entries;
}

bool billingMatches(const BillingEntry &entry, const std::optional<QString> &status, const QString &needle)
{
    if (status) {
        // Choosing unpaid also takes outstanding records, but choosing outstanding does not take
        // unpaid ones. A record without a status reads as empty text and so fails either choice.
        const bool passes = *status == v::feeUnpaid
                                ? (entry.status == v::feeUnpaid || entry.status == v::feeOutstanding)
                                : entry.status == *status;
        if (!passes)
            return false;
    }
    // The search is case-sensitive here and relies on both sides being lowered: "mens" finds "ama
    // mensah", while "Mens" would find nothing.
    return needle.isEmpty() || entry.name.contains(needle);
}

// An empty list leaves the three sums at zero.
BillingTotals billingTotals(const QList<FirestoreDoc> &fees)
{
    BillingTotals totals;
    for (const FirestoreDoc &fee : fees) {
        totals.receivable += money::billed(fee);
        totals.collected += money::collected(fee);
        totals.outstanding += money::owed(fee);
    }
    return totals;
}

}  // namespace lorvane::finance
