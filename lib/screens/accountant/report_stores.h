#pragma once

#include <QDateTime>
#include <QString>

namespace lorvane::accountant {

class LiveList;

// The school's payments created within [start, end] and the expenses dated
// within it, every one of them (no newest-first limit), followed live. Shared
// per school and range like the other finance stores.
LiveList *paymentsBetween(const QString &schoolId, const QDateTime &start, const QDateTime &end);
LiveList *expensesBetween(const QString &schoolId, const QDateTime &start, const QDateTime &end);

}  // namespace lorvane::accountant
