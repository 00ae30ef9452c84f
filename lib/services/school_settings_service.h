#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// A school's own document and settings, which every portal reads and the
// administrator changes, and the school's payment gateway keys, which go to the
// server's vault. Built with the store it reads and the way to the server's
// callables; the program's one lives in the provider container, a test builds
// its own on the test's store. Failures carry lorvane::Error.
class SchoolSettingsService : public QObject {
    Q_OBJECT
public:
    using DocCallback = std::function<void(const std::optional<FirestoreDoc> &)>;
    // Calls the server's callable `name` with `data`.
    using Callable = std::function<QFuture<cloud::ValueMap>(const QString &name, const cloud::ValueMap &data)>;

    // Without `call`, callables go through the program's installed invoker.
    explicit SchoolSettingsService(cloud::Database &database, Callable call = {}, QObject *parent = nullptr);

    // The school document, or none while it does not exist; followed live until
    // the handle is dropped. An unusable id reaches onError.
    cloud::ListenerRegistration school(const QString &schoolId, QObject *context, DocCallback onData,
                                       cloud::ErrorCallback onError = {});
    // Updates the non-null fields plus updatedAt; fails when the school is missing.
    // Gateway keys in paymentConfig are refused ("invalid-argument"): they go
    // through savePaymentConfig to the server's vault.
    QFuture<void> updateSchool(const QString &schoolId, cloud::ValueMap fields);
    // Which payment gateway keys the school has saved, as the saved-keys record
    // ("paystackPublicKey": true, ...); none while nothing was ever saved. The
    // keys themselves are readable by no client.
    cloud::ListenerRegistration savedGatewayKeys(const QString &schoolId, QObject *context, DocCallback onData,
                                                 cloud::ErrorCallback onError = {});
    // Saves `paymentConfig` (mode, gateway, acceptedMethods) and the keys typed
    // for its gateway through the server's vault, in one write. A blank key
    // keeps the gateway's saved one; the keys of every other gateway are removed.
    QFuture<void> savePaymentConfig(const QString &schoolId, const cloud::ValueMap &paymentConfig,
                                    const QString &publicKey, const QString &secretKey);

private:
    cloud::ListenerRegistration follow(const std::function<cloud::DocumentPath()> &makePath, QObject *context,
                                       DocCallback onData, cloud::ErrorCallback onError);

    cloud::Database &database_;
    Callable call_;
};

}  // namespace lorvane
