/*
 * Follows a school's document and its saved gateway keys live, and writes changes by two separate
 * routes. Ordinary fields go straight to the school document through the database, while the
 * payment configuration and its keys go to a server function through call_. Both listeners share
 * follow, which reports a path that cannot be built through onError; updateSchool turns the same
 * kind of error into a failed future.
 */
#include "lib/services/school_settings_service.h"

#include "lib/services/cloud_functions.h"

#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

namespace lorvane {

namespace f = records::field;
namespace c = records::collection;

SchoolSettingsService::SchoolSettingsService(cloud::Database &database, Callable call, QObject *parent)
    : QObject(parent), database_(database), call_(std::move(call))
{
    // An empty Callable falls back to the deployed cloud functions; passing one in replaces them
    // for this instance.
    if (!call_)
        call_ = [](const QString &name, const cloud::ValueMap &data) { return CloudFunctions::call(name, data); };
}

cloud::ListenerRegistration SchoolSettingsService::follow(const std::function<cloud::DocumentPath()> &makePath,
                                                          QObject *context, DocCallback onData,
                                                          cloud::ErrorCallback onError)
{
    try {
        // Built before onError is handed on, so a refused path can still report.
        const cloud::DocumentPath path = makePath();
        return database_.listen(
            path, context,
            [onData = std::move(onData)](const cloud::DocumentSnapshot &s) {
                // A missing document reaches onData as nullopt, so the listener hears of absence
                // too.
                onData(s.exists ? std::optional<FirestoreDoc>(FirestoreDoc::fromSnapshot(s)) : std::nullopt);
            },
            std::move(onError));
    } catch (const Error &e) {
        if (onError)
            onError(e);
        return {};
    }
}

cloud::ListenerRegistration SchoolSettingsService::school(const QString &schoolId, QObject *context,
                                                          DocCallback onData, cloud::ErrorCallback onError)
{
    return follow([&] { return records::schoolDoc(schoolId); }, context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolSettingsService::updateSchool(const QString &schoolId, cloud::ValueMap fields)
{
    try {
        cloud::ValueMap kept;
        // Null means "leave as it is": such keys are dropped, so this call cannot clear a field. A
        // name of "A" with a null motto updates the name alone.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            if (!it->isNull())
                kept.insert(it.key(), *it);
        kept.insert(f::updatedAt, cloud::Value::serverTimestamp());

        // Gateway keys never reach the school document, which every member of
        // staff reads: only the server's vault takes them (savePaymentConfig).
        if (kept.value(f::paymentConfig).isMap()) {
            const cloud::ValueMap config = kept.value(f::paymentConfig).toMap();
            // One such key refuses the whole update before anything is written.
            for (auto it = config.cbegin(); it != config.cend(); ++it) {
                if (records::isGatewayCredentialKey(it.key()))
                    throw Error(errc::InvalidArgument,
                                QStringLiteral("Gateway keys are saved with the payment configuration, not in the school."));
            }
        }
        return database_.update(records::schoolDoc(schoolId), kept);
    } catch (const Error &e) {
        return failedFuture<void>(e);
    }
}

cloud::ListenerRegistration SchoolSettingsService::savedGatewayKeys(const QString &schoolId, QObject *context,
                                                                    DocCallback onData, cloud::ErrorCallback onError)
{
    return follow([&] { return records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewaySavedId); },
                  context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolSettingsService::savePaymentConfig(const QString &schoolId, const cloud::ValueMap &paymentConfig,
                                                       const QString &publicKey, const QString &secretKey)
{
    cloud::ValueMap data{{f::schoolId, schoolId}, {f::paymentConfig, paymentConfig}};
    // A blank key is left out of the request, not sent as empty text.
    if (!publicKey.trimmed().isEmpty())
        data.insert(QStringLiteral("publicKey"), publicKey.trimmed());
    if (!secretKey.trimmed().isEmpty())
        data.insert(QStringLiteral("secretKey"), secretKey.trimmed());
    // The reply's content is dropped; the caller learns only whether the call succeeded.
    return call_(QStringLiteral("savePaymentConfig"), data).then([](const cloud::ValueMap &) {});
}

}  // namespace lorvane
