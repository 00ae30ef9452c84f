#pragma once

#include "lib/models/firestore_doc.h"

#include <QDate>
#include <optional>

// What the school billed and collected on its fee records, read one way for
// every screen that shows a collection rate or an overdue count, so that the
// accountant's Home, its chart and Statements never disagree.
namespace lorvane::fee_collection {

// The record's `amount`.
double billed(const FirestoreDoc &fee);
// What was paid on the record: `paid`, or the older `amountPaid` on records
// without it.
double paid(const FirestoreDoc &fee);
// The part of the bill that was paid, between 0 and the bill: an overpayment
// does not collect another record's money.
double collected(const FirestoreDoc &fee);
// What the record still asks for, never below 0.
double balance(const FirestoreDoc &fee);
// A record is overdue only when its due date is before today and something is
// still owed on it; a record without a due date is never overdue.
bool isOverdue(const FirestoreDoc &fee, const QDate &today);
// The local day a record falls due, when it names one.
std::optional<QDate> dueDay(const FirestoreDoc &fee);

// Collected against billed as a whole percent (halves away from zero, not
// capped); no rate while nothing is billed.
std::optional<qint64> collectionRate(double collected, double billed);

}  // namespace lorvane::fee_collection
