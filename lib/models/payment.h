#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane {

// One stored payment as every reader sees it: the dashboard's tallies, the
// lists of both finance portals, the receipt and the statement. It reads what
// PaymentEntry::toFields() and the store wrote, and records from before a
// field was kept, with FirestoreDoc's strictness: a field of another type, or
// null, reads as missing. What the figures mean (which payment counts, which
// reference it is known by) stays with the money rules.
struct Payment {
    QString id;
    QString studentId;  // empty when missing
    std::optional<QString> studentName;
    std::optional<QString> className;
    std::optional<QString> templateId;
    // The stored number as a double (a whole number stored as an integer
    // too); 0 when it holds none.
    double amount = 0;
    std::optional<QString> method;
    // "verified", "pending", "failed" …; none on records from before statuses
    // were kept.
    std::optional<QString> status;
    // The accountant's free reference, and those the administrator's form asks
    // for by method; each exactly as stored (untrimmed, perhaps empty).
    std::optional<QString> reference;
    std::optional<QString> transactionId;
    std::optional<QString> receiptNumber;
    std::optional<QString> chequeNumber;
    std::optional<QString> bankName;
    std::optional<QString> mobileNumber;
    std::optional<QString> notes;
    // When the money was taken; kept as stored, so that a tally of thousands
    // of payments need not ask the time zone for each of them.
    std::optional<cloud::Timestamp> createdAt;
    std::optional<QString> recordedBy;
    std::optional<QString> recordedByName;

    static Payment from(const FirestoreDoc &doc);
    static Payment from(const QString &id, const cloud::ValueMap &fields);

    // createdAt in local time.
    std::optional<QDateTime> createdAtLocal() const;
    // Who recorded it: the stored name, else the account id.
    std::optional<QString> recorder() const;
};

}  // namespace lorvane
