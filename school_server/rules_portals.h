#pragma once

#include "platform/server/access_rules.h"

namespace lorvane::server {

// Rules of the organisation portal's records, the transfers between schools
// and the operator's latency probe.
void addPortalRules(RuleSet &rules);

}  // namespace lorvane::server
