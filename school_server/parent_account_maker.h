#pragma once

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"

#include <memory>

class QThread;

namespace lorvane::server {

// Makes the identity accounts of pending parent accounts, one at a time, on a
// thread of its own (each costs a password hash, and an import may name
// hundreds), and hands each new uid back to the triggers by writing it into
// the pending document. It follows the pending documents with a live query, so
// what a crash or a close left pending is taken up again when it starts.
//
// Anyone may register a school and type any address, and each account made
// mails a stranger: a school gets a daily allowance of new accounts, as it
// has of texts. A school the platform operator has not confirmed (when the
// server asks for that) gets kUnconfirmedPerDay a day; a confirmed one
// `perSchoolPerDay`, or with 0 two per active student (at least
// kUnconfirmedPerDay). An address that has an account already uses the
// allowance alike, so that a school cannot tell whether another holds it.
// What is over the allowance stays pending (`heldOn` the day), and is taken
// up the next day.
class ParentAccountMaker {
public:
    static constexpr qint64 kUnconfirmedPerDay = 30;

    ParentAccountMaker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity,
                       int perSchoolPerDay = 0, bool needsOperatorConfirmation = true);
    ParentAccountMaker(const ParentAccountMaker &) = delete;
    ParentAccountMaker &operator=(const ParentAccountMaker &) = delete;
    // An account under way is finished on the next start.
    ~ParentAccountMaker();

    void start();

    // The pending account of a school's parent address (one per school and
    // address, which compare without case).
    static cloud::DocumentPath pendingDoc(const QString &schoolId, const QString &email);
    // The name the student gives its parent of this address. A parent typed
    // without a name is given no account, neither a new one nor one made
    // elsewhere.
    static QString parentNameFor(const cloud::ValueMap &student, const QString &email);
    static bool givesParentName(const cloud::ValueMap &student, const QString &email)
    {
        return !parentNameFor(student, email).isEmpty();
    }
    // A new pending account of a school's parent address and its children.
    static cloud::ValueMap pendingFields(const QString &schoolId, const QString &email, const QString &name,
                                         const cloud::ValueList &studentIds);

    // The day whose allowance a new account uses (UTC), and how many new
    // accounts the school of this record gets in it.
    static QString allowanceDay();
    static qint64 dailyAllowance(const cloud::ValueMap &school, int perSchoolPerDay, bool needsOperatorConfirmation);

private:
    class Worker;
    std::unique_ptr<QThread> thread_;
    Worker *worker_ = nullptr;  // lives on thread_
};

}  // namespace lorvane::server
