/*
 * Runs the operator's work across schools, organisations and user accounts: live lists, one-off
 * reads and the writes that change them. The writes build their paths and field maps first, then
 * go to the store through db() as a single update, a batch or a chain of futures whose
 * continuations use uiScope() as context. Membership is stored in several places at once (the
 * organisation's schoolIds, the school's organizationId and the administrators' organizationId),
 * so methods that change it put the writes in one batch. Deleting a school is the longest chain: a
 * payments check, then the accounts, the collections and the gateway keys, and the school document
 * last.
 */
#include "lib/services/super_admin_data_service.h"

#include "lib/services/portal_streams.h"
#include "records/school_records.h"

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::portal_detail;
namespace f = records::field;
namespace c = records::collection;

namespace {

// Every collection kept under a school document, cleared in this order.
const QStringList kSchoolCollections = {
    c::students,      c::staffProfiles, c::subjects,      c::feeTemplates,   c::feeRecords,
    c::attendance,    c::grades,        c::timetable,     c::announcements,  c::payments,
    c::expenses,      c::userPrivileges, c::loginSessions, c::substitutes,   c::leaveRequests,
    c::reportCardMeta, c::notifications, c::teachers, c::parentLinks,
};

Query topLevel(const QString &collectionId)
{
    return Query::collection(CollectionPath::root(collectionId));
}

DocumentPath schoolPath(const QString &schoolId)
{
    return records::schoolDoc(schoolId);
}

DocumentPath userPath(const QString &uid)
{
    return records::topLevelDoc(c::users, uid);
}

// An update touches just the named fields and leaves the rest of the document alone; it fails when
// the document does not exist, so a mistyped id cannot create a half-filled record.
QFuture<void> updateDoc(const DocumentPath &path, ValueMap fields)
{
    return db().update(path, std::move(fields));
}

// Reads up to a round of matches, deletes them in one batch and goes again
// until nothing is left, so documents added meanwhile are cleared too.
QFuture<void> deleteInRounds(const Query &query)
{
    // The query is held by value in the continuations because this call has returned long before
    // they run. The limit keeps one round's removals within one batch, as each match adds a single
    // operation.
    return db()
        .get(query.limit(SuperAdminDataService::kDeleteRound))
        .then(uiScope(), [query](const QuerySnapshot &snapshot) -> QFuture<void> {
            // The recursion ends here, on a read that finds nothing. Two matching documents
            // therefore cost two reads and one commit: the first read finds both, the second
            // confirms that none are left.
            if (snapshot.isEmpty())
                return QtFuture::makeReadyFuture();
            WriteBatch batch;
            for (const DocumentSnapshot &d : snapshot.documents)
                batch.remove(d.path);
            // The next read waits for the commit; started earlier, it would find the same
            // documents again. A failed commit skips the recursion and fails the whole future.
            return db().commit(batch).then(uiScope(), [query] { return deleteInRounds(query); }).unwrap();
        })
        .unwrap();
}

// Reads the school's accounts once, splits them into batches of kDeleteRound and commits these one
// after another. Since the change removes the schoolId the query filters on, a repeated call after
// a failure picks up just the accounts not yet handled.
QFuture<void> detachAndDisableUsers(const QString &schoolId)
{
    return db()
        .get(topLevel(c::users).whereEqualTo(f::schoolId, schoolId))
        .then(uiScope(), [](const QuerySnapshot &snapshot) -> QFuture<void> {
            QFuture<void> chain = QtFuture::makeReadyFuture();
            // If kDeleteRound were 100, 250 accounts would give the ranges 0-99, 100-199 and
            // 200-249; std::min cuts the last one at the end of the list. With no accounts the
            // loop does not run and the ready future is returned.
            for (qsizetype start = 0; start < snapshot.documents.size(); start += SuperAdminDataService::kDeleteRound) {
                WriteBatch batch;
                const qsizetype end =
                    std::min<qsizetype>(start + SuperAdminDataService::kDeleteRound, snapshot.documents.size());
                // The school's accounts go out with it: left enabled they would sign in
                // to a school that is no longer there. A central administrator keeps
                // overseeing the organisation's other schools.
                for (qsizetype i = start; i < end; ++i) {
                    const DocumentSnapshot &user = snapshot.documents.at(i);
                    const Value role = user.data.value(f::role);
                    // An account without a role matches neither value, so it counts as an ordinary
                    // one and is disabled.
                    const bool oversees = role == Value(records::value::roleCentralAdmin)
                                          || role == Value(records::value::roleSuperAdmin);
                    // Both kinds of account lose schoolId, since the school it names is about to
                    // go; the overseeing roles keep their active flag and their organisation.
                    ValueMap change{{f::schoolId, Value::deleteField()}};
                    if (!oversees) {
                        change.insert(f::active, false);
                        change.insert(f::deactivatedAt, Value::serverTimestamp());
                    }
                    batch.update(user.path, change);
                }
                // Appending to the chain makes the commits run in sequence, and a failed one keeps
                // the later ones from starting. The batch is copied into the lambda because the
                // loop variable is gone by the time it runs.
                chain = chain.then(uiScope(), [batch] { return db().commit(batch); }).unwrap();
            }
            return chain;
        })
        .unwrap();
}

// The school's administrator accounts (not its central administrators, whose
// organisation is their own appointment).
QFuture<QList<DocumentSnapshot>> schoolAdmins(const QString &schoolId)
{
    // Both filters must hold, so central administrators who still carry this schoolId are left out
    // of the result.
    return db()
        .get(topLevel(c::users).whereEqualTo(f::schoolId, schoolId).whereEqualTo(f::role, records::value::roleAdmin))
        .then([](const QuerySnapshot &snapshot) { return snapshot.documents; });
}

// A school with money on record keeps its history: deleting it would destroy
// receipts that parents and auditors still rely on.
QFuture<QString> refuseWithPayments(const QString &schoolId)
{
    // Looks in two places for money, the school's lastPaymentAt first and then its payments
    // collection, and throws when either shows some. On success the future carries the school's
    // organisation id, empty when there is none, so that deleteSchool can clean up the
    // organisation without reading the school again.
    return db()
        .get(schoolPath(schoolId))
        .then(uiScope(), [schoolId](const DocumentSnapshot &school) {
            const Value last = school.data.value(f::lastPaymentAt);
            // A throw inside a continuation turns into a failed future. The steps deleteSchool
            // attaches behind this one have no failure handler, so none of them run.
            if (!last.isNull())
                throw Error(errc::FailedPrecondition,
                            QStringLiteral("This school has received payments and cannot be deleted."));
            const Value org = school.data.value(f::organizationId);
            const QString orgId = org.isString() ? org.toString() : QString();
            // One document is enough to refuse, so the limit of 1 avoids loading the whole payment
            // history. This also covers a school whose lastPaymentAt is null although payments are
            // stored.
            return db()
                .get(Query::collection(records::schoolCollection(schoolId, c::payments)).limit(1))
                .then([orgId](const QuerySnapshot &payments) {
                    if (!payments.isEmpty())
                        throw Error(errc::FailedPrecondition,
                                    QStringLiteral("This school has received payments and cannot be deleted."));
                    return orgId;
                });
        })
        .unwrap();
}

// The payment gateway's keys are readable by no client, the operator included,
// so they are removed by their known ids instead of being listed.
QFuture<void> deleteGatewayCredentials(const QString &schoolId)
{
    // Removing a document that does not exist is no error, so a school that has no keys stored
    // passes this step as well.
    WriteBatch batch;
    batch.remove(records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewayKeysId));
    batch.remove(records::schoolRecord(schoolId, c::gatewayCredentials, records::gatewaySavedId));
    return db().commit(batch);
}

