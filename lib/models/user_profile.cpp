/*
 * Builds the profile from a user document without ever failing on a field's type, and answers
 * simple questions about it. Every text field goes through one reader that yields nothing for a
 * missing or mistyped value; role and active then fall back to defaults.
 */
#include "lib/models/user_profile.h"

namespace lorvane {

namespace {

std::optional<QString> textField(const cloud::ValueMap &data, const QString &key)
{
    const auto it = data.constFind(key);
    // A stored empty string counts as present and comes back as "", not as nullopt.
    if (it != data.constEnd() && it->isString())
        return it->toString();
    return std::nullopt;
}

}  // namespace

UserProfile UserProfile::fromMap(const QString &uid, const cloud::ValueMap &data)
{
    UserProfile profile;
    profile.uid = uid;
    profile.email = textField(data, QStringLiteral("email"));
    profile.displayName = textField(data, QStringLiteral("displayName"));
    profile.role = textField(data, QStringLiteral("role")).value_or(QStringLiteral("student"));
    profile.schoolId = textField(data, QStringLiteral("schoolId"));
    profile.organizationId = textField(data, QStringLiteral("organizationId"));
    const auto active = data.constFind(QStringLiteral("active"));
    // Only a stored boolean false makes the profile inactive.
    profile.active = active != data.constEnd() && active->isBool() ? active->toBool() : true;
    profile.photoUrl = textField(data, QStringLiteral("photoUrl"));
    return profile;
}

QString UserProfile::firstName() const
{
    const QString name = displayName.value_or(QStringLiteral("User"));
    // Split at single blanks, not runs: a leading blank leaves an empty first word.
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    // "Ana Maria" has its blank at 3 and gives "Ana".
    return blank < 0 ? name : name.left(blank);
}

bool UserProfile::isCentralAdmin() const
{
    return role == QLatin1String("central_admin");
}

}  // namespace lorvane
