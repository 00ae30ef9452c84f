/*
 * Gathers a payment's typed values and turns them into the map to be stored. byStudent starts an
 * entry from a student's record, the caller fills in the rest, and toFields writes it out; the
 * student, amount and method fields are written even when empty or zero.
 */
#include "lib/models/payment_entry.h"

#include "records/school_records.h"

namespace lorvane {

namespace f = records::field;

PaymentEntry PaymentEntry::byStudent(const FirestoreDoc &student)
{
    PaymentEntry payment;
    payment.studentId = student.id();
    // Trimming removes the joining space when a name is missing: "Ann" without a last name gives
    // "Ann", not "Ann ".
    payment.studentName = (student.strOr(f::firstName) + u' ' + student.strOr(f::lastName)).trimmed();
    payment.className = student.strOr(f::className);
    return payment;
}

double PaymentEntry::amountValue() const
{
    // A whole amount beyond 2^53 may be rounded here, while toFields keeps it exact.
    return std::visit([](auto value) { return static_cast<double>(value); }, amount);
}

cloud::ValueMap PaymentEntry::toFields() const
{
    cloud::ValueMap fields;
    fields.insert(f::studentId, studentId);
    fields.insert(f::studentName, studentName);
    fields.insert(f::className, className);
    // A set templateId wins over noTemplate, even if its text is empty. Omitted matches no branch,
    // so the key stays out of the map.
    if (templateId)
        fields.insert(f::templateId, *templateId);
    else if (noTemplate == NoTemplate::Null)
        fields.insert(f::templateId, cloud::Value());
    else if (noTemplate == NoTemplate::EmptyText)
        fields.insert(f::templateId, QString());
    // Visiting keeps the held type: a qint64 5000 is stored as an integer, a double 5000.0 as a
    // double.
    fields.insert(f::amount, std::visit([](auto value) { return cloud::Value(value); }, amount));
    fields.insert(f::method, method);
    if (reference)
        fields.insert(f::reference, *reference);
    const std::pair<const QString &, const QString &> methodReferences[] = {{f::transactionId, transactionId},
                                                                           {f::receiptNumber, receiptNumber},
                                                                           {f::chequeNumber, chequeNumber},
                                                                           {f::bankName, bankName},
                                                                           {f::mobileNumber, mobileNumber}};
    // Empty text means not given here, unlike `reference` and `notes`, which are stored once set
    // even if empty.
    for (const auto &[key, text] : methodReferences)
        if (!text.isEmpty())
            fields.insert(key, text);
    if (notes)
        fields.insert(f::notes, *notes);
    if (takenAt)
        fields.insert(f::createdAt, *takenAt);
    if (recordedBy)
        fields.insert(f::recordedBy, *recordedBy);
    if (recordedByName)
        fields.insert(f::recordedByName, *recordedByName);
    return fields;
}

}  // namespace lorvane
