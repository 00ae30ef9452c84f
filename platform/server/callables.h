#pragma once

#include "platform/cloud/database.h"
#include "platform/core/error.h"
#include "platform/server/account_schema.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lorvane::server {

// Who calls: the signed-in account's uid, empty for nobody.
struct Principal {
    QString uid;

    bool isSignedIn() const { return !uid.isEmpty(); }
};

// The caller as verified by the registry before a callable runs.
struct CallerInfo {
    QString uid;
    QString email;
    bool hasProfile = false;
    QString role;  // from the account record; empty without one
    QString schoolId;
    QString organizationId;
    bool operatorRole = false;

    bool isOperator() const { return operatorRole; }
};

struct CallContext {
    cloud::ValueMap data;
    std::optional<CallerInfo> caller;  // absent only for callables open to anyone
    std::shared_ptr<cloud::Database> server;  // full rights
    // Lives on the registry's thread: continuations that need its event loop
    // (network requests) run with it as their context.
    QObject *owner = nullptr;
    // Full rights as well, but its commits are recorded as the caller's (the
    // change log's actor), so what a callable writes for its caller is
    // audited under the caller's name. `server` when nobody is calling.
    std::shared_ptr<cloud::Database> asCaller;

    // The caller, or "unauthenticated".
    const CallerInfo &requireCaller() const;
    // Fails "permission-denied" unless the caller holds one of `roles`.
    const CallerInfo &requireRole(const QStringList &roles) const;
    // A required text argument, trimmed; "invalid-argument" when missing or empty.
    QString requireText(const QString &field) const;
};

// Runs on the registry's thread and never waits: reads and writes are chained
// on the store's futures, and a read-then-write belongs in a transaction. A
// thrown lorvane::Error fails the call with that error.
using CallableHandler = std::function<QFuture<cloud::ValueMap>(const CallContext &context)>;

struct CallableOptions {
    bool allowUnauthenticated = false;
};

// What the registry needs to know about an identity account.
struct AccountState {
    QString email;
    bool disabled = false;
};
using AccountLookup = std::function<std::optional<AccountState>(const QString &uid)>;

// Functions called by name with a data map, answering a data map or an error
// whose code is one of the hosted callables' codes ("unauthenticated",
// "permission-denied", "invalid-argument", "not-found", "failed-precondition",
// "internal"). Before a callable runs its caller is verified: the identity
// account exists and is enabled, its users record is not disabled and its
// school is not suspended (the operator excepted). Each callable then checks
// what that caller may do.
class CallableRegistry {
public:
    // Handlers run on the thread that creates the registry.
    // `schema` tells where an account's record and its school's record are and how they read.
    CallableRegistry(std::shared_ptr<cloud::Database> server, AccountLookup accounts,
                     std::shared_ptr<const AccountSchema> schema);
    ~CallableRegistry();

    void registerCallable(const QString &name, CallableHandler handler, CallableOptions options = {});
    // How to reach the store with full rights on behalf of an account, for
    // CallContext::asCaller; without it, callables' writes carry no account.
    using CallerDatabase = std::function<std::shared_ptr<cloud::Database>(const QString &uid)>;
    void setCallerDatabase(CallerDatabase callerDatabase);
    bool contains(const QString &name) const;

    QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data, const Principal &caller) const;

private:
    struct Entry {
        CallableHandler handler;
        CallableOptions options;
    };
    QFuture<CallerInfo> verify(const Principal &caller) const;

    std::shared_ptr<cloud::Database> server_;
    CallerDatabase callerDatabase_;
    AccountLookup accounts_;
    std::shared_ptr<const AccountSchema> schema_;
    std::unique_ptr<QObject> context_;
    mutable std::mutex mutex_;
    QHash<QString, Entry> entries_;
};

}  // namespace lorvane::server
