#pragma once

#include "platform/auth/identity_service.h"
#include "platform/server/mail_outbox.h"
#include "platform/server/triggers.h"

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
//   `parentUserId` once a parent account carries one of its parents' e-mails;
// - for each parent e-mail that a school links and that has no account yet, a
//   pending account (kPendingParentAccountsCollection) that ParentAccountMaker
//   turns into an identity account; its `users` record, the mailed code to set
//   its password and the children's links are then written here;
// - `schools/{id}/accountLinks/{uid}`: the students and classes an account may
//   see, which the access rules read.
// Register before the registry starts.
void registerSchoolTriggers(TriggerRegistry &triggers, const std::shared_ptr<cloud::StoreEngine> &store,
                            auth::IdentityService &identity, MailOutbox &outbox);

// Makes the identity accounts of pending parent accounts, one at a time, on a
// thread of its own (each costs a password hash, and an import may name
// hundreds), and hands each new uid back to the triggers by writing it into
// the pending document. It follows the pending documents with a live query, so
// what a crash or a close left pending is taken up again when it starts.
class ParentAccountMaker {
public:
    ParentAccountMaker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity);
    ParentAccountMaker(const ParentAccountMaker &) = delete;
    ParentAccountMaker &operator=(const ParentAccountMaker &) = delete;
    // An account under way is finished on the next start.
    ~ParentAccountMaker();

    void start();

private:
    class Worker;
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;  // lives on thread_
};

}  // namespace lorvane::server
