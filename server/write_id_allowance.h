#pragma once

#include <QHash>
#include <QString>

namespace lorvane::server_host {

// How many write ids one account may have the store keep, in this server
// process: each is a row kept for as long as the program may ask about it,
// so an account saving in a loop would otherwise fill the database with
// them. The allowance fills again evenly over the time an id is kept; far
// above what a person saves, far below a loop.
class WriteIdAllowance {
public:
    WriteIdAllowance(int perAccount, qint64 windowMs);

    // Books one kept id for `uid`; false when its allowance is used up.
    bool take(const QString &uid, qint64 nowMs);
    // Accounts with something booked; those with a full allowance again are
    // forgotten.
    int trackedAccounts() const { return int(used_.size()); }

    QString refusalMessage() const;

private:
    struct Used {
        double ids = 0;  // booked and not yet given back by time
        qint64 atMs = 0;
    };
    double givenBack(const Used &used, qint64 nowMs) const;
    void forgetFull(qint64 nowMs);

    int perAccount_;
    qint64 windowMs_;
    QHash<QString, Used> used_;
    qint64 lastSweepMs_ = 0;
};

}  // namespace lorvane::server_host
