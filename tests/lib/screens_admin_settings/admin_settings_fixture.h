// The school settings page's test fixture: a fresh server runtime (store,
// access rules, identity service and callables) with the school's
// administrator signed in, shared by the settings tests.
#pragma once

#include "lib/screens/admin/settings/account_card.h"
#include "lib/screens/admin/settings/admin_settings_screen.h"
#include "lib/screens/admin/settings/workflow_card.h"
#include "lib/screens/admin/settings/id_config_card.h"
#include "lib/screens/admin/settings/image_policy_card.h"
#include "lib/screens/admin/settings/logo_card.h"
#include "lib/screens/admin/settings/notifications_card.h"
#include "lib/screens/admin/settings/payment_config_card.h"
#include "lib/screens/admin/settings/school_info_card.h"
#include "lib/screens/admin/settings/security_card.h"
#include "lib/screens/admin/settings/term_dates_card.h"

#include "lib/providers/provider_container.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/prefs/preferences.h"
#include "platform/storage/object_storage.h"
#include "readable_text.h"
#include "school_server/gateway_vault.h"
#include "school_server/server_runtime.h"
#include "support/sign_in.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace lorvane::cloud {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in Value's own
// namespace. With it a failed EXPECT_EQ on two Values prints their debugString.
inline void PrintTo(const Value &value, std::ostream *out) { *out << value.debugString().toStdString(); }
}  // namespace lorvane::cloud

