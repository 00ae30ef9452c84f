#pragma once

#include "platform/auth/identity_service.h"
#include "platform/server/mail_outbox.h"
#include "platform/server/triggers.h"
#include "school_server/parent_account_maker.h"

#include <memory>

namespace lorvane::server {

// Server-only: one document per parent e-mail that a school linked and that
// has no account yet (fields schoolId, email, name, studentIds, createdAt, and
// once the account is being made `creating`, then `uid`). No access rule names
// it. Taken up oldest first (index on createdAt). The code spells it as
// records::collection::pendingParentAccounts; this plain-text copy serves the tests.
inline constexpr auto kPendingParentAccountsCollection = "pendingParentAccounts";

// The records the application reads but never writes, kept by the server side
// from the store's change log, each change handled once and in the same
// commit as the records it leads to:
// - `auditLogs`: one entry per create, update, delete, approval and rejection of
//   students, grade submissions, fee records, payments, attendance registers,
//   user accounts and school records, naming the account that made it (the
//   duties' own writes are not audited);
// - `schools/{id}/teachers/{uid}` with `name`, in step with the school's teacher
//   accounts and the staff profiles linked to them;
// - the school's `studentCount` (active students) and `lastPaymentAt`;
// - each student's `admissionDate`, `parentPhone` and `guardianPhone`, and
//   `parentUserId` once a parent account carries one of its parents' e-mails
//   and may join the student (family_ties.h: another school's account only
//   once its owner has proven the address; till then the student waits);
// - `waitsForOwner` of the accounts made for someone, until their owner's
//   first login session;
// - `parentSchoolLinks/{address}`: which school linked each address first, kept
//   from the schools' own `schools/{id}/parentLinks` (each new one of those also
//   links the address for its school as below);
// - for each parent e-mail that a school links (`schools/{id}/parentLinks`)
//   and that has no account yet, a pending account
//   (kPendingParentAccountsCollection) that ParentAccountMaker turns into an identity account; its `users` record, the mailed code to set
//   its password and the children's links are then written here;
// - `schools/{id}/accountLinks/{uid}`: the students and classes an account may
//   see, which the access rules read.
// Register before the registry starts.
void registerSchoolTriggers(TriggerRegistry &triggers, const std::shared_ptr<cloud::StoreEngine> &store,
                            auth::IdentityService &identity, MailOutbox &outbox);

}  // namespace lorvane::server
