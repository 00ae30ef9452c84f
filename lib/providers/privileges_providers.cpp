/*
 * Loads two lists from the signed-in user's privileges record and works out which portal tabs to
 * show. The tab list is read once per profile change, with a timer that repeats failed reads and a
 * generation counter that picks the answer that counts. The accountant list comes through a
 * listener that is replaced when the user or school changes. Both stores emit changed() only when
 * their state really differs, and permittedTabs() turns the tab state into the visible tabs.
 */
#include "lib/providers/privileges_providers.h"

#include "lib/providers/user_profile_provider.h"
#include "records/school_records.h"

#include <algorithm>

namespace lorvane {

using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Value;
using Tabs = AsyncValue<QStringList>;

namespace {

DocumentPath privilegesDoc(const QString &schoolId, const QString &uid)
{
    return records::schoolRecord(schoolId, records::collection::userPrivileges, uid);
}

Error malformed(const QString &field)
{
    return Error(errc::FailedPrecondition, QStringLiteral("The privileges record's %1 is malformed.").arg(field));
}

// The profile's uid and school, or "" when it has no school record to read.
QString recordKey(const UserProfile &profile)
{
    // School "s1" and uid "u7" give "s1/u7". Both parts matter: the same person moved to another
    // school has another record.
    const QString schoolId = profile.schoolId.value_or(QString());
    return schoolId.isEmpty() ? QString() : schoolId + QLatin1Char('/') + profile.uid;
}

// Tab keys fail closed on the record as a whole but tolerate stray entries: a
// value that is not text grants nothing and is skipped.
Tabs readAllowedTabs(const DocumentSnapshot &snapshot)
{
    const Value tabs = snapshot.data.value(records::field::allowedTabs);
    // A missing record or field gives an empty list, which permittedTabs() takes as no
    // restriction; only a value of the wrong type becomes an error.
    if (!snapshot.exists || tabs.isNull())
        return Tabs::data({});
    if (!tabs.isList())
        return Tabs::failure(malformed(records::field::allowedTabs));
    QStringList keys;
    for (const Value &entry : tabs.toList()) {
        if (entry.isString())
            keys.append(entry.toString());
    }
    return Tabs::data(keys);
}

Tabs readAccountantPrivileges(const DocumentSnapshot &snapshot)
{
    const Value list = snapshot.data.value(records::field::accountantPrivileges);
    if (!snapshot.exists || list.isNull())
        return Tabs::data({});
    if (!list.isList())
        return Tabs::failure(malformed(records::field::accountantPrivileges));
    QStringList keys;
    for (const Value &entry : list.toList()) {
        // Stricter than the tab reader: one entry that is not text fails the whole list, so no
        // partial set of privileges is ever reported.
        if (!entry.isString())
            return Tabs::failure(malformed(records::field::accountantPrivileges));
        keys.append(entry.toString());
    }
    return Tabs::data(keys);
}

}  // namespace

UserPrivilegesStore::UserPrivilegesStore(UserProfileStore &profile, cloud::Database &database, QObject *parent)
    : QObject(parent), profile_(profile), database_(database), retryTimer_(new QTimer(this))
{
    retryTimer_->setSingleShot(true);
    connect(retryTimer_, &QTimer::timeout, this, &UserPrivilegesStore::retry);
    connect(&profile_, &UserProfileStore::changed, this, &UserPrivilegesStore::reload);
    reload();
}

void UserPrivilegesStore::reload()
{
    // Raised even when nothing is read below, so an answer still under way for the earlier profile
    // is dropped.
    ++generation_;
    // A pending retry would read the record a second time beside the read below; the delay also
    // starts over for the new profile state.
    retryTimer_->stop();
    retryDelayMs_ = 0;
    const auto &profileState = profile_.state();
    if (profileState.isLoading()) {
        key_.clear();
        setState(Tabs::loading());
        return;
    }
    if (profileState.hasError()) {
        key_.clear();
        setState(Tabs::failure(profileState.error()));
        return;
    }
    // A loaded state can still hold no profile; the empty key then leads to an empty list without
    // a read.
    const std::optional<UserProfile> &profile = profileState.value();
    const QString key = profile ? recordKey(*profile) : QString();
    if (key.isEmpty()) {
        key_.clear();
        setState(Tabs::data({}));
        return;
    }
    // Another snapshot of the same person keeps the tabs on screen while the
    // record is read again; a different person starts from loading.
    if (key != key_ || !state_.hasValue())
        setState(Tabs::loading());
    // retry() compares against this key to see that the timer still concerns the same person and
    // school.
    key_ = key;
    read(*profile->schoolId, profile->uid);
}

void UserPrivilegesStore::read(const QString &schoolId, const QString &uid)
{
    // The callbacks hold this copy; once reload() or another read() raises the member, the two
    // differ and the older answer is ignored.
    const quint64 generation = ++generation_;
    QFuture<DocumentSnapshot> pending;
    try {
        pending = database_.get(privilegesDoc(schoolId, uid));
    } catch (const Error &error) {
        setState(Tabs::failure(error));
        return;
    }
    pending
        .then(this,
              [this, generation](const DocumentSnapshot &snapshot) {
                  if (generation != generation_)
                      return;
                  // Any answer ends the series of retries, even a malformed record, since asking
                  // again would not mend its content.
                  retryDelayMs_ = 0;
                  setState(readAllowedTabs(snapshot));
              })
        .onFailed(this, [this, generation](const Error &error) {
            if (generation != generation_)
                return;
            setState(Tabs::failure(error));
            // Not answered (no connection, a refusal): asked again after 1 s,
            // then 2, 4, ... up to a minute, until an answer comes.
            retryDelayMs_ = retryDelayMs_ == 0 ? 1000 : std::min(retryDelayMs_ * 2, 60'000);
            // After waits of 1, 2, 4, 8, 16 and 32 s the doubling gives 64 s, which the cap cuts
            // to 60 s for all later tries.
            retryTimer_->start(retryDelayMs_);
        });
}

void UserPrivilegesStore::retry()
{
    const std::optional<UserProfile> profile = profile_.profile();
    // The profile is looked up afresh because it may have changed since the timer was started;
    // only a failed state for the same key is read again.
    if (!profile || recordKey(*profile) != key_ || key_.isEmpty() || !state_.hasError())
        return;
    // The tabs granted meanwhile (home and the notice) stay until the answer.
    read(*profile->schoolId, profile->uid);
}

void UserPrivilegesStore::setState(Tabs state)
{
    // A retry that fails with the same code and message therefore sends no signal, and the screens
    // are not redrawn for it.
    if (state == state_)
        return;
    state_ = std::move(state);
    emit changed();
}

AccountantPrivilegesStore::AccountantPrivilegesStore(UserProfileStore &profile, cloud::Database &database,
                                                     QObject *parent)
    : QObject(parent), profile_(profile), database_(database)
{
    connect(&profile_, &UserProfileStore::changed, this, &AccountantPrivilegesStore::follow);
    follow();
}

void AccountantPrivilegesStore::follow()
{
    const std::optional<UserProfile> profile = profile_.profile();
    const bool exempt = profile && (profile->role == records::value::roleAdmin || profile->role == records::value::roleSuperAdmin);
    const QString key = profile && !exempt ? recordKey(*profile) : QString();
    // The same key is followed again only if its listener has ended. An empty key needs no
    // listener, and the state already starts as an empty list.
    if (key == key_ && (listener_.isActive() || key.isEmpty()))
        return;
    key_ = key;
    // Ended before the state changes, so the former record can no longer write into it.
    listener_.reset();
    if (key.isEmpty()) {
        setState(Tabs::data({}));
        return;
    }
    setState(Tabs::loading());
    listener_ = database_.listen(
        privilegesDoc(*profile->schoolId, profile->uid), this,
        [this](const DocumentSnapshot &snapshot) { setState(readAccountantPrivileges(snapshot)); },
        [this](const Error &error) { setState(Tabs::failure(error)); });
}

void AccountantPrivilegesStore::setState(Tabs state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    emit changed();
}

// With portal tabs home, fees, staff and privileges staff, home, the result is home, staff: the
// loop runs over the portal's list, which sets the order.
std::optional<QStringList> permittedTabs(const AsyncValue<QStringList> &privileges, const QStringList &portalTabs)
{
    if (privileges.isLoading())
        return std::nullopt;
    // first() needs a non-empty list, so a portal without tabs gets an empty result.
    const QStringList home = portalTabs.isEmpty() ? QStringList() : QStringList{portalTabs.first()};
    if (privileges.hasError())
        return home;
    const QStringList &allowed = privileges.value();
    if (allowed.isEmpty())
        return portalTabs;
    QStringList shown;
    for (const QString &tab : portalTabs) {
        if (allowed.contains(tab))
            shown.append(tab);
    }
    // Privileges that name no tab of this portal still leave the home tab, so the user does not
    // face an empty portal.
    return shown.isEmpty() ? home : shown;
}

}  // namespace lorvane
