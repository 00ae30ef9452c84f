/*
 * Builds a complete sign-in environment for each test and takes it apart again. SetUp works from
 * the bottom up, each layer being given something from the one below, and TearDown releases them
 * in the opposite order. Tests seed accounts and schools with createUser and setSchool, drive a
 * screen with find, type and click, then watch the router with reaches. Several settings are
 * process-wide statics, so a subclass that overrides SetUp or TearDown must call the base version,
 * and must destroy its own screens before the base TearDown runs.
 */
#pragma once

// Sign-in screens against the real services: a server runtime on a fresh data
// folder (store, identity service, access rules, registration service), its
// registration handler served over loopback HTTP, the application's cloud app
// and stores on top, and preferences in the temporary folder.

#include "lib/providers/provider_container.h"
#include "lib/router/app_router.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_theme.h"
#include "platform/prefs/preferences.h"
#include "platform/web_pages/registration_http_server.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace lorvane::test {

// The accessibility interfaces under a widget, as a screen reader walks them.
struct AccessibleTree {
    // Every interface under `root` (itself included), breadth first.
    static QList<QAccessibleInterface *> of(QWidget *root)
    {
        QList<QAccessibleInterface *> all;
        QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(root)};
        while (!pending.isEmpty()) {
            QAccessibleInterface *node = pending.takeFirst();
            // Both the root query and child() can give null, so the one check here keeps nulls out
            // of the result.
            if (!node)
                continue;
            all << node;
            for (int i = 0; i < node->childCount(); ++i)
                pending << node->child(i);
        }
        return all;
    }
    // The first shown interface under `root` with this role and name.
    static QAccessibleInterface *find(QWidget *root, QAccessible::Role role, const QString &name)
    {
        for (QAccessibleInterface *node : of(root)) {
            // Hidden widgets stay in the tree, so a hidden match is passed over and the search
            // goes on.
            if (node->role() == role && node->text(QAccessible::Name) == name && !node->state().invisible)
                return node;
        }
        return nullptr;
    }
};

class AuthScreensFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(dir_.isValid());
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("preferences.ini")));
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        // The empty owner makes a non-null pointer with no reference count: copies neither delete
        // the service nor keep it alive, so they are valid only while runtime_ is.
        identity_ = std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity());  // the runtime owns it
        CloudApp::initialize({runtime_->client(), identity_});
        ProviderContainer::Options stores;
        // Reads find no saved theme and writes are dropped; with platformIsDark fixed to false,
        // the machine's own theme has no say.
        stores.themePreferences = {[](const QString &) { return std::optional<QString>(); },
                                   [](const QString &, const QString &) {}};
        stores.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(stores);
        http_ = std::make_unique<web_pages::RegistrationHttpServer>(runtime_->registration().handler());
        http_->listen();
        SignupScreen::setRegistrationServiceUrl(http_->url());
        AppTheme::light().apply(*qApp);
    }

    // Resets the screens' static settings, including those SetUp leaves alone, because a test may
    // have changed them. The HTTP server goes before the runtime whose handler it serves, and
    // identity_ goes before the runtime it points into.
    void TearDown() override
    {
        SignupScreen::setRegistrationServiceUrl({});
        SignupScreen::setServerRegistration({});
        SignupScreen::setRequestTimeoutForTests(0);
        SplashScreen::setTimeScaleForTests(1.0);
        http_.reset();
        container_.reset();
        CloudApp::shutdown();
        identity_.reset();
        runtime_.reset();
        prefs::Preferences::setLocationForTests(QString());
    }

    AppRouter &router() { return appRouterProvider(); }
    // The location is read afresh at each check, and the result is false if the wait runs out
    // first.
    bool reaches(const QString &location)
    {
        return waitUntil([&] { return router().location() == location; });
    }

    // The widget of `T` whose accessible name is `name`.
    template <typename T>
    static T *find(QWidget *root, const QString &name)
    {
        // Hidden widgets count here, unlike in AccessibleTree::find, and the first match wins. A
        // miss records a failure and returns null without stopping the test.
        for (T *candidate : root->findChildren<T *>()) {
            if (candidate->accessibleName() == name)
                return candidate;
        }
        ADD_FAILURE() << "no widget named " << name.toStdString();
        return nullptr;
    }
    static void type(QLineEdit *edit, const QString &text)
    {
        // Key clicks add to what is already there, so the old text goes first; an empty `text`
        // just clears the field.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // An identity account and its users record, as an administrator would make it.
    QString createUser(const QString &email, const QString &password, const QString &role, const QString &schoolId)
    {
        // The account comes first because its uid is the key of the users record. The school
        // record is not made here; a test that needs one calls setSchool.
        const QString uid = await(runtime_->identity().createAccount(email, password, QStringLiteral("Ama Mensah")));
        await(runtime_->server()->set(cloud::DocumentPath({QStringLiteral("users"), uid}),
                                      {{QStringLiteral("displayName"), QStringLiteral("Ama Mensah")},
                                       {QStringLiteral("email"), email},
                                       {QStringLiteral("role"), role},
                                       {QStringLiteral("schoolId"), schoolId},
                                       {QStringLiteral("active"), true}}));
        return uid;
    }
    void setSchool(const QString &schoolId, const QString &status)
    {
        await(runtime_->server()->set(cloud::DocumentPath({QStringLiteral("schools"), schoolId}),
                                      {{QStringLiteral("name"), QStringLiteral("Accra Basic")},
                                       {QStringLiteral("status"), status}}));
    }

    // Declared first and so destroyed last: the folder is removed only after the members that use
    // it are gone.
    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::shared_ptr<auth::Identity> identity_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<web_pages::RegistrationHttpServer> http_;
};

}  // namespace lorvane::test
