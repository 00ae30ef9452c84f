// The sign-up page of a program working against a school server: the
// program's own plug-ins, a real lorvane-server in this process, and no
// registration address set anywhere on the client.
#include "host/cloud_plugins.h"
#include "lib/providers/provider_container.h"
#include "lib/root/app_start.h"
#include "lib/router/app_router.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/signup_screen.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_theme.h"
#include "platform/auth/identity_service.h"
#include "platform/engine/cloud_plugin_api.h"
#include "platform/engine/engine.h"
#include "platform/engine/plugin_registrar.h"
#include "platform/prefs/preferences.h"
#include "school_server/server_runtime.h"
#include "server/host_fixture.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace lorvane::test {
namespace {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueMap;

// The engine as the application's start meets it, holding the program's
// cloud plug-ins.
class SignupServerEngine : public engine::Engine {
public:
    // The instance is read at this moment, so a registrar must be added after its plug-in has been
    // registered; before that it holds nullptr.
    void add(engine::PluginRegistrar &registrar) { plugins_.insert(registrar.name(), registrar.instance()); }

    QWidget *view() const override { return nullptr; }
    const engine::Project &project() const override { return project_; }
    engine::PluginRegistrar *registrarForPlugin(const QString &) override { return nullptr; }
    QStringList pluginNames() const override { return plugins_.keys(); }
    // A name that was not added gives nullptr, the default value of the hash.
    QObject *pluginInstance(QStringView name) const override { return plugins_.value(name.toString()); }
    // The callback is dropped and never runs, since this engine draws no frames.
    void setNextFrameCallback(std::function<void()>) override {}
    void forceRedraw() override {}
    void reloadSystemFonts() override {}

private:
    engine::Project project_;
    // Plain pointers keyed by registration name; this class does not delete them.
    QHash<QString, QObject *> plugins_;
};

// Joins a client to the server that the base fixture runs. SetUp builds the client from the bottom
// up: server choice, plug-ins, connection, CloudApp, providers, and last the page. TearDown takes
// it down from the top, so that no layer outlives what it uses.
class SignupAgainstAServer : public server_host::test::HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // A skip or fatal failure in the base only returns from its own SetUp, so it has to be
        // checked here before the server's address and certificate are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; TearDown relies on that difference. With both the variable and the override
        // cleared, registration has to go through the school server.
        savedRegistrationUrl_ = qgetenv("LORVANE_REGISTRATION_URL");
        qunsetenv("LORVANE_REGISTRATION_URL");
        SignupScreen::setRegistrationServiceUrl({});
        prefs::Preferences::setLocationForTests(dir.filePath(QStringLiteral("preferences.ini")));

