#pragma once

#include "platform/server/account_schema.h"

#include <memory>

namespace lorvane::server {

// Accounts as this school system stores them: users/{uid}, and the school the
// account belongs to under schools/{schoolId}. The access rules and the
// callables registry read the caller through it.
std::shared_ptr<const AccountSchema> schoolAccountSchema();

}  // namespace lorvane::server
