#pragma once

#include "platform/cloud/value.h"
#include "platform/engine/cloud_plugin_api.h"

#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace lorvane::remote {

class RemoteConnection;

// The school server's object storage. Addresses of our own scheme are read
// through the server, as the signed-in account; http and https addresses are
// downloaded directly, as the embedded storage does.
class RemoteStorage final : public QObject, public engine::StoragePlugin {
    Q_OBJECT
    Q_INTERFACES(lorvane::engine::StoragePlugin)

public:
    explicit RemoteStorage(std::shared_ptr<RemoteConnection> connection, QObject *parent = nullptr);
    ~RemoteStorage() override;

    QFuture<void> upload(const QString &path, const QByteArray &bytes, const QString &contentType) override;
    QFuture<QString> downloadUrl(const QString &path) override;
    QFuture<QByteArray> fetch(const QString &url) override;

private:
    std::shared_ptr<RemoteConnection> connection_;
    QNetworkAccessManager *network_ = nullptr;
};

// Calls a callable of the school server by name, as the signed-in account.
QFuture<cloud::ValueMap> callFunction(RemoteConnection &connection, const QString &name, const cloud::ValueMap &data);

}  // namespace lorvane::remote
