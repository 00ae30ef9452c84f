#pragma once

#include "platform/auth/identity_service.h"
#include "platform/server/mail_outbox.h"
#include "platform/server/triggers.h"

namespace lorvane::server {

// A staff sign-in account is made by an administrator with a temporary
// password typed on screen. When its `users` record (the one that names a
// `staffProfileId`) is created, the staff member is mailed a one-time code to
// set a password of their own, so the temporary one never has to be passed on
// and stops mattering once they have chosen theirs. Register before the
// registry starts.
void registerStaffAccountMail(TriggerRegistry &triggers, auth::IdentityService &identity, MailOutbox &outbox);

}  // namespace lorvane::server
