#pragma once

#include "platform/auth/identity_service.h"
#include "platform/server/callables.h"

namespace lorvane::server {

// What a school administrator needs to hand over the accounts the school made
// for its parents and students when no mail brings them their set-password
// links (a school with no mail service):
// - `accountMailState` {emails}: whether mail only waits in the queue, and how
//   many of these parents' addresses (those the school's import linked or its
//   pupils give) have an account made for them that waits for its owner's
//   password (`parentAccounts`), how many could not be given one today (over
//   the school's daily allowance, `parentAccountsHeld`), and how many could
//   not be given one at all (`parentAccountsNotGiven`: typed without a name,
//   or the address is one of the school's own accounts that the pupils may not
//   join). It tells only what the school's own records say: an address held
//   by anyone else's account answers as one being made.
// - `accountsAwaitingPassword` {}: the school's parent, student and staff
//   accounts that nobody has chosen a password for yet;
// - `accountPasswordLink` {uid, use}: a fresh set-password link of one such
//   account, "copy" to paste or "letter" to print, written to the audit log.
//   The link is a secret that signs in to the account: only an administrator
//   of the school the account belongs to obtains it, and only while the
//   account has no password. A new link replaces the account's earlier ones.
// - `accountResetLink` {uid, use}: Reset Password handed over the same way, for
//   an account that has a password: by the administrator of the account's
//   school (parents, students, teachers, accountants) or by the platform
//   operator (anyone but an operator); audited alike. Refused for a parent
//   account that other schools' pupils joined.
// The parent accounts' daily allowance is the one the server's
// ParentAccountMaker is given.
struct ParentAccountAllowance {
    int perSchoolPerDay = 0;
    bool needsOperatorConfirmation = true;
};
void registerAccountLetterCallables(CallableRegistry &registry, auth::IdentityService &identity,
                                    ParentAccountAllowance allowance = {});

}  // namespace lorvane::server
