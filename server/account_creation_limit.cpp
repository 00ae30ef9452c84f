/*
 * Limits account requests with sliding windows of time stamps, one list per caller, one per school
 * and one for the refusals already audited. A request goes through take, which prunes the tables,
 * checks both counts and books in both or in neither; auditRefusal runs the same check against its
 * own fixed cap. auditRefusedAccount uses none of this state: it reads the caller's record to name
 * them, then writes the audit entry.
 */
#include "server/account_creation_limit.h"

#include "records/school_records.h"

namespace lorvane::server_host {

namespace {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

// A caller refused this often in a window has said what it was doing: later
// refusals are not written, so a flood of requests cannot fill the audit log.
constexpr int kAuditedRefusals = 20;

QString textField(const cloud::ValueMap &map, const QString &field)
{
    const cloud::Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

}  // namespace

AccountCreationLimit::AccountCreationLimit(int perCaller, int perSchool, qint64 windowMs)
    : perCaller_(perCaller), perSchool_(perSchool), windowMs_(windowMs)
{
}

QString AccountCreationLimit::refusalMessage()
{
    return QStringLiteral("Too many accounts were asked for today. Please try again tomorrow.");
}

bool AccountCreationLimit::full(QList<qint64> &times, int limit, qint64 nowMs) const
{
    // A stamp exactly one window old no longer counts: with a window of 1000 and now at 5000, 4000
    // is dropped and 4001 stays. Pruning before the size is compared keeps expired requests from
    // using up the limit.
    times.removeIf([&](qint64 at) { return at <= nowMs - windowMs_; });
    return times.size() >= limit;
}

void AccountCreationLimit::forgetQuiet(qint64 nowMs)
{
    for (auto *table : {&callers_, &schools_, &audited_}) {
        for (auto it = table->begin(); it != table->end();) {
            // Stamps are appended in call order, so once the last has expired the whole list has.
            // An empty list is left when the school was full after callers_[uid] had been created;
            // it must be tested first, since last() needs an element.
            if (it->isEmpty() || it->last() <= nowMs - windowMs_)
                it = table->erase(it);
            else
                ++it;
        }
    }
}

bool AccountCreationLimit::take(const QString &uid, const QString &schoolId, qint64 nowMs)
{
    forgetQuiet(nowMs);
    QList<qint64> &caller = callers_[uid];
    if (full(caller, perCaller_, nowMs))
        return false;
    if (!schoolId.isEmpty()) {
        QList<qint64> &school = schools_[schoolId];
        if (full(school, perSchool_, nowMs))
            return false;
        // Both counts have passed by now, so a full school costs the caller nothing.
        school.append(nowMs);
    }
    caller.append(nowMs);
    return true;
}

bool AccountCreationLimit::auditRefusal(const QString &uid, qint64 nowMs)
{
    QList<qint64> &times = audited_[uid];
    if (full(times, kAuditedRefusals, nowMs))
        return false;
    times.append(nowMs);
    return true;
}

QFuture<void> auditRefusedAccount(const std::shared_ptr<cloud::Database> &server, const QString &schoolId,
                                  const QString &callerUid, const QString &email)
{
    return server->get(cloud::DocumentPath({c::users, callerUid}))
        .then([server, schoolId, callerUid, email](const cloud::DocumentSnapshot &caller) {
            // A field that is missing or not a string reads as empty, which lets performedBy fall
            // back from name to e-mail to uid.
            const QString name = textField(caller.data, f::name);
            const QString callerEmail = textField(caller.data, f::email);
            return server->set(
                cloud::DocumentPath({c::auditLogs, server->newId()}),
                {{f::schoolId, schoolId},
                 {f::timestamp, cloud::Value::serverTimestamp()},
                 {f::action, QStringLiteral("refuse")},
                 {f::resource, v::auditUser},
                 {f::targetId, email},
                 {f::details, QStringLiteral("Account for %1 not made: too many accounts asked for today").arg(email)},
                 {f::performedBy, !name.isEmpty() ? name : !callerEmail.isEmpty() ? callerEmail : callerUid},
                 {f::userName, name},
                 {f::userEmail, callerEmail}});
        })
        .unwrap();
}

}  // namespace lorvane::server_host
