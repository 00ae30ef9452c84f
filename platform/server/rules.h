#pragma once

#include "platform/server/access_rules.h"

#include <memory>

namespace lorvane::server {

// Collections that only trusted server code reads and writes. No rule names
// them, so every client request on them is refused. (The school records'
// `accountLinks` are another; see school_rules.h.)
inline constexpr auto kMailOutboxCollection = "mailOutbox";

// The rules of every collection the application reads or writes. Collections
// are added here, one block each, as the application grows.
std::shared_ptr<const RuleSet> applicationRules();

}  // namespace lorvane::server
