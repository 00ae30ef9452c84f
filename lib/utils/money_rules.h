#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/payment.h"
#include "platform/cloud/value.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The school's money rules, once: what a fee record billed and what was paid
// on it, which fee is still open, which payment counts, how a payment is
// shared out over the open fees, what the collection figures are, and how a
// cedi amount is written. Both finance portals, the documents and the data
// service read these, so that no two screens can tell a school different
// figures for the same records.
namespace lorvane::money {

// ---- One fee record ----------------------------------------------------------
// The record's `amount`; 0 when it holds no number.
double billed(const cloud::ValueMap &fee);
// What was paid on the record: `paid` when it holds a number, else the older
// `amountPaid`, else 0.
double paid(const cloud::ValueMap &fee);
// The part of the bill that was paid, between 0 and the bill: money paid
// beyond a bill is not collected on any other record.
double collected(const cloud::ValueMap &fee);
// Whether the record still takes payments: its status is "unpaid", "partial"
// or "outstanding", or it has no status at all (records from before statuses
// were kept). "paid" and any other word close it.
bool isOpen(const cloud::ValueMap &fee);
// What an open record still asks for (bill less collected, never below 0); a
// closed record asks for nothing.
double owed(const cloud::ValueMap &fee);
// The local day the record falls due, when it names a readable one.
std::optional<QDate> dueDay(const cloud::ValueMap &fee);
// Overdue: due before `today` and still owing. A record without a due day is
// never overdue.
bool isOverdue(const cloud::ValueMap &fee, const QDate &today);
// Whether every money field of the record is missing, null or a finite
// number: a payment is never shared out over a damaged record.
bool hasReadableMoney(const cloud::ValueMap &fee);

inline double billed(const FirestoreDoc &fee) { return billed(fee.data()); }
inline double paid(const FirestoreDoc &fee) { return paid(fee.data()); }
inline double collected(const FirestoreDoc &fee) { return collected(fee.data()); }
inline bool isOpen(const FirestoreDoc &fee) { return isOpen(fee.data()); }
inline double owed(const FirestoreDoc &fee) { return owed(fee.data()); }
inline std::optional<QDate> dueDay(const FirestoreDoc &fee) { return dueDay(fee.data()); }
inline bool isOverdue(const FirestoreDoc &fee, const QDate &today) { return isOverdue(fee.data(), today); }

// The school term a day falls in, as bills are told apart: "2026/2027 1"
// from September to December, "2026/2027 2" from January to April,
// "2026/2027 3" from May to August.
QString billingTerm(const QDate &day);
// Whether `fee` bills what a new bill of `templateId` (when not empty) or
// `description` due in `term` would: a pupil is billed once per template and term.
bool billsAgain(const cloud::ValueMap &fee, const QString &templateId, const QString &description, const QString &term);

// ---- Payments ------------------------------------------------------------------
// A payment counts as received when its status is "verified" or, for payments
// from before statuses were kept, is not text at all.
bool isCountedPayment(const Payment &payment);
inline bool isCountedPayment(const cloud::ValueMap &payment) { return isCountedPayment(Payment::from({}, payment)); }
inline bool isCountedPayment(const FirestoreDoc &payment) { return isCountedPayment(Payment::from(payment)); }
// The reference a payment is known by: the accountant's `reference`, else the
// administrator's form's transaction, receipt or cheque number, trimmed; empty
// without one.
QString paymentReference(const Payment &payment);
inline QString paymentReference(const cloud::ValueMap &payment) { return paymentReference(Payment::from({}, payment)); }

// One open fee record of the payer, as the allocation reads it.
struct OpenFee {
    QString id;
    double billed = 0;
    double paid = 0;
    std::optional<QDateTime> due;
};
// What the allocation writes on one record: the new paid figure, and whether
// that settles the bill.
struct Allocation {
    QString id;
    double paid = 0;
    bool settled = false;
};
// Shares a payment out over the payer's open fees, oldest due first (records
// without a due date after the dated ones, equal ones in their given order),
// each up to what it still asks for. What is left after the last open fee
// stays on the payment alone. Records already fully paid are left untouched.
QList<Allocation> allocate(double amount, QList<OpenFee> open);

// ---- The collection figures ----------------------------------------------------
struct FeeSummary {
    bool hasFees = false;
    qint64 records = 0;
    double billed = 0;
    double collected = 0;     // collected() summed: never more than billed
    double outstanding = 0;   // owed() summed
    qint64 open = 0;          // records still owing
    qint64 overdue = 0;       // records overdue on `today`
    std::optional<qint64> rate;  // collected against billed, whole percent; none while nothing is billed
};
FeeSummary summarize(const QList<FirestoreDoc> &fees, const QDate &today);

// Collected against billed as a whole percent (halves away from zero, not
// capped); none while nothing is billed.
std::optional<qint64> collectionRate(double collected, double billed);

// ---- Cedi amounts as text ----------------------------------------------------
// "₵1234.50".
QString cedis(double amount);
// "₵1500", whole cedis, halves away from zero.
QString cedisWhole(double amount);
// "₵1.2M", "₵15.2k"; below a thousand (a negative amount too) with
// `smallPlaces` decimals: "₵950" or "₵950.00".
QString cedisShort(double amount, int smallPlaces);
// "GHS 1,234.50"; a negative amount keeps its minus after "GHS "; amounts that
// are not finite read "GHS —".
QString ghs(double amount);
// "GHS 1500", whole cedis without separators.
QString ghsWhole(double amount);
// "GHS 1.2M", "GHS 45.6k", else ghs(amount); negatives in full.
QString ghsShort(double amount);

}  // namespace lorvane::money
