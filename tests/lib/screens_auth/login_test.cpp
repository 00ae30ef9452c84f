#include "auth_fixture.h"

#include "lib/screens/auth/login_screen.h"
#include "platform/auth/identity_service.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace lorvane::test {
namespace {

// A busy button (its work running) takes no press.
bool loginButtonBusy(const QWidget *button) { return button->property("busy").toBool(); }

const QString kPassword = QStringLiteral("correct horse 42");

class LoginTest : public AuthScreensFixture {
protected:
    void SetUp() override
    {
        AuthScreensFixture::SetUp();
        router().go(QStringLiteral("/login"));
        screen_ = std::make_unique<LoginScreen>();
        screen_->resize(1280, 720);
        screen_->show();
        email_ = find<QLineEdit>(screen_.get(), QStringLiteral("ID Number"));
        password_ = find<QLineEdit>(screen_.get(), QStringLiteral("Password"));
        signIn_ = find<QPushButton>(screen_.get(), QStringLiteral("Sign In"));
        google_ = find<QPushButton>(screen_.get(), QStringLiteral("Continue with Google"));
        register_ = find<QPushButton>(screen_.get(), QStringLiteral("Register your school"));
    }
    void TearDown() override
    {
        screen_.reset();
        AuthScreensFixture::TearDown();
    }

    QString error() const
    {
        auto *banner = screen_->findChild<QFrame *>(QStringLiteral("errorBanner"));
        return banner && banner->isVisible() ? banner->accessibleName() : QString();
    }

    // Signs in through the form and waits for the attempt to end.
    void signInWith(const QString &email, const QString &password)
    {
        type(email_, email);
        type(password_, password);
        click(signIn_);
        waitUntil([&] { return !loginButtonBusy(signIn_) || router().location() != QStringLiteral("/login"); });
    }

