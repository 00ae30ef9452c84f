/*
 * Reads and writes a school's staff: their profiles, their user accounts, what an account may
 * open, their numbers and the bulk import. A profile and an account are separate documents that
 * name each other, by userId and staffProfileId, and createStaffSystemAccount sets both links in
 * one batch. That method spans two systems, the identity service and the store, so it undoes the
 * first step when the second fails, through a remover shared by the whole program. The service
 * keeps no copy of what it reads.
 */
#include "lib/services/people_service.h"

#include "lib/services/store_steps.h"
#include "records/school_records.h"

#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using store_steps::guarded;
using store_steps::serverTime;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

// Rows per batch of the import. Each row is one write, so this is also the largest number of
// writes in a batch.
constexpr int kStaffChunk = 500;

// A static inside a function, so it is built on first use and shared by all instances. It holds no
// function until setAccountRemover has been called.
PeopleService::AccountRemover &accountRemover()
{
    static PeopleService::AccountRemover remover;
    return remover;
}

// Joins the name from the given map alone and replaces any displayName the caller put there, so
// the stored name follows its parts.
ValueMap withDisplayName(ValueMap fields)
{
    fields.insert(f::displayName, records::joinedName(fields));
    return fields;
}

}  // namespace

// Both references are kept, not owned: the store and the identity service must outlive this object
// and the work it has started.
PeopleService::PeopleService(Database &database, auth::Identity &identity, QObject *parent)
    : QObject(parent), database_(database), identity_(identity)
{
}

// Takes effect for every instance, those already built included, because the remover is looked up
// at the moment an account has to be taken away. An empty function switches the removal off.
void PeopleService::setAccountRemover(AccountRemover remover)
{
    accountRemover() = std::move(remover);
}

// ---- Directories -------------------------------------------------------------

