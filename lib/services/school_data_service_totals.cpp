// Sums of money over all of a school's records of a period.

#include "lib/services/school_data_service_p.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::school_data_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

QFuture<SchoolDataService::FeeTotals> SchoolDataService::feeTotals(const QString &schoolId, const QDateTime &from,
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
        QFuture<AggregateSnapshot> collected = db().aggregate(received, {f::amount});
        return db()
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

}  // namespace lorvane
