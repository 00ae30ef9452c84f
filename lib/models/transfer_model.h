#pragma once

#include "platform/cloud/value.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane {

// Where a transfer between two schools of an organisation stands. Stored in
// `status` as the member's name.
class TransferStatus {
public:
    enum Value { pending, accepted, rejected, cancelled, completed, failed };

    constexpr TransferStatus(Value value = pending) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The member whose name equals the text exactly; pending for anything else.
    static TransferStatus fromString(const QString &text);
    QString name() const;

private:
    Value value_;
};

// One `transfers` record as the screens show it.
class TransferModel {
public:
    // Throws lorvane::Error("invalid-argument") when a stored field has the wrong type.
    static TransferModel fromMap(const QString &id, const cloud::ValueMap &data);

    const QString &id() const { return id_; }
    const QString &entityType() const { return entityType_; }
    const QString &entityName() const { return entityName_; }
    const QString &fromSchoolName() const { return fromSchoolName_; }
    const QString &toSchoolName() const { return toSchoolName_; }
    TransferStatus status() const { return status_; }
    const QString &reason() const { return reason_; }
    const QString &reasonNote() const { return reasonNote_; }
    const QString &initiatedByName() const { return initiatedByName_; }
    const std::optional<QDateTime> &effectiveDate() const { return effectiveDate_; }
    const std::optional<QDateTime> &createdAt() const { return createdAt_; }
    const std::optional<QString> &rejectReason() const { return rejectReason_; }

private:
    QString id_;
    QString entityType_;
    QString entityName_;
    QString fromSchoolName_;
    QString toSchoolName_;
    TransferStatus status_;
    QString reason_;
    QString reasonNote_;
    QString initiatedByName_;
    std::optional<QDateTime> effectiveDate_;
    std::optional<QDateTime> createdAt_;
    std::optional<QString> rejectReason_;
};

}  // namespace lorvane