ListenerRegistration PeopleService::staffProfiles(const QString &schoolId, QObject *context, DocsCallback onData,
                                                  ErrorCallback onError)
{
    return store_steps::followDocs(
        database_,
        [&] {
            return Query::collection(records::schoolCollection(schoolId, c::staffProfiles))
                .orderBy(f::createdAt, Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration PeopleService::staff(const QString &schoolId, QObject *context, DocsCallback onData,
                                          ErrorCallback onError)
{
    return store_steps::followDocs(
        database_,
        [&] {
            // Users of all schools share one top-level collection, so the school is a filter here
            // and not part of the path. The three roles keep the school's parents and students out
            // of the list.
            const ValueList roles{v::roleAdmin, v::roleTeacher, v::roleAccountant};
            return Query::collection(CollectionPath::root(c::users))
                .whereEqualTo(f::schoolId, schoolId)
                .whereIn(f::role, roles)
                .orderBy(f::displayName);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration PeopleService::allUsersInSchool(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError)
{
    // No role filter and no ordering: accounts of any role come back, in the store's order.
    return store_steps::followDocs(
        database_,
        [&] { return Query::collection(CollectionPath::root(c::users)).whereEqualTo(f::schoolId, schoolId); },
        context, std::move(onData), std::move(onError));
}

// ---- Staff profiles ----------------------------------------------------------

QFuture<QString> PeopleService::addStaffProfile(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        fields = withDisplayName(std::move(fields));
        // A missing or null status becomes inviteNone, while one given by the caller is kept.
        if (!fields.contains(f::inviteStatus) || fields.value(f::inviteStatus).isNull())
            fields.insert(f::inviteStatus, v::inviteNone);
        // Stored as an explicit null, so that the field is there before an account is linked;
        // createStaffSystemAccount fills it in later.
        if (!fields.contains(f::userId))
            fields.insert(f::userId, nullptr);
        // Both times are inserted after the caller's fields, so they replace values passed under
        // the same names.
        fields.insert(f::createdAt, serverTime());
        fields.insert(f::updatedAt, serverTime());
        return database_.add(records::schoolCollection(schoolId, c::staffProfiles), fields);
    });
}

QFuture<void> PeopleService::updateStaffProfile(const QString &schoolId, const QString &profileId, ValueMap fields)
{
    return guarded([&] {
        // The stored profile is not read, so the display name comes only from the fields given
        // here: a caller that changes one part of the name must pass the other part too. An update
        // that touches neither part leaves the display name alone.
        if (fields.contains(f::firstName) || fields.contains(f::lastName))
            fields = withDisplayName(std::move(fields));
        fields.insert(f::updatedAt, serverTime());
        return database_.update(records::schoolRecord(schoolId, c::staffProfiles, profileId), fields);
    });
}

QFuture<void> PeopleService::deleteStaffProfile(const QString &schoolId, const QString &profileId)
{
    // Removes the profile only. A user record that names it in staffProfileId is left as it is.
    return guarded([&] { return database_.remove(records::schoolRecord(schoolId, c::staffProfiles, profileId)); });
}

// ---- What an account may open -------------------------------------------------

QFuture<DocumentSnapshot> PeopleService::privilegesRecord(const QString &schoolId, const QString &uid)
{
    return guarded([&] { return database_.get(records::schoolRecord(schoolId, c::userPrivileges, uid)); });
}

QFuture<void> PeopleService::saveAccountantPrivileges(const QString &schoolId, const QString &uid,
                                                      const QStringList &keys)
{
    return guarded([&] {
        ValueList list;
        for (const QString &key : keys)
            list.append(key);
        // A merge, because the same document holds the tabs that saveUserPrivileges writes, and a
        // plain set would drop them. The list itself is replaced as a whole, so a key left out of
        // it is withdrawn.
        return database_.merge(records::schoolRecord(schoolId, c::userPrivileges, uid),
                               {{f::accountantPrivileges, list}});
    });
}

QFuture<void> PeopleService::saveUserPrivileges(const QString &schoolId, const QString &uid,
                                                const QStringList &allowedTabs, const QString &role,
                                                const QString &updatedBy)
{
    return guarded([&] {
        ValueList tabs;
        for (const QString &t : allowedTabs)
            tabs.append(t);
        // Merged for the same reason: accountantPrivileges stays untouched. The role stored here
        // is a copy beside the tabs; the account's own role is in its user record, which
        // updateUserRole changes.
        return database_.merge(
            records::schoolRecord(schoolId, c::userPrivileges, uid),
            {{f::allowedTabs, tabs}, {f::role, role}, {f::updatedBy, updatedBy}, {f::updatedAt, serverTime()}});
    });
}

QFuture<QMap<QString, QStringList>> PeopleService::loadAllPrivileges(const QString &schoolId)
{
    return guarded([&] {
        return database_.get(Query::collection(records::schoolCollection(schoolId, c::userPrivileges)))
            .then([](const QuerySnapshot &snapshot) {
                QMap<QString, QStringList> result;
                for (const DocumentSnapshot &d : snapshot.documents) {
                    QStringList tabs;
                    const Value stored = d.data.value(f::allowedTabs);
                    // Entries that are not strings are skipped, and the rest of the list is still
                    // used.
                    for (const Value &t : stored.toList())
                        if (t.isString())
                            tabs.append(t.toString());
                    // Keyed by the document's id, which is the account's uid. An account without a
                    // record is absent from the map, while one whose record lists no tabs has an
                    // empty list, so a caller can tell the two apart.
                    result.insert(d.id(), tabs);
                }
                return result;
            });
    });
}

// ---- Accounts ----------------------------------------------------------------

std::optional<QString> PeopleService::staffAccountRefusal(const QString &role)
{
    // The same mapping that createStaffSystemAccount uses for the granted role, so a role that
    // passes here also has a role to grant. None means that the account may be created.
    if (!records::staffAccountRole(role).isEmpty())
        return std::nullopt;
    return QStringLiteral("Only administrators, teachers and accountants can sign in. This staff member's role is "
                          "\"%1\"; change the role in the staff form first.")
        .arg(role);
}

QFuture<QString> PeopleService::createStaffSystemAccount(const QString &displayName, const QString &email,
                                                         const QString &password, const QString &role,
                                                         const QString &schoolId, const QString &staffProfileId)
{
    return guarded([&] {
        // Checked before an account exists, so a bad argument leaves nothing behind.
        const DocumentPath profile = records::schoolRecord(schoolId, c::staffProfiles, staffProfileId);
        // A profile's role may be free text from an import; only the three roles
        // with a portal get an account, and the profile's role is never changed
        // to make one fit.
        const QString grantedRole = records::staffAccountRole(role);
        if (const auto refusal = staffAccountRefusal(role))
            throw Error(errc::FailedPrecondition, *refusal);
        // The account has to come first, because its uid names the user document. From here on a
        // failure can leave an account without a user record, which is what the steps below deal
        // with.
        return identity_.createAccount(email, password, displayName)
            .then(this,
                  [=, this](const QString &uid) -> QFuture<QString> {
                      // One batch, so the user record and the profile's link to it are stored
                      // together or not at all. The profile is updated and not set: if it has been
                      // deleted meanwhile, the commit fails and no user record is left without its
                      // profile.
                      WriteBatch batch;
                      batch.set(records::topLevelDoc(c::users, uid), {{f::displayName, displayName},
                                                                      {f::email, email},
                                                                      {f::role, grantedRole},
                                                                      {f::schoolId, schoolId},
                                                                      {f::staffProfileId, staffProfileId},
                                                                      {f::active, true},
                                                                      {f::createdAt, serverTime()}});
                      batch.update(profile, {{f::userId, uid},
                                             {f::inviteStatus, v::inviteActive},
                                             {f::updatedAt, serverTime()}});
                      // outcomeOf delivers a failure as a value, so the continuation runs in both
                      // cases and can start the removal, itself asynchronous, before the error is
                      // passed on.
                      return store_steps::outcomeOf(this, database_.commit(batch))
                          .then(this,
                                [this, uid](std::optional<Error> failure) -> QFuture<QString> {
                                    if (!failure)
                                        return QtFuture::makeReadyFuture(uid);
                                    // Copied so that it can be thrown after the removal: the
                                    // caller learns why the commit failed, whether or not the
                                    // removal worked.
                                    const Error original = *failure;
                                    const AccountRemover &remove = accountRemover();
                                    // Without a remover the account stays, and the caller gets the
                                    // commit's error at once.
                                    if (!remove)
                                        return failedFuture<QString>(original);
                                    // An account nobody can use would block the retry
                                    // with "email already in use"; take it away again.
                                    return store_steps::outcomeOf(this, remove(uid))
                                        .then(this, [original](std::optional<Error>) -> QString { throw original; });
                                })
                          .unwrap();
                  })
            .unwrap();
    });
}

QFuture<void> PeopleService::updateUserRole(const QString &uid, const QString &role)
{
    // Changes the user record only. The role in the staff profile and the copy in the privileges
    // record keep their values.
    return guarded([&] { return database_.update(records::topLevelDoc(c::users, uid), {{f::role, role}}); });
}

// ---- Staff numbers and the import ----------------------------------------------

QFuture<qint64> PeopleService::reserveStaffIds(const QString &schoolId, int count)
{
    return guarded([&] {
        // The counter is a field of the school's own document, so each school has its own run of
        // numbers.
        return store_steps::reserveNumbers(database_, records::schoolDoc(schoolId), f::staffIdLastNumber, count);
    });
}

QFuture<ValueMap> PeopleService::schoolData(const QString &schoolId)
{
    return store_steps::schoolData(database_, schoolId);
}

QFuture<int> PeopleService::bulkImportStaff(const QString &schoolId, const QList<ValueMap> &rows)
{
    return guarded([&] {
        const CollectionPath profiles = records::schoolCollection(schoolId, c::staffProfiles);
        QList<WriteBatch> batches;
        QList<QList<DocumentPath>> created;
        // 1200 rows become batches of 500, 500 and 200, for rows 0 to 499, 500 to 999 and 1000 to
        // 1199. No rows give no batches.
        for (qsizetype start = 0; start < rows.size(); start += kStaffChunk) {
            WriteBatch batch;
            QList<DocumentPath> chunkDocs;
            // The cast gives both arguments the type qsizetype, which std::min needs to deduce one
            // type.
            const qsizetype end = std::min(rows.size(), start + qsizetype(kStaffChunk));
            for (qsizetype i = start; i < end; ++i) {
                // The row is copied first and the fixed fields are inserted over it, so a row
                // cannot bring its own status or times. Imported staff start as invitePending,
                // unlike a profile from addStaffProfile, which defaults to inviteNone.
                ValueMap profile = withDisplayName(rows.at(i));
                profile.insert(f::active, true);
                profile.insert(f::inviteStatus, v::invitePending);
                profile.insert(f::createdAt, serverTime());
                profile.insert(f::updatedAt, serverTime());
                // The id is made before the commit, so the path can be noted in chunkDocs for
                // taking the profile away again.
                const DocumentPath path = profiles.doc(database_.newId());
                batch.set(path, profile);
                chunkDocs.append(path);
            }
            // Entry i of created must list the documents of entry i of batches, so both are
            // appended in the same pass.
            batches.append(batch);
            created.append(chunkDocs);
        }
        const int total = int(rows.size());
        // The total is delivered only when the commit succeeds; a failure skips the continuation
        // and reaches the caller as it is.
        return store_steps::commitAllOrNothing(database_, this, batches, created).then([total] { return total; });
    });
}

}  // namespace lorvane
