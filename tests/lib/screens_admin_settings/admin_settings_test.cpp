// The school settings page against a fresh server runtime (store, access rules,
// identity service and callables), signed in as the school's administrator:
// what each card stores, what it tells the user, and that the gateway keys go
// to the server's vault and never come back.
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
#include "lib/services/cloud_functions.h"
#include "lib/services/school_data_service.h"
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
inline void PrintTo(const Value &value, std::ostream *out) { *out << value.debugString().toStdString(); }
}  // namespace lorvane::cloud

namespace lorvane::test {
namespace {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

const QString kPassword = QStringLiteral("correct horse 42");

class AdminSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server::ServerOptions options;
        options.dataDir = dir_.filePath(QStringLiteral("data"));
        options.sessionFile = dir_.filePath(QStringLiteral("session"));
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        runtime_ = server::ServerRuntime::open(options);
        // The application sees the store through the server's rules, as in the program.
        CloudApp::initialize({runtime_->client(), std::shared_ptr<auth::Identity>(std::shared_ptr<void>(), &runtime_->identity())});
        CloudFunctions::setInvoker([this](const QString &, const QString &name, const ValueMap &data) {
            return runtime_->call(name, data);
        });
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options containerOptions;
        containerOptions.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(containerOptions);
        storage_ = std::make_unique<storage::ObjectStorage>(storage::StorageOptions{.folder = dir_.filePath(QStringLiteral("objects"))});
        seed(school(), {{"name", "Accra Basic"}, {"status", "active"}});
    }
    void TearDown() override
    {
        LogoCard::setServices({});
        container_.reset();
        processEvents();
        CloudFunctions::setInvoker({});
        CloudApp::shutdown();
        storage_.reset();
        runtime_.reset();
        AppTheme::light().apply(*qApp);
    }

    static DocumentPath school() { return DocumentPath({"schools", "A"}); }
    void seed(const DocumentPath &path, const ValueMap &data) { await(runtime_->server()->set(path, data)); }
    void merge(const DocumentPath &path, const ValueMap &data) { await(runtime_->server()->merge(path, data)); }
    ValueMap stored(const DocumentPath &path = school()) { return await(runtime_->server()->get(path)).data; }

