#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

namespace lorvane {

// One payment on its way from a form to FinanceService::recordPayment,
// typed until the moment it becomes stored fields. Each form fills what it
// asks for; toFields() is the one place a payment turns into a `payments`
// record, so a new way to record a payment copies a form, not a field list.
// Payment (payment.h) is the way back: how every reader sees the record.
struct PaymentEntry {
    // How a payment without a fee template says so. The two finance portals
    // have always stored it differently, and readers of old records know both.
    enum class NoTemplate {
        Null,       // `templateId` is null
        EmptyText,  // `templateId` is ""
        Omitted,    // no `templateId` field at all
    };

    QString studentId;
    // The student's first and last name as one text, and their class.
    QString studentName;
    QString className;
    std::optional<QString> templateId;
    NoTemplate noTemplate = NoTemplate::Null;
    // A whole number the person typed is kept whole, so it is stored as the
    // integer typed rather than as a decimal.
    std::variant<double, qint64> amount = 0.0;
    QString method;
    // The one free reference of the accountant's forms; absent when unset.
    std::optional<QString> reference;
    // The references a method asks for on the administrator's form; each is
    // stored only when it holds text.
    QString transactionId;
    QString receiptNumber;
    QString chequeNumber;
    QString bankName;
    QString mobileNumber;
    std::optional<QString> notes;
    // When the money was taken, for a payment recorded after the day it was
    // paid (a cash book's row); none: the moment it is stored.
    std::optional<QDateTime> takenAt;
    // Who recorded it, when the form knows; both or neither.
    std::optional<QString> recordedBy;
    std::optional<QString> recordedByName;

    // A payment by `student`: their id, name and class from their record.
    static PaymentEntry byStudent(const FirestoreDoc &student);

    double amountValue() const;
    // The fields stored for this payment, before the store adds its status
    // and creation time.
    cloud::ValueMap toFields() const;
};

}  // namespace lorvane
