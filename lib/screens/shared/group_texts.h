#pragma once

#include "lib/models/transfer_model.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane::group_kit {

// "1250.50": two decimals, no thousands separators; what is not a finite number reads 0.00.
QString plainAmount(double amount);
// "5 Mar 2025" in local time (day without a leading zero), "—" for none.
QString shortDate(const std::optional<QDateTime> &moment);
// "05 Mar 2026" in local time, as the transfer details show dates.
QString paddedDate(const QDateTime &moment);
// A stored key such as "pre_school" as people read it: "pre school".
QString spacedKey(const QString &key);

// The label and colour of a transfer's status, the same in the filter, the chip and the details.
QString transferStatusLabel(TransferStatus status);
QColor transferStatusColor(TransferStatus status);

// The amount typed into a form: the trimmed text as a number, 0 when it is
// none or not finite.
double typedAmount(const QString &text);

}  // namespace lorvane::group_kit
