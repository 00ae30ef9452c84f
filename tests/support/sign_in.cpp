/*
 * Creates people for tests and signs them in through the app's AuthService. A person is an account
 * in the identity service plus a record under "users", joined by the uid that creating the account
 * returns. Accounts get kTestPassword and sign-in uses the same one, so signInThroughApp expects
 * an account made that way.
 */
#include "support/sign_in.h"

#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/services/auth_service.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace lorvane::test {

namespace {

// Shared by addPerson and signInAs so that both use the same address. Two people of one role
// without an email get the same one.
QString emailOf(const QString &role, const Person &person)
{
    return person.email.isEmpty() ? role + QStringLiteral("@example.com") : person.email;
}

}  // namespace

QString addPerson(const QString &role, const Person &person, auth::IdentityService &identity,
                  cloud::Database &records)
{
    const QString email = emailOf(role, person);
    // The account comes first because its uid names the record written below.
    const QString uid = await(identity.createAccount(email, kTestPassword, person.displayName));
    cloud::ValueMap record{{QStringLiteral("displayName"), person.displayName},
                           {QStringLiteral("role"), role},
                           {QStringLiteral("email"), email}};
    if (!person.schoolId.isEmpty())
        record.insert(QStringLiteral("schoolId"), person.schoolId);
    for (auto it = person.extra.cbegin(); it != person.extra.cend(); ++it)
        record.insert(it.key(), it.value());
    await(records.set(cloud::DocumentPath({QStringLiteral("users"), uid}), record));
    return uid;
}

void signInThroughApp(const QString &email, const QString &uid, const QString &role)
{
    await(AuthService::instance().signInWithEmail(email, kTestPassword));
    // The account's own profile: one of the same role signed in before may still be held.
    EXPECT_TRUE(waitUntil([&] {
        // The profile may be null while it loads, hence the check before uid and role are
        // compared.
        const auto profile = userProfileProvider().profile();
        return profile && profile->uid == uid && profile->role == role;
    })) << "the profile of " << email.toStdString() << " as " << role.toStdString() << " never arrived";
}

QString signInAs(const QString &role, const Person &person, auth::IdentityService &identity,
                 cloud::Database &records)
{
    const QString uid = addPerson(role, person, identity, records);
    signInThroughApp(emailOf(role, person), uid, role);
    return uid;
}

}  // namespace lorvane::test
