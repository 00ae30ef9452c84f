/*
 * Gives each test its own server in a temporary folder and points the application's process-wide
 * hooks at it. Seeding and checking go straight to runtime_->server(), while the screens work
 * through runtime_->client() and the container's providers. Widget helpers find controls by
 * accessible name, text or object name, and click() turns the event loop so that the effects can
 * be checked next. A derived fixture calls this SetUp first and this TearDown last, since its own
 * set-up needs the runtime and its objects must go before it.
 */
#pragma once

// A fresh server runtime (store, access rules, identity service and callables)
// with the application seeing the store through the rules, as in the program,
// and helpers that seed what the other portals and the server side write.

#include "lib/providers/provider_container.h"
#include "lib/services/cloud_app.h"
#include "lib/services/cloud_functions.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/snack_bar.h"
#include "platform/prefs/preferences.h"
#include "school_server/server_runtime.h"
#include "readable_text.h"
#include "support/sign_in.h"
#include "support/test_support.h"
#include "support/test_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace lorvane::test {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class CommsFixture : public ::testing::Test {
protected:
    static inline const QString kPassword = kTestPassword;
    static inline const QString kSchool = QStringLiteral("A");

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        // The identity pointer is built with an empty owner, so it counts no references and
        // deletes nothing: the runtime owns the identity. CloudApp must therefore be shut down
        // before runtime_ is reset, as TearDown does.
        CloudApp::initialize(
            {runtime_->client(), std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity())});
        // Calls go straight to the runtime in this process. The closure holds `this`, so TearDown
        // takes it out before the runtime is destroyed.
        CloudFunctions::setInvoker([this](const QString &, const QString &name, const ValueMap &data) {
            return runtime_->call(name, data);
        });
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options containerOptions;
        // Fixes the platform's answer to light, so results don't depend on the desktop that the
        // tests run on.
        containerOptions.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(containerOptions);
        seed(DocumentPath({"schools", kSchool}), {{"name", "Accra Basic"}, {"status", "active"}});
        AppTheme::light().apply(*qApp);
    }
    void TearDown() override
    {
        // The providers go first, while the application and the server they use still exist.
        // Turning the event loop next lets work they left queued run before those are taken down.
        container_.reset();
        processEvents();
        CloudFunctions::setInvoker({});
        CloudApp::shutdown();
        runtime_.reset();
        prefs::Preferences::setLocationForTests(QString());
        AppTheme::light().apply(*qApp);
    }

    void seed(const DocumentPath &path, const ValueMap &data) { await(runtime_->server()->set(path, data)); }
    ValueMap stored(const DocumentPath &path) { return await(runtime_->server()->get(path)).data; }
    bool exists(const DocumentPath &path) { return await(runtime_->server()->get(path)).exists; }
    static DocumentPath schoolRecord(const QString &collection, const QString &id, const QString &school = kSchool)
    {
        return DocumentPath({"schools", school, collection, id});
    }
    QList<cloud::DocumentSnapshot> all(const QString &collection, const QString &school = kSchool)
    {
        return await(runtime_->server()->get(
                         cloud::Query::collection(cloud::CollectionPath({"schools", school, collection}))))
            .documents;
    }

    // An account with its users record; returns the uid.
    QString account(const QString &email, const ValueMap &record)
    {
        // The account comes first because its uid is the name of the users record.
        const QString uid = await(runtime_->identity().createAccount(email, kPassword, record.value("displayName").toString()));
        seed(DocumentPath({"users", uid}), record);
        return uid;
    }
    // The school's administrator, signed in; returns the uid.
    QString signInAdmin(const QString &school = kSchool, const QString &email = QStringLiteral("abena@example.com"))
    {
        return signInAs(QStringLiteral("admin"),
                        {.email = email, .displayName = QStringLiteral("Abena Owusu"), .schoolId = school},
                        runtime_->identity(), *runtime_->server());
    }

    template <typename T = QAbstractButton>
    static T *button(const QWidget *root, const QString &name)
    {
        // A null root gives null, so a lookup such as button(dialog("x"), "Delete") can be written
        // in one go; click() then reports what was missing.
        if (!root)
            return nullptr;
        for (T *b : root->findChildren<T *>()) {
            // Visibility is asked relative to the window, so a button inside a hidden parent is
            // passed over as well.
            if (b->accessibleName() == name && b->isVisibleTo(root->window()))
                return b;
        }
        return nullptr;
    }
    // The button of a card once the card is on screen: a list made again
    // brings its cards a slice at a time.
    template <typename FindCard>
    static QAbstractButton *awaitButton(FindCard card, const QString &name)
    {
        QAbstractButton *found = nullptr;
        // card() is called anew on each try, because a list that is made again destroys its old
        // cards and a kept pointer would dangle. The result is null when the wait runs out.
        waitUntil([&] { return (found = button(card(), name)) != nullptr; });
        return found;
    }
    static void click(QAbstractButton *b)
    {
        // A failed ASSERT here leaves only this helper; the test that called it goes on with the
        // failure recorded.
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->accessibleName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        processEvents();
    }
    // The texts of the visible labels under `root`, in layout order.
    static QStringList texts(const QWidget *root)
    {
        QStringList list;
        if (!root)
            return list;
        for (const QLabel *label : root->findChildren<QLabel *>()) {
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                list << label->text();
        }
        return list;
    }
    // Compares with whole label texts, so a part of a longer label doesn't count.
    static bool shows(const QWidget *root, const QString &text) { return texts(root).contains(text); }
    // The open dialog with this object name, if any.
    static QDialog *dialog(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The dialog must be visible, so one that was closed but not yet deleted isn't taken
            // for an open one.
            if (auto *d = qobject_cast<QDialog *>(w); d && d->objectName() == name && d->isVisible())
                return d;
        }
        return nullptr;
    }
    static QString snack(QWidget *anchor)
    {
        SnackBar *bar = SnackBar::current(anchor);
        return bar ? bar->text() : QString();
    }

    // Every text under `root` reads in the light and the dark theme.
    static void expectReadableInBothThemes(QWidget *root, const QString &where)
    {
        for (const bool dark : {false, true}) {
            (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
            processEvents();
            expectReadableText(root, where + (dark ? QStringLiteral(" (dark)") : QStringLiteral(" (light)")));
        }
        // The theme belongs to the whole application, so light is put back for the checks that
        // follow.
        AppTheme::light().apply(*qApp);
        processEvents();
    }

    // Declared first and so destroyed last, after the runtime and the container whose files lie in
    // it.
    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace lorvane::test
