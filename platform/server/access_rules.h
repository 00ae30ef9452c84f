#pragma once

#include "platform/cloud/access_policy.h"
#include "platform/server/account_schema.h"
#include "platform/server/path_pattern.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lorvane::server {

// The signed-in account as the rules see it: its uid and what its account
// record and its school's record say about it.
struct AuthInfo {
    QString uid;
    bool hasProfile = false;  // whether the account record exists
    cloud::ValueMap profile;
    QString role;             // empty when there is no account record
    QString schoolId;
    QString organizationId;
    bool active = true;
    bool schoolSuspended = false;
    bool operatorRole = false;
    bool centralAdminRole = false;
    bool schoolAdminRole = false;

    bool isOperator() const { return operatorRole; }
    bool isCentralAdmin() const { return centralAdminRole; }
    // An administrator of this very school.
    bool isAdminOf(const QString &school) const
    {
        return schoolAdminRole && !schoolId.isEmpty() && schoolId == school;
    }
    bool isMemberOf(const QString &school) const { return !schoolId.isEmpty() && schoolId == school; }

    // Reads the account's record and its school's record with full rights.
    static AuthInfo load(const QString &uid, const AccountSchema &schema, const cloud::PrivilegedReader &reader);
};

// One request handed to a rule: the action, the document, the caller and the
// document's data before and after the write.
class RuleRequest {
public:
    RuleRequest(const cloud::AccessRequest &request, const AuthInfo *auth, QMap<QString, QString> params,
                const cloud::PrivilegedReader &reader);

    cloud::AccessRequest::Action action() const { return request_.action; }
    const cloud::DocumentPath &path() const { return request_.path; }
    // The caller, or null when nobody is signed in.
    const AuthInfo *auth() const { return auth_; }
    bool signedIn() const { return auth_ != nullptr; }
    bool isOperator() const { return auth_ && auth_->isOperator(); }
    // A wildcard of the matched pattern ("{schoolId}").
    QString param(const QString &name) const { return params_.value(name); }

    // The stored document (empty when it does not exist) and the document as it
    // would be after the write (empty for reads and deletes).
    bool exists() const { return request_.existing != nullptr; }
    const cloud::ValueMap &resource() const;
    const cloud::ValueMap &incoming() const;
    // Text fields of the stored and of the written document; empty when missing or not text.
    QString resourceText(const QString &field) const;
    QString incomingText(const QString &field) const;

    // Top-level fields whose value an update changes, adds or removes.
    QStringList changedFields() const;
    bool changesOnly(const QStringList &allowed) const;
    bool changesAny(const QStringList &fields) const;

    const cloud::PrivilegedReader &reader() const { return reader_; }

private:
    const cloud::AccessRequest &request_;
    const AuthInfo *auth_;
    QMap<QString, QString> params_;
    const cloud::PrivilegedReader &reader_;
};

using Rule = std::function<bool(const RuleRequest &)>;

// The rules of one document pattern. A missing rule refuses its action.
struct CollectionRules {
    Rule get;
    Rule list;
    Rule create;
    Rule update;
    Rule remove;
};

// Rules by document pattern. The first pattern that matches a path decides;
// a path that no pattern matches is refused.
class RuleSet {
public:
    // Without a schema every signed-in caller counts as an account without a record.
    explicit RuleSet(std::shared_ptr<const AccountSchema> accounts = {}) : accounts_(std::move(accounts)) {}

    void add(const QString &pattern, CollectionRules rules);
    const AccountSchema *accounts() const { return accounts_.get(); }

    struct Match {
        const CollectionRules *rules = nullptr;
        QMap<QString, QString> params;
    };
    std::optional<Match> match(const cloud::DocumentPath &path) const;

private:
    struct Entry {
        PathPattern pattern;
        CollectionRules rules;
    };
    std::shared_ptr<const AccountSchema> accounts_;
    QList<Entry> entries_;
};

// The error every refused read or write carries.
lorvane::Error permissionDenied();

// The access policy of the application's database: every request is judged by
// the rule set for the account that is signed in at that moment. Default deny.
// A disabled account reads and writes nothing; neither does a member of a
// suspended school, the platform operator excepted.
class AccessRules final : public cloud::AccessPolicy {
public:
    // Gives the uid of the signed-in account, empty when nobody is signed in.
    using PrincipalSource = std::function<QString()>;

    AccessRules(std::shared_ptr<const RuleSet> rules, PrincipalSource principal);
    // Judges every request as made by one fixed account (tests, tools).
    static std::shared_ptr<AccessRules> forUid(std::shared_ptr<const RuleSet> rules, const QString &uid);

    std::optional<lorvane::Error> check(const cloud::AccessRequest &request,
                                        const cloud::PrivilegedReader &reader) const override;
    // The account the requests are judged for, so that the change log names who wrote.
    QString actor() const override { return principal_ ? principal_() : QString(); }

private:
    std::shared_ptr<const RuleSet> rules_;
    PrincipalSource principal_;
};

}  // namespace lorvane::server