    // The school's administrator, signed in; returns the uid.
    QString signInAdmin(const ValueMap &extra = {})
    {
        const QString uid = await(runtime_->identity().createAccount("abena@example.com", kPassword, "Abena Owusu"));
        ValueMap record{{"displayName", "Abena Owusu"}, {"role", "admin"}, {"schoolId", "A"}, {"email", "abena@example.com"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            record.insert(it.key(), *it);
        seed(DocumentPath({"users", uid}), record);
        await(AuthService::instance().signInWithEmail("abena@example.com", kPassword));
        EXPECT_TRUE(waitUntil([] { return userProfileProvider().profile().has_value(); }));
        return uid;
    }

    // The page on show with its cards, 1280 wide.
    std::unique_ptr<AdminSettingsScreen> openScreen(QSize size = QSize(1280, 900))
    {
        auto screen = std::make_unique<AdminSettingsScreen>();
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
    static QLineEdit *input(const QWidget *root, const QString &name)
    {
        for (QLineEdit *line : root->findChildren<QLineEdit *>()) {
            if (line->accessibleName() == name)
                return line;
        }
        ADD_FAILURE() << "no input " << name.toStdString();
        return nullptr;
    }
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
    static void type(QLineEdit *line, const QString &text)
    {
        line->clear();
        QTest::keyClicks(line, text);
    }
    static void click(QAbstractButton *b)
    {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << b->accessibleName().toStdString();
        b->click();
    }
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
        merge(DocumentPath({"users", uid}), {{"role", "teacher"}});
        EXPECT_TRUE(waitUntil([] {
            const auto profile = userProfileProvider().profile();
            return profile && profile->role == QStringLiteral("teacher");
        }));
    }

    QTemporaryDir dir_;
    std::unique_ptr<server::ServerRuntime> runtime_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<storage::ObjectStorage> storage_;
};

// ---- The page --------------------------------------------------------------------------

TEST_F(AdminSettingsTest, ThePageWaitsForASchoolAndPairsItsCardsFrom720Pixels)
{
    // Signed out: only the progress indicator, whatever happens.
    {
        AdminSettingsScreen screen;
        screen.resize(1280, 720);
        screen.show();
        processEvents();
        EXPECT_EQ(screen.body(), nullptr);
        EXPECT_EQ(screen.topBar()->title(), QStringLiteral("Settings"));
        EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("Manage school information, terms, and account settings"));
        EXPECT_NE(screen.topBar()->backButton(), nullptr);
    }
    signInAdmin();
    auto screen = openScreen(QSize(720, 900));
    const auto top = [&](const QWidget *w) { return w->mapTo(screen.get(), QPoint()).y(); };
    const auto *info = card<SchoolInfoCard>(*screen);
    const auto *security = card<SecurityCard>(*screen);
    const auto *notifications = card<NotificationsCard>(*screen);
    const auto *account = card<AccountCard>(*screen);
    const auto *payment = card<PaymentConfigCard>(*screen);
    const auto *logo = card<LogoCard>(*screen);
    EXPECT_EQ(top(info), top(security));
    EXPECT_EQ(top(notifications), top(account));
    EXPECT_EQ(top(payment), top(logo));
    EXPECT_LT(info->x(), security->x());

    screen->resize(719, 900);
    processEvents();
    EXPECT_LT(top(info), top(security));
    EXPECT_LT(top(security), top(notifications));
    EXPECT_LT(top(notifications), top(account));
    EXPECT_EQ(info->x(), security->x());

    // The school going missing brings the progress indicator back.
    await(runtime_->server()->remove(school()));
    EXPECT_TRUE(waitUntil([&] { return screen->body() == nullptr; }));
}

TEST_F(AdminSettingsTest, EveryInputIsLimitedAndEverySecretObscured)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}}}});
    auto screen = openScreen();
    for (const QLineEdit *line : screen->findChildren<QLineEdit *>()) {
        EXPECT_LE(line->maxLength(), 1024) << line->accessibleName().toStdString();
        EXPECT_FALSE(line->accessibleName().isEmpty());
    }
    const auto *payment = card<PaymentConfigCard>(*screen);
    for (const char *gateway : {"Paystack", "Flutterwave", "Kowri", "BluPay"}) {
        click(button<Chip>(payment, QString::fromLatin1(gateway)));
        EXPECT_EQ(payment->firstKeyInput()->echoMode(), QLineEdit::Password) << gateway;
        EXPECT_EQ(payment->secondKeyInput()->echoMode(), QLineEdit::Password) << gateway;
    }
    const auto *security = card<SecurityCard>(*screen);
    EXPECT_EQ(input(security, "Current Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(input(security, "New Password")->echoMode(), QLineEdit::Password);
}

// ---- School Information and Account ------------------------------------------------

TEST_F(AdminSettingsTest, SchoolInformationIsSavedTrimmedAndAnOddRegionBecomesGreaterAccra)
{
    signInAdmin();
    const struct {
        const char *what;
        Value region;
    } regions[] = {{"missing", Value()}, {"not text", Value(3)}, {"empty", Value("")}, {"unknown", Value("Lagos")}};
    for (const auto &c : regions) {
        seed(school(), {{"name", "Accra Basic"}, {"status", "active"}, {"region", c.region}});
        auto screen = openScreen();
        auto *info = card<SchoolInfoCard>(*screen);
        EXPECT_EQ(info->findChild<QComboBox *>("regionDropdown")->currentText(), QStringLiteral("Greater Accra")) << c.what;
        save(info);
        EXPECT_EQ(stored().value("region"), Value("Greater Accra")) << c.what;
    }

    seed(school(), {{"name", "Accra Basic"}, {"status", "active"}, {"region", "Volta"}, {"motto", "Knowledge is light"}});
    auto screen = openScreen();
    auto *info = card<SchoolInfoCard>(*screen);
    EXPECT_EQ(input(info, "School Motto")->text(), QStringLiteral("Knowledge is light"));
    type(input(info, "School Name"), "  Ho Model School ");
    type(input(info, "Email"), " office@homodel.edu.gh");
    type(input(info, "Phone"), "0244 000 111 ");
    type(input(info, "Address"), "");
    type(input(info, "District"), " Ho Municipal ");
    auto *region = info->findChild<QComboBox *>("regionDropdown");
    region->setCurrentIndex(int(SchoolInfoCard::regions().indexOf("Oti")));
    emit region->activated(region->currentIndex());
    // Changed elsewhere meanwhile: the input keeps what the admin typed. (The
    // payment card's "selected" mark shows when the page has the new snapshot.)
    merge(school(), {{"name", "Renamed Elsewhere"}, {"paymentConfig", ValueMap{{"gateway", "kowri"}}}});
    EXPECT_TRUE(waitUntil([&] {
        const auto marks = screen->findChildren<StatusPill *>();
        return std::any_of(marks.cbegin(), marks.cend(), [](const StatusPill *p) {
            return !p->isHidden() && p->accessibleName() == QStringLiteral("Kowri is selected");
        });
    }));
    EXPECT_EQ(input(info, "School Name")->text(), QStringLiteral("  Ho Model School "));
    save(info);
    EXPECT_EQ(banner(info), QStringLiteral("School information updated."));
    const ValueMap data = stored();
    EXPECT_EQ(data.value("name"), Value("Ho Model School"));
    EXPECT_EQ(data.value("email"), Value("office@homodel.edu.gh"));
    EXPECT_EQ(data.value("phone"), Value("0244 000 111"));
    EXPECT_EQ(data.value("address"), Value(""));
    EXPECT_EQ(data.value("district"), Value("Ho Municipal"));
    EXPECT_EQ(data.value("region"), Value("Oti"));
    EXPECT_EQ(data.value("motto"), Value("Knowledge is light"));
    EXPECT_TRUE(data.value("updatedAt").isTimestamp());
}

TEST_F(AdminSettingsTest, ARefusedSaveShowsTheErrorOnEachCardAndKeepsWhatWasTyped)
{
    const QString uid = signInAdmin();
    auto screen = openScreen();
    demoteAdmin(uid);

    auto *info = card<SchoolInfoCard>(*screen);
    type(input(info, "School Name"), "Typed Name");
    save(info);
    EXPECT_FALSE(banner(info).isEmpty());
    EXPECT_NE(banner(info), QStringLiteral("School information updated."));
    EXPECT_FALSE(info->findChild<settings::Banner *>()->isSuccess());
    EXPECT_EQ(input(info, "School Name")->text(), QStringLiteral("Typed Name"));
    EXPECT_TRUE(saveButton(info)->isEnabled());

    auto *notifications = card<NotificationsCard>(*screen);
    save(notifications);
    EXPECT_EQ(messageLine(notifications), QStringLiteral("Failed to save preferences."));
    auto *policy = card<ImagePolicyCard>(*screen);
    save(policy);
    EXPECT_EQ(messageLine(policy), QStringLiteral("Failed to save policy."));
    for (QWidget *c : std::initializer_list<QWidget *>{card<TermDatesCard>(*screen), card<WorkflowCard>(*screen),
                                                       card<IdConfigCard>(*screen), card<PaymentConfigCard>(*screen)}) {
        save(c);
        EXPECT_FALSE(banner(c).isEmpty()) << c->metaObject()->className();
        EXPECT_FALSE(c->findChild<settings::Banner *>()->isSuccess()) << c->metaObject()->className();
    }
    EXPECT_FALSE(stored().contains("updatedAt"));
}

TEST_F(AdminSettingsTest, TheAccountShowsTheEmailAndSignsOut)
{
    signInAdmin();
    auto screen = openScreen();
    auto *account = card<AccountCard>(*screen);
    EXPECT_EQ(account->email(), QStringLiteral("abena@example.com"));
    click(account->signOutButton());
    EXPECT_TRUE(waitUntil([] { return !CloudApp::identity().currentUser().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->body() == nullptr; }));
}

TEST(AccountCardAlone, WithoutAProfileEmailTheSchoolsFollowsTheDocument)
{
    UserProfile profile;
    profile.role = QStringLiteral("admin");
    AccountCard account(profile, FirestoreDoc("A", {}));
    EXPECT_EQ(account.email(), QString());
    account.followDocument(FirestoreDoc("A", {{"email", "office@school.edu.gh"}}));
    EXPECT_EQ(account.email(), QStringLiteral("office@school.edu.gh"));
    profile.email = QStringLiteral("me@school.edu.gh");
    AccountCard own(profile, FirestoreDoc("A", {{"email", "office@school.edu.gh"}}));
    EXPECT_EQ(own.email(), QStringLiteral("me@school.edu.gh"));
}

// ---- Security --------------------------------------------------------------------------

TEST_F(AdminSettingsTest, ThePasswordChangeRefusesWhatItMustAndChangesThePassword)
{
    signInAdmin();
    auto screen = openScreen();
    auto *security = card<SecurityCard>(*screen);
    QLineEdit *current = input(security, "Current Password");
    QLineEdit *next = input(security, "New Password");
    const struct {
        const char *current, *next, *message;
    } refusals[] = {
        {"", "new-pass-1", "Both fields are required."},
        {"correct horse 42", "", "Both fields are required."},
        {"correct horse 42", "12345", "New password must be at least 6 characters."},
        {"wrong horse 42", "new-pass-1", "Current password is incorrect."},
        {"      ", "new-pass-1", "Current password is incorrect."},  // blanks are sent as typed
    };
    for (const auto &c : refusals) {
        type(current, QString::fromLatin1(c.current));
        type(next, QString::fromLatin1(c.next));
        save(security);
        EXPECT_EQ(banner(security), QString::fromLatin1(c.message)) << c.current << " / " << c.next;
        EXPECT_EQ(current->text(), QString::fromLatin1(c.current));
        EXPECT_EQ(next->text(), QString::fromLatin1(c.next));
    }

    type(current, kPassword);
    type(next, "sixsix");
    save(security);
    EXPECT_EQ(banner(security), QStringLiteral("Password updated successfully."));
    EXPECT_TRUE(security->findChild<settings::Banner *>()->isSuccess());
    EXPECT_TRUE(current->text().isEmpty());
    EXPECT_TRUE(next->text().isEmpty());
    EXPECT_TRUE(CloudApp::identity().currentUser().has_value());  // still signed in
    CloudApp::identity().signOut();
    EXPECT_NO_THROW(await(CloudApp::identity().signInWithEmailAndPassword("abena@example.com", "sixsix")));
}

TEST_F(AdminSettingsTest, ThePasswordChangeNeedsASignedInUser)
{
    SecurityCard security;
    security.show();
    type(input(&security, "Current Password"), kPassword);
    type(input(&security, "New Password"), "new-pass-1");
    save(&security);
    EXPECT_EQ(banner(&security), QStringLiteral("Not signed in."));
}

// ---- Term dates, grade workflow, notifications ---------------------------------------

TEST_F(AdminSettingsTest, TermDatesKeepAnOddTermAndStoreTheDatesTrimmed)
{
    signInAdmin();
    {
        auto screen = openScreen();
        auto *terms = card<TermDatesCard>(*screen);
        EXPECT_EQ(terms->currentTerm(), QStringLiteral("1"));
        EXPECT_TRUE(terms->findChild<settings::ChoiceSegments *>()->segment(0)->isChecked());
        click(button<QPushButton>(terms, "Term 3"));
        type(input(terms, "Start Date (YYYY-MM-DD)"), " 2026-09-08 ");
        type(input(terms, "End Date (YYYY-MM-DD)"), "not a date");
        save(terms);
        EXPECT_EQ(banner(terms), QStringLiteral("Term dates saved."));
        const ValueMap data = stored();
        EXPECT_EQ(data.value("currentTerm"), Value("3"));
        EXPECT_EQ(data.value("termStartDate"), Value("2026-09-08"));
        EXPECT_EQ(data.value("termEndDate"), Value("not a date"));
    }
    merge(school(), {{"currentTerm", "Second"}});
    auto screen = openScreen();
    auto *terms = card<TermDatesCard>(*screen);
    EXPECT_EQ(terms->findChild<settings::ChoiceSegments *>()->current(), -1);
    EXPECT_EQ(input(terms, "Start Date (YYYY-MM-DD)")->text(), QStringLiteral("2026-09-08"));
    save(terms);
    EXPECT_EQ(stored().value("currentTerm"), Value("Second"));
}

TEST_F(AdminSettingsTest, TheGradeWorkflowStartsAtOneStepAndKeepsAnUnknownValue)
{
    signInAdmin();
    {
        auto screen = openScreen();
        auto *workflow = card<WorkflowCard>(*screen);
        const auto tiles = workflow->findChildren<WorkflowTile *>();
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles[0]->value(), QStringLiteral("2step"));
        EXPECT_TRUE(tiles[1]->isChecked());
        EXPECT_FALSE(tiles[0]->isChecked());
        click(button<WorkflowTile>(workflow, "Teacher Direct"));
        EXPECT_TRUE(tiles[2]->isChecked());
        EXPECT_FALSE(tiles[1]->isChecked());
        save(workflow);
        EXPECT_EQ(banner(workflow), QStringLiteral("Workflow updated."));
        EXPECT_EQ(stored().value("gradeWorkflow"), Value("direct"));
    }
    merge(school(), {{"gradeWorkflow", "3step"}});
    auto screen = openScreen();
    auto *workflow = card<WorkflowCard>(*screen);
    for (const WorkflowTile *tile : workflow->findChildren<WorkflowTile *>())
        EXPECT_FALSE(tile->isChecked()) << tile->value().toStdString();
    save(workflow);
    EXPECT_EQ(stored().value("gradeWorkflow"), Value("3step"));
}

