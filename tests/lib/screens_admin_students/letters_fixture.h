/*
 * Runs a server inside the test process and points the application's cloud and callable entry
 * points at it. SetUp opens the runtime on a temporary directory, connects CloudApp and
 * CloudFunctions to it, and then builds the container; TearDown lets go of them in the opposite
 * order. Signing in is a separate step that a test takes through signInAdmin. The account helpers
 * create an identity first and then store the user record under the uid it returned.
 */
#pragma once

// A fresh server runtime (store, access rules, identity service, callables and
// duties, no mail service) seen by the application as in the program, with
// the administrator of school "A" signed in.

#include "lib/providers/provider_container.h"
#include "lib/services/cloud_app.h"
#include "lib/services/cloud_functions.h"
#include "lib/theme/app_theme.h"
#include "platform/prefs/preferences.h"
#include "school_server/server_runtime.h"
#include "support/sign_in.h"
#include "support/test_support.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lorvane::test {

class LettersFixture : public ::testing::Test {
protected:
    static inline const QString kPassword = kTestPassword;

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        // Called after the defaults and before the server opens, so an override can replace any
        // option set above.
        configure(options);
        runtime_ = server::ServerRuntime::open(options);
        runtime_->setAccountPageUrl(QUrl(QStringLiteral("https://127.0.0.1:8443/account")));
        // The identity is handed over as a shared_ptr with no owner: it points into runtime_ and
        // never deletes it. The runtime must therefore outlive CloudApp's use of it.
        CloudApp::initialize(
            {runtime_->client(), std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity())});
        // Captures this, so TearDown replaces the invoker before the runtime goes.
        CloudFunctions::setInvoker(
            [this](const QString &, const QString &name, const cloud::ValueMap &data) { return runtime_->call(name, data); });
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        container_ = std::make_unique<ProviderContainer>();
        AppTheme::light().apply(*qApp);
        seed(cloud::DocumentPath({"schools", "A"}), {{"name", "Accra Basic"}, {"status", "active"}});
    }
    void TearDown() override
    {
        // The container goes first, and pending events then run while the server still exists.
        // Resetting the runtime earlier would leave them without it.
        container_.reset();
        processEvents();
        CloudFunctions::setInvoker({});
        CloudApp::shutdown();
        runtime_.reset();
        prefs::Preferences::setLocationForTests(QString());
    }

    // For a fixture whose server is set up otherwise.
    virtual void configure(server::ServerOptions &) {}

    void seed(const cloud::DocumentPath &path, const cloud::ValueMap &data) { await(runtime_->server()->set(path, data)); }

    // An account with its record.
    QString account(const QString &email, const cloud::ValueMap &record)
    {
        const QString uid = await(runtime_->identity().createAccount(email, kPassword, record.value("displayName").toString()));
        seed(cloud::DocumentPath({"users", uid}), record);
        return uid;
    }
    QString signInAdmin(const QString &school = QStringLiteral("A"))
    {
        return signInAs(QStringLiteral("admin"),
                        {.email = QStringLiteral("admin@") + school.toLower() + QStringLiteral(".gh"),
                         .displayName = QStringLiteral("Abena Admin"), .schoolId = school},
                        runtime_->identity(), *runtime_->server());
    }
    // An account made for its owner to choose the password of.
    QString waiting(const QString &email, const QString &name, const QString &role, const QString &school = "A")
    {
        const QString uid = await(runtime_->identity().createAccountWithoutPassword(email, name));
        seed(cloud::DocumentPath({"users", uid}), {{"role", role}, {"schoolId", school}, {"email", email}, {"displayName", name}});
        return uid;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed last.
    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace lorvane::test
