/*
 * Formats amounts, dates, keys and transfer statuses as display text, and reads typed amounts
 * back. The functions keep no state; both date functions go through englishDate, and the status
 * label and colour come from two parallel switches that must be extended together.
 */
#include "lib/screens/shared/group_texts.h"

#include "lib/theme/app_colors.h"

#include <QLocale>
#include <cmath>

namespace lorvane::group_kit {

namespace {

// English month names whatever the machine's language: the screens print them as the school reads them.
QString englishDate(const QDateTime &moment, const QString &pattern)
{
    // Converted to local time before the date is taken: 23:30 UTC on 4 March is already 5 March
    // one hour further east.
    return QLocale(QLocale::English, QLocale::UnitedKingdom).toString(moment.toLocalTime().date(), pattern);
}

}  // namespace

QString plainAmount(double amount)
{
    if (!std::isfinite(amount))
        amount = 0;
    // QString::number ignores the machine's language, so the decimal mark is a point: 1250.5 gives
    // "1250.50".
    QString text = QString::number(amount, 'f', 2);
    // A tiny negative amount rounds to "-0.00", which no one owes.
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

QString shortDate(const std::optional<QDateTime> &moment)
{
    if (!moment || !moment->isValid())
        return QStringLiteral("—");
    return englishDate(*moment, QStringLiteral("d MMM yyyy"));
}

QString paddedDate(const QDateTime &moment)
{
    return englishDate(moment, QStringLiteral("dd MMM yyyy"));
}

QString spacedKey(const QString &key)
{
    QString text = key;
    return text.replace(u'_', u' ');
}

QString transferStatusLabel(TransferStatus status)
{
    switch (status) {
    case TransferStatus::pending:
        return QStringLiteral("Pending");
    case TransferStatus::accepted:
        return QStringLiteral("Accepted");
    case TransferStatus::rejected:
        return QStringLiteral("Rejected");
    case TransferStatus::cancelled:
        return QStringLiteral("Cancelled");
    case TransferStatus::completed:
        return QStringLiteral("Completed");
    case TransferStatus::failed:
        return QStringLiteral("Failed");
    }
    // Reached only by a value outside the enumerators; it reads as pending, matching the amber
    // fallback of transferStatusColor.
    return QStringLiteral("Pending");
}

QColor transferStatusColor(TransferStatus status)
{
    switch (status) {
    case TransferStatus::pending:
        return AppColors::amber();
    case TransferStatus::accepted:
        return AppColors::blue();
    case TransferStatus::rejected:
    case TransferStatus::failed:
        return AppColors::chartRed();
    case TransferStatus::cancelled:
        return AppColors::textSecondary();
    case TransferStatus::completed:
        return AppColors::green();
    }
    return AppColors::amber();
}

double typedAmount(const QString &text)
{
    bool ok = false;
    // Text such as "1,200" or "abc" does not convert and gives 0, so the caller cannot tell it
    // from a typed zero. A negative number passes through unchanged.
    const double value = text.trimmed().toDouble(&ok);
    // "inf" and "nan" read as numbers, but no fee is infinite.
    return ok && std::isfinite(value) ? value : 0;
}

}  // namespace lorvane::group_kit
