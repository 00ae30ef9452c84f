/*
 * Reads money out of loosely typed fee records and builds the finance figures from it. The small
 * readers stack up: collected uses billed and paid, owed uses isOpen and collected, and isOverdue
 * uses dueDay and owed, so a change to a lower one moves the totals in summarize as well. Payments
 * are shared out separately, by allocate, which works on prepared OpenFee values and returns the
 * new figures without writing them. The remaining functions turn amounts into text.
 */
#include "lib/utils/money_rules.h"

#include "lib/utils/formats.h"
#include "records/school_records.h"

#include <algorithm>
#include <cmath>

namespace lorvane::money {

namespace f = records::field;
namespace v = records::value;

namespace {

const QString kCedi = QStringLiteral("\u20B5");
const QString kGhs = QStringLiteral("GHS ");

// Keeps "no number here" apart from a stored 0, which lets paid() fall back to the older field
// only when the newer one holds no number.
std::optional<double> numberAt(const cloud::ValueMap &record, const QString &key)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd() || !it->isNumber())
        return std::nullopt;
    return it->toDouble();
}

}  // namespace

double billed(const cloud::ValueMap &fee)
{
    return numberAt(fee, f::amount).value_or(0);
}

double paid(const cloud::ValueMap &fee)
{
    // A stored 0 counts as an answer: with `paid` 0 and `amountPaid` 200 the result is 0.
    if (const auto figure = numberAt(fee, f::paid))
        return *figure;
    return numberAt(fee, f::amountPaid).value_or(0);
}

double collected(const cloud::ValueMap &fee)
{
    const double bill = billed(fee);
    const double taken = paid(fee);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // figures; `bill <= 0` would let NaN through.
    if (!(bill > 0) || !(taken > 0))
        return 0;
    // A bill of 500 with 620 paid counts as 500, so one overpaid record cannot hide what another
    // still owes.
    return std::min(taken, bill);
}

bool isOpen(const cloud::ValueMap &fee)
{
    return records::isOpenFeeStatus(fee);
}

double owed(const cloud::ValueMap &fee)
{
    // Status comes before arithmetic: a closed record with 300 paid of 500 owes 0, not 200.
    if (!isOpen(fee))
        return 0;
    const double bill = billed(fee);
    if (!(bill > 0))
        return 0;
    return bill - collected(fee);
}

std::optional<QDate> dueDay(const cloud::ValueMap &fee)
{
    const auto due = fee.constFind(f::dueDate);
    if (due == fee.constEnd())
        return std::nullopt;
    const std::optional<QDateTime> moment = records::feeDueMoment(*due);
    if (!moment || !moment->isValid())
        return std::nullopt;
    return moment->date();
}

bool isOverdue(const cloud::ValueMap &fee, const QDate &today)
{
    const std::optional<QDate> due = dueDay(fee);
    // The comparison is strict, so a fee due today is not yet overdue.
    return due && *due < today && owed(fee) > 0;
}

bool hasReadableMoney(const cloud::ValueMap &fee)
{
    // billed() and paid() quietly read a field of the wrong type as 0; this check is how a caller
    // can tell such a record from one that really holds nothing.
    for (const QString &key : {f::amount, f::paid, f::amountPaid}) {
        const auto it = fee.constFind(key);
        if (it != fee.constEnd() && !it->isNull() && !records::isFiniteNumber(*it))
            return false;
    }
    return true;
}

QString billingTerm(const QDate &day)
{
    if (!day.isValid())
        return QString();
    // The school year starts in September, so earlier months belong to the year begun the autumn
    // before: 15 January 2027 gives first = 2026 and term 2, "2026/2027 2".
    const int first = day.month() >= 9 ? day.year() : day.year() - 1;
    const int term = day.month() >= 9 ? 1 : day.month() <= 4 ? 2 : 3;
    return QStringLiteral("%1/%2 %3").arg(first).arg(first + 1).arg(term);
}

