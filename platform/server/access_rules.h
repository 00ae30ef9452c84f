#pragma once

#include "platform/cloud/access_policy.h"
#include "platform/server/account_schema.h"
#include "platform/server/path_pattern.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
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

// What is known of every document a query may return: the fields its equality
// filters fix, and the wildcards of the path it leaves open.
struct QuerySubject {
    cloud::ValueMap fixed;
    QStringList openParams;
};

// One request handed to a rule: the action, the document, the caller and the
// document's data before and after the write.
//
// A query (List) is judged once for all the documents it may return: the rule
// sees as the document only what the query's filters fix (`fields == value`) and
// as the path only what the query's path fixes. Reading anything else (a field
// the query leaves open, a wildcard it does not fix, the whole document) makes
// the rule's answer unprovable for the query, which is then refused whatever the
// rule returns. A rule that lets different callers in on different grounds
// should list them with anyOf(), so that a ground which does not apply to the
// query does not spoil one which does.
class RuleRequest {
public:
    RuleRequest(const cloud::AccessRequest &request, const AuthInfo *auth, QMap<QString, QString> params,
                const cloud::PrivilegedReader &reader);
    // A query's request; `subject` outlives the request.
    RuleRequest(const cloud::AccessRequest &request, const AuthInfo *auth, QMap<QString, QString> params,
                const cloud::PrivilegedReader &reader, const QuerySubject &subject);

    cloud::AccessRequest::Action action() const { return request_.action; }
    // For a query, not one document's: reading it makes the rule unprovable.
    const cloud::DocumentPath &path() const
    {
        if (subject_)
            readOpen_ = true;
        return request_.path;
    }
    // The caller, or null when nobody is signed in.
    const AuthInfo *auth() const { return auth_; }
    bool signedIn() const { return auth_ != nullptr; }
    bool isOperator() const { return auth_ && auth_->isOperator(); }
    // A wildcard of the matched pattern ("{schoolId}").
    QString param(const QString &name) const;
    // Whether this request is a query judged for every document it may return.
    bool judgesQuery() const { return subject_ != nullptr; }
    // Whether the rule has read something the query leaves open.
    bool readOpen() const { return readOpen_; }

    // The stored document (empty when it does not exist) and the document as it
    // would be after the write (empty for reads and deletes).
    bool exists() const { return subject_ || request_.existing != nullptr; }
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
    friend std::function<bool(const RuleRequest &)> anyOf(QList<std::function<bool(const RuleRequest &)>>);

    const cloud::AccessRequest &request_;
    const AuthInfo *auth_;
    QMap<QString, QString> params_;
    const cloud::PrivilegedReader &reader_;
    const QuerySubject *subject_ = nullptr;
    mutable bool readOpen_ = false;
};

using Rule = std::function<bool(const RuleRequest &)>;

// Allows what any of the rules allows. For a query, each rule is judged on its
// own: one that proves the query allowed admits it, even when another read
// something the query leaves open.
Rule anyOf(QList<Rule> rules);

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

    // The rules that decide the documents a query may return, each with the
    // wildcards the query's path fixes and those it leaves open. Nothing when a
    // document the query may return would fall under no pattern.
    struct QueryMatch {
        const CollectionRules *rules = nullptr;
        QMap<QString, QString> params;
        QStringList openParams;
    };
    std::optional<QList<QueryMatch>> matchQuery(const cloud::Query &query) const;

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
    // Only documents under a pattern: a group query was judged by those alone.
    bool listsDocumentAt(const cloud::DocumentPath &path) const override;
    // The account the requests are judged for, so that the change log names who wrote.
    QString actor() const override { return principal_ ? principal_() : QString(); }
    // The signed-in account's record, which every judgement starts from, and
    // the record of the school it belonged to when last judged, which every
    // judgement of a school's member reads next.
    QList<cloud::DocumentPath> readsEveryTime() const override;

private:
    std::optional<lorvane::Error> checkQuery(const cloud::Query &query, const AuthInfo *auth,
                                             const cloud::PrivilegedReader &reader) const;
    void noteSchool(const QString &uid, const QString &schoolId) const;

    std::shared_ptr<const RuleSet> rules_;
    PrincipalSource principal_;
    // Which school record to ask for beside the account's, never what it
    // said: both are read afresh at every request, and a school the account
    // has left is passed over and its new one read on its own.
    mutable std::mutex lastSchoolMutex_;
    mutable QString lastSchoolUid_;
    mutable QString lastSchoolId_;
};

}  // namespace lorvane::server