        // The server is chosen before the plug-ins are registered, and all three then share one
        // folder inside the test's directory.
        lorvane::host::useServer({{url().toString()}, certificateFile()});
        const QString folder = dir.filePath(QStringLiteral("program"));
        lorvane::host::registerCloudDatabasePlugin(&databaseRegistrar_, folder);
        lorvane::host::registerAuthPlugin(&authRegistrar_, folder);
        lorvane::host::registerCloudCorePlugin(&coreRegistrar_, folder);
        for (engine::PluginRegistrar *registrar : {&databaseRegistrar_, &authRegistrar_, &coreRegistrar_})
            engine_.add(*registrar);
        auto *core = engine_.plugin<engine::CloudCorePlugin>();
        core->initializeApp();
        // The tests start from a live connection. If it never comes, the assertion ends SetUp and
        // the test body does not run, but TearDown still does.
        ASSERT_TRUE(waitUntil([core] { return core->isServerReachable(); }));
        // Kept as a plain pointer. The shared_ptr made from it below uses the aliasing constructor
        // with an empty owner, so dropping the last copy does not delete the plug-in.
        identity_ = engine_.plugin<engine::AuthPlugin>();
        // The engine keeps its plug-ins for longer than the application.
        CloudApp::initialize({engine_.plugin<engine::CloudDatabasePlugin>()->database(),
                              std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), identity_)});
        ProviderContainer::Options stores;
        // Reading finds no saved theme and writing does nothing, so the look does not depend on
        // the machine the test runs on.
        stores.themePreferences = {[](const QString &) { return std::optional<QString>(); },
                                   [](const QString &, const QString &) {}};
        stores.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(stores);
        AppTheme::light().apply(*qApp);
        connectServerChoice(engine_);

        // The sign-up page is pushed on top of the login page, as when a user opens it from there.
        appRouterProvider().go(QStringLiteral("/login"));
        appRouterProvider().push(QStringLiteral("/signup"));
        screen_ = std::make_unique<SignupScreen>();
        screen_->resize(1280, 900);
        screen_->show();
    }

    void TearDown() override
    {
        // The page goes first, while the providers and the cloud services are still there; the
        // registrars let go of their plug-ins only after CloudApp has shut down.
        screen_.reset();
        disconnectServerChoice();
        container_.reset();
        CloudApp::shutdown();
        coreRegistrar_.setInstance(nullptr);
        authRegistrar_.setInstance(nullptr);
        databaseRegistrar_.setInstance(nullptr);
        lorvane::host::useServer({});
        prefs::Preferences::setLocationForTests(QString());
        // Null means the variable was not set before the test, and then it simply stays unset.
        if (!savedRegistrationUrl_.isNull())
            qputenv("LORVANE_REGISTRATION_URL", savedRegistrationUrl_);
        HostFixture::TearDown();
    }

    // Returns the first widget of type T below root with this accessible name, hidden ones
    // included. A miss is recorded as a failure with the name in it and gives nullptr, which does
    // not by itself stop the test.
    template <typename T>
    static T *named(QWidget *root, const QString &name)
    {
        for (T *candidate : root->findChildren<T *>()) {
            if (candidate->accessibleName() == name)
                return candidate;
        }
        ADD_FAILURE() << "no widget named " << name.toStdString();
        return nullptr;
    }
    // Sends real key events, so the field's limits and signals act as they do for a user; clearing
    // first allows a field to be filled twice.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // A text not in the list gives index -1, which leaves the box without a choice.
    static void choose(QComboBox *box, const QString &text) { box->setCurrentIndex(box->findText(text)); }

    // Fills the whole form with valid values, so the email is the only thing that differs between
    // callers. Region is set before District, as Ho Municipal lies in Volta.
    void fill(const QString &email)
    {
        type(named<QLineEdit>(screen_.get(), QStringLiteral("School Name")), QStringLiteral("Green Valley Basic School"));
        choose(named<QComboBox>(screen_.get(), QStringLiteral("Region")), QStringLiteral("Volta"));
        choose(named<QComboBox>(screen_.get(), QStringLiteral("District")), QStringLiteral("Ho Municipal"));
        type(named<QLineEdit>(screen_.get(), QStringLiteral("Administrator Name")), QStringLiteral("Kofi Boateng"));
        type(named<QLineEdit>(screen_.get(), QStringLiteral("Admin Email")), email);
        type(named<QLineEdit>(screen_.get(), QStringLiteral("Password")), QStringLiteral("s3cure pass"));
        type(named<QLineEdit>(screen_.get(), QStringLiteral("Confirm Password")), QStringLiteral("s3cure pass"));
        choose(named<QComboBox>(screen_.get(), QStringLiteral("Where did you hear about Lorvane?")),
               QStringLiteral("Through a Friend"));
    }

    // Returns the error shown once loading has ended; an empty string means that none is shown.
    // Success is shown by the dialog, which callers look for separately through confirmation().
    QString pressContinue()
    {
        QTest::mouseClick(named<QPushButton>(screen_.get(), QStringLiteral("Continue")), Qt::LeftButton);
        waitUntil([&] { return !screen_->isLoading(); });
        return screen_->errorText();
    }

    // A dialog that exists but is hidden counts as absent, so a closed confirmation is not taken
    // for a new one.
    QDialog *confirmation() const
    {
        auto *dialog = screen_->findChild<QDialog *>(QStringLiteral("registeredDialog"));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    QByteArray savedRegistrationUrl_;
    // The registrars start without an instance, under the names by which the engine will look the
    // plug-ins up.
    engine::PluginRegistrar databaseRegistrar_{QString::fromLatin1(engine::CloudDatabasePlugin::registrationName), nullptr};
    engine::PluginRegistrar authRegistrar_{QString::fromLatin1(engine::AuthPlugin::registrationName), nullptr};
    engine::PluginRegistrar coreRegistrar_{QString::fromLatin1(engine::CloudCorePlugin::registrationName), nullptr};
    SignupServerEngine engine_;
    engine::AuthPlugin *identity_ = nullptr;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<SignupScreen> screen_;
};

