#include "lib/screens/accountant/report_stores.h"

#include "lib/screens/accountant/finance_stores.h"
#include "lib/services/cloud_app.h"
#include "records/school_records.h"

namespace lorvane::accountant {

namespace {

// A range query ordered by its own field, newest first.
LiveList *between(const QString &schoolId, const QString &collection, const QString &field,
                  const QDateTime &start, const QDateTime &end)
{
    const QString key = collection + QStringLiteral("Between/") + QString::number(start.toMSecsSinceEpoch()) + u'-' +
                        QString::number(end.toMSecsSinceEpoch());
    return FinanceStores::keyed(
        schoolId, key, [schoolId, collection, field, start, end](QObject *context, auto onData, auto onError) {
            const cloud::Query query =
                cloud::Query::collection(records::schoolCollection(schoolId, collection))
                    .where(field, cloud::FilterOp::GreaterOrEqual, cloud::Value(start.toUTC()))
                    .where(field, cloud::FilterOp::LessOrEqual, cloud::Value(end.toUTC()))
                    .orderBy(field, cloud::Direction::Descending);
            return CloudApp::database().listen(
                query, context,
                [onData](const cloud::QuerySnapshot &snapshot) {
                    QList<FirestoreDoc> docs;
                    docs.reserve(snapshot.documents.size());
                    for (const auto &doc : snapshot.documents)
                        docs.append(FirestoreDoc::fromSnapshot(doc));
                    onData(docs);
                },
                onError);
        });
}

}  // namespace

LiveList *paymentsBetween(const QString &schoolId, const QDateTime &start, const QDateTime &end)
{
    return between(schoolId, records::collection::payments, records::field::createdAt, start, end);
}

LiveList *expensesBetween(const QString &schoolId, const QDateTime &start, const QDateTime &end)
{
    return between(schoolId, records::collection::expenses, records::field::date, start, end);
}

}  // namespace lorvane::accountant