TEST_F(AdminSettingsTest, NotificationPreferencesDefaultAndAreStoredAsAWholeMap)
{
    signInAdmin();
    merge(school(), {{"adminPreferences", ValueMap{{"emailAlerts", "yes"}, {"legacyKey", true}}}});
    auto screen = openScreen();
    auto *notifications = card<NotificationsCard>(*screen);
    EXPECT_TRUE(notifications->toggle("emailAlerts")->isChecked());  // not a boolean: the default
    EXPECT_TRUE(notifications->toggle("gradeUpdates")->isChecked());
    EXPECT_TRUE(notifications->toggle("feeReminders")->isChecked());
    EXPECT_FALSE(notifications->toggle("smsAlerts")->isChecked());
    click(notifications->toggle("smsAlerts"));
    click(notifications->toggle("feeReminders"));
    save(notifications);
    EXPECT_EQ(messageLine(notifications), QStringLiteral("Notification preferences saved."));
    EXPECT_EQ(stored().value("adminPreferences"),
              Value(ValueMap{{"emailAlerts", true}, {"gradeUpdates", true}, {"feeReminders", false}, {"smsAlerts", true}}));
}

// ---- Payment configuration ----------------------------------------------------------

class PaymentCardTest : public AdminSettingsTest {
protected:
    std::optional<QString> vaultValue(const QString &name)
    {
        return lorvane::test::await(server::GatewayVault::open(dir_.filePath("data"))->read(*runtime_->server(), "A", name));
    }
    QStringList savedKeys()
    {
        QStringList names = stored(DocumentPath({"schools", "A", "gatewayCredentials", "saved"})).keys();
        names.removeAll("updatedAt");
        return names;
    }
    static QString hint(const QLineEdit *line) { return line->placeholderText(); }
};

