#pragma once

#include "platform/server/access_rules.h"

namespace lorvane::server {

// The rules of a school's own records (students, staff, money, academics and
// staff matters) and of the top-level parent links and audit log.
void addSchoolRecordRules(RuleSet &rules);

}  // namespace lorvane::server
