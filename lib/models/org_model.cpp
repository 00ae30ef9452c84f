/*
 * Builds organisation and school records from stored maps, refusing a field of the wrong type.
 * Both fromMap functions fill a local object through the strict readers, so an error thrown midway
 * never leaves the caller with a half-filled record.
 */
#include "lib/models/org_model.h"

#include "lib/models/model_fields_p.h"

#include <cmath>

namespace lorvane {

using namespace model_detail;

OrgModel OrgModel::fromMap(const cloud::ValueMap &data)
{
    OrgModel org;
    org.name_ = text(data, QStringLiteral("name"));
    org.type_ = text(data, QStringLiteral("type"), QStringLiteral("branch"));
    // A missing or null list leaves schoolIds_ empty, but a single element that is not text
    // refuses the whole record.
    if (const cloud::Value *ids = present(data, QStringLiteral("schoolIds"))) {
        if (!ids->isList())
            wrongType(QStringLiteral("schoolIds"), "a list");
        for (const cloud::Value &id : ids->toList()) {
            if (!id.isString())
                wrongType(QStringLiteral("schoolIds"), "a list of text");
            org.schoolIds_.append(id.toString());
        }
    }
    // The results are dropped: these calls only check types, so a number under `ownerUserId` still
    // throws.
    optText(data, QStringLiteral("ownerUserId"));
    optMoment(data, QStringLiteral("createdAt"));
    return org;
}

SchoolSummary SchoolSummary::fromMap(const QString &id, const cloud::ValueMap &data)
{
    SchoolSummary school;
    school.id_ = id;
    school.name_ = text(data, QStringLiteral("name"));
    school.logoUrl_ = optText(data, QStringLiteral("logoUrl"));
    if (const cloud::Value *count = present(data, QStringLiteral("studentCount"))) {
        // A double counts only when finite, whole and below 9e15 in size, where doubles still hold
        // whole numbers exactly (the limit is 2^53, about 9.007e15). 120.0 gives 120; 120.5
        // throws.
        if (count->isInteger())
            school.studentCount_ = count->toInteger();
        else if (count->isDouble() && std::isfinite(count->toDouble())
                 && count->toDouble() == std::trunc(count->toDouble()) && std::abs(count->toDouble()) < 9e15)
            school.studentCount_ = qint64(count->toDouble());
        else
            wrongType(QStringLiteral("studentCount"), "a whole number");
    }
    optText(data, QStringLiteral("organizationId"));
    optText(data, QStringLiteral("organizationType"));
    return school;
}

}  // namespace lorvane