TEST_F(PaymentCardTest, AFreshSchoolIsOfflineWithCashAndMobileMoney)
{
    signInAdmin();
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    EXPECT_EQ(payment->findChild<settings::ChoiceSegments *>()->current(), 0);
    EXPECT_FALSE(payment->gatewaySection()->isVisibleTo(payment));
    EXPECT_EQ(payment->findChild<QLabel *>("modeDescription")->text(),
              QStringLiteral("Cash, MoMo transfers and bank payments only — no online gateway."));
    EXPECT_TRUE(button<QCheckBox>(payment, "Cash")->isChecked());
    EXPECT_TRUE(button<QCheckBox>(payment, "Mobile Money")->isChecked());
    EXPECT_FALSE(button<QCheckBox>(payment, "Card (Online)")->isChecked());
    save(payment);
    EXPECT_EQ(banner(payment), QStringLiteral("Payment configuration saved."));
    EXPECT_EQ(stored().value("paymentConfig"),
              Value(ValueMap{{"mode", "offline"}, {"gateway", "paystack"}, {"acceptedMethods", ValueList{"cash", "mobile_money"}}}));
    EXPECT_TRUE(savedKeys().isEmpty());
}

TEST_F(PaymentCardTest, KeysGoToTheVaultAndTheCardLearnsOnlyThatTheyAreSaved)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}, {"acceptedMethods", ValueList{"cash", "crypto"}}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    QLineEdit *first = payment->firstKeyInput();
    QLineEdit *second = payment->secondKeyInput();
    ASSERT_TRUE(payment->gatewaySection()->isVisibleTo(payment));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Public Key (pk_live_…)"));
    EXPECT_EQ(hint(second), QStringLiteral("Secret Key (sk_live_…)"));
    EXPECT_TRUE(button<Chip>(payment, "Paystack")->isChecked());
    for (const StatusPill *mark : payment->findChildren<StatusPill *>())
        EXPECT_FALSE(mark->isVisibleTo(payment)) << mark->accessibleName().toStdString();

    // Ticking and unticking: a method not on the card stays and is saved back.
    click(button<QCheckBox>(payment, "Card (Online)"));
    click(button<QCheckBox>(payment, "Cash"));
    type(first, "  pk_live_123 ");
    type(second, "sk_live_456");
    save(payment);
    EXPECT_EQ(banner(payment), QStringLiteral("Payment configuration saved."));
    EXPECT_TRUE(first->text().isEmpty());
    EXPECT_TRUE(second->text().isEmpty());
    const ValueMap data = stored();
    EXPECT_EQ(data.value("paymentConfig"),
              Value(ValueMap{{"mode", "online"}, {"gateway", "paystack"}, {"acceptedMethods", ValueList{"crypto", "card"}}}));
    // Nothing secret in the school document; the vault holds the keys.
    EXPECT_FALSE(data.value("paymentConfig").debugString().contains("live"));
    EXPECT_EQ(vaultValue("paystackPublicKey"), std::optional<QString>("pk_live_123"));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_456"));
    EXPECT_TRUE(waitUntil([&] { return hint(first) == QStringLiteral("(key saved — enter to update)"); }));
    EXPECT_EQ(hint(second), QStringLiteral("(key saved — enter to update)"));
    EXPECT_TRUE(waitUntil([&] {
        const auto marks = payment->findChildren<StatusPill *>();
        return std::any_of(marks.cbegin(), marks.cend(), [payment](const StatusPill *p) {
            return p->isVisibleTo(payment) && p->accessibleName() == QStringLiteral("Paystack is selected");
        });
    }));
    // Saved keys connect nothing: the card says so, as the payment-link sheet does.
    auto *notConnected = payment->findChild<QLabel *>("gatewayNotConnected");
    ASSERT_TRUE(notConnected);
    EXPECT_TRUE(notConnected->isVisibleTo(payment));
    EXPECT_TRUE(notConnected->text().startsWith(QStringLiteral("No payment service is connected")));

    // No client reads a key back, the administrator included.
    EXPECT_THROW(await(CloudApp::database().get(DocumentPath({"schools", "A", "gatewayCredentials", "keys"}))),
                 lorvane::Error);
    // Nor can the page's own save path put one into the school document.
    EXPECT_THROW(await(SchoolDataService::updateSchool("A", {{"paymentConfig", ValueMap{{"paystackSecretKey", "sk"}}}})),
                 lorvane::Error);
    EXPECT_THROW(await(CloudApp::database().update(school(), {{"paystackSecretKey", "sk"}})), lorvane::Error);

    // Only the second key typed: the first stays saved.
    type(second, "sk_live_789");
    save(payment);
    EXPECT_EQ(vaultValue("paystackPublicKey"), std::optional<QString>("pk_live_123"));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_789"));
    EXPECT_EQ(hint(first), QStringLiteral("(key saved — enter to update)"));
}

