#pragma once

#include "platform/server/access_rules.h"
#include "platform/server/mail_outbox.h"

#include <memory>

namespace lorvane::server {

// Collections that only trusted server code reads and writes are named by no
// rule, so every client request on them is refused: the mail outbox
// (kMailOutboxCollection) and the school records' `accountLinks` (see
// school_rules.h).

// The rules of every collection the application reads or writes. Collections
// are added here, one block each, as the application grows.
std::shared_ptr<const RuleSet> applicationRules();

}  // namespace lorvane::server