bool billsAgain(const cloud::ValueMap &fee, const QString &templateId, const QString &description, const QString &term)
{
    // A record without a readable due day belongs to no term, so it never blocks a new bill.
    const std::optional<QDate> due = dueDay(fee);
    if (!due || billingTerm(*due) != term)
        return false;
    const cloud::Value storedTemplate = fee.value(f::templateId);
    if (!templateId.isEmpty() && storedTemplate.isString() && storedTemplate.toString() == templateId)
        return true;
    const cloud::Value storedDescription = fee.value(f::description);
    // Also reached when the templates differ, so the same wording in the same term still counts as
    // a repeat. Runs of blanks are ignored, but letter case is not.
    return storedDescription.isString() && storedDescription.toString().simplified() == description.simplified();
}

bool isCountedPayment(const Payment &payment)
{
    return !payment.status || *payment.status == v::paymentVerified;
}

QString paymentReference(const Payment &payment)
{
    for (const std::optional<QString> &text :
         {payment.reference, payment.transactionId, payment.receiptNumber, payment.chequeNumber})
        if (text && !text->trimmed().isEmpty())
            return text->trimmed();
    return QString();
}

QList<Allocation> allocate(double amount, QList<OpenFee> open)
{
    // `open` is the function's own copy, so sorting leaves the caller's list alone. Two undated
    // fees compare as equal, which the stable sort needs to keep their given order.
    std::stable_sort(open.begin(), open.end(), [](const OpenFee &a, const OpenFee &b) {
        if (a.due.has_value() != b.due.has_value())
            return a.due.has_value();
        return a.due.has_value() && *a.due < *b.due;
    });
    QList<Allocation> shares;
    double remaining = amount;
    for (const OpenFee &fee : std::as_const(open)) {
        if (!(remaining > 0))
            break;
        const double due = fee.billed - fee.paid;
        if (!(due > 0))
            continue;
        const double applied = std::min(remaining, due);
        const double paidNow = fee.paid + applied;
        // The share carries the record's new paid total, not the amount added. A payment of 300
        // over bills of 200 (nothing paid) and 300 (50 paid) yields 200, settled, then 150, not
        // settled.
        shares.append({fee.id, paidNow, fee.billed <= paidNow});
        remaining -= applied;
    }
    return shares;
}

FeeSummary summarize(const QList<FirestoreDoc> &fees, const QDate &today)
{
    FeeSummary summary;
    summary.hasFees = !fees.isEmpty();
    summary.records = fees.size();
    for (const FirestoreDoc &fee : fees) {
        summary.billed += billed(fee);
        summary.collected += collected(fee);
        const double owing = owed(fee);
        // Outstanding is summed on its own because billed less collected would also include the
        // unpaid part of closed records.
        summary.outstanding += owing;
        if (owing > 0)
            ++summary.open;
        if (isOverdue(fee, today))
            ++summary.overdue;
    }
    summary.rate = collectionRate(summary.collected, summary.billed);
    return summary;
}

std::optional<qint64> collectionRate(double collected, double billed)
{
    if (!(billed > 0))
        return std::nullopt;
    // 750 collected of 1200 billed is 62.5 and becomes 63.
    return formats::roundToInteger(collected / billed * 100);
}

QString cedis(double amount)
{
    return kCedi + formats::fixed(amount, 2);
}

QString cedisWhole(double amount)
{
    return kCedi + formats::integerText(formats::roundToInteger(amount));
}

QString cedisShort(double amount, int smallPlaces)
{
    // Millions are tested first, since such amounts would pass the thousands test too.
    if (amount >= 1'000'000)
        return kCedi + formats::fixed(amount / 1'000'000, 1) + u'M';
    if (amount >= 1'000)
        return kCedi + formats::fixed(amount / 1'000, 1) + u'k';
    return kCedi + formats::fixed(amount, smallPlaces);
}

QString ghs(double amount)
{
    if (!std::isfinite(amount))
        return kGhs + QStringLiteral("—");
    return kGhs + formats::grouped(amount, 2);
}

QString ghsWhole(double amount)
{
    return kGhs + formats::integerText(formats::roundToInteger(amount));
}

QString ghsShort(double amount)
{
    if (amount >= 1'000'000)
        return kGhs + formats::fixed(amount / 1'000'000, 1) + u'M';
    if (amount >= 1'000)
        return kGhs + formats::fixed(amount / 1'000, 1) + u'k';
    // Negative amounts and NaN fail both tests above and are left to ghs(), which writes NaN as a
    // dash.
    return ghs(amount);
}

}  // namespace lorvane::money