TEST_F(PaymentCardTest, ChangingGatewayOrModeEmptiesTheKeysAndSavingAnotherGatewayRevokesTheOld)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "hybrid"}, {"gateway", "paystack"}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    QLineEdit *first = payment->firstKeyInput();
    QLineEdit *second = payment->secondKeyInput();
    type(first, "pk_live_1");
    type(second, "sk_live_1");
    save(payment);
    EXPECT_TRUE(waitUntil([&] { return savedKeys().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return hint(second) == QStringLiteral("(key saved — enter to update)"); }));

    // A key typed for one gateway is never saved under another.
    type(second, "typed-for-paystack");
    click(button<Chip>(payment, "Kowri"));
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(first->accessibleName(), QStringLiteral("API Key"));
    EXPECT_EQ(second->accessibleName(), QStringLiteral("Merchant ID"));
    EXPECT_EQ(hint(second), QStringLiteral("Merchant ID"));
    EXPECT_EQ(payment->findChild<QLabel *>("gatewayDescription")->text(), QStringLiteral("Ghana-focused gateway (card + MoMo)."));
    type(first, "typed-for-kowri");
    click(button<QPushButton>(payment, "Online"));
    EXPECT_TRUE(first->text().isEmpty());
    click(button<QPushButton>(payment, "Online"));  // the same mode again keeps what is typed
    type(first, "kowri-api");
    click(button<QPushButton>(payment, "Online"));
    EXPECT_EQ(first->text(), QStringLiteral("kowri-api"));

    // Saving would remove Paystack's keys: asked first, and Cancel removes nothing.
    save(payment);
    ASSERT_NE(payment->removalQuestion(), nullptr);
    EXPECT_EQ(payment->removalQuestion()->findChild<QLabel *>("removeKeysText")->text(),
              QStringLiteral("Saving will remove the saved keys of Paystack. Continue?"));
    click(payment->removalQuestion()->findChild<QPushButton *>("cancelRemoveKeys"));
    EXPECT_TRUE(waitUntil([&] { return payment->removalQuestion() == nullptr; }));
    processEvents();
    EXPECT_EQ(stored().value("paymentConfig").toMap().value("gateway"), Value("paystack"));
    EXPECT_EQ(savedKeys(), (QStringList{"paystackPublicKey", "paystackSecretKey"}));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_1"));
    EXPECT_EQ(first->text(), QStringLiteral("kowri-api")) << "what was typed stays for another try";
    EXPECT_EQ(banner(payment), QString()) << "the earlier save's message is not this answer";

    save(payment);
    ASSERT_NE(payment->removalQuestion(), nullptr);
    click(payment->removalQuestion()->findChild<QPushButton *>("confirmRemoveKeys"));
    EXPECT_TRUE(waitUntil([&] { return banner(payment) == QStringLiteral("Payment configuration saved."); }));
    EXPECT_EQ(stored().value("paymentConfig").toMap().value("gateway"), Value("kowri"));
    EXPECT_EQ(savedKeys(), QStringList{"kowriPublicKey"});
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::nullopt);
    EXPECT_EQ(vaultValue("kowriPublicKey"), std::optional<QString>("kowri-api"));

    // Back to Paystack: its keys are gone, so the hints name the keys again.
    click(button<Chip>(payment, "Paystack"));
    EXPECT_EQ(hint(first), QStringLiteral("Public Key (pk_live_…)"));
    EXPECT_EQ(hint(second), QStringLiteral("Secret Key (sk_live_…)"));
}