QFuture<void> deleteSchoolRecord(const QString &schoolId, const QString &orgId)
{
    // Without an organisation there is no schoolIds list to correct, so the school document is
    // removed on its own.
    if (orgId.isEmpty())
        return db().remove(schoolPath(schoolId));
    const DocumentPath orgPath = records::topLevelDoc(c::organizations, orgId);
    return db()
        .get(orgPath)
        .then(uiScope(), [schoolId, orgPath](const DocumentSnapshot &org) {
            // One batch drops the id from the organisation and removes the school, so the
            // organisation cannot be left listing a deleted school, nor a remaining school be
            // missing from its list. An update of a missing document would fail the whole batch,
            // hence the check that the organisation still exists.
            WriteBatch batch;
            if (org.exists)
                batch.update(orgPath, {{f::schoolIds, Value::arrayRemove({schoolId})},
                                       {f::updatedAt, Value::serverTimestamp()}});
            batch.remove(schoolPath(schoolId));
            return db().commit(batch);
        })
        .unwrap();
}

}  // namespace

// ---- Live lists -------------------------------------------------------------

ListenerRegistration SuperAdminDataService::allSchools(QObject *context, DocsCallback onData, ErrorCallback onError)
{
    // Newest first. A query ordered by a field leaves out documents without that field, so a
    // school shows up here only if it has createdAt, which registerSchool sets.
    return streamDocs([] { return topLevel(c::schools).orderBy(f::createdAt, Direction::Descending); }, context,
                      std::move(onData), std::move(onError));
}

