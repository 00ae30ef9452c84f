#pragma once

#include "lib/models/transfer_model.h"
#include "platform/cloud/database.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

// Moves a student, a staff member or an administrator between two schools of an
// organisation. The server side keeps the `transfers` records and carries the
// moves out; the program asks it through callables and watches the records.
class TransferService : public QObject {
    Q_OBJECT
public:
    using TransfersCallback = std::function<void(const QList<TransferModel> &)>;

    // The single instance for the current cloud app, created on first use.
    static TransferService &instance();

    // Returns the new transfer's id.
    QFuture<QString> initiateTransfer(const std::optional<QDateTime> &effectiveDate, const QString &entityId,
                                      const QString &entityType, const QString &fromSchoolId, const QString &reason,
                                      const QString &reasonNote, const QString &toSchoolId);
    QFuture<void> acceptTransfer(const QString &transferId);
    QFuture<void> rejectTransfer(const QString &transferId, const QString &rejectReason);
    QFuture<void> cancelTransfer(const QString &transferId);

    // Pending transfers into the school, newest first.
    cloud::ListenerRegistration watchIncomingTransfers(const QString &schoolId, QObject *context,
                                                       TransfersCallback onData, cloud::ErrorCallback onError = {});
    // Every transfer out of the school, newest first.
    cloud::ListenerRegistration watchOutgoingTransfers(const QString &schoolId, QObject *context,
                                                       TransfersCallback onData, cloud::ErrorCallback onError = {});
    // One transfer as it is stored now; none while it does not exist.
    cloud::ListenerRegistration watchTransfer(const QString &transferId, QObject *context,
                                              std::function<void(const std::optional<TransferModel> &)> onData,
                                              cloud::ErrorCallback onError = {});
    // The organisation's transfers, of one status when given, newest first.
    cloud::ListenerRegistration watchOrgTransfers(const QString &orgId, std::optional<TransferStatus> status,
                                                  QObject *context, TransfersCallback onData,
                                                  cloud::ErrorCallback onError = {});

private:
    explicit TransferService(QObject *parent);
    cloud::ListenerRegistration watch(const cloud::Query &query, QObject *context, TransfersCallback onData,
                                      cloud::ErrorCallback onError);
};

}  // namespace lorvane