    std::unique_ptr<LoginScreen> screen_;
    QLineEdit *email_ = nullptr;
    QLineEdit *password_ = nullptr;
    QPushButton *signIn_ = nullptr;
    QPushButton *google_ = nullptr;
    QPushButton *register_ = nullptr;
};

TEST_F(LoginTest, RefusedSignInsShowWhy)
{
    createUser(QStringLiteral("ama@school.gh"), kPassword, QStringLiteral("teacher"), QStringLiteral("school-1"));
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    const QString disabledUid =
        createUser(QStringLiteral("kojo@school.gh"), kPassword, QStringLiteral("teacher"), QStringLiteral("school-1"));
    await(runtime_->identity().setDisabled(disabledUid, true));
    createUser(QStringLiteral("esi@suspended.gh"), kPassword, QStringLiteral("admin"), QStringLiteral("school-2"));
    setSchool(QStringLiteral("school-2"), QStringLiteral("suspended"));

    // A wrong password and an unknown address read the same, so the page
    // never tells which addresses have accounts.
    const QString incorrect = QStringLiteral("The e-mail address or password is incorrect.");
    const struct {
        const char *what;
        QString email;
        QString password;
        QString message;
    } cases[] = {
        {"wrong password", QStringLiteral("ama@school.gh"), QStringLiteral("wrong"), incorrect},
        {"unknown address", QStringLiteral("nobody@school.gh"), kPassword, incorrect},
        {"user-disabled", QStringLiteral("kojo@school.gh"), kPassword, QStringLiteral("This account has been disabled.")},
        {"school-suspended", QStringLiteral("esi@suspended.gh"), kPassword,
         // The access rules let a member of a suspended school read nothing, not
         // even the school record, so the refusal cannot say which of the two it is.
         QStringLiteral("This account has been disabled or its school suspended. "
                        "Please contact your school administrator, or the platform administrator "
                        "if you administer the school.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        signInWith(c.email, c.password);
        EXPECT_EQ(error(), c.message);
        EXPECT_TRUE(signIn_->isEnabled());
        EXPECT_TRUE(google_->isEnabled());
        EXPECT_FALSE(identity_->currentUser().has_value());
        EXPECT_EQ(router().location(), QStringLiteral("/login"));
    }

    // Repeated wrong passwords end in the identity service's throttle.
    QString last;
    for (int attempt = 0; attempt < 20 && !last.startsWith(QStringLiteral("Too many")); ++attempt) {
        signInWith(QStringLiteral("ama@school.gh"), QStringLiteral("wrong"));
        last = error();
    }
    EXPECT_EQ(last, QStringLiteral("Too many failed sign-in attempts. Please try again later."));
}

TEST_F(LoginTest, EmptyFieldsAskForWhatIsMissing)
{
    const struct {
        const char *what;
        QString email;
        QString password;
    } cases[] = {
        {"both empty", QString(), QString()},
        {"spaces for an address", QStringLiteral("   "), kPassword},
        {"no password", QStringLiteral("ama@school.gh"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        email_->clear();
        password_->clear();
        signInWith(c.email, c.password);
        EXPECT_EQ(error(), QStringLiteral("Enter your e-mail address and password."));
        EXPECT_TRUE(signIn_->isEnabled());
    }
}

// A refusal is spoken where the user is: a wrong address or password in the
// password field, any other on the button; the focus never falls down the page.
TEST_F(LoginTest, ARefusalIsHeardAtTheFieldToRetype)
{
    createUser(QStringLiteral("ama@school.gh"), kPassword, QStringLiteral("teacher"), QStringLiteral("school-1"));
    const QString disabled =
        createUser(QStringLiteral("kojo@school.gh"), kPassword, QStringLiteral("teacher"), QStringLiteral("school-1"));
    await(runtime_->identity().setDisabled(disabled, true));
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));

    signIn_->setFocus();
    type(email_, QStringLiteral("ama@school.gh"));
    type(password_, QStringLiteral("wrong"));
    signIn_->setFocus();
    QTest::keyClick(signIn_, Qt::Key_Space);
    // While the attempt runs, no other control is announced.
    QWidget *during = QApplication::focusWidget();
    EXPECT_TRUE(during == nullptr || during == signIn_) << during->objectName().toStdString();
    // and what the reader hears is that the sign-in is under way.
    EXPECT_EQ(signIn_->accessibleName(), QStringLiteral("Sign In, working…"));
    ASSERT_TRUE(waitUntil([&] { return !loginButtonBusy(signIn_); }));
    EXPECT_EQ(QApplication::focusWidget(), password_);
    EXPECT_EQ(password_->accessibleDescription(), QStringLiteral("The e-mail address or password is incorrect."));

    type(email_, QStringLiteral("kojo@school.gh"));
    type(password_, kPassword);
    // Both fields are required, which is what they say once the message is gone.
    EXPECT_EQ(email_->accessibleDescription(), QStringLiteral("Required"));
    EXPECT_EQ(password_->accessibleDescription(), QStringLiteral("Required"));
    signIn_->setFocus();
    QTest::keyClick(signIn_, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !loginButtonBusy(signIn_); }));
    EXPECT_EQ(QApplication::focusWidget(), signIn_);
    EXPECT_EQ(signIn_->accessibleDescription(), QStringLiteral("This account has been disabled."));
}

TEST_F(LoginTest, WhileSigningInEveryActionWaits)
{
    createUser(QStringLiteral("ama@school.gh"), kPassword, QStringLiteral("teacher"), QString());
    type(email_, QStringLiteral("ama@school.gh"));
    type(password_, QStringLiteral("wrong"));
    click(signIn_);
    // The pressed button keeps the focus, so it stays enabled, but is busy.
    EXPECT_TRUE(loginButtonBusy(signIn_));
    EXPECT_TRUE(signIn_->text().isEmpty());  // the progress indicator stands in for the label
    EXPECT_FALSE(google_->isEnabled());
    EXPECT_FALSE(register_->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !loginButtonBusy(signIn_); }));
    EXPECT_EQ(signIn_->text(), QStringLiteral("Sign In"));
    EXPECT_TRUE(register_->isEnabled());
}

// The sign-in path as a screen reader or a driver sees it: every field and
// button by its name, and a refusal as an alert that carries its message.
TEST_F(LoginTest, TheSignInPathThroughTheAccessibilityInterface)
{
    createUser(QStringLiteral("ama@school.gh"), kPassword, QStringLiteral("teacher"), QStringLiteral("school-1"));
    for (const QString &name : {QStringLiteral("ID Number"), QStringLiteral("Password")})
        EXPECT_NE(AccessibleTree::find(screen_.get(), QAccessible::EditableText, name), nullptr) << name.toStdString();
    for (const QString &name : {QStringLiteral("Sign In"), QStringLiteral("Continue with Google"),
                                QStringLiteral("Register your school"), QStringLiteral("Forgot password?")})
        EXPECT_NE(AccessibleTree::find(screen_.get(), QAccessible::Button, name), nullptr) << name.toStdString();
    // The field's label names the field too (its buddy).
    QAccessibleInterface *email = QAccessible::queryAccessibleInterface(email_);
    ASSERT_FALSE(email->relations(QAccessible::Label).isEmpty());
    EXPECT_EQ(email->relations(QAccessible::Label).first().first->text(QAccessible::Name), QStringLiteral("ID Number"));

    type(email_, QStringLiteral("ama@school.gh"));
    type(password_, QStringLiteral("wrong"));
    QAccessibleInterface *signIn = AccessibleTree::find(screen_.get(), QAccessible::Button, QStringLiteral("Sign In"));
    ASSERT_NE(signIn, nullptr);
    signIn->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !error().isEmpty() && !loginButtonBusy(signIn_); }));
    QAccessibleInterface *alert = AccessibleTree::find(screen_.get(), QAccessible::AlertMessage,
                                                       QStringLiteral("The e-mail address or password is incorrect."));
    EXPECT_NE(alert, nullptr);
}

