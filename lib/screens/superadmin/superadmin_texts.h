#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

namespace lorvane::superadmin {

// Up to two upper-case initials of a name; `none` for a blank one.
QString initials(const QString &name, const QString &none);
// A school's status as stored, "active" when missing or not a text.
QString statusOf(const std::optional<QString> &stored);
// The status pill's colour: green for "active", red for "suspended", grey otherwise.
QColor statusColor(const QString &status);
// The label of an organisation's kind; the stored text for an unknown one.
QString orgKindLabel(const QString &type);
QColor orgKindColor(const QString &type);
// "<n> school" or "<n> schools".
QString schoolCount(qint64 n);
// The first letter, upper-cased, of the first word of the operator's display
// name; `fallbackName` stands in for a missing name and `blank` for an empty word.
QString avatarLetter(const std::optional<QString> &displayName, const QString &fallbackName, const QString &blank);

// The school types and Ghana's regions offered at registration, in order.
const QStringList &schoolTypes();
const QStringList &regions();

}  // namespace lorvane::superadmin
