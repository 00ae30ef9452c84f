/*
 * Derives amounts, the due day and a whole-percent rate from fee records, which it only reads. The
 * bill and the payment are read first, the collected part is bounded by both, and the balance and
 * the overdue test build on that result, so a change to collected() moves them too.
 */
#include "lib/utils/fee_collection.h"

#include "lib/utils/formats.h"
#include "records/school_records.h"

#include <algorithm>
#include <cmath>

namespace lorvane::fee_collection {

namespace f = records::field;

double billed(const FirestoreDoc &fee)
{
    return fee.doubleOr(f::amount);
}

double paid(const FirestoreDoc &fee)
{
    // A numeric `paid` wins even when it is 0; `amountPaid` is read only when `paid` is missing or
    // not a number.
    for (const QString &key : {f::paid, f::amountPaid}) {
        const auto it = fee.data().constFind(key);
        if (it != fee.data().constEnd() && it->isNumber())
            return it->toDouble();
    }
    return 0;
}

double collected(const FirestoreDoc &fee)
{
    const double bill = billed(fee);
    const double taken = paid(fee);
    // Written as !(x > 0) so that NaN, too, counts as nothing collected.
    if (!(bill > 0) || !(taken > 0))
        return 0;
    return std::min(taken, bill);
}

double balance(const FirestoreDoc &fee)
{
    const double bill = billed(fee);
    if (!(bill > 0))
        return 0;
    return bill - collected(fee);
}

std::optional<QDate> dueDay(const FirestoreDoc &fee)
{
    const auto due = fee.data().constFind(f::dueDate);
    if (due == fee.data().constEnd())
        return std::nullopt;
    const std::optional<QDateTime> moment = records::feeDueMoment(*due);
    if (!moment || !moment->isValid())
        return std::nullopt;
    return moment->date();
}

bool isOverdue(const FirestoreDoc &fee, const QDate &today)
{
    const std::optional<QDate> due = dueDay(fee);
    return due && *due < today && balance(fee) > 0;
}

std::optional<qint64> collectionRate(double collected, double billed)
{
    if (!(billed > 0))
        return std::nullopt;
    // 1 collected of 8 billed is 12.5, which gives 13.
    return formats::roundToInteger(collected / billed * 100);
}

}  // namespace lorvane::fee_collection