namespace lorvane::test {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// The password test types this as the current password and expects the change to succeed, so it
// must be the password the account was signed in with.
const QString kPassword = kTestPassword;

// GoogleTest builds a new instance for each TEST_F, so every test starts with its own directory,
// runtime and school document. Nobody is signed in until a test calls signInAdmin.
class AdminSettingsTest : public ::testing::Test {
protected:
    // The order matters: CloudApp is given the runtime's client and identity, and the settings
    // service then takes its database from CloudApp.
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        // CloudApp receives the identity through a shared_ptr that owns nothing, so runtime_ has
        // to stay alive until CloudApp::shutdown.
        runtime_ = server::ServerRuntime::open(options);
        // The application sees the store through the server's rules, as in the program.
        CloudApp::initialize({runtime_->client(), std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity())});
        // Preferences live in the temporary directory, so a test neither reads nor changes those
        // of the user running it.
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options containerOptions;
        // A fixed answer keeps the machine's own dark or light setting out of the tests.
        containerOptions.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(containerOptions);
        // The page's service, on the store the rules judge and with the server's
        // callables (a test may answer them itself).
        callables_ = [this](const QString &name, const ValueMap &data) { return runtime_->call(name, data); };
        // The lambda looks up callables_ at each call, so a test that assigns its own answer after
        // SetUp is still heeded.
        settings_ = std::make_unique<SchoolSettingsService>(
            CloudApp::database(), [this](const QString &name, const ValueMap &data) { return callables_(name, data); });
        storage_ = std::make_unique<storage::ObjectStorage>(storage::StorageOptions{.folder = dir_.filePath(QStringLiteral("objects"))});
        seed(school(), {{"name", "Accra Basic"}, {"status", "active"}});
    }
    // Takes things down in reverse: first the users of CloudApp, then the events still queued
    // while CloudApp is up, then CloudApp itself, and the runtime behind it last.
    void TearDown() override
    {
        LogoCard::setServices({});
        container_.reset();
        settings_.reset();
        processEvents();
        CloudApp::shutdown();
        storage_.reset();
        runtime_.reset();
        // The theme belongs to the application object that all tests of the process share, so a
        // test that went dark must not leave it so.
        AppTheme::light().apply(*qApp);
    }

    static DocumentPath school() { return DocumentPath({"schools", "A"}); }
    // Writes through server() and not through client(), which works with nobody signed in, as at
    // the end of SetUp.
    void seed(const DocumentPath &path, const ValueMap &data) { await(runtime_->server()->set(path, data)); }
    // Leaves the document's other fields in place; tests rely on this to change one setting
    // between two pages.
    void merge(const DocumentPath &path, const ValueMap &data) { await(runtime_->server()->merge(path, data)); }
    // Reads the store itself and not what the page shows, so a check on it proves that a save
    // arrived.
    ValueMap stored(const DocumentPath &path = school()) { return await(runtime_->server()->get(path)).data; }

    // The school's administrator, signed in; returns the uid.
    QString signInAdmin(const ValueMap &extra = {})
    {
        return signInAs(QStringLiteral("admin"),
                        {.email = QStringLiteral("abena@example.com"), .displayName = QStringLiteral("Abena Owusu"),
                         .schoolId = QStringLiteral("A"), .extra = extra},
                        runtime_->identity(), *runtime_->server());
    }

    // The page on show with its cards, 1280 wide.
    std::unique_ptr<AdminSettingsScreen> openScreen(QSize size = QSize(1280, 900))
    {
        // Call this with a user signed in and a school stored: body() stays null without them, and
        // the wait below would fail.
        auto screen = std::make_unique<AdminSettingsScreen>(*settings_);
        screen->resize(size);
        screen->show();
        EXPECT_TRUE(waitUntil([&] { return screen->body() != nullptr; }));
        processEvents();
        return screen;
    }

    template <typename Card>
    static Card *card(const QWidget &screen)
    {
        Card *found = screen.findChild<Card *>();
        EXPECT_NE(found, nullptr);
        return found;
    }
    // Finds the input by its accessible name, so renaming one for screen readers also means
    // changing the tests.
    static QLineEdit *input(const QWidget *root, const QString &name)
    {
        for (QLineEdit *line : root->findChildren<QLineEdit *>()) {
            if (line->accessibleName() == name)
                return line;
        }
        ADD_FAILURE() << "no input " << name.toStdString();
        return nullptr;
    }
    // T narrows the search to one kind of button, such as Chip or WorkflowTile.
    template <typename T = QAbstractButton>
    static T *button(const QWidget *root, const QString &name)
    {
        for (T *b : root->findChildren<T *>()) {
            if (b->accessibleName() == name)
                return b;
        }
        ADD_FAILURE() << "no button " << name.toStdString();
        return nullptr;
    }
    // Sends real key events, so the input's limits apply as for a user. An empty text sends no
    // keys and leaves the input just cleared.
    static void type(QLineEdit *line, const QString &text)
    {
        line->clear();
        QTest::keyClicks(line, text);
    }
    // QAbstractButton::click does nothing on a disabled button, so that case is made a failure.
    // The ASSERTs leave only this helper, and the calling test goes on.
    static void click(QAbstractButton *b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->accessibleName().toStdString();
        b->click();
    }
    // The placeholder tells a card without a banner from a banner whose message is empty.
    static QString banner(const QWidget *card)
    {
        const auto *b = card->findChild<settings::Banner *>();
        return b ? b->message() : QStringLiteral("<no banner>");
    }
    static QString messageLine(const QWidget *card)
    {
        const auto *m = card->findChild<settings::MessageLine *>();
        return m ? m->message() : QStringLiteral("<no message>");
    }
    // Takes the last match, which matters for a card holding more than one such button; null if it
    // has none.
    static settings::SaveButton *saveButton(const QWidget *card)
    {
        const auto buttons = card->findChildren<settings::SaveButton *>();
        return buttons.isEmpty() ? nullptr : buttons.last();
    }
    // Saves the card and waits for its button to come back.
    static void save(QWidget *card)
    {
        settings::SaveButton *b = saveButton(card);
        click(b);
        EXPECT_TRUE(waitUntil([&] { return !b->isBusy(); }));
    }
    // Takes the administrator's rights away, so that every write of the page is refused.
    void demoteAdmin(const QString &uid)
    {
        // The write goes past the access rules, and the changed profile reaches the application
        // later, hence the wait for the new role.
        merge(DocumentPath({"users", uid}), {{"role", "teacher"}});
        EXPECT_TRUE(waitUntil([] {
            const auto profile = userProfileProvider().profile();
            return profile && profile->role == QStringLiteral("teacher");
        }));
    }

    // Declared first and so destroyed last: the directory is deleted only after the members that
    // keep files in it are gone.
    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<ProviderContainer> container_;
    SchoolSettingsService::Callable callables_;
    std::unique_ptr<SchoolSettingsService> settings_;
    std::unique_ptr<storage::ObjectStorage> storage_;
};

}  // namespace lorvane::test
