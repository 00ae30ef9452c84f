/*
 * Decides from the profile and a live listener on the school record whether the signed-in account
 * may go on. Each profile change or school answer runs check(), which announces a refusal and then
 * starts the sign-out. admittedProfile() asks the same refusal(), so what the router sees and what
 * triggers the sign-out agree.
 */
#include "lib/providers/account_access_guard.h"

#include "lib/providers/auth_state_provider.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/services/auth_service.h"
#include "records/school_records.h"

namespace lorvane {

using cloud::DocumentPath;
using cloud::DocumentSnapshot;

AccountAccessGuard::AccountAccessGuard(AuthStateStore &auth, UserProfileStore &profile, cloud::Database &database,
                                       std::function<QFuture<void>()> signOut, QObject *parent)
    : QObject(parent), auth_(auth), profile_(profile), database_(database), signOut_(std::move(signOut))
{
    connect(&profile_, &UserProfileStore::changed, this, &AccountAccessGuard::followProfile);
    connect(&auth_, &AuthStateStore::changed, this, &AccountAccessGuard::check);
    // Called directly because a profile that is already loaded may send no further signal.
    followProfile();
}

void AccountAccessGuard::followProfile()
{
    const std::optional<UserProfile> profile = profile_.profile();
    // The platform operator gets an empty school id, so no school can hold up or refuse that
    // account.
    const QString schoolId =
        profile && profile->role != records::value::roleSuperAdmin ? profile->schoolId.value_or(QString()) : QString();
    // Other profile edits keep the listener and the known status; resetting them each time would
    // make admittedProfile() empty until the next snapshot.
    if (schoolId != schoolId_) {
        schoolId_ = schoolId;
        schoolStatus_.clear();
        schoolError_.reset();
        schoolStatusKnown_ = schoolId.isEmpty();
        // The old listener goes first, so a late snapshot of the former school cannot overwrite
        // the new one's status.
        schoolListener_.reset();
        if (!schoolId.isEmpty()) {
            schoolListener_ = database_.listen(
                records::schoolDoc(schoolId), this,
                [this](const DocumentSnapshot &snapshot) {
                    const cloud::Value status = snapshot.data.value(records::field::status);
                    schoolStatus_ = status.isString() ? status.toString() : QString();
                    schoolStatusKnown_ = true;
                    check();
                    emit changed();
                },
                [this](const Error &error) {
                    // A failed read also ends the wait; refusal() then decides whether the error
                    // means a shut-out.
                    schoolStatusKnown_ = true;
                    schoolError_ = error;
                    check();
                    emit changed();
                });
        }
    }
    check();
    emit changed();
}

std::optional<UserProfile> AccountAccessGuard::admittedProfile() const
{
    std::optional<UserProfile> profile = profile_.profile();
    if (!profile || !schoolStatusKnown_ || refusal())
        return std::nullopt;
    return profile;
}

std::optional<Error> AccountAccessGuard::refusal() const
{
    // The access rules let a shut-out account read nothing: a refused read of its
    // own records is how the database says so.
    const auto &state = profile_.state();
    if (state.hasError())
        return refusedRead(state.error());
    if (schoolError_) {
        // An error of another kind does not shut the account out by itself; the profile and last
        // known status still decide.
        if (auto refused = refusedRead(*schoolError_))
            return refused;
    }
    const std::optional<UserProfile> profile = profile_.profile();
    return profile ? accountAccessRefusal(*profile, schoolStatus_) : std::nullopt;
}

std::optional<Error> AccountAccessGuard::refusedRead(const Error &error)
{
    const Error explained = explainRefusedRead(error);
    if (explained.code() != QLatin1String(accessc::AccessRefused))
        return std::nullopt;
    return explained;
}

void AccountAccessGuard::check()
{
    if (!auth_.isSignedIn() || signingOut_)
        return;
    const std::optional<Error> refusal = this->refusal();
    if (!refusal)
        return;
    // Set before the signal and the sign-out, as both can lead back into check() and would
    // otherwise announce the refusal twice.
    signingOut_ = true;
    emit accessRefused(*refusal);
    QFuture<void> done;
    try {
        done = signOut_();
    } catch (...) {
        // No future exists to clear the flag here, so it is cleared by hand and a later check can
        // try again.
        signingOut_ = false;
        return;
    }
    done.then(this, [this] { signingOut_ = false; }).onFailed(this, [this] { signingOut_ = false; });
}

}  // namespace lorvane
