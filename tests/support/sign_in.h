#pragma once

#include "platform/cloud/value.h"

#include <QString>

namespace lorvane::auth {
class IdentityService;
}
namespace lorvane::cloud {
class Database;
}

namespace lorvane::test {

// Every test account's password.
inline const QString kTestPassword = QStringLiteral("correct horse 42");

// A person with an account: the address they sign in with and what their
// `users` record says besides their role.
struct Person {
    QString email;  // empty: "<role>@example.com"
    QString displayName = QStringLiteral("Ama Mensah");
    QString schoolId = QStringLiteral("school-1");  // empty: a record without a school
    cloud::ValueMap extra;                          // fields added to the record, or replacing its own
};

// The account of `person` as `role` in `identity`, with its `users` record
// (displayName, role, schoolId, email, then `extra`) written through
// `records`, which must have full rights. Returns the uid.
QString addPerson(const QString &role, const Person &person, auth::IdentityService &identity,
                  cloud::Database &records);

// Signs `email` (the account `uid`) in through the application's AuthService
// and waits until the application holds that account's profile as `role`, as
// a screen would find it; fails the test when it never does.
void signInThroughApp(const QString &email, const QString &uid, const QString &role);

// Both: a person of `role`, signed in. Returns the uid.
QString signInAs(const QString &role, const Person &person, auth::IdentityService &identity,
                 cloud::Database &records);

}  // namespace lorvane::test
