#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <optional>

namespace lorvane {

// The signed-in user's document in `users`, read type-strictly: a field of the
// wrong type counts as missing.
struct UserProfile {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    QString role = QStringLiteral("student");
    std::optional<QString> schoolId;
    std::optional<QString> organizationId;
    bool active = true;
    std::optional<QString> photoUrl;

    static UserProfile fromMap(const QString &uid, const cloud::ValueMap &data);

    // The first word of the display name ("User" without one); a name that
    // begins with a blank gives an empty first word.
    QString firstName() const;
    bool isCentralAdmin() const;

    friend bool operator==(const UserProfile &, const UserProfile &) = default;
};

}  // namespace lorvane
