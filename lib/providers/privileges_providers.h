#pragma once

#include "lib/providers/async_value.h"
#include "platform/cloud/database.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace lorvane {

class UserProfileStore;

// `userPrivilegesProvider`: the portal tabs the signed-in user may see
// (`allowedTabs` of `schools/{schoolId}/userPrivileges/{uid}`), read once per
// profile. An empty list means no restriction. It fails closed: a record that
// cannot be read, or whose `allowedTabs` is not a list, leaves the store in its
// error state, and permittedTabs() then grants the home tab only. A read that
// failed is tried again, less and less often, until it is answered, so the
// portal's tabs come back by themselves once the connection returns.
class UserPrivilegesStore : public QObject {
    Q_OBJECT
public:
    UserPrivilegesStore(UserProfileStore &profile, cloud::Database &database, QObject *parent = nullptr);

    const AsyncValue<QStringList> &state() const { return state_; }

signals:
    void changed();

private:
    void reload();
    void read(const QString &schoolId, const QString &uid);
    void retry();
    void setState(AsyncValue<QStringList> state);

    UserProfileStore &profile_;
    cloud::Database &database_;
    QString key_;             // uid and school of the record read last
    quint64 generation_ = 0;  // drops answers to superseded reads
    AsyncValue<QStringList> state_;
    QTimer *retryTimer_;
    int retryDelayMs_ = 0;
};

// `accountantPrivilegesProvider`: the finance privileges of the signed-in user
// (`accountantPrivileges` of the same record), followed live. Always empty for
// administrators and the platform operator, and without a school.
class AccountantPrivilegesStore : public QObject {
    Q_OBJECT
public:
    AccountantPrivilegesStore(UserProfileStore &profile, cloud::Database &database, QObject *parent = nullptr);

    const AsyncValue<QStringList> &state() const { return state_; }

signals:
    void changed();

private:
    void follow();
    void setState(AsyncValue<QStringList> state);

    UserProfileStore &profile_;
    cloud::Database &database_;
    QString key_;  // uid and school of the record followed
    cloud::ListenerRegistration listener_;
    AsyncValue<QStringList> state_ = AsyncValue<QStringList>::data({});
};

// The tabs a portal shows for the tab privileges' state: none (wait) while
// loading; every tab for an empty list; the listed ones in the portal's order;
// the home tab alone (the first of `portalTabs`) when none is listed or the
// privileges could not be read.
std::optional<QStringList> permittedTabs(const AsyncValue<QStringList> &privileges, const QStringList &portalTabs);

}  // namespace lorvane
