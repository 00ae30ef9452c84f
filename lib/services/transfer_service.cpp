/*
 * Asks the server to start, accept, reject or cancel school transfers, and streams the transfer
 * records back as TransferModel values. The request methods pack their arguments into a map for a
 * named callable and write no record themselves, so a change of state is seen through the watch
 * methods. The list watches build on the query from transfers() and go through watch(), which maps
 * each snapshot with mapDocs; watchTransfer follows a single document by its id instead.
 */
#include "lib/services/transfer_service.h"

#include "lib/services/cloud_functions.h"
#include "lib/services/portal_streams.h"
#include "records/school_records.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace c = records::collection;
namespace f = records::field;

namespace {

Query transfers()
{
    return Query::collection(CollectionPath::root(c::transfers));
}

// Keeps the order of the snapshot, so the ordering asked for in the query is the one the callback
// sees. The id is passed separately from the document's data.
QList<TransferModel> mapDocs(const QuerySnapshot &snapshot)
{
    QList<TransferModel> list;
    list.reserve(snapshot.documents.size());
    for (const DocumentSnapshot &d : snapshot.documents)
        list.append(TransferModel::fromMap(d.id(), d.data));
    return list;
}

// Drops the callable's answer but not its failure: an exception in the call's future skips the
// then step and arrives in the returned one.
QFuture<void> callForNothing(const QString &name, const ValueMap &data)
{
    return CloudFunctions::call(name, data).then([](const ValueMap &) {});
}

}  // namespace

TransferService::TransferService(QObject *parent) : QObject(parent) {}

// Looks for the instance among the direct children of the service scope instead of keeping it in a
// static, so a new scope gets a service of its own.
TransferService &TransferService::instance()
{
    QObject *scope = CloudApp::serviceScope();
    if (auto *existing = scope->findChild<TransferService *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    // The scope becomes the parent and so the owner: it deletes the service when it is destroyed,
    // and a reference must not be kept beyond that.
    return *new TransferService(scope);
}

QFuture<QString> TransferService::initiateTransfer(const std::optional<QDateTime> &effectiveDate,
                                                   const QString &entityId, const QString &entityType,
                                                   const QString &fromSchoolId, const QString &reason,
                                                   const QString &reasonNote, const QString &toSchoolId)
{
    ValueMap payload{{QStringLiteral("entityType"), entityType}, {QStringLiteral("entityId"), entityId},
                     {QStringLiteral("fromSchoolId"), fromSchoolId}, {QStringLiteral("toSchoolId"), toSchoolId},
                     {QStringLiteral("reason"), reason},         {QStringLiteral("reasonNote"), reasonNote}};
    // Without a date the key is left out rather than sent empty. Half past eight in the morning of
    // 4 March 2025, local time, is sent as "2025-03-04T08:30:00.000".
    if (effectiveDate)
        payload.insert(QStringLiteral("effectiveDate"),
                       effectiveDate->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    return CloudFunctions::call(QStringLiteral("initiateTransfer"), payload).then([](const ValueMap &answer) {
        const Value id = answer.value(QStringLiteral("transferId"));
        // An answer whose id is missing, empty or not a text fails the future although the call
        // itself succeeded, so a caller that gets a result always has an id it can pass to the
        // other methods.
        if (!id.isString() || id.toString().isEmpty())
            throw Error(errc::Internal, QStringLiteral("Server did not return a transfer id."));
        return id.toString();
    });
}

QFuture<void> TransferService::acceptTransfer(const QString &transferId)
{
    return callForNothing(QStringLiteral("acceptTransfer"), {{QStringLiteral("transferId"), transferId}});
}

QFuture<void> TransferService::rejectTransfer(const QString &transferId, const QString &rejectReason)
{
    return callForNothing(QStringLiteral("rejectTransfer"), {{QStringLiteral("transferId"), transferId},
                                                             {QStringLiteral("rejectReason"), rejectReason}});
}

QFuture<void> TransferService::cancelTransfer(const QString &transferId)
{
    return callForNothing(QStringLiteral("cancelTransfer"), {{QStringLiteral("transferId"), transferId}});
}

ListenerRegistration TransferService::watch(const Query &query, QObject *context, TransfersCallback onData,
                                            ErrorCallback onError)
{
    return streamMapped<QList<TransferModel>>([&] { return query; }, context, &mapDocs, std::move(onData),
                                              std::move(onError));
}

ListenerRegistration TransferService::watchIncomingTransfers(const QString &schoolId, QObject *context,
                                                             TransfersCallback onData, ErrorCallback onError)
{
    // A transfer leaves this list as soon as its status is no longer pending, because it then
    // stops matching the query.
    return watch(transfers()
                     .whereEqualTo(f::toSchoolId, schoolId)
                     .whereEqualTo(f::status, TransferStatus(TransferStatus::pending).name())
                     .orderBy(f::createdAt, Direction::Descending),
                 context, std::move(onData), std::move(onError));
}

ListenerRegistration TransferService::watchOutgoingTransfers(const QString &schoolId, QObject *context,
                                                             TransfersCallback onData, ErrorCallback onError)
{
    // Unlike the incoming list there is no filter on status, so a change of status alone does not
    // take a transfer out of this one.
    return watch(transfers()
                     .whereEqualTo(f::fromSchoolId, schoolId)
                     .orderBy(f::createdAt, Direction::Descending),
                 context, std::move(onData), std::move(onError));
}

ListenerRegistration TransferService::watchTransfer(const QString &transferId, QObject *context,
                                                    std::function<void(const std::optional<TransferModel> &)> onData,
                                                    ErrorCallback onError)
{
    // Uses the same conversion as mapDocs, so a transfer reads the same here as in the lists.
    return streamDocMapped<TransferModel>(
        [&] { return records::topLevelDoc(c::transfers, transferId); }, context,
        [](const DocumentSnapshot &s) { return TransferModel::fromMap(s.id(), s.data); }, std::move(onData),
        std::move(onError));
}

ListenerRegistration TransferService::watchOrgTransfers(const QString &orgId, std::optional<TransferStatus> status,
                                                        QObject *context, TransfersCallback onData,
                                                        ErrorCallback onError)
{
    Query query = transfers().whereEqualTo(f::organizationId, orgId);
    // Without a status the condition is left out and transfers of every status match; the ordering
    // is added afterwards in both cases.
    if (status)
        query = query.whereEqualTo(f::status, status->name());
    return watch(query.orderBy(f::createdAt, Direction::Descending), context, std::move(onData),
                 std::move(onError));
}

}  // namespace lorvane