TEST_F(PaymentCardTest, AnUnknownStoredGatewayUsesPaystacksLabelsAndKeepsItsId)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}, {"gateway", "hubtel"}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    for (const Chip *chip : payment->findChildren<Chip *>())
        EXPECT_FALSE(chip->isChecked()) << chip->text().toStdString();
    EXPECT_EQ(payment->findChild<QLabel *>("gatewayDescription")->text(), QStringLiteral("Card and MoMo payments in Ghana."));
    type(payment->secondKeyInput(), "hubtel-secret");
    save(payment);
    EXPECT_EQ(savedKeys(), QStringList{"hubtelSecretKey"});
    EXPECT_EQ(vaultValue("hubtelSecretKey"), std::optional<QString>("hubtel-secret"));
}

TEST_F(PaymentCardTest, AFailedSaveKeepsTheTypedKeys)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    CloudFunctions::setInvoker([](const QString &, const QString &, const ValueMap &) {
        return QtFuture::makeExceptionalFuture<ValueMap>(Error("unavailable", "The server cannot be reached."));
    });
    type(payment->firstKeyInput(), "pk_live_1");
    save(payment);
    EXPECT_EQ(banner(payment), QStringLiteral("The server cannot be reached."));
    EXPECT_EQ(payment->firstKeyInput()->text(), QStringLiteral("pk_live_1"));
    EXPECT_FALSE(stored().value("paymentConfig").toMap().contains("gateway"));
}

