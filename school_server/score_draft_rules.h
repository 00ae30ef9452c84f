#pragma once

#include "platform/server/access_rules.h"
#include "records/school_records.h"

namespace lorvane::server {

// A teacher's unsubmitted scores are hers alone: only the teacher of the
// school whose uid the path names reads or writes them, so neither a
// colleague nor the administrator sees a sheet before it is submitted. The
// path decides, so a get of a sheet not yet saved is judged the same way.
inline void addScoreDraftRules(RuleSet &rules)
{
    const Rule own = [](const RuleRequest &r) {
        return r.signedIn() && r.auth()->role == records::value::roleTeacher
               && r.auth()->isMemberOf(r.param(QStringLiteral("schoolId")))
               && r.auth()->uid == r.param(QStringLiteral("teacherId"));
    };
    rules.add(QStringLiteral("%1/{schoolId}/%2/{teacherId}/%3/{sheetId}")
                  .arg(records::collection::schools, records::collection::scoreDrafts,
                       records::collection::draftSheets),
              CollectionRules{own, own, own, own, own});
}

}  // namespace lorvane::server
