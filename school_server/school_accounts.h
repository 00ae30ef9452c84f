#pragma once

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"
#include "platform/server/account_schema.h"

#include <memory>

namespace lorvane::server {

// Accounts as this school system stores them: users/{uid}, and the school the
// account belongs to under schools/{schoolId}. The access rules and the
// callables registry read the caller through it.
std::shared_ptr<const AccountSchema> schoolAccountSchema();

// Who may have a password-reset mail sent to an account: its owner, the
// platform operator, and the administrator of the school the account belongs
// to. Any other caller is refused whatever the address; for an address the
// caller may not reach (another school's, or none) the caller gets the answer
// a mailed one gets, and nothing is sent.
auth::ResetMailPolicy schoolResetMailPolicy(std::shared_ptr<cloud::Database> server);

// The link to the account page with a fresh code for a new account (it lasts
// a week and replaces the account's earlier codes). Throws "user-not-found".
QString newAccountLink(auth::IdentityService &identity, const QString &uid);

// A person's name as a mail may greet them: letters, marks, blanks, apostrophes,
// hyphens and full stops, at most 60 characters; empty for anything else (an
// address or a link typed as a name), so a mail never carries a stranger's text.
QString plainName(const QString &name);

// The "Set your Lorvane password" mail's body: a greeting for `name` (none
// when it is not a plain name), the sentence saying what was opened, the link, and `afterLink`
// when there is something more to say.
QString accountOpenedMailText(const QString &name, const QString &opened, const QString &link,
                              const QString &afterLink = {});

}  // namespace lorvane::server
