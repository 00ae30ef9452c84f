/*
 * Builds the store paths of a school's records and interprets values read from them. The functions
 * are stateless and can be called in any order. Paths are put together from segments without
 * checking the ids, and the interpreting functions answer unusable input with an empty result or
 * false instead of an error.
 */
#include "records/school_records.h"

#include <cmath>

namespace lorvane::records {

cloud::DocumentPath schoolDoc(const QString &schoolId)
{
    return cloud::DocumentPath({collection::schools, schoolId});
}

cloud::CollectionPath schoolCollection(const QString &schoolId, const QString &collectionId)
{
    return cloud::CollectionPath({collection::schools, schoolId, collectionId});
}

cloud::DocumentPath schoolRecord(const QString &schoolId, const QString &collectionId, const QString &docId)
{
    return cloud::DocumentPath({collection::schools, schoolId, collectionId, docId});
}

cloud::DocumentPath topLevelDoc(const QString &collectionId, const QString &docId)
{
    return cloud::DocumentPath({collectionId, docId});
}

QString joinedName(const cloud::ValueMap &fields)
{
    const QString first = fields.value(field::firstName).toString();
    const QString last = fields.value(field::lastName).toString();
    // Trimming also drops the joining blank when either name is missing.
    return (first + QLatin1Char(' ') + last).trimmed();
}

bool isOpenFeeStatus(const cloud::ValueMap &feeRecord)
{
    const auto it = feeRecord.constFind(field::status);
    // A null status counts as a missing one; an empty or unknown text falls through and is not
    // open.
    if (it == feeRecord.constEnd() || it->isNull())
        return true;
    const QString &status = it->toString();
    return status == value::feeUnpaid || status == value::feePartial || status == value::feeOutstanding;
}

std::optional<QDateTime> feeDueMoment(const cloud::Value &dueDate)
{
    if (dueDate.isTimestamp())
        return dueDate.toTimestamp().toLocalDateTime();
    if (!dueDate.isString() || dueDate.toString().size() != 10)
        return std::nullopt;
    const QDate day = QDate::fromString(dueDate.toString(), QStringLiteral("yyyy-MM-dd"));
    // "2025-02-30" passes the length test but is no date.
    if (!day.isValid())
        return std::nullopt;
    // Not a fixed 00:00, which a clock change can skip in some time zones.
    return day.startOfDay();
}

bool sameTypedName(const QString &a, const QString &b)
{
    return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
}

QString staffAccountRole(const QString &profileRole)
{
    if (profileRole.isEmpty())
        return value::roleTeacher;
    if (profileRole == value::roleAdmin || profileRole == value::roleAccountant || profileRole == value::roleTeacher)
        return profileRole;
    return {};
}

QString reportCardMetaId(const QString &studentId, const QString &academicYear, const QString &term)
{
    QString year = academicYear;
    // "2025/2026" becomes "2025-2026", since a slash would split the id into path segments.
    year.replace(QLatin1Char('/'), QLatin1Char('-'));
    return studentId + QLatin1Char('_') + year + QStringLiteral("_T") + term;
}

bool isGatewayCredentialKey(const QString &key)
{
    return key.endsWith(gatewayPublicKeySuffix) || key.endsWith(gatewaySecretKeySuffix);
}

bool isFiniteNumber(const cloud::Value &v)
{
    // NaN, infinities and numbers stored as text are refused.
    return v.isInteger() || (v.isDouble() && std::isfinite(v.toDouble()));
}

}  // namespace lorvane::records
