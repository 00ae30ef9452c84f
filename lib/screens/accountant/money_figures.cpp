/*
 * Works out the amounts and labels for statements, reports and class rankings from records the
 * caller passes in. Nothing is stored between calls, and the current time or day comes in as an
 * argument, so the same input gives the same result. Sums of payments take in only those that
 * money::isCountedPayment accepts. For a report, rangeFor turns a period into start and end
 * moments, reportFigures sums what falls between them by category, and categoryLines turns such
 * sums into sorted lines with percentages.
 */
#include "lib/screens/accountant/money_figures.h"

#include "lib/models/payment.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "records/school_records.h"

#include <QHash>
#include <algorithm>

namespace lorvane::accountant {

namespace f = records::field;

bool isVerifiedPayment(const FirestoreDoc &payment)
{
    return money::isCountedPayment(payment);
}

QList<FirestoreDoc> inPeriod(const QList<FirestoreDoc> &records, const std::optional<QDate> &first,
                             const std::optional<QDate> &last)
{
    // Unless both days are given there is no period, and all records come back, also those without
    // a creation time. With a period, records lacking that time are left out.
    if (!first || !last)
        return records;
    const QDateTime from(*first, QTime(0, 0));
    // The bound lies 86400 seconds past the last day's midnight, so that records made during that
    // day are kept.
    const QDateTime until = QDateTime(*last, QTime(0, 0)).addSecs(86400);
    QList<FirestoreDoc> kept;
    for (const FirestoreDoc &record : records) {
        const std::optional<QDateTime> at = record.dateTime(f::createdAt);
        if (at && *at >= from && *at <= until)
            kept.append(record);
    }
    return kept;
}

StatementTotals statementTotals(const QList<FirestoreDoc> &feeRecords, const QList<FirestoreDoc> &payments)
{
    // Each fee record adds to billed, but a payment must count to add to paid. Fees of 500 and 300
    // with a counted payment of 400 and an uncounted one of 100 give 800 billed and 400 paid.
    StatementTotals totals;
    for (const FirestoreDoc &fee : feeRecords)
        totals.billed += money::billed(fee);
    for (const FirestoreDoc &document : payments)
        if (const Payment payment = Payment::from(document); money::isCountedPayment(payment))
            totals.paid += payment.amount;
    return totals;
}

QString feeChargeText(const FirestoreDoc &feeRecord)
{
    if (const auto description = feeRecord.str(f::description))
        return *description;
    if (const auto name = feeRecord.str(f::name))
        return *name;
    return QStringLiteral("Fee charge");
}

QString paymentMethodText(const FirestoreDoc &document)
{
    const Payment payment = Payment::from(document);
    QString text = DocumentExport::paymentMethodLabel(payment.method);
    // A payment that doesn't count says why: with the status "pending" the label is followed by "
    // (pending)", without a status by " (unverified)".
    if (!money::isCountedPayment(payment))
        text += QStringLiteral(" (") + payment.status.value_or(QStringLiteral("unverified")) + u')';
    return text;
}

QString termLabel(const QDate &today)
{
    // September to December is the first term, January to April the second, May to August the
    // third. rangeFor uses the same month limits for its dates and takes its label from here, so
    // the two must change together.
    if (today.month() >= 9)
        return QStringLiteral("First Term");
    if (today.month() <= 4)
        return QStringLiteral("Second Term");
    return QStringLiteral("Third Term");
}

QString academicYearLabel(const QDate &today)
{
    const int y = today.year();
    // The year turns in September: October 2025 gives "2025/2026", and March 2025 gives
    // "2024/2025".
    return today.month() >= 9 ? QStringLiteral("%1/%2").arg(y).arg(y + 1) : QStringLiteral("%1/%2").arg(y - 1).arg(y);
}

ReportRange rangeFor(ReportPeriod period, const std::optional<QDate> &customStart,
                     const std::optional<QDate> &customEnd, const QDateTime &now)
{
    const QDate today = now.date();
    const int y = today.year();
    const int m = today.month();
    const auto midnight = [](const QDate &day) { return QDateTime(day, QTime(0, 0)); };
    // One second before the midnight that opens `next`.
    const auto before = [&](const QDate &next) { return midnight(next).addSecs(-1); };
    // Counting months from the first of the month crosses year ends correctly: in January, one
    // month back is 1 December of the year before.
    const QDate monthStart(y, m, 1);
    switch (period) {
    case ReportPeriod::ThisMonth:
        // On 15 March 2025 this runs from 1 March 00:00:00 to 31 March 23:59:59.
        return {midnight(monthStart), before(monthStart.addMonths(1)), QStringLiteral("This Month")};
    case ReportPeriod::LastMonth:
        return {midnight(monthStart.addMonths(-1)), before(monthStart), QStringLiteral("Last Month")};
    case ReportPeriod::ThisTerm:
        if (m >= 9)
            return {midnight(QDate(y, 9, 1)), before(QDate(y + 1, 1, 1)), termLabel(today)};
        if (m <= 4)
            return {midnight(QDate(y, 1, 1)), before(QDate(y, 5, 1)), termLabel(today)};
        return {midnight(QDate(y, 5, 1)), before(QDate(y, 9, 1)), termLabel(today)};
    case ReportPeriod::ThisYear:
        return {midnight(QDate(y, 1, 1)), before(QDate(y + 1, 1, 1)), QStringLiteral("This Year")};
    case ReportPeriod::Custom:
        break;
    }
    // Without a start the range opens on the first of the current month, without an end it closes
    // at `now`. An end of 10 June becomes 10 June 23:59:59, so that day is included.
    return {midnight(customStart.value_or(monthStart)),
            customEnd ? before(customEnd->addDays(1)) : now, QStringLiteral("Custom Period")};
}

namespace {

void addTo(CategoryTotals &totals, const QString &label, double amount)
{
    // A plain search keeps the labels in the order they first came up, which categoryLines relies
    // on to order equal amounts.
    for (auto &[name, sum] : totals)
        if (name == label) {
            sum += amount;
            return;
        }
    totals.append({label, amount});
}

}  // namespace

ReportFigures reportFigures(const ReportRange &range, const QList<FirestoreDoc> &payments,
                            const QList<FirestoreDoc> &expenses, const QList<FirestoreDoc> &templates)
{
    // A payment names its template, not a category, so the category is looked up through this
    // table.
    QHash<QString, QString> categoryOf;
    for (const FirestoreDoc &t : templates)
        categoryOf.insert(t.id(), t.strOr(f::category, QStringLiteral("other")));
    const auto within = [&](const std::optional<QDateTime> &at) {
        // Both ends belong to the range, and a record without a moment is in no range.
        return at && *at >= range.start && *at <= range.end;
    };
    ReportFigures figures;
    for (const FirestoreDoc &document : payments) {
        const Payment payment = Payment::from(document);
        if (!within(payment.createdAtLocal()) || !money::isCountedPayment(payment))
            continue;
        const double amount = payment.amount;
        figures.totalIncome += amount;
        // Payments without a template, or with one not among `templates`, go under "other" and so
        // still show up in the breakdown.
        const QString category = categoryOf.value(payment.templateId.value_or(QString()), QStringLiteral("other"));
        // Sums are kept by label, so categories that share a label end up in one line.
        addTo(figures.incomeByCategory, finance::categoryLabel(finance::templateCategories(), category), amount);
    }
    for (const FirestoreDoc &expense : expenses) {
        // Expenses are placed by the date they carry, while payments go by their creation time.
        if (!within(expense.dateTime(f::date)))
            continue;
        const double amount = expense.doubleOr(f::amount);
        figures.totalExpenses += amount;
        addTo(figures.expensesByCategory,
              finance::categoryLabel(finance::expenseCategories(), expense.strOr(f::category, QStringLiteral("other"))),
              amount);
    }
    return figures;
}

QList<CategoryLine> categoryLines(const CategoryTotals &totals)
{
    double sum = 0;
    for (const auto &entry : totals)
        sum += entry.second;
    QList<CategoryLine> lines;
    // Amounts of 300 and 100 give 75 and 25 percent. Each share is rounded by itself, so three
    // equal amounts show 33 each and add up to 99. A sum that isn't positive gives 0 and avoids
    // dividing by zero.
    for (const auto &[label, amount] : totals)
        lines.append({label, amount, sum > 0 ? formats::roundToInteger(amount / sum * 100) : 0});
    std::stable_sort(lines.begin(), lines.end(),
                     [](const CategoryLine &a, const CategoryLine &b) { return a.amount > b.amount; });
    return lines;
}

QString fmtGhsShort(double amount)
{
    return money::ghsShort(amount);
}

QString timeAgo(const std::optional<QDateTime> &moment, const QDateTime &now)
{
    if (!moment)
        return QStringLiteral("—");
    const qint64 seconds = moment->secsTo(now);
    // A moment later than `now` gives negative seconds and also reads "Just now".
    if (seconds < 60)
        return QStringLiteral("Just now");
    // Whole units are cut off, not rounded: 3599 seconds is "59 min ago" and 7199 is "1 hr ago".
    // From 86400 seconds on, the day and month are shown instead.
    if (seconds / 60 < 60)
        return formats::integerText(seconds / 60) + QStringLiteral(" min ago");
    if (seconds / 3600 < 24)
        return formats::integerText(seconds / 3600) + QStringLiteral(" hr ago");
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate day = moment->toLocalTime().date();
    return formats::integerText(day.day()) + u' ' + QString::fromLatin1(months[day.month() - 1]);
}

QString classNameFor(const FirestoreDoc &document, const QHash<QString, QString> &classOfStudent)
{
    const Payment payment = Payment::from(document);
    const QString own = payment.className.value_or(QString());
    // An empty class name on the payment counts as missing, and the student's class is used in its
    // place.
    if (!own.isEmpty())
        return own;
    return classOfStudent.value(payment.studentId, QStringLiteral("Unknown"));
}

QList<ClassTotal> classTotals(const QList<FirestoreDoc> &payments, const QHash<QString, QString> &classOfStudent,
                              int keep)
{
    QList<ClassTotal> totals;
    QHash<QString, qsizetype> index;
    for (const FirestoreDoc &document : payments) {
        const Payment payment = Payment::from(document);
        if (!money::isCountedPayment(payment))
            continue;
        const QString name = classNameFor(document, classOfStudent);
        auto it = index.find(name);
        if (it == index.end()) {
            // The size before the append is the position the new entry gets. These positions hold
            // only until the sort below, after which `index` must not be used.
            it = index.insert(name, totals.size());
            totals.append({name, 0});
        }
        totals[*it].amount += payment.amount;
    }
    std::stable_sort(totals.begin(), totals.end(),
                     [](const ClassTotal &a, const ClassTotal &b) { return a.amount > b.amount; });
    // Cutting after the sort keeps the largest: with `keep` at 2, totals of 100, 300 and 200 leave
    // 300 and 200.
    if (totals.size() > keep)
        totals.resize(keep);
    return totals;
}

}  // namespace lorvane::accountant
