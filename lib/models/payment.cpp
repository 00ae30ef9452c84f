/*
 * Copies a stored payment into a plain struct and derives the local time and the recorder from it.
 * The map overload of from wraps its arguments in a FirestoreDoc, so both overloads read the
 * fields by the same rules.
 */
#include "lib/models/payment.h"

#include "records/school_records.h"

namespace lorvane {

namespace f = records::field;

Payment Payment::from(const FirestoreDoc &doc)
{
    Payment payment;
    payment.id = doc.id();
    payment.studentId = doc.strOr(f::studentId);
    payment.studentName = doc.str(f::studentName);
    payment.className = doc.str(f::className);
    payment.templateId = doc.str(f::templateId);
    payment.amount = doc.doubleOr(f::amount);
    payment.method = doc.str(f::method);
    payment.status = doc.str(f::status);
    payment.reference = doc.str(f::reference);
    payment.transactionId = doc.str(f::transactionId);
    payment.receiptNumber = doc.str(f::receiptNumber);
    payment.chequeNumber = doc.str(f::chequeNumber);
    payment.bankName = doc.str(f::bankName);
    payment.mobileNumber = doc.str(f::mobileNumber);
    payment.notes = doc.str(f::notes);
    // Read from the raw map, because the document's dateTime would convert to local time; that
    // conversion waits until createdAtLocal is called.
    if (const auto it = doc.data().constFind(f::createdAt); it != doc.data().constEnd() && it->isTimestamp())
        payment.createdAt = it->toTimestamp();
    payment.recordedBy = doc.str(f::recordedBy);
    payment.recordedByName = doc.str(f::recordedByName);
    return payment;
}

Payment Payment::from(const QString &id, const cloud::ValueMap &fields)
{
    return from(FirestoreDoc(id, fields));
}

std::optional<QDateTime> Payment::createdAtLocal() const
{
    if (!createdAt)
        return std::nullopt;
    return createdAt->toLocalDateTime();
}

std::optional<QString> Payment::recorder() const
{
    // Presence decides, not content: a stored empty name still wins over the account id.
    return recordedByName ? recordedByName : recordedBy;
}

}  // namespace lorvane
