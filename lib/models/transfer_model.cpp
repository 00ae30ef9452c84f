/*
 * Turns a stored transfer record into a value object for the screens and maps the status between
 * its stored text and the enum. fromMap reads each field through the shared typed readers and
 * hands the status text to fromString. name() goes the other way through the same table, so text
 * and enum cannot drift apart.
 */
#include "lib/models/transfer_model.h"

#include "lib/models/model_fields_p.h"

#include <array>

namespace lorvane {

using namespace model_detail;

namespace {

// Indexed by the numeric value of TransferStatus::Value, so both lists must keep the same order
// and length. For example, "rejected" sits at index 2, which is the member rejected.
constexpr std::array<const char *, 6> kStatusNames = {"pending",   "accepted",  "rejected",
                                                      "cancelled", "completed", "failed"};

}  // namespace

TransferStatus TransferStatus::fromString(const QString &text)
{
    for (size_t i = 0; i < kStatusNames.size(); ++i) {
        if (text == QLatin1String(kStatusNames[i]))
            return TransferStatus(static_cast<Value>(i));
    }
    return pending;
}

QString TransferStatus::name() const
{
    // The index is not checked, so the value must be a real member, 0 to 5.
    return QLatin1String(kStatusNames[size_t(value_)]);
}

TransferModel TransferModel::fromMap(const QString &id, const cloud::ValueMap &data)
{
    TransferModel t;
    t.id_ = id;
    t.entityType_ = text(data, QStringLiteral("entityType"));
    t.entityName_ = text(data, QStringLiteral("entityName"));
    t.fromSchoolName_ = text(data, QStringLiteral("fromSchoolName"));
    t.toSchoolName_ = text(data, QStringLiteral("toSchoolName"));
    t.status_ = TransferStatus::fromString(text(data, QStringLiteral("status")));
    t.reason_ = text(data, QStringLiteral("reason"));
    t.reasonNote_ = text(data, QStringLiteral("reasonNote"));
    t.initiatedByName_ = text(data, QStringLiteral("initiatedByName"));
    t.effectiveDate_ = optMoment(data, QStringLiteral("effectiveDate"));
    t.createdAt_ = optMoment(data, QStringLiteral("createdAt"));
    t.rejectReason_ = optText(data, QStringLiteral("rejectReason"));
    // Read for their type only, so a malformed record fails as a whole.
    for (const char *field : {"organizationId", "entityId", "fromSchoolId", "toSchoolId", "initiatedBy"})
        optText(data, QLatin1String(field));
    return t;
}

}  // namespace lorvane
