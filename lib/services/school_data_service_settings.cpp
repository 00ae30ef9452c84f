// The school's payment gateway keys: saved through the server's vault, which
// alone can read them; the application learns only which ones are saved.

#include "lib/services/cloud_functions.h"
#include "lib/services/school_data_service_p.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::school_data_detail;
namespace c = records::collection;
namespace f = records::field;

ListenerRegistration SchoolDataService::savedGatewayKeys(const QString &schoolId, QObject *context,
                                                         DocCallback onData, ErrorCallback onError)
{
    return streamDoc([&] { return records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewaySavedId); },
                     context, std::move(onData), std::move(onError));
}

QFuture<void> SchoolDataService::savePaymentConfig(const QString &schoolId, const ValueMap &paymentConfig,
                                                   const QString &publicKey, const QString &secretKey)
{
    ValueMap data{{f::schoolId, schoolId}, {f::paymentConfig, paymentConfig}};
    if (!publicKey.trimmed().isEmpty())
        data.insert(QStringLiteral("publicKey"), publicKey.trimmed());
    if (!secretKey.trimmed().isEmpty())
        data.insert(QStringLiteral("secretKey"), secretKey.trimmed());
    return CloudFunctions::call(QStringLiteral("savePaymentConfig"), data).then([](const ValueMap &) {});
}

}  // namespace lorvane
