#pragma once

#include "platform/auth/identity_service.h"
#include "platform/server/mail_outbox.h"
#include "platform/server/triggers.h"

#include <memory>

namespace lorvane::server {

// The records the application reads but never writes, kept by the server side
// after every committed change of a school's records:
// - `auditLogs`: one entry per create, update, delete, approval and rejection of
//   students, grade submissions, fee records, payments, attendance registers,
//   user accounts and school records, naming the account that made it;
// - `schools/{id}/teachers/{uid}` with `name`, in step with the school's teacher
//   accounts and the staff profiles linked to them;
// - the school's `studentCount` (active students) and `lastPaymentAt`;
// - each student's `admissionDate`, `parentPhone` and `guardianPhone`, and
//   `parentUserId` once a parent account carries one of its parents' e-mails;
// - a "parent" account, with a mailed code to set its password, for each parent
//   e-mail that a school links and that has no account yet;
// - `schools/{id}/accountLinks/{uid}`: the students and classes an account may
//   see, which the access rules read.
// The work of one commit is written in as few batches as it needs, so that a
// large import does not turn into thousands of commits.
void registerSchoolTriggers(TriggerRegistry &triggers, const std::shared_ptr<cloud::EmbeddedStore> &store,
                            auth::IdentityService &identity, MailOutbox &outbox);

}  // namespace lorvane::server