ListenerRegistration SuperAdminDataService::allUsers(QObject *context, DocsCallback onData, ErrorCallback onError)
{
    // Ordering by displayName also filters: an account without that field does not appear in the
    // list.
    return streamDocs([] { return topLevel(c::users).orderBy(f::displayName, Direction::Ascending); },
                      context, std::move(onData), std::move(onError));
}

ListenerRegistration SuperAdminDataService::allOrganizations(QObject *context, DocsCallback onData,
                                                             ErrorCallback onError)
{
    return streamDocs([] { return topLevel(c::organizations).orderBy(f::createdAt, Direction::Descending); }, context,
                      std::move(onData), std::move(onError));
}

ListenerRegistration SuperAdminDataService::systemAuditLogs(int limit, QObject *context, DocsCallback onData,
                                                            ErrorCallback onError)
{
    return streamDocs(
        [limit] {
            // A collection group query covers the collections with this id wherever they sit, so
            // logs of different schools come merged into one list. The limit applies after the
            // descending order and therefore keeps the newest entries.
            return Query::collectionGroup(c::auditLogs).orderBy(f::timestamp, Direction::Descending).limit(limit);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration SuperAdminDataService::orgSchools(const QString &orgId, QObject *context, DocsCallback onData,
                                                       ErrorCallback onError)
{
    // Selects by the school's own organizationId, not by the organisation's schoolIds list;
    // addSchoolToOrg and removeSchoolFromOrg keep the two in step.
    return streamDocs([&] { return topLevel(c::schools).whereEqualTo(f::organizationId, orgId); }, context,
                      std::move(onData), std::move(onError));
}

ListenerRegistration SuperAdminDataService::orgCentralAdmins(const QString &orgId, QObject *context,
                                                             DocsCallback onData, ErrorCallback onError)
{
    return streamDocs(
        [&] {
            // Both conditions are needed: addSchoolToOrg writes the same organizationId to
            // ordinary school administrators, and the role filter keeps them out.
            return topLevel(c::users).whereEqualTo(f::organizationId, orgId).whereEqualTo(f::role, records::value::roleCentralAdmin);
        },
        context, std::move(onData), std::move(onError));
}

// ---- One-off reads ----------------------------------------------------------

QFuture<QList<FirestoreDoc>> SuperAdminDataService::eligibleCentralAdmins(const QStringList &schoolIds)
{
    // A whereIn filter needs at least one value, so an empty list is answered with an empty result
    // and no read.
    if (schoolIds.isEmpty())
        return QtFuture::makeReadyFuture(QList<FirestoreDoc>());
    ValueList ids;
    // The filter takes its ids from the front of the list, ten at most.
    for (const QString &id : schoolIds.mid(0, 10))
        ids.append(id);
    return guarded([&] {
        return db()
            .get(topLevel(c::users)
                     .whereIn(f::schoolId, ids)
                     .whereIn(f::role, {records::value::roleAdmin, records::value::roleCentralAdmin}))
            .then(&toDocs);
    });
}

QFuture<qint64> SuperAdminDataService::studentCount(const QString &schoolId)
{
    // Failure is reported as 0 by both routes: the catch covers an Error thrown while the path or
    // query is built, onFailed one that arrives through the future. A caller therefore gets a
    // number in either case and cannot tell a school without active students from a failed read.
    try {
        return db()
            .get(Query::collection(records::schoolCollection(schoolId, c::students)).whereEqualTo(f::active, true))
            .then([](const QuerySnapshot &s) { return qint64(s.size()); })
            .onFailed([] { return qint64(0); });
    } catch (const Error &) {
        return QtFuture::makeReadyFuture(qint64(0));
    }
}

// ---- Schools ----------------------------------------------------------------

QFuture<DocumentPath> SuperAdminDataService::registerSchool(ValueMap fields)
{
    // These three inserts replace whatever the caller passed under the same keys, so a new school
    // starts active and carries the server's time. createdAt is also what allSchools sorts by.
    fields.insert(f::status, records::value::schoolActive);
    fields.insert(f::createdAt, Value::serverTimestamp());
    fields.insert(f::updatedAt, Value::serverTimestamp());
    const CollectionPath schools = CollectionPath::root(c::schools);
    // The store answers with just the new document's id; the captured collection path turns it
    // into the full path the caller gets.
    return db().add(schools, std::move(fields)).then([schools](const QString &id) { return schools.doc(id); });
}

QFuture<void> SuperAdminDataService::updateSchoolInfo(const QString &schoolId, const QString &name,
                                                      const std::optional<QString> &contactEmail,
                                                      const std::optional<QString> &contactPhone,
                                                      const std::optional<QString> &address)
{
    // An optional without a value leaves the stored field as it is, while an optional holding an
    // empty text overwrites it with that text. The name is written in either case.
    ValueMap fields{{f::name, name}, {f::updatedAt, Value::serverTimestamp()}};
    if (contactEmail)
        fields.insert(f::contactEmail, *contactEmail);
    if (contactPhone)
        fields.insert(f::contactPhone, *contactPhone);
    if (address)
        fields.insert(f::address, *address);
    return guarded([&] { return updateDoc(schoolPath(schoolId), std::move(fields)); });
}

QFuture<void> SuperAdminDataService::suspendSchool(const QString &schoolId)
{
    return guarded([&] {
        return updateDoc(schoolPath(schoolId), {{f::status, records::value::schoolSuspended},
                                                {f::suspendedAt, Value::serverTimestamp()},
                                                {f::updatedAt, Value::serverTimestamp()}});
    });
}

QFuture<void> SuperAdminDataService::activateSchool(const QString &schoolId)
{
    return guarded([&] {
        // Undoes suspendSchool field by field: the status goes back and suspendedAt is set to
        // null, so the field stays in the document but no longer holds a time.
        return updateDoc(schoolPath(schoolId), {{f::status, records::value::schoolActive},
                                                {f::suspendedAt, Value(nullptr)},
                                                {f::updatedAt, Value::serverTimestamp()}});
    });
}

QFuture<void> SuperAdminDataService::setSmsConfirmed(const QString &schoolId, bool confirmed)
{
    return guarded([&] {
        return updateDoc(schoolPath(schoolId), {{f::smsConfirmed, confirmed}, {f::updatedAt, Value::serverTimestamp()}});
    });
}

QFuture<void> SuperAdminDataService::deleteSchool(const QString &schoolId)
{
    return guarded([&] {
        schoolPath(schoolId);  // an unusable id fails before anything is read
        // Everything destructive hangs behind this check, and the organisation id it yields is
        // kept for the last step. The school document goes last so that a run that failed midway
        // can be repeated: the document, with its organizationId, is still there to be read.
        return refuseWithPayments(schoolId)
            .then(uiScope(), [schoolId](const QString &orgId) {
                // The school's people are shut out first, so that nobody keeps working
                // in a school while it is being taken apart.
                QFuture<void> chain = detachAndDisableUsers(schoolId);
                // The loop only builds the chain; a collection is cleared once the one before it
                // is empty. A failure in between skips the rest, the removal of the school
                // document included.
                for (const QString &collectionId : kSchoolCollections) {
                    chain = chain
                                .then(uiScope(), [schoolId, collectionId] {
                                    return deleteInRounds(
                                        Query::collection(records::schoolCollection(schoolId, collectionId)));
                                })
                                .unwrap();
                }
                return chain
                    .then(uiScope(), [schoolId] { return deleteGatewayCredentials(schoolId); })
                    .unwrap()
                    .then(uiScope(),
                          [schoolId] {
                              // These links are in a top-level collection and not under the school
                              // document, so they are found by their schoolId field.
                              return deleteInRounds(
                                  topLevel(c::parentSchoolLinks).whereEqualTo(f::schoolId, schoolId));
                          })
                    .unwrap()
                    .then(uiScope(), [schoolId, orgId] { return deleteSchoolRecord(schoolId, orgId); })
                    .unwrap();
            })
            .unwrap();
    });
}

// ---- Organisations ----------------------------------------------------------

QFuture<DocumentPath> SuperAdminDataService::createOrganization(const QString &name, const QString &type)
{
    const CollectionPath orgs = CollectionPath::root(c::organizations);
    // The organisation starts with an empty school list; schools join it through addSchoolToOrg,
    // which also writes the school's side of the link.
    return db()
        .add(orgs, {{f::name, name},
                    {f::type, type},
                    {f::schoolIds, ValueList()},
                    {f::createdAt, Value::serverTimestamp()},
                    {f::updatedAt, Value::serverTimestamp()}})
        .then([orgs](const QString &id) { return orgs.doc(id); });
}

QFuture<void> SuperAdminDataService::addSchoolToOrg(const QString &orgId, const QString &schoolId)
{
    return guarded([&] {
        const DocumentPath orgPath = records::topLevelDoc(c::organizations, orgId);
        const DocumentPath school = schoolPath(schoolId);
        // The administrators must be known before the batch is built, because their accounts have
        // to change together with the school and the organisation.
        return schoolAdmins(schoolId)
            .then(uiScope(),
                  [orgId, schoolId, orgPath, school](const QList<DocumentSnapshot> &admins) {
                      WriteBatch batch;
                      // arrayUnion adds the id only if it is not in the list yet, so adding the
                      // same school twice leaves one entry. If the organisation document does not
                      // exist, this update fails and takes the rest of the batch with it.
                      batch.update(orgPath, {{f::schoolIds, Value::arrayUnion({schoolId})},
                                             {f::updatedAt, Value::serverTimestamp()}});
                      batch.update(school, {{f::organizationId, orgId}, {f::updatedAt, Value::serverTimestamp()}});
                      // The school's administrators see the group's transfers by their
                      // account's organisation, so it follows the school's.
                      for (const DocumentSnapshot &admin : admins)
                          batch.update(admin.path, {{f::organizationId, orgId}});
                      return db().commit(batch);
                  })
            .unwrap();
    });
}

QFuture<void> SuperAdminDataService::removeSchoolFromOrg(const QString &orgId, const QString &schoolId)
{
    return guarded([&] {
        const DocumentPath orgPath = records::topLevelDoc(c::organizations, orgId);
        const DocumentPath school = schoolPath(schoolId);
        return schoolAdmins(schoolId)
            .then(uiScope(),
                  [orgId, schoolId, orgPath, school](const QList<DocumentSnapshot> &admins) {
                      WriteBatch batch;
                      batch.update(orgPath, {{f::schoolIds, Value::arrayRemove({schoolId})},
                                             {f::updatedAt, Value::serverTimestamp()}});
                      // The field is deleted, not emptied, so the school no longer matches any
                      // organisation's orgSchools query.
                      batch.update(school, {{f::organizationId, Value::deleteField()},
                                            {f::updatedAt, Value::serverTimestamp()}});
                      for (const DocumentSnapshot &admin : admins) {
                          // Only accounts that still point to this organisation are cleared. When
                          // the school leaves organisation A, an administrator whose
                          // organizationId is A loses it, while one whose field holds B keeps B.
                          if (admin.data.value(f::organizationId) == Value(orgId))
                              batch.update(admin.path, {{f::organizationId, Value::deleteField()}});
                      }
                      return db().commit(batch);
                  })
            .unwrap();
    });
}

// ---- Users ------------------------------------------------------------------

QFuture<void> SuperAdminDataService::assignCentralAdmin(const QString &uid, const QString &orgId)
{
    return guarded([&] {
        // The account's schoolId is left untouched; revokeCentralAdmin reads it later to work out
        // which organisation the account falls back to.
        return updateDoc(userPath(uid), {{f::role, records::value::roleCentralAdmin},
                                         {f::organizationId, orgId},
                                         {f::updatedAt, Value::serverTimestamp()}});
    });
}

// Works out the account's organisation in up to two reads, user then school, and writes it in the
// same update as the role. For a school in organisation A the account ends up with A; without a
// school, or with a school outside any organisation, its organizationId is removed.
QFuture<void> SuperAdminDataService::revokeCentralAdmin(const QString &uid)
{
    return guarded([&] {
        const DocumentPath user = userPath(uid);
        // Back as a school administrator, the account belongs to its school's
        // organisation, if the school has one, like the school's other administrators.
        return db()
            .get(user)
            .then(uiScope(),
                  [user](const DocumentSnapshot &account) {
                      const Value schoolId = account.data.value(f::schoolId);
                      // The deletion marker travels down the chain as an ordinary Value, so the
                      // final update needs no separate case for an account without an
                      // organisation.
                      if (!schoolId.isString() || schoolId.toString().isEmpty())
                          return QtFuture::makeReadyFuture(Value::deleteField());
                      return db()
                          .get(schoolPath(schoolId.toString()))
                          .then([](const DocumentSnapshot &school) {
                              const Value org = school.data.value(f::organizationId);
                              return org.isString() && !org.toString().isEmpty() ? org : Value::deleteField();
                          });
                  })
            .unwrap()
            .then(uiScope(), [user](const Value &organization) {
                return updateDoc(user, {{f::role, records::value::roleAdmin},
                                        {f::organizationId, organization},
                                        {f::updatedAt, Value::serverTimestamp()}});
            })
            .unwrap();
    });
}

QFuture<void> SuperAdminDataService::deactivateUser(const QString &uid)
{
    return guarded([&] {
        // Writes the same two fields as detachAndDisableUsers, but leaves the account's schoolId
        // in place.
        return updateDoc(userPath(uid), {{f::active, false}, {f::deactivatedAt, Value::serverTimestamp()}});
    });
}

QFuture<void> SuperAdminDataService::reactivateUser(const QString &uid)
{
    return guarded(
        [&] { return updateDoc(userPath(uid), {{f::active, true}, {f::deactivatedAt, Value(nullptr)}}); });
}

// Follows the account to its school to learn the school's lockedAdminUid, and writes the new role
// only if that is some other account.
QFuture<void> SuperAdminDataService::changeUserRole(const QString &uid, const QString &role)
{
    return guarded([&] {
        return db()
            .get(userPath(uid))
            .then(uiScope(),
                  [uid](const DocumentSnapshot &user) {
                      const Value school = user.data.value(f::schoolId);
                      // An account without a school has no locked administrator to compare with;
                      // the empty text stands for that and lets the change through.
                      if (!school.isString() || school.toString().isEmpty())
                          return QtFuture::makeReadyFuture(QString());
                      return db().get(schoolPath(school.toString())).then([](const DocumentSnapshot &s) {
                          const Value locked = s.data.value(f::lockedAdminUid);
                          return locked.isString() ? locked.toString() : QString();
                      });
                  })
            .unwrap()
            .then(uiScope(),
                  [uid, role](const QString &lockedUid) {
                      // If lockedAdminUid is "u1", a change for "u1" fails whatever role is asked
                      // for, and a change for "u2" goes on. The throw comes before the update, so
                      // a refused change writes nothing.
                      if (!lockedUid.isEmpty() && lockedUid == uid)
                          throw Error(errc::FailedPrecondition,
                                      QStringLiteral("The school's locked admin keeps the admin role."));
                      return updateDoc(userPath(uid), {{f::role, role}});
                  })
            .unwrap();
    });
}

}  // namespace lorvane
