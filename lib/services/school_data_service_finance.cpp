// Every money record of a school over a period, for the administrator's
// finance console: its figures must not stop at the newest hundred records.

#include "lib/services/school_data_service_p.h"
#include "lib/utils/formats.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::school_data_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

ListenerRegistration SchoolDataService::allFeeRecords(const QString &schoolId, QObject *context, DocsCallback onData,
                                                      ErrorCallback onError)
{
    return streamDocs(
        [&] {
            return Query::collection(records::schoolCollection(schoolId, c::feeRecords))
                .orderBy(f::createdAt, Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::paymentsSince(const QString &schoolId, const QDateTime &from,
                                                      QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return streamDocs(
        [&] {
            if (!from.isValid())
                throw Error(errc::InvalidArgument, QStringLiteral("A period needs a valid start."));
            return Query::collection(records::schoolCollection(schoolId, c::payments))
                .where(f::createdAt, FilterOp::GreaterOrEqual, Value(from))
                .orderBy(f::createdAt, Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

QFuture<double> SchoolDataService::collectedTotal(const QString &schoolId)
{
    return guarded([&] {
        // A query cannot ask for a missing field, so the payments that count
        // are all of them less those whose status is some other text: a range
        // filter on text matches text only, so a missing or non-text status
        // stays counted.
        const Query all = Query::collection(records::schoolCollection(schoolId, c::payments));
        const Value verified(v::paymentVerified);
        QFuture<AggregateSnapshot> below = db().aggregate(all.where(f::status, FilterOp::Less, verified), {f::amount});
        QFuture<AggregateSnapshot> above =
            db().aggregate(all.where(f::status, FilterOp::Greater, verified), {f::amount});
        return db()
            .aggregate(all, {f::amount})
            .then([below, above](const AggregateSnapshot &every) mutable {
                return below
                    .then([every, above](const AggregateSnapshot &less) mutable {
                        return above.then([every, less](const AggregateSnapshot &more) {
                            // Six decimals drop the dust the subtraction of
                            // fractional sums can leave behind.
                            return formats::roundHalfAway(
                                every.sum(f::amount) - less.sum(f::amount) - more.sum(f::amount), 6);
                        });
                    })
                    .unwrap();
            })
            .unwrap();
    });
}

}  // namespace lorvane