TEST_F(SignupAgainstAServer, RegistersWithTheServerAndTheAdministratorSignsInThere)
{
    fill(QStringLiteral("head@greenvalley.edu.gh"));
    EXPECT_EQ(pressContinue(), QString());
    ASSERT_TRUE(waitUntil([&] { return confirmation() != nullptr; }));

    // Looks inside the server itself, which runs in this process, so the account is proved to
    // exist there and not just in the client's view.
    const auto account = host->runtime().identity().accountByEmail(QStringLiteral("head@greenvalley.edu.gh"));
    ASSERT_TRUE(account.has_value());
    const ValueMap user = read(DocumentPath({QStringLiteral("users"), account->uid}));
    EXPECT_EQ(user.value("role"), Value("admin"));
    // Follows the link from the user's document to the school's, which shows that the two were
    // written with matching ids.
    EXPECT_EQ(read(DocumentPath({QStringLiteral("schools"), user.value("schoolId").toString()})).value("name"),
              Value("Green Valley Basic School"));
    // Registering does not sign the administrator in; that is why the test goes on to the login
    // page.
    EXPECT_FALSE(identity_->currentUser().has_value());

    // Once more with the same address: the server's refusal is shown.
    confirmation()->done(QDialog::Accepted);
    EXPECT_EQ(pressContinue(), QStringLiteral("An account with this email already exists."));
    EXPECT_TRUE(named<QPushButton>(screen_.get(), QStringLiteral("Continue"))->isEnabled());

    QTest::mouseClick(named<QPushButton>(screen_.get(), QStringLiteral("Already have an account? Sign in")), Qt::LeftButton);
    screen_.reset();
    LoginScreen login;
    login.resize(1280, 720);
    login.show();
    // The login page takes the administrator's email in its ID field.
    type(named<QLineEdit>(&login, QStringLiteral("ID Number")), QStringLiteral("head@greenvalley.edu.gh"));
    type(named<QLineEdit>(&login, QStringLiteral("Password")), QStringLiteral("s3cure pass"));
    QTest::mouseClick(named<QPushButton>(&login, QStringLiteral("Sign In")), Qt::LeftButton);
    // The admin role stored at registration decides the page that opens after signing in.
    EXPECT_TRUE(waitUntil([] { return appRouterProvider().location() == QStringLiteral("/admin"); }));
    ASSERT_TRUE(identity_->currentUser().has_value());
    EXPECT_EQ(identity_->currentUser()->uid, account->uid);
}

TEST_F(SignupAgainstAServer, TheSignInPageLeavesOutWhatTheServerDoesNotOffer)
{
    screen_.reset();
    LoginScreen login;
    login.resize(1280, 720);
    login.show();
    // Lets events posted by show() be handled before visibility is judged.
    QApplication::processEvents();
    EXPECT_TRUE(named<QPushButton>(&login, QStringLiteral("Sign In"))->isVisible());
    EXPECT_TRUE(named<QPushButton>(&login, QStringLiteral("Register your school"))->isVisible());
    // Neither the button nor the "OR" that leads to it.
    EXPECT_FALSE(named<QPushButton>(&login, QStringLiteral("Continue with Google"))->isVisible());
    // A label may exist as long as it is hidden; only a visible "OR" or a visible mention of
    // Google fails.
    for (const QLabel *label : login.findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && (label->text() == QStringLiteral("OR") || label->text().contains(QStringLiteral("Google"))))
            << label->text().toStdString();
}

TEST_F(SignupAgainstAServer, AServerOutOfReachIsSaidAndTheFormKept)
{
    // Destroys the server, then waits until the client has noticed. Without the wait, the form
    // could be sent while the connection still counted as good.
    host.reset();
    ASSERT_TRUE(waitUntil([&] { return !engine_.plugin<engine::CloudCorePlugin>()->isServerReachable(); }));
    fill(QStringLiteral("head@greenvalley.edu.gh"));
    EXPECT_EQ(pressContinue(), QStringLiteral("Cannot reach the school server."));
    EXPECT_EQ(confirmation(), nullptr);
    // The button and the typed address are both kept, so the user can try again without filling in
    // the form anew.
    EXPECT_TRUE(named<QPushButton>(screen_.get(), QStringLiteral("Continue"))->isEnabled());
    EXPECT_EQ(named<QLineEdit>(screen_.get(), QStringLiteral("Admin Email"))->text(), QStringLiteral("head@greenvalley.edu.gh"));
}

}  // namespace
}  // namespace lorvane::test
