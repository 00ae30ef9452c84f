/*
 * Opens a server runtime in a temporary directory before each test and points the application's
 * store, identity and callables at it, so that screens read what the helpers write. The helpers
 * write to the runtime's server directly and wait for the write, so a record is stored by the time
 * a helper returns. The store, the invoker, the preferences, the clock and the theme are set for
 * the whole process, which is why the teardown resets them. A derived suite must run this setup
 * before its own seeding, since there is no runtime until then.
 */
#pragma once

// A fresh server runtime per test (store, access rules, identity service and
// callables) seen by the application as in the program, with a student or a
// parent of school "A" signed in and helpers that seed the school's records.

#include "lib/providers/provider_container.h"
#include "lib/services/cloud_app.h"
#include "lib/services/cloud_functions.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/core/clock.h"
#include "platform/prefs/preferences.h"
#include "school_server/server_runtime.h"
#include "support/sign_in.h"
#include "support/test_support.h"
#include "support/test_window.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lorvane::test {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class FamilyFixture : public ::testing::Test {
protected:
    static inline const QString kPassword = kTestPassword;

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        // The identity pointer shares an empty owner, so it owns nothing: the runtime keeps the
        // identity, and CloudApp must be shut down before the runtime goes.
        CloudApp::initialize(
            {runtime_->client(), std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity())});
        // Captures the fixture and reads `runtime_` at each call, so the invoker has to be cleared
        // before the runtime is reset.
        CloudFunctions::setInvoker(
            [this](const QString &, const QString &name, const ValueMap &data) { return runtime_->call(name, data); });
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options containerOptions;
        containerOptions.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(containerOptions);
        AppTheme::light().apply(*qApp);
        seed(DocumentPath({"schools", "A"}), {{"name", "Accra Basic"}, {"status", "active"}});
    }
    void TearDown() override
    {
        // The container goes first and its pending events run while the server still exists; the
        // runtime goes only after what points into it is unhooked.
        container_.reset();
        processEvents();
        shell::SettingsScreens::clear();
        CloudFunctions::setInvoker({});
        CloudApp::shutdown();
        runtime_.reset();
        // Drops a manual clock that a test may have set; the setup here sets none.
        setClock(nullptr);
        prefs::Preferences::setLocationForTests(QString());
        AppTheme::light().apply(*qApp);
    }

    void seed(const DocumentPath &path, const ValueMap &data) { await(runtime_->server()->set(path, data)); }
    QString add(const QString &collection, const ValueMap &data)
    {
        return await(runtime_->server()->add(cloud::CollectionPath({"schools", "A", collection}), data));
    }

    // An account of `role` in school "A", signed in; returns its uid.
    QString signIn(const QString &role, const QString &email = QStringLiteral("ama@example.com"))
    {
        return signInAs(role, {.email = email, .schoolId = QStringLiteral("A")}, runtime_->identity(),
                        *runtime_->server());
    }

    // A student of school "A" in class "Basic 4"; `extra` adds or replaces fields.
    QString addStudent(const QString &first, ValueMap extra = {})
    {
        // The admission number comes from the first name, so "Akua" gets "ADM-Akua".
        ValueMap data{{"firstName", first}, {"lastName", "Mensah"}, {"className", "Basic 4"},
                      {"admissionNumber", "ADM-" + first}, {"active", true}};
        // `insert` replaces the value of a key already there: {"active", false} in `extra`
        // overrides the default, and a null Value blanks a field.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), *it);
        return add("students", data);
    }

    void addFee(const QString &studentId, Value amount, ValueMap extra = {})
    {
        ValueMap data{{"studentId", studentId}, {"amount", amount}, {"name", "Tuition"}, {"term", "1"},
                      {"academicYear", "2025/2026"}, {"status", "unpaid"}, {"createdAt", Value::serverTimestamp()}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), *it);
        add("feeRecords", data);
    }

    // Has no year or term unless `extra` gives them.
    void addPayment(const QString &studentId, double amount, const QString &status, ValueMap extra = {})
    {
        ValueMap data{{"studentId", studentId}, {"amount", amount}, {"status", status}, {"method", "cash"},
                      {"createdAt", Value::serverTimestamp()}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), *it);
        add("payments", data);
    }

    // A published submission of "Basic 4" holding one row of the student.
    void addGrade(const QString &studentId, const QString &subject, const QString &term, Value score, Value grade)
    {
        // The class matches the default of addStudent. The score is a Value so that a test can
        // store it as a number or as text.
        add("grades", {{"className", "Basic 4"}, {"subject", subject}, {"term", term},
                       {"academicYear", "2025/2026"}, {"status", "published"},
                       {"createdAt", Value::serverTimestamp()},
                       {"records", ValueList{ValueMap{{"studentId", studentId}, {"score", score}, {"grade", grade}}}}});
    }

    // Declared first and so destroyed last, after the runtime that keeps its data in it.
    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace lorvane::test
