#pragma once

// A fresh embedded store and identity service per test, installed as the cloud
// app, with helpers to make accounts and read back what the code wrote.

#include "lib/services/call_thread_check.h"
#include "lib/services/cloud_app.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/server/access_rules.h"
#include "school_server/rules.h"
#include "support/sign_in.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

namespace lorvane::test {

class CloudFixture : public ::testing::Test {
protected:
    static inline const QString kPassword = kTestPassword;

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        store_ = cloud::EmbeddedStore::open({dir_.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        db_ = store_->server();
        auth::IdentityOptions options;
        options.databaseFile = dir_.filePath(QStringLiteral("identity.db"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));  // the cheapest Argon2id allows
        identity_ = auth::IdentityService::open(options);
        CloudApp::initialize({db_, identity_});
    }

    void TearDown() override { CloudApp::shutdown(); }

    // Gives the application a database client judged by the server's access rules
    // for whoever is signed in, as in the program. The helpers below keep full rights.
    void useServerAccessRules()
    {
        std::weak_ptr<auth::IdentityService> identity = identity_;
        auto policy = std::make_shared<server::AccessRules>(server::applicationRules(), [identity] {
            const auto client = identity.lock();
            const auto user = client ? client->currentUser() : std::nullopt;
            return user ? user->uid : QString();
        });
        CloudApp::initialize({store_->client(policy), identity_});
    }

    // Puts a check of the calling thread between the application and its
    // database (the full-rights client unless another is given).
    std::shared_ptr<CallThreadCheck> checkCallThreads(std::shared_ptr<cloud::Database> database = nullptr)
    {
        auto check = std::make_shared<CallThreadCheck>(database ? std::move(database) : db_);
        CloudApp::initialize({check, identity_});
        return check;
    }

    // An identity account with its `users` record (none when `userRecord` is null).
    QString createUser(const QString &email, const std::optional<cloud::ValueMap> &userRecord)
    {
        const QString uid = await(identity_->createAccount(email, kPassword, QStringLiteral("Ama Mensah")));
        if (userRecord)
            await(db_->set(cloud::DocumentPath({QStringLiteral("users"), uid}), *userRecord));
        return uid;
    }

    static cloud::ValueMap userRecord(const QString &role, const QString &schoolId = QStringLiteral("school-1"))
    {
        cloud::ValueMap data{{QStringLiteral("displayName"), QStringLiteral("Ama Mensah")},
                             {QStringLiteral("role"), role},
                             {QStringLiteral("email"), QStringLiteral("ama@example.com")}};
        if (!schoolId.isEmpty())
            data.insert(QStringLiteral("schoolId"), schoolId);
        return data;
    }

    void setSchool(const QString &schoolId, const QString &status)
    {
        await(db_->set(cloud::DocumentPath({QStringLiteral("schools"), schoolId}),
                       {{QStringLiteral("name"), QStringLiteral("Accra Basic")}, {QStringLiteral("status"), status}}));
    }

    QList<cloud::DocumentSnapshot> loginSessions()
    {
        return await(db_->get(cloud::Query::collectionGroup(QStringLiteral("loginSessions")))).documents;
    }

    cloud::DocumentSnapshot document(const cloud::DocumentPath &path) { return await(db_->get(path)); }

    bool signedIn() const { return identity_->currentUser().has_value(); }

    QTemporaryDir dir_;
    std::shared_ptr<cloud::EmbeddedStore> store_;
    std::shared_ptr<cloud::Database> db_;
    // The platform's identity service, installed as the application's identity.
    std::shared_ptr<auth::IdentityService> identity_;
};

}  // namespace lorvane::test