// A 5,000-character paste stops at what the identity service accepts.
TEST_F(LoginTest, FieldsStopAtTheLengthsTheServiceAccepts)
{
    for (const auto &[field, limit] : {std::pair{email_, 254}, std::pair{password_, 1024}}) {
        QApplication::clipboard()->setText(QString(5000, QLatin1Char('a')));
        field->paste();
        EXPECT_EQ(field->text().size(), limit) << field->accessibleName().toStdString();
    }
}

TEST_F(LoginTest, TheAddressIsTrimmedAndThePasswordSentAsTyped)
{
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    createUser(QStringLiteral("ama@school.gh"), kPassword + QLatin1Char(' '), QStringLiteral("teacher"),
               QStringLiteral("school-1"));
    signInWith(QStringLiteral("ama@school.gh"), kPassword);
    EXPECT_EQ(error(), QStringLiteral("The e-mail address or password is incorrect."));
    signInWith(QStringLiteral("  ama@school.gh "), kPassword + QLatin1Char(' '));
    EXPECT_TRUE(reaches(QStringLiteral("/teacher")));
}

TEST_F(LoginTest, GoogleWithoutConfigurationSaysSo)
{
    click(google_);
    ASSERT_TRUE(waitUntil([&] { return google_->isEnabled(); }));
    EXPECT_EQ(error(), QStringLiteral("Google sign-in is not configured."));
}

// Refusals are heard where the user is: an empty form at the field to fill,
// a failed Google sign-in at its button, which keeps the focus throughout.
TEST_F(LoginTest, RefusalsAreSaidAtTheFieldOrTheButtonPressed)
{
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    const struct {
        const char *email, *password;
        QWidget *field;
    } cases[] = {{"", "secret", email_}, {"ama@school.gh", "", password_}};
    for (const auto &c : cases) {
        email_->setText(c.email);
        password_->setText(c.password);
        signIn_->setFocus();
        QTest::keyClick(signIn_, Qt::Key_Space);
        EXPECT_EQ(QApplication::focusWidget(), c.field);
        EXPECT_EQ(c.field->accessibleDescription(), QStringLiteral("Enter your e-mail address and password."));
    }

    google_->setFocus();
    QTest::keyClick(google_, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), google_);
    ASSERT_TRUE(waitUntil([&] { return !error().isEmpty(); }));
    EXPECT_EQ(QApplication::focusWidget(), google_);
    EXPECT_EQ(google_->accessibleDescription(), QStringLiteral("Google sign-in is not configured."));
}

TEST_F(LoginTest, TheDesktopFormOffersRegistrationInsteadOfPhoneCodes)
{
    for (QPushButton *button : screen_->findChildren<QPushButton *>())
        EXPECT_FALSE(button->accessibleName().contains(QStringLiteral("Phone"))) << button->accessibleName().toStdString();
    click(register_);
    EXPECT_EQ(router().stack(), (QStringList{QStringLiteral("/login"), QStringLiteral("/signup")}));
    // "Forgot password?" is there and enabled.
    EXPECT_TRUE(find<QPushButton>(screen_.get(), QStringLiteral("Forgot password?"))->isEnabled());
}

TEST_F(LoginTest, ThePasswordEyeShowsAndHidesIt)
{
    type(password_, QStringLiteral("secret"));
    EXPECT_EQ(password_->echoMode(), QLineEdit::Password);
    QAction *eye = password_->actions().value(0);
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->text(), QStringLiteral("Show password"));
    eye->trigger();
    EXPECT_EQ(password_->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->text(), QStringLiteral("Hide password"));
    eye->trigger();
    EXPECT_EQ(password_->echoMode(), QLineEdit::Password);

    // From the keyboard: the Tab key stops on the eye after the field, and
    // space presses it.
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    password_->setFocus();
    QTest::keyClick(password_, Qt::Key_Tab);
    auto *button = qobject_cast<QToolButton *>(QApplication::focusWidget());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->defaultAction(), eye);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(password_->echoMode(), QLineEdit::Normal);
}

TEST_F(LoginTest, TheBrandingPanelStandsBesideTheFormFrom900Pixels)
{
    const auto brandingShown = [&] {
        for (QLabel *label : screen_->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("Attendance Tracking"))
                return label->isVisible();
        }
        return false;
    };
    for (const auto &[width, wide] : {std::pair{900, true}, std::pair{899, false}, std::pair{1280, true}}) {
        SCOPED_TRACE(width);
        screen_->resize(width, 720);
        processEvents();
        EXPECT_EQ(screen_->isWideLayout(), wide);
        EXPECT_EQ(brandingShown(), wide);
        EXPECT_EQ(screen_->findChild<QWidget *>(QStringLiteral("formLogo"))->isVisible(), !wide);
    }
}

}  // namespace
}  // namespace lorvane::test
