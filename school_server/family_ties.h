#pragma once

// Who a pupil's parent account is. A pupil is tied to the parent account of
// one of its parents' addresses (the student record's parentUserId), at any
// school of the server, so one parent sees every child of theirs wherever the
// child is enrolled. Since anyone may register a school and type any address,
// an account joins a pupil of another school than its own only once its owner
// has proven the address: the account was made by the server and the only way
// to its password went to the address by mail, or its owner confirmed a code
// mailed there. Until then the pupil waits, and joins when the address is proven.

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"
#include "platform/server/callables.h"
#include "platform/server/mail_outbox.h"
#include "platform/server/triggers.h"

#include <optional>

namespace lorvane::server {

struct ParentAccountFacts {
    QString uid;
    QString name;      // the users record's, else the sign-in account's
    QString schoolId;  // the school whose account it is
    QString email;
    bool proven = false;  // the owner has proven the address
};

// The parent account of this address, if there is one (another role's account
// is never a parent's).
std::optional<ParentAccountFacts> parentAccountFor(const auth::IdentityService &identity, const QString &email,
                                                   cloud::Transaction &tx);

enum class Tie {
    Join,  // tie the pupil to the account now
    Wait,  // once the owner proves the address
    Never  // another family's name, or no name to compare
};
Tie tieOf(const cloud::ValueMap &student, const QString &schoolId, const QString &email,
          const ParentAccountFacts &account);

// Notes that a pupil of `schoolId` waits for the account of `email` to prove it.
void waitForAddress(cloud::Transaction &tx, const QString &schoolId, const QString &email, const QString &uid,
                    const QString &studentId);

// Ties a child of `schoolId` to the parent account of `email`, or notes that
// the child waits for the account's owner to prove the address.
void tieChild(cloud::Transaction &tx, const QString &schoolId, const QString &email, const ParentAccountFacts &account,
              const cloud::DocumentSnapshot &child);

// An account made for someone (`waitsForOwner`) waits for its owner until they
// first sign in, as their portal's login session shows: till then no
// administrator changes its role, which would let them take its set-password
// link under another role. Follows users and schools' loginSessions.
void keepAccountOwnerMark(const TriggerEvent &event, cloud::Transaction &tx);

// Whether a parent account is tied to a pupil of another school than `schoolId`.
bool tiedElsewhere(cloud::Transaction &tx, const QString &uid, const QString &schoolId);

// The callables by which a signed-in parent proves the account's address:
// - `sendAddressCode` {}: mails a six-digit code to the account's own address
//   (a few a day), answer {sent: true};
// - `confirmAddressCode` {code}: the address is proven; the pupils that waited
//   for it at any school join the account. Answer {linked: <number of pupils>}.
void registerFamilyCallables(CallableRegistry &registry, auth::IdentityService &identity, MailOutbox &outbox);

}  // namespace lorvane::server
