#pragma once

#include "platform/cloud/database.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace lorvane::server_host {

// How many accounts administrators may ask this server to make in a day, per
// caller and per school. A school makes a few dozen staff accounts a day at
// most (its parents' accounts come from the student import, made by the
// server itself); the answer for a taken address would otherwise let anyone
// who registers a school test the addresses of the whole server at speed.
// Every request counts, made or refused, since the answer is what is asked
// for. Counted in this server process.
class AccountCreationLimit {
public:
    AccountCreationLimit(int perCaller, int perSchool, qint64 windowMs = 24LL * 60 * 60 * 1000);

    // Books one request of `uid` (of `schoolId`, when it has one); false when
    // either count is used up, and then nothing is booked.
    bool take(const QString &uid, const QString &schoolId, qint64 nowMs);
    // Whether a refusal of `uid` is still written to the audit log: a caller
    // refused over and over writes only the first few of them.
    bool auditRefusal(const QString &uid, qint64 nowMs);

    static QString refusalMessage();

private:
    bool full(QList<qint64> &times, int limit, qint64 nowMs) const;
    void forgetQuiet(qint64 nowMs);

    int perCaller_;
    int perSchool_;
    qint64 windowMs_;
    QHash<QString, QList<qint64>> callers_;
    QHash<QString, QList<qint64>> schools_;
    QHash<QString, QList<qint64>> audited_;
};

// Writes the school's audit entry for a refused request to make `email`.
QFuture<void> auditRefusedAccount(const std::shared_ptr<cloud::Database> &server, const QString &schoolId,
                                  const QString &callerUid, const QString &email);

}  // namespace lorvane::server_host
