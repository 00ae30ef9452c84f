/*
 * Builds a caller's record from two reads in sequence, the account and then the school it names,
 * and decides from it who may make accounts. Role flags are set only from an existing account, so
 * an unknown caller keeps the defaults and is refused.
 */
#include "server/caller_record.h"

#include "school_server/school_accounts.h"

namespace lorvane::server_host {

bool CallerRecord::mayMakeAccounts() const
{
    if (!hasRecord || !facts.active)
        return false;
    // A suspended school stops only its own administrators; the other two roles pass regardless.
    return operatorRole || centralAdminRole || (schoolAdminRole && !schoolSuspended);
}

QFuture<CallerRecord> loadCallerRecord(std::shared_ptr<cloud::Database> server, const QString &uid)
{
    const std::shared_ptr<const server::AccountSchema> schema = server::schoolAccountSchema();
    return server->get(schema->accountDoc(uid))
        .then([server, schema, uid](const cloud::DocumentSnapshot &account) {
            CallerRecord caller;
            caller.uid = uid;
            caller.hasRecord = account.exists;
            if (account.exists) {
                caller.facts = schema->readAccount(account.data);
                caller.operatorRole = schema->isOperatorRole(caller.facts.role);
                caller.centralAdminRole = schema->isCentralAdminRole(caller.facts.role);
                caller.schoolAdminRole = schema->isSchoolAdminRole(caller.facts.role);
            }
            // Without a school there is no second read; the ready future gives both branches one
            // type for unwrap.
            if (caller.facts.schoolId.isEmpty())
                return QtFuture::makeReadyFuture(caller);
            return server->get(schema->schoolDoc(caller.facts.schoolId))
                .then([schema, caller](const cloud::DocumentSnapshot &school) mutable {
                    caller.schoolSuspended = school.exists && schema->isSuspended(school.data);
                    return caller;
                });
        })
        .unwrap();
}

}  // namespace lorvane::server_host