// ---- Logo, ID prefixes, image policy -----------------------------------------------

class LogoCardTest : public AdminSettingsTest {
protected:
    void SetUp() override
    {
        AdminSettingsTest::SetUp();
        SettingsLogoServices services;
        services.pickImage = [this] { return QtFuture::makeReadyFuture(picked_); };
        services.upload = [this](const QString &path, const QByteArray &bytes, const QString &type) {
            if (failUploads_)
                return QtFuture::makeExceptionalFuture<void>(Error("unavailable", "Storage is offline."));
            ++uploads_;
            return storage_->upload(path, bytes, type).then([](const QString &) {});
        };
        services.downloadUrl = [this](const QString &path) { return QtFuture::makeReadyFuture(storage_->downloadUrl(path)); };
        AdminSettingsScreen::setLogoServices(services);
    }
    QString png()
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 30, 128));
        const QString path = dir_.filePath("logo.png");
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString picked_;
    bool failUploads_ = false;
    int uploads_ = 0;
};

TEST_F(LogoCardTest, APictureIsStoredAsJpegAndRecordedInTheSchool)
{
    signInAdmin();
    auto screen = openScreen();
    auto *logo = card<LogoCard>(*screen);
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Upload Logo"));
    EXPECT_EQ(logo->findChild<QLabel *>("logoPreview")->accessibleName(), QStringLiteral("No logo"));

    // Cancelled: nothing changes.
    await(logo->pickAndUploadLogo());
    EXPECT_EQ(uploads_, 0);

    // A failed upload is silent.
    picked_ = png();
    failUploads_ = true;
    await(logo->pickAndUploadLogo());
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Upload Logo"));
    EXPECT_FALSE(logo->isUploading());
    EXPECT_FALSE(stored().contains("logoUrl"));

    failUploads_ = false;
    click(logo->uploadButton());
    EXPECT_TRUE(waitUntil([&] { return !logo->isUploading() && !logo->logoUrl().isEmpty(); }));
    const QString url = storage_->downloadUrl("schools/A/logo");
    EXPECT_EQ(stored().value("logoUrl"), Value(url));
    EXPECT_EQ(logo->logoUrl(), url);
    EXPECT_EQ(storage_->contentType("schools/A/logo"), QStringLiteral("image/jpeg"));
    const QByteArray bytes = await(storage_->fetch(url));
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
    QImage back;
    EXPECT_TRUE(back.loadFromData(bytes, "JPEG"));
    EXPECT_EQ(back.size(), QSize(40, 30));
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Change Logo"));
    EXPECT_EQ(logo->findChild<QLabel *>("logoPreview")->accessibleName(), QStringLiteral("School logo"));

    // A file that is no picture is not uploaded.
    QFile text(dir_.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    picked_ = text.fileName();
    await(logo->pickAndUploadLogo());
    EXPECT_EQ(uploads_, 1);
}

TEST_F(LogoCardTest, AStoredLogoThatCannotBeFetchedShowsABrokenPicture)
{
    signInAdmin();
    merge(school(), {{"logoUrl", "lorvane-storage:///schools/A/missing"}});
    auto screen = openScreen();
    auto *logo = card<LogoCard>(*screen);
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Change Logo"));
    EXPECT_TRUE(waitUntil([&] {
        return logo->findChild<QLabel *>("logoPreview")->accessibleName() == QStringLiteral("The logo cannot be shown");
    }));
}

TEST_F(AdminSettingsTest, IdPrefixesAreStoredUpperCasedAndTrimmed)
{
    signInAdmin();
    auto screen = openScreen();
    auto *prefixes = card<IdConfigCard>(*screen);
    EXPECT_EQ(input(prefixes, "Staff ID Prefix")->placeholderText(), QStringLiteral("e.g. WABC25 (auto-built if blank)"));
    type(input(prefixes, "Staff ID Prefix"), " wabc25 ");
    type(input(prefixes, "Student ID Prefix"), "");
    save(prefixes);
    EXPECT_EQ(banner(prefixes), QStringLiteral("ID prefixes saved."));
    EXPECT_EQ(stored().value("staffIdPrefix"), Value("WABC25"));
    EXPECT_EQ(stored().value("studentIdPrefix"), Value(""));
    EXPECT_EQ(input(prefixes, "Staff ID Prefix")->text(), QStringLiteral(" wabc25 "));
}

TEST(ImagePolicyLimit, OnlyAWholeNumberIsALimit)
{
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"12", 12}, {" 7 ", 7}, {"0", 0}, {"", std::nullopt}, {"abc", std::nullopt}, {"2.5", std::nullopt},
        {"-3", std::nullopt},
    };
    for (const auto &[text, limit] : cases)
        EXPECT_EQ(ImagePolicyCard::limitFromText(QString::fromLatin1(text)), limit) << text;
}

