/*
 * Drives the real sign-up page through its widgets and checks what it sends, what it says and
 * where it leads. The fixture opens the page and keeps pointers to its fields; a test fills them,
 * presses "Continue" and compares the error text, the focus or the recorded request. Requests go
 * to a small local HTTP service, to a function that stands in for the school server's connection,
 * or, when a test sets neither, wherever the base fixture has arranged. Service address,
 * registration function and time limit are static settings of the page, so a test sets them before
 * it presses.
 */
#include "auth_fixture.h"

#include "lib/screens/auth/ghana_districts.h"
#include "lib/screens/auth/login_screen.h"
#include "lib/screens/auth/signup_screen.h"
#include "platform/core/error.h"
#include "readable_text.h"

#include <QClipboard>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QDialog>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QPushButton>
#include <QTcpServer>

namespace lorvane::test {
namespace {

// A registration service that answers whatever the test tells it to and keeps
// what it was sent.
class ScriptedService {
public:
    // The handler runs in this thread's event loop, so it answers while a test waits and the
    // counters need no lock. It reads the reply fields at the moment of the request, which lets a
    // test change them between two presses.
    ScriptedService()
    {
        server_.route(QStringLiteral("/register"), [this](const QHttpServerRequest &request) {
            ++requests;
            lastBody = request.body();
            return QHttpServerResponse(mimeType, replyBody, status);
        });
        // No port is given, so the system picks a free one and listen() returns it for url(). Test
        // programs running side by side therefore do not collide.
        port_ = server_.listen(QHostAddress(QHostAddress::LocalHost));
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/register").arg(port_)); }

    int requests = 0;
    QByteArray lastBody;
    QByteArray mimeType = "application/json";
    // Unless a test says otherwise the service refuses with status 200, so a request that does
    // arrive still leaves the form open for the next press.
    QByteArray replyBody = R"({"success":false,"message":"Not now."})";
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

// The field pointers are borrowed from the screen's widget tree. They are good from SetUp until
// screen_ is reset, after which a test must not touch them.
class SignupTest : public AuthScreensFixture {
protected:
    void SetUp() override
    {
        AuthScreensFixture::SetUp();
        // Login lies beneath sign-up on the route stack, as when a visitor comes from the login
        // page. The registration test later expects exactly that one entry to remain.
        router().go(QStringLiteral("/login"));
        router().push(QStringLiteral("/signup"));
        screen_ = std::make_unique<SignupScreen>();
        screen_->resize(1280, 900);
        screen_->show();
        schoolName_ = find<QLineEdit>(screen_.get(), QStringLiteral("School Name"));
        region_ = find<QComboBox>(screen_.get(), QStringLiteral("Region"));
        district_ = find<QComboBox>(screen_.get(), QStringLiteral("District"));
        adminName_ = find<QLineEdit>(screen_.get(), QStringLiteral("Administrator Name"));
        adminEmail_ = find<QLineEdit>(screen_.get(), QStringLiteral("Admin Email"));
        password_ = find<QLineEdit>(screen_.get(), QStringLiteral("Password"));
        confirm_ = find<QLineEdit>(screen_.get(), QStringLiteral("Confirm Password"));
        source_ = find<QComboBox>(screen_.get(), QStringLiteral("Where did you hear about Lorvane?"));
        detail_ = find<QLineEdit>(screen_.get(), QStringLiteral("Please specify"));
        continue_ = find<QPushButton>(screen_.get(), QStringLiteral("Continue"));
    }
    void TearDown() override
    {
        // The screen is destroyed while what the base fixture set up still exists. Resetting twice
        // is harmless, so a test may drop the screen earlier itself.
        screen_.reset();
        AuthScreensFixture::TearDown();
    }

    // Picks an entry by its visible text. A missing entry gives index -1 and fails here, but the
    // assertion leaves just this helper and the test goes on.
    static void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user. Without this line, code that listens for that signal would miss the choice.
        emit box->activated(index);  // as the user's own choice
    }

    // Fills the form so that its checks pass. Names and email carry outer spaces on purpose: tests
    // that look at the request expect them trimmed, while the password keeps its inner space.
    void fillValid(const QString &email = QStringLiteral("head@greenvalley.edu.gh"))
    {
        type(schoolName_, QStringLiteral("  Green Valley Basic School "));
        // The region comes first because the district list is empty and disabled until one is
        // chosen.
        choose(region_, QStringLiteral("Volta"));
        choose(district_, QStringLiteral("Ho Municipal"));
        type(adminName_, QStringLiteral(" Kofi Boateng "));
        type(adminEmail_, QStringLiteral(" ") + email + QStringLiteral(" "));
        type(password_, QStringLiteral("s3cure pass"));
        type(confirm_, QStringLiteral("s3cure pass"));
        choose(source_, QStringLiteral("Through a Friend"));
    }

    // Presses "Continue" and waits until the page is idle again.
    QString pressContinue()
    {
        click(continue_);
        // A failed field check never starts loading, so the wait ends at once; with a request
        // under way it runs the event loop until the answer is in. The wait's own result is
        // dropped, so a caller sees a timeout through the text returned.
        waitUntil([&] { return !screen_->isLoading(); });
        return screen_->errorText();
    }

    // Gives the confirmation only while it is on screen; a dialog that exists but is hidden counts
    // as none. It is found by object name among the screen's descendants.
    QDialog *confirmation() const
    {
        auto *dialog = screen_->findChild<QDialog *>(QStringLiteral("registeredDialog"));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    std::unique_ptr<SignupScreen> screen_;
    QLineEdit *schoolName_ = nullptr;
    QComboBox *region_ = nullptr;
    QComboBox *district_ = nullptr;
    QLineEdit *adminName_ = nullptr;
    QLineEdit *adminEmail_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *confirm_ = nullptr;
    QComboBox *source_ = nullptr;
    QLineEdit *detail_ = nullptr;
    QPushButton *continue_ = nullptr;
};

TEST(GhanaDistricts, SixteenRegionsAnd257Districts)
{
    EXPECT_EQ(regionNames().size(), 16);
    EXPECT_EQ(regionNames().first(), QStringLiteral("Greater Accra"));
    EXPECT_EQ(regionNames().last(), QStringLiteral("North East"));
    qsizetype total = 0;
    // Summing the lists catches a district lost or added in whichever region it happens, which the
    // spot checks below would miss.
    for (const GhanaRegion &region : ghanaRegions())
        total += region.districts.size();
    EXPECT_EQ(total, 257);
    EXPECT_EQ(districtsOf(QStringLiteral("Volta")).size(), 18);
    // value(2) is the third entry. On a shorter list it yields an empty string, so the check fails
    // instead of reading past the end.
    EXPECT_EQ(districtsOf(QStringLiteral("Greater Accra")).value(2), QStringLiteral("Ablekuma Central Municipal"));
    // No region means no districts, which is the state of the form before a choice is made.
    EXPECT_TRUE(districtsOf(QString()).isEmpty());
}

TEST_F(SignupTest, ChecksRunInOrderAndNothingIsSentUntilTheyPass)
{
    // The service listens from the start, so a count of zero during the walk shows that the checks
    // held the request back and not that nobody could receive it.
    ScriptedService service;
    SignupScreen::setRegistrationServiceUrl(service.url());

    // Each stage mends or changes one thing and names the first complaint expected next. The form
    // is never reset, so the stages build on one another and their order matters. For the
    // password, seven characters are too short and eight pass, which moves the complaint on to the
    // empty confirmation.
    const struct {
        std::function<void()> step;
        QString message;
    } walk[] = {
        {[] {}, QStringLiteral("School name is required.")},
        {[&] { type(schoolName_, QStringLiteral("   ")); }, QStringLiteral("School name is required.")},
        {[&] { type(schoolName_, QStringLiteral("Green Valley")); }, QStringLiteral("Please select your region.")},
        {[&] { choose(region_, QStringLiteral("Ashanti")); }, QStringLiteral("Please select your district.")},
        {[&] { choose(district_, QStringLiteral("Bekwai Municipal")); }, QStringLiteral("Administrator name is required.")},
        {[&] { type(adminName_, QStringLiteral("Kofi")); }, QStringLiteral("Enter a valid email address.")},
        {[&] { type(adminEmail_, QStringLiteral("kofi@school")); }, QStringLiteral("Enter a valid email address.")},
        {[&] { type(adminEmail_, QStringLiteral("kofi @school.gh")); }, QStringLiteral("Enter a valid email address.")},
        {[&] { type(adminEmail_, QStringLiteral("k.o@green.valley.gh")); },
         QStringLiteral("Password must be at least 8 characters.")},
        {[&] { type(password_, QStringLiteral("1234567")); }, QStringLiteral("Password must be at least 8 characters.")},
        {[&] { type(password_, QStringLiteral("12345678")); }, QStringLiteral("Passwords do not match.")},
        {[&] {
             // The two differ by one trailing space, nine characters against eight. The mismatch
             // shows that passwords are compared exactly as typed.
             type(password_, QStringLiteral("12345678 "));
             type(confirm_, QStringLiteral("12345678"));
         },
         QStringLiteral("Passwords do not match.")},
        {[&] { type(confirm_, QStringLiteral("12345678 ")); }, QStringLiteral("Please tell us where you heard about Lorvane.")},
        {[&] { choose(source_, QStringLiteral("Other")); }, QStringLiteral("Please specify how you heard about Lorvane.")},
        {[&] { type(detail_, QStringLiteral("   ")); }, QStringLiteral("Please specify how you heard about Lorvane.")},
    };
    int index = 0;
    for (const auto &stage : walk) {
        // The trace prints the stage from 0, and the increment happens here. In the rest of the
        // loop body index is already one higher, so the first stage is the one where it equals 1.
        SCOPED_TRACE(index++);
        stage.step();
        EXPECT_EQ(pressContinue(), stage.message);
        EXPECT_EQ(service.requests, 0);
        // Spoken where the user is: the field at fault has the focus and the message.
        QWidget *focus = screen_->window()->focusWidget();
        // The window's own focus widget is asked for, because it is known even when the test
        // window is not the active one. The null check guards the dereference below.
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->accessibleDescription(), stage.message);
        if (index == 1)
            EXPECT_EQ(focus, schoolName_);
    }

    // Mends the last fault, so the checks pass from here on and the next press sends the form. The
    // outer spaces must be gone from the detail in the body.
    type(detail_, QStringLiteral(" A radio advert "));
    // Each field the form refuses empty says so again once its message is dealt with.
    for (QWidget *field : std::initializer_list<QWidget *>{schoolName_, region_, district_, adminName_, adminEmail_,
                                                           password_, confirm_, source_, detail_})
        EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Required")) << field->accessibleName().toStdString();
    EXPECT_EQ(pressContinue(), QStringLiteral("Not now."));
    // Stops here if nothing arrived, before the body is compared. That comparison is made on raw
    // bytes, since parsing into a QJsonObject would lose the order of the keys. The password keeps
    // its trailing space in it, and the choice "Other" travels as "other".
    ASSERT_EQ(service.requests, 1);
    // A refusal of the service is heard on the button that sent the form.
    EXPECT_EQ(screen_->window()->focusWidget(), continue_);
    EXPECT_EQ(continue_->accessibleDescription(), QStringLiteral("Not now."));
    // The keys in their documented order, values trimmed except the password.
    EXPECT_EQ(service.lastBody,
              QByteArray(R"({"schoolName":"Green Valley","region":"Ashanti","district":"Bekwai Municipal",)"
                         R"("adminName":"Kofi","adminEmail":"k.o@green.valley.gh","adminPassword":"12345678 ",)"
                         R"("acquisitionSource":"other","acquisitionSourceDetail":"A radio advert"})"));
}

TEST_F(SignupTest, ChangingTheRegionClearsTheDistrict)
{
    // Before a region is chosen the box is locked and its placeholder says why.
    EXPECT_FALSE(district_->isEnabled());
    EXPECT_EQ(district_->placeholderText(), QStringLiteral("Select a region first"));
    choose(region_, QStringLiteral("Ashanti"));
    EXPECT_TRUE(district_->isEnabled());
    EXPECT_EQ(district_->placeholderText(), QStringLiteral("Select your district"));
    // Counts the entries for Ashanti alone. The prompt is placeholder text and not a row, so it
    // adds nothing to the count.
    EXPECT_EQ(district_->count(), 41);
    choose(district_, QStringLiteral("Bekwai Municipal"));
    choose(region_, QStringLiteral("Volta"));
    // -1 means nothing is chosen. A district of Ashanti left standing under Volta would make a
    // pair that does not exist.
    EXPECT_EQ(district_->currentIndex(), -1);
    QStringList listed;
    for (int i = 0; i < district_->count(); ++i)
        listed.append(district_->itemText(i));
    // Comparing whole lists proves that the old region's entries are gone and the new ones stand
    // in the table's order.
    EXPECT_EQ(listed, districtsOf(QStringLiteral("Volta")));
    // The name is checked before region and district, so it has to be filled for the press to
    // reach the district check.
    type(schoolName_, QStringLiteral("Green Valley"));
    EXPECT_EQ(pressContinue(), QStringLiteral("Please select your district."));
}

TEST_F(SignupTest, ChangingTheSourceClearsTheDetail)
{
    ScriptedService service;
    SignupScreen::setRegistrationServiceUrl(service.url());
    fillValid();
    choose(source_, QStringLiteral("Other"));
    EXPECT_TRUE(detail_->isVisible());
    type(detail_, QStringLiteral("A radio advert"));
    choose(source_, QStringLiteral("Google Search"));
    EXPECT_FALSE(detail_->isVisible());
    // The text is emptied as well as hidden; otherwise it could come back, or be sent, with a
    // source it does not belong to.
    EXPECT_TRUE(detail_->text().isEmpty());
    // The default answer is a refusal, and its text is ignored here because this test is about the
    // request.
    pressContinue();
    ASSERT_EQ(service.requests, 1);
    const QJsonObject sent = QJsonDocument::fromJson(service.lastBody).object();
    EXPECT_EQ(sent.value(QStringLiteral("acquisitionSource")).toString(), QStringLiteral("google"));
    // The key is left out altogether, not sent with an empty value.
    EXPECT_FALSE(sent.contains(QStringLiteral("acquisitionSourceDetail")));
    EXPECT_EQ(sent.value(QStringLiteral("schoolName")).toString(), QStringLiteral("Green Valley Basic School"));
    EXPECT_EQ(sent.value(QStringLiteral("adminEmail")).toString(), QStringLiteral("head@greenvalley.edu.gh"));
}

TEST_F(SignupTest, AnswersThatAreNotASuccessShowInTheBanner)
{
    using Status = QHttpServerResponse::StatusCode;
    ScriptedService service;
    SignupScreen::setRegistrationServiceUrl(service.url());
    // Filled once for the whole table. Each later case presses the same form again, which also
    // shows that a refusal leaves it usable.
    fillValid();
    // The cases go from a body that cannot be parsed, through JSON that is no object, to objects
    // without a true success. The text "true" does not count as the boolean, and a null message
    // falls back to the general wording. The last case loses its "Exception: " prefix and shows
    // its message although the status is 409.
    const struct {
        const char *name;
        QByteArray mimeType;
        QByteArray body;
        Status status;
        QString message;
    } cases[] = {
        {"not JSON, 502", "text/html", "<html>Bad gateway</html>", Status::BadGateway,
         QStringLiteral("Server returned an invalid response (status 502). Please try again.")},
        {"a list, 200", "application/json", "[1, 2]", Status::Ok, QStringLiteral("Unexpected response shape (status 200).")},
        {"refused without message", "application/json", R"({"success":false})", Status::Ok, QStringLiteral("Signup failed.")},
        {"success as text", "application/json", R"({"success":"true"})", Status::Ok, QStringLiteral("Signup failed.")},
        {"message null", "application/json", R"({"success":false,"message":null})", Status::Ok,
         QStringLiteral("Signup failed.")},
        {"refusal with message", "application/json",
         R"({"success":false,"message":"Exception: An account with this email already exists."})", Status::Conflict,
         QStringLiteral("An account with this email already exists.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.mimeType = c.mimeType;
        service.replyBody = c.body;
        service.status = c.status;
        EXPECT_EQ(pressContinue(), c.message);
        EXPECT_TRUE(continue_->isEnabled());
        EXPECT_EQ(confirmation(), nullptr);
    }
    // The form keeps what was typed.
    EXPECT_EQ(adminName_->text(), QStringLiteral(" Kofi Boateng "));
    EXPECT_EQ(district_->currentText(), QStringLiteral("Ho Municipal"));
}

TEST_F(SignupTest, TransportFailuresAndTheTimeLimitEndTheAttempt)
{
    // Nobody listens on this port any more.
    quint16 closedPort = 0;
    {
        // Listening for a moment makes the system hand out a free port, and the end of the block
        // closes it again. A connection to it is then refused at once, with no need for the time
        // limit.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    SignupScreen::setRegistrationServiceUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/register").arg(closedPort)));
    fillValid();
    // Any text will do here, since the wording of a transport error is not fixed by this test.
    EXPECT_FALSE(pressContinue().isEmpty());
    EXPECT_TRUE(continue_->isEnabled());

    // A service that takes the request and never answers.
    QTcpServer silent;
    // The connection succeeds but nothing reads or writes on it, so the time limit is what ends
    // the attempt.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    SignupScreen::setRegistrationServiceUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/register").arg(silent.serverPort())));
    // Shortens the wait for the test. The message expected below still speaks of 30 seconds, as
    // its wording does not follow this setting.
    SignupScreen::setRequestTimeoutForTests(300);
    // A plain click and not pressContinue(), because the state during the wait has to be seen.
    click(continue_);
    // Busy (the pressed button keeps the focus, and so stays enabled).
    EXPECT_TRUE(continue_->property("busy").toBool());
    ASSERT_TRUE(waitUntil([&] { return !screen_->isLoading(); }));
    EXPECT_EQ(screen_->errorText(),
              QStringLiteral("The registration service did not answer within 30 seconds. Please try again."));
    EXPECT_TRUE(continue_->isEnabled());
}

// With a school server chosen the request goes through the program's
// connection, whatever address is configured, and keeps the page's limits.
TEST_F(SignupTest, AgainstAServerTheRequestGoesOverTheProgramsConnection)
{
    ScriptedService service;
    // An address that works stays configured, so the zero counts below prove that the request took
    // the other way.
    SignupScreen::setRegistrationServiceUrl(service.url());
    QList<QJsonObject> sent;
    QList<std::shared_ptr<QPromise<QJsonObject>>> answers;
    // Records the request and returns a future that the test settles by hand, one promise for each
    // attempt. The list keeps them alive, because a QPromise destroyed unfinished cancels its
    // future. They are held by shared pointer since a QPromise can be moved but not copied.
    SignupScreen::setServerRegistration([&](const QJsonObject &request) {
        sent.append(request);
        answers.append(std::make_shared<QPromise<QJsonObject>>());
        answers.last()->start();
        return answers.last()->future();
    });
    SignupScreen::setRequestTimeoutForTests(300);
    fillValid();
    type(detail_, QStringLiteral("typed before the source changed"));
    choose(source_, QStringLiteral("Other"));
    type(detail_, QStringLiteral("  a poster  "));

    // No answer within the limit: the attempt ends, and its late success
    // neither shows the confirmation nor touches the next attempt.
    click(continue_);
    ASSERT_TRUE(waitUntil([&] { return !screen_->isLoading(); }));
    EXPECT_EQ(screen_->errorText(),
              QStringLiteral("The registration service did not answer within 30 seconds. Please try again."));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(service.requests, 0);
    // QJsonObject comparison ignores the order of keys, so this checks names and trimmed values.
    // The detail is "a poster", with nothing of the text typed before "Other" was chosen.
    EXPECT_EQ(sent.first(), (QJsonObject{{QStringLiteral("schoolName"), QStringLiteral("Green Valley Basic School")},
                                         {QStringLiteral("region"), QStringLiteral("Volta")},
                                         {QStringLiteral("district"), QStringLiteral("Ho Municipal")},
                                         {QStringLiteral("adminName"), QStringLiteral("Kofi Boateng")},
                                         {QStringLiteral("adminEmail"), QStringLiteral("head@greenvalley.edu.gh")},
                                         {QStringLiteral("adminPassword"), QStringLiteral("s3cure pass")},
                                         {QStringLiteral("acquisitionSource"), QStringLiteral("other")},
                                         {QStringLiteral("acquisitionSourceDetail"), QStringLiteral("a poster")}}));
    // From here first() is the promise of the attempt that timed out and last() that of the one
    // now running. The new attempt has its own limit of 300, so nothing slow may come between this
    // click and its answer.
    click(continue_);
    EXPECT_TRUE(screen_->isLoading());
    answers.first()->addResult(QJsonObject{{QStringLiteral("success"), true}});
    answers.first()->finish();
    processEvents();
    EXPECT_EQ(confirmation(), nullptr);
    // Still loading: the old answer did not end the new attempt.
    EXPECT_TRUE(screen_->isLoading());

    // The server's refusal, then a failure of the link itself.
    answers.last()->addResult(QJsonObject{{QStringLiteral("success"), false},
                                          {QStringLiteral("message"), QStringLiteral("An account with this email already exists.")}});
    answers.last()->finish();
    ASSERT_TRUE(waitUntil([&] { return !screen_->isLoading(); }));
    EXPECT_EQ(screen_->errorText(), QStringLiteral("An account with this email already exists."));
    click(continue_);
    // The failure travels as an exception inside the future, and its message reaches the banner
    // word for word.
    answers.last()->setException(Error(errc::Unavailable, QStringLiteral("Cannot reach the school server.")));
    answers.last()->finish();
    ASSERT_TRUE(waitUntil([&] { return !screen_->isLoading(); }));
    EXPECT_EQ(screen_->errorText(), QStringLiteral("Cannot reach the school server."));
    EXPECT_TRUE(continue_->isEnabled());
    EXPECT_EQ(service.requests, 0);
}

TEST_F(SignupTest, ARegisteredAdministratorSignsInToTheAdministratorPortal)
{
    fillValid();
    EXPECT_TRUE(pressContinue().isEmpty());
    // Waited for separately, so the test does not depend on the dialog being up at the moment
    // loading ends.
    ASSERT_TRUE(waitUntil([&] { return confirmation() != nullptr; }));

    // The service made the school and its administrator.
    const auto account = runtime_->identity().accountByEmail(QStringLiteral("head@greenvalley.edu.gh"));
    ASSERT_TRUE(account.has_value());
    // Follows the links the service wrote: the account's uid leads to the user document, whose
    // schoolId leads to the school. The source picked as "Through a Friend" is stored as "friend".
    const cloud::ValueMap user =
        await(runtime_->server()->get(cloud::DocumentPath({QStringLiteral("users"), account->uid}))).data;
    EXPECT_EQ(user.value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    const QString schoolId = user.value(QStringLiteral("schoolId")).toString();
    const cloud::ValueMap school =
        await(runtime_->server()->get(cloud::DocumentPath({QStringLiteral("schools"), schoolId}))).data;
    EXPECT_EQ(school.value(QStringLiteral("name")).toString(), QStringLiteral("Green Valley Basic School"));
    EXPECT_EQ(school.value(QStringLiteral("district")).toString(), QStringLiteral("Ho Municipal"));
    EXPECT_EQ(school.value(QStringLiteral("acquisitionSource")).toString(), QStringLiteral("friend"));
    EXPECT_FALSE(identity_->currentUser().has_value());  // registering signs nobody in

    // The confirmation cannot be dismissed; its button leads to the login page.
    QDialog *dialog = confirmation();
    expectReadableText(dialog, QStringLiteral("registration confirmation, light"));
    // The dialog stays open while the theme changes, so it must recolour in place. The theme
    // belongs to the whole application and is therefore put back to light afterwards.
    AppTheme::dark().apply(*qApp);
    processEvents();
    expectReadableText(dialog, QStringLiteral("registration confirmation, dark"));
    AppTheme::light().apply(*qApp);
    // reject() is what Escape calls, and it would normally hide a QDialog.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    click(find<QPushButton>(dialog, QStringLiteral("Go to Sign In")));
    EXPECT_EQ(router().stack(), QStringList{QStringLiteral("/login")});
    screen_.reset();

    LoginScreen login;
    login.resize(1280, 720);
    login.show();
    // The same email and password as on the form, the email now without spaces, must open the
    // account that registration made.
    type(find<QLineEdit>(&login, QStringLiteral("ID Number")), QStringLiteral("head@greenvalley.edu.gh"));
    type(find<QLineEdit>(&login, QStringLiteral("Password")), QStringLiteral("s3cure pass"));
    click(find<QPushButton>(&login, QStringLiteral("Sign In")));
    EXPECT_TRUE(reaches(QStringLiteral("/admin")));
    EXPECT_EQ(identity_->currentUser()->uid, account->uid);
}

// A 5,000-character paste stops at what the registration service accepts.
TEST_F(SignupTest, FieldsStopAtTheLengthsTheServiceAccepts)
{
    const QString flood(5000, QLatin1Char('a'));
    // The pasted text is longer than the largest limit, so every field in the table has to cut it:
    // 5000 characters become 200 in the school name and 254 in the email.
    const struct {
        QLineEdit *field;
        int limit;
    } fields[] = {{schoolName_, 200}, {adminName_, 200}, {adminEmail_, 254},
                  {password_, 1024},  {confirm_, 1024},  {detail_, 200}};
    for (const auto &[field, limit] : fields) {
        SCOPED_TRACE(field->accessibleName().toStdString());
        QApplication::clipboard()->setText(flood);
        // Pasting inserts at the cursor, so the field is emptied first and the size counts the
        // pasted text alone.
        field->clear();
        field->paste();
        EXPECT_EQ(field->text().size(), limit);
    }
}

// Through the accessibility interface: each drop-down keeps its label as its
// name once a value is chosen, and an error at the top of the form is
// announced and scrolled into view when "Continue" is pressed at its foot.
TEST_F(SignupTest, AScreenReaderHearsNamesValuesAndTheError)
{
    // Lower than the height given in SetUp, so that the form overflows and has something to
    // scroll.
    screen_->resize(1280, 720);
    auto *scroll = screen_->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // Lets the layout settle first; before that the scroll bar's maximum may be out of date.
    processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Without a real scroll away from the top, the position check at the end would prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0);

    choose(region_, QStringLiteral("Volta"));
    QAccessibleInterface *region = QAccessible::queryAccessibleInterface(region_);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->text(QAccessible::Name), QStringLiteral("Region"));
    EXPECT_EQ(region->text(QAccessible::Value), QStringLiteral("Volta"));
    // Each relation pairs an interface with its kind. Exactly one label must point at the box, and
    // it must carry the same words as the box's name.
    const auto labels = region->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), QStringLiteral("Region"));

    // No wait is needed, since the empty school name fails before a request is made.
    click(continue_);
    auto *banner = screen_->findChild<QFrame *>(QStringLiteral("errorBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(screen_->errorText(), QStringLiteral("School name is required."));
    QAccessibleInterface *alert =
        AccessibleTree::find(screen_.get(), QAccessible::AlertMessage, QStringLiteral("School name is required."));
    ASSERT_NE(alert, nullptr);
    // The position is taken relative to the viewport, so 0 is its upper edge. The banner must lie
    // wholly inside: if it were 50 high in a viewport of 600, its top could be anywhere from 0 to
    // 550.
    const int top = banner->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + banner->height(), scroll->viewport()->height());
}

}  // namespace
}  // namespace lorvane::test
