/*
 * Counts listeners per account and per school and ties each count to the life of a Slot. take()
 * checks both caps, raises the counts and returns a Slot; destroying, releasing or overwriting
 * that Slot lowers them again. A Slot points back at its quota, so the quota has to outlive it.
 */
#include "server/listener_quota.h"

#include "platform/core/error.h"

#include <utility>

namespace lorvane::server_host {

ListenerQuota::Slot &ListenerQuota::Slot::operator=(Slot &&other) noexcept
{
    // The share already held is given back before the other's is taken over; a self-move would
    // otherwise lose it.
    if (this != &other) {
        release();
        quota_ = std::exchange(other.quota_, nullptr);
        account_ = std::move(other.account_);
        school_ = std::move(other.school_);
    }
    return *this;
}

void ListenerQuota::Slot::release()
{
    if (!quota_)
        return;
    giveBack(quota_->accounts_, account_);
    if (!school_.isEmpty())
        giveBack(quota_->schools_, school_);
    // A null quota_ marks the slot as empty, so a second release() changes nothing.
    quota_ = nullptr;
}

void ListenerQuota::giveBack(QHash<QString, int> &counts, const QString &key)
{
    const auto it = counts.find(key);
    if (it == counts.end())
        return;
    if (--*it <= 0)
        counts.erase(it);
}

ListenerQuota::Slot ListenerQuota::take(const QString &account, const QString &school)
{
    // Both caps are tested before either count rises, so a throw leaves the counts as they were. A
    // cap of 0 or less means no limit.
    if (perAccount_ > 0 && accounts_.value(account) >= perAccount_)
        throw lorvane::Error(errc::ResourceExhausted,
                             QStringLiteral("This account holds %1 listeners, the most the server allows one account; "
                                            "close some windows or screens first.")
                                 .arg(perAccount_));
    if (!school.isEmpty() && perSchool_ > 0 && schools_.value(school) >= perSchool_)
        throw lorvane::Error(errc::ResourceExhausted,
                             QStringLiteral("This school's accounts hold %1 listeners, the most the server allows one "
                                            "school; close some windows or screens first.")
                                 .arg(perSchool_));
    ++accounts_[account];
    if (!school.isEmpty())
        ++schools_[school];
    Slot slot;
    slot.quota_ = this;
    slot.account_ = account;
    slot.school_ = school;
    return slot;
}

}  // namespace lorvane::server_host
