#pragma once

#include "platform/server/access_rules.h"

namespace lorvane::server {

// The rules of a school's own records (students, staff, money, academics and
// staff matters) and of the top-level parent links and audit log.
void addSchoolRecordRules(RuleSet &rules);

// Wraps a write rule so that an allowed write notes its author for the audit
// log (see lastWriterOf).
Rule recordingWriter(Rule rule);
// recordingWriter() on the create, update and delete rules.
CollectionRules recordingWriters(CollectionRules rules);

// The account whose allowed write, on this thread, left `path` as `after`
// (nothing for a delete); empty when no client write did. Each noted write is
// handed out once. The triggers use it to say who made a change: commits carry
// no author, but the rules judge each client write on the committing thread
// just before its triggers run, and comparing the resulting document keeps a
// write that was refused later in its batch from being credited.
QString takeWriter(const cloud::DocumentPath &path, const std::optional<cloud::ValueMap> &after);

}  // namespace lorvane::server