TEST_F(AdminSettingsTest, TheImagePolicyDefaultsAndKeepsAHiddenLimit)
{
    signInAdmin();
    {
        auto screen = openScreen();
        auto *policy = card<ImagePolicyCard>(*screen);
        EXPECT_TRUE(button<ToggleSwitch>(policy, "Teachers can upload images")->isChecked());
        EXPECT_FALSE(button<ToggleSwitch>(policy, "Parents can upload images")->isChecked());
        EXPECT_TRUE(input(policy, "Teacher monthly limit")->isVisibleTo(policy));
        EXPECT_FALSE(input(policy, "Parent monthly limit")->isVisibleTo(policy));
        save(policy);
        EXPECT_EQ(messageLine(policy), QStringLiteral("Image upload policy saved."));
        EXPECT_EQ(stored().value("imagePolicy"),
                  Value(ValueMap{{"teacherEnabled", true}, {"teacherMonthlyLimit", Value()},
                                 {"parentEnabled", false}, {"parentMonthlyLimit", Value()}}));
    }
    merge(school(), {{"imagePolicy", ValueMap{{"teacherEnabled", true}, {"teacherMonthlyLimit", 7.9},
                                              {"parentEnabled", true}, {"parentMonthlyLimit", "ten"}}}});
    auto screen = openScreen();
    auto *policy = card<ImagePolicyCard>(*screen);
    EXPECT_EQ(input(policy, "Teacher monthly limit")->text(), QStringLiteral("7"));
    EXPECT_EQ(input(policy, "Parent monthly limit")->text(), QString());
    type(input(policy, "Parent monthly limit"), "2.5");
    click(button<ToggleSwitch>(policy, "Teachers can upload images"));
    EXPECT_FALSE(input(policy, "Teacher monthly limit")->isVisibleTo(policy));
    save(policy);
    EXPECT_EQ(stored().value("imagePolicy"),
              Value(ValueMap{{"teacherEnabled", false}, {"teacherMonthlyLimit", 7},
                             {"parentEnabled", true}, {"parentMonthlyLimit", Value()}}));
}

TEST(SettingsBanner, ASuccessAfterAFailureIsShownInTheSuccessColour)
{
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        settings::Banner banner;
        settings::MessageLine line;
        banner.setMessage(QStringLiteral("Refused."), false);
        line.setMessage(QStringLiteral("Refused."), false);
        EXPECT_EQ(banner.findChild<QLabel *>()->palette().color(QPalette::WindowText),
                  AppTheme::color(ThemeRole::OnErrorContainer));
        EXPECT_EQ(line.findChild<QLabel *>()->palette().color(QPalette::WindowText), AppTheme::color(ThemeRole::Error));
        banner.setMessage(QStringLiteral("Saved."), true);
        line.setMessage(QStringLiteral("Saved."), true);
        EXPECT_EQ(banner.findChild<QLabel *>()->palette().color(QPalette::WindowText), settings::successInk()) << dark;
        EXPECT_EQ(line.findChild<QLabel *>()->palette().color(QPalette::WindowText), settings::successInk()) << dark;
    }
    AppTheme::light().apply(*qApp);
}

// ---- Looks -------------------------------------------------------------------------------

// Every card's texts, with their messages showing, in both themes, wide and
// narrow. With LORVANE_LOOKS_DIR set, each is also saved as a PNG.
TEST_F(AdminSettingsTest, EveryTextIsReadableInBothThemes)
{
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "hybrid"}, {"gateway", "paystack"}}},
                     {"email", "office@accrabasic.edu.gh"}});
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800, 600}) {
            auto screen = openScreen(QSize(width, 720));
            auto *info = card<SchoolInfoCard>(*screen);
            save(info);  // a success banner
            auto *security = card<SecurityCard>(*screen);
            save(security);  // a failure banner
            save(card<NotificationsCard>(*screen));
            processEvents();
            const QString name = QStringLiteral("settings-%1-%2").arg(width).arg(dark ? "dark" : "light");
            expectReadableText(screen.get(), name);
            if (!out.isEmpty()) {
                QWidget *content = screen->findChild<QWidget *>("settingsContent");
                content->grab().save(QStringLiteral("%1/%2-full.png").arg(out, name));
                screen->grab().save(QStringLiteral("%1/%2.png").arg(out, name));
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
