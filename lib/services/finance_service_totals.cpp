// Sums of money over every record of a school, summed by the database: the
// figures must not stop at the newest hundred records.

#include "lib/services/finance_service.h"

#include "lib/services/store_steps.h"
#include "lib/utils/formats.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::store_steps;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

QFuture<FinanceService::FeeTotals> FinanceService::feeTotals(const QString &schoolId, const QDateTime &from,
                                                             const QDateTime &until)
{
    return guarded([&] {
        if (!from.isValid() || !until.isValid())
            throw Error(errc::InvalidArgument, QStringLiteral("A period needs a valid start and end."));
        const auto created = [&](Query q) {
            return q.where(f::createdAt, FilterOp::GreaterOrEqual, Value(from))
                .where(f::createdAt, FilterOp::Less, Value(until));
        };
        const Query billed = created(Query::collection(records::schoolCollection(schoolId, c::feeRecords)));
        const Query received = created(Query::collection(records::schoolCollection(schoolId, c::payments))
                                           .whereEqualTo(f::status, v::paymentVerified));
        // Both reads start now; the second is only waited for in the continuation,
        // which touches nothing but the two results.
        QFuture<AggregateSnapshot> collected = database_.aggregate(received, {f::amount});
        return database_
            .aggregate(billed, {f::amount})
            .then([collected](const AggregateSnapshot &fees) mutable {
                const double expected = fees.sum(f::amount);
                return collected.then([expected](const AggregateSnapshot &payments) {
                    return FeeTotals{expected, payments.sum(f::amount)};
                });
            })
            .unwrap();
    });
}

QFuture<FinanceService::BilledTotals> FinanceService::billedTotals(const QString &schoolId)
{
    return guarded([&] {
        const Query all = Query::collection(records::schoolCollection(schoolId, c::feeRecords));
        // A query ordered by a field returns only the records holding it: the
        // older paid amount counts only on records without the newer one.
        QList<QFuture<AggregateSnapshot>> reads{
            database_.aggregate(all, {f::amount, f::paid, f::amountPaid}),
            database_.aggregate(all.orderBy(f::paid), {f::amountPaid}),
        };
        return allOf(reads).then([](const QList<AggregateSnapshot> &done) {
            const AggregateSnapshot &every = done.at(0);
            const double olderOnly = every.sum(f::amountPaid) - done.at(1).sum(f::amountPaid);
            return BilledTotals{every.sum(f::amount),
                                formats::roundHalfAway(every.sum(f::paid) + olderOnly, 6)};
        });
    });
}

QFuture<double> FinanceService::collectedTotal(const QString &schoolId)
{
    return guarded([&] {
        // A query cannot ask for a missing field, so the payments that count
        // are all of them less those whose status is some other text: a range
        // filter on text matches text only, so a missing or non-text status
        // stays counted.
        const Query all = Query::collection(records::schoolCollection(schoolId, c::payments));
        const Value verified(v::paymentVerified);
        QList<QFuture<AggregateSnapshot>> reads{
            database_.aggregate(all, {f::amount}),
            database_.aggregate(all.where(f::status, FilterOp::Less, verified), {f::amount}),
            database_.aggregate(all.where(f::status, FilterOp::Greater, verified), {f::amount}),
        };
        return allOf(reads).then([](const QList<AggregateSnapshot> &done) {
            const auto sum = [&done](int i) { return done.at(i).sum(f::amount); };
            // Six decimals drop the dust the subtraction of fractional sums
            // can leave behind.
            return formats::roundHalfAway(sum(0) - sum(1) - sum(2), 6);
        });
    });
}

QFuture<QList<double>> FinanceService::verifiedTotals(const QString &schoolId, const QList<QDateTime> &bounds)
{
    return guarded([&] {
        for (const QDateTime &bound : bounds)
            if (!bound.isValid())
                throw Error(errc::InvalidArgument, QStringLiteral("A period needs a valid start and end."));
        // Status and creation time together are served by one index, so each
        // period reads only its own verified payments.
        const Query verified = Query::collection(records::schoolCollection(schoolId, c::payments))
                                   .whereEqualTo(f::status, v::paymentVerified);
        QList<QFuture<AggregateSnapshot>> reads;
        for (qsizetype i = 0; i + 1 < bounds.size(); ++i)
            reads.append(database_.aggregate(verified.where(f::createdAt, FilterOp::GreaterOrEqual, Value(bounds.at(i)))
                                            .where(f::createdAt, FilterOp::Less, Value(bounds.at(i + 1))),
                                        {f::amount}));
        return allOf(reads).then([](const QList<AggregateSnapshot> &done) {
            QList<double> sums;
            for (const AggregateSnapshot &period : done)
                sums.append(period.sum(f::amount));
            return sums;
        });
    });
}

}  // namespace lorvane
