// Choosing where the records are kept: the address check, the certificate
// check, the settings the host program reads at its next start, the restart,
// and what the welcome page says is in use.
#include "fake_cloud_core.h"

#include "lib/root/app_start.h"
#include "lib/screens/auth/server_choice_dialog.h"
#include "lib/services/server_link.h"
#include "lib/screens/auth/server_choice_settings.h"
#include "lib/screens/auth/welcome_screen.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/elided_label.h"
#include "readable_text.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// A self-signed certificate for "school-server", as `lorvane-server init` makes one.
constexpr char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBhzCCAS2gAwIBAgIUQ4411UrTzOIcmg5iOdfA/0aFR0wwCgYIKoZIzj0EAwIw
GDEWMBQGA1UEAwwNc2Nob29sLXNlcnZlcjAgFw0yNjEyMTQxODM0MzRaGA8yMTI2
MTEyMDE4MzQzNFowGDEWMBQGA1UEAwwNc2Nob29sLXNlcnZlcjBZMBMGByqGSM49
AgEGCCqGSM49AwEHA0IABHgg9u7XVkf2hfqYdPFdDK8s/VGm/ohwOyQi1sL4ibf/
qU9odlRtsJLbmPeLNvk7I3uiW3R6cE09Y/jRtU7ZRqGjUzBRMB0GA1UdDgQWBBQI
2ceySJcDk74RU964xASiRaj89DAfBgNVHSMEGDAWgBQI2ceySJcDk74RU964xASi
Raj89DAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIFjzAsfXFa8s
WV8PfC/pSNLL19P9XIs5BWi3TyRXR3cVAiEAs9ITdiFEO2BSw0lsnCBv2Hz7YKpG
+ebiMks/n1CeuIU=
-----END CERTIFICATE-----
)";

const QString kAddressKey = QStringLiteral("server/address");
const QString kCertificateKey = QStringLiteral("server/certificate");

class ServerChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Lorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("Lorvane"));
        useSettingsFolder(dir_.filePath(QStringLiteral("config")));
        ServerChoiceDialog::setServices({[this] { return QtFuture::makeReadyFuture(picked_); },
                                         [this] {
                                             ++restarts_;
                                             return restartWorks_;
                                         }});
        AppTheme::light().apply(*qApp);
    }

    void TearDown() override
    {
        AppTheme::light().apply(*qApp);
        ServerChoiceDialog::setServices({});
        ServerLink::setSource({});
    }

    static void useSettingsFolder(const QString &folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }
    static QVariant setting(const QString &key) { return QSettings().value(key); }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The dialog as the welcome page opens it.
    ServerChoiceDialog *openDialog(WelcomeScreen &welcome)
    {
        welcome.resize(1280, 720);
        welcome.show();
        QTest::mouseClick(button(&welcome, QStringLiteral("Connect to a school server")), Qt::LeftButton);
        auto *dialog = welcome.findChild<ServerChoiceDialog *>();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }

    static QPushButton *button(QWidget *root, const QString &name)
    {
        for (auto *candidate : root->findChildren<QPushButton *>()) {
            if (candidate->accessibleName() == name && candidate->isVisibleTo(root))
                return candidate;
        }
        ADD_FAILURE() << "no button named " << name.toStdString();
        return nullptr;
    }
    static void click(QWidget *root, const QString &name) { QTest::mouseClick(button(root, name), Qt::LeftButton); }
    static void typeAddress(QDialog *dialog, const QString &text)
    {
        auto *field = dialog->findChild<QLineEdit *>();
        field->clear();
        QTest::keyClicks(field, text);
    }

    QTemporaryDir dir_;
    QString picked_;
    int restarts_ = 0;
    bool restartWorks_ = true;
};

TEST_F(ServerChoiceTest, OnlyASecureServerAddressIsAccepted)
{
    const QString secure = QStringLiteral("Only secure addresses are accepted: start with wss://.");
    const QString scheme = QStringLiteral("The address starts with wss:// (for example wss://school-server:7443).");
    const QString host = QStringLiteral("Enter the server's name or IP address after wss://.");
    const QString port = QStringLiteral("The port is a number from 1 to 65535.");
    const QString extra = QStringLiteral("Only wss://host or wss://host:port is accepted, with nothing after it.");
    const struct {
        const char *typed;
        const char *stored;  // empty: refused
        QString error;
    } cases[] = {
        {"wss://school-server:7443", "wss://school-server:7443", {}},
        {"  WSS://Office-PC.Accra-Basic.edu.gh  ", "wss://office-pc.accra-basic.edu.gh", {}},
        {"wss://192.168.1.20:7443", "wss://192.168.1.20:7443", {}},
        {"wss://[FD00::1]:7443", "wss://[fd00::1]:7443", {}},
        {"wss://localhost:07443", "wss://localhost:7443", {}},
        {"", "", QStringLiteral("Enter the school server's address.")},
        {"ws://school-server:7443", "", secure},
        {"https://school-server", "", scheme},
        {"school-server:7443", "", scheme},
        {"wss://", "", host},
        {"wss://-office-.lan", "", host},
        {"wss://office..lan", "", host},
        {"wss://256.1.1.1", "", host},
        {"wss://1.2.3", "", host},
        {"wss://[zz::1]:7443", "", host},
        {"wss://[fe80::1%eth0]:7443", "", host},
        {"wss://[fd00::1", "", QStringLiteral("The IPv6 address is missing its closing ].")},
        {"wss://fd00::1", "", QStringLiteral("Write an IPv6 address in brackets, as in wss://[fd00::1]:7443.")},
        {"wss://school-server:", "", port},
        {"wss://school-server:0", "", port},
        {"wss://school-server:65536", "", port},
        {"wss://school-server:74x3", "", port},
        {"wss://school-server:7443/", "", extra},
        {"wss://school-server:7443/api", "", extra},
        {"wss://head@school-server", "", extra},
        {"wss://school-server?x=1", "", extra},
        {"wss://school-server#top", "", extra},
        {"wss://school server", "", extra},
        {"wss://[fd00::1]x", "", extra},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const serverchoice::AddressCheck check = serverchoice::checkAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(check.address, QString::fromLatin1(c.stored));
        EXPECT_EQ(check.error, c.error);
    }
}

TEST_F(ServerChoiceTest, OnlyAFileHoldingAPemCertificateServesAsTheServersCertificate)
{
    const struct {
        const char *what;
        QString path;
        QString problem;
    } cases[] = {
        {"a certificate", writeFile(QStringLiteral("server.crt"), kCertificate), {}},
        {"its private key instead", writeFile(QStringLiteral("server.key"), "-----BEGIN PRIVATE KEY-----\nMIGH\n-----END PRIVATE KEY-----\n"),
         QStringLiteral("This file holds no certificate in PEM form.")},
        {"an empty file", writeFile(QStringLiteral("empty.pem"), ""), QStringLiteral("This file holds no certificate in PEM form.")},
        {"a missing file", dir_.filePath(QStringLiteral("gone.crt")), QStringLiteral("The certificate file could not be read.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(serverchoice::certificateProblem(c.path), c.problem);
    }
}

TEST_F(ServerChoiceTest, ARestartLeavesOutAServerNamedOnTheCommandLine)
{
    const auto list = [](const char *text) {
        return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    const struct {
        const char *given;
        const char *kept;
    } cases[] = {
        {"", ""},
        {"--verbose", "--verbose"},
        {"--server wss://a:7443 --verbose", "--verbose"},
        {"--server=wss://a:7443 --server-certificate /srv/server.crt", ""},
        {"--server-certificate=/srv/server.crt --theme dark", "--theme dark"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(serverchoice::restartArguments(list(c.given)), list(c.kept));
    }
}

TEST_F(ServerChoiceTest, ARefusedAddressIsShownUnderTheFieldAndAGoodOneIsSavedWithItsCertificate)
{
    WelcomeScreen welcome;
    ServerChoiceDialog *dialog = openDialog(welcome);
    ASSERT_NE(dialog, nullptr);

    typeAddress(dialog, QStringLiteral("ws://school-server:7443"));
    click(dialog, QStringLiteral("Save"));
    EXPECT_EQ(dialog->addressError(), QStringLiteral("Only secure addresses are accepted: start with wss://."));
    EXPECT_FALSE(dialog->isSaved());
    EXPECT_FALSE(setting(kAddressKey).isValid());
    // Typing again clears the message.
    QTest::keyClick(dialog->findChild<QLineEdit *>(), Qt::Key_Backspace);
    EXPECT_EQ(dialog->addressError(), QString());

    picked_ = writeFile(QStringLiteral("server.crt"), kCertificate);
    click(dialog, QStringLiteral("Choose file…"));
    ASSERT_TRUE(waitUntil([&] { return dialog->certificate() == picked_; }));
    EXPECT_TRUE(button(dialog, QStringLiteral("Remove certificate"))->isVisible());
    typeAddress(dialog, QStringLiteral(" WSS://School-Server:7443 "));
    QTest::keyClick(dialog->findChild<QLineEdit *>(), Qt::Key_Return);
    ASSERT_TRUE(dialog->isSaved());
    EXPECT_EQ(setting(kAddressKey).toString(), QStringLiteral("wss://school-server:7443"));
    EXPECT_EQ(setting(kCertificateKey).toString(), picked_);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("savedText"))->text(),
              QStringLiteral("From the next start, Lorvane keeps its records on the school server "
                             "wss://school-server:7443."));

    QPointer<ServerChoiceDialog> closing(dialog);
    click(dialog, QStringLiteral("Later"));
    EXPECT_TRUE(!closing || !closing->isVisible());
    EXPECT_EQ(restarts_, 0);
}

TEST_F(ServerChoiceTest, AServersReplicasAreListedWithCommasAndSavedAsAList)
{
    QSettings().setValue(kAddressKey, QStringList{QStringLiteral("wss://old-a:7443"), QStringLiteral("wss://old-b:7443")});
    WelcomeScreen welcome;
    ServerChoiceDialog *dialog = openDialog(welcome);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit *>()->text(), QStringLiteral("wss://old-a:7443, wss://old-b:7443"));

    // The one refused is named; nothing is saved.
    typeAddress(dialog, QStringLiteral("wss://replica-a:7443, ws://replica-b:7443"));
    click(dialog, QStringLiteral("Save"));
    EXPECT_EQ(dialog->addressError(),
              QStringLiteral("ws://replica-b:7443: Only secure addresses are accepted: start with wss://."));
    EXPECT_FALSE(dialog->isSaved());

    typeAddress(dialog, QStringLiteral(" wss://replica-a:7443,WSS://Replica-B:7443 , wss://replica-a:7443,"));
    click(dialog, QStringLiteral("Save"));
    ASSERT_TRUE(dialog->isSaved());
    EXPECT_EQ(setting(kAddressKey).toStringList(),
              (QStringList{QStringLiteral("wss://replica-a:7443"), QStringLiteral("wss://replica-b:7443")}));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("savedText"))->text(),
              QStringLiteral("From the next start, Lorvane keeps its records on the school server "
                             "wss://replica-a:7443, wss://replica-b:7443."));
}

TEST_F(ServerChoiceTest, AFileThatIsNoCertificateIsRefusedAndNothingIsKept)
{
    WelcomeScreen welcome;
    ServerChoiceDialog *dialog = openDialog(welcome);
    ASSERT_NE(dialog, nullptr);
    picked_ = writeFile(QStringLiteral("notes.pem"), "not a certificate\n");
    click(dialog, QStringLiteral("Choose file…"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->certificateError().isEmpty(); }));
    EXPECT_EQ(dialog->certificateError(), QStringLiteral("This file holds no certificate in PEM form."));
    EXPECT_EQ(dialog->certificate(), QString());
    EXPECT_FALSE(button(dialog, QStringLiteral("Choose file…"))->isHidden());

    // A certificate kept from an earlier choice that has gone since stops the save.
    const QString kept = writeFile(QStringLiteral("old.crt"), kCertificate);
    QSettings().setValue(kCertificateKey, kept);
    QSettings().setValue(kAddressKey, QStringLiteral("wss://old-server:7443"));
    ServerChoiceDialog reopened(&welcome);
    ASSERT_TRUE(QFile::remove(kept));
    reopened.show();
    click(&reopened, QStringLiteral("Save"));
    EXPECT_EQ(reopened.certificateError(), QStringLiteral("The certificate file could not be read."));
    EXPECT_FALSE(reopened.isSaved());
    // Removing it lets the address be saved alone.
    click(&reopened, QStringLiteral("Remove certificate"));
    click(&reopened, QStringLiteral("Save"));
    EXPECT_TRUE(reopened.isSaved());
    EXPECT_FALSE(setting(kCertificateKey).isValid());
    EXPECT_EQ(setting(kAddressKey).toString(), QStringLiteral("wss://old-server:7443"));
}

TEST_F(ServerChoiceTest, ThisComputerOnlyClearsTheSavedServer)
{
    const QString certificate = writeFile(QStringLiteral("server.crt"), kCertificate);
    QSettings().setValue(kAddressKey, QStringLiteral("wss://school-server:7443"));
    QSettings().setValue(kCertificateKey, certificate);
    WelcomeScreen welcome;
    ServerChoiceDialog *dialog = openDialog(welcome);
    ASSERT_NE(dialog, nullptr);
    // The form starts from what is saved.
    EXPECT_EQ(dialog->findChild<QLineEdit *>()->text(), QStringLiteral("wss://school-server:7443"));
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("certificateName"))->text(), QStringLiteral("server.crt"));

    click(dialog, QStringLiteral("This computer only"));
    ASSERT_TRUE(dialog->isSaved());
    EXPECT_FALSE(setting(kAddressKey).isValid());
    EXPECT_FALSE(setting(kCertificateKey).isValid());
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("savedText"))->text(),
              QStringLiteral("From the next start, Lorvane keeps its records on this computer."));
}

TEST_F(ServerChoiceTest, RestartNowRestartsOrSaysItCouldNot)
{
    for (const bool works : {true, false}) {
        SCOPED_TRACE(works);
        restartWorks_ = works;
        restarts_ = 0;
        WelcomeScreen welcome;
        ServerChoiceDialog *dialog = openDialog(welcome);
        ASSERT_NE(dialog, nullptr);
        typeAddress(dialog, QStringLiteral("wss://school-server"));
        click(dialog, QStringLiteral("Save"));
        QPointer<ServerChoiceDialog> shown(dialog);
        click(dialog, QStringLiteral("Restart now"));
        EXPECT_EQ(restarts_, 1);
        if (works) {
            EXPECT_TRUE(!shown || !shown->isVisible());
        } else {
            ASSERT_TRUE(shown && shown->isVisible());
            EXPECT_EQ(shown->formError(), QStringLiteral("Lorvane could not start again. Close it and open it again."));
        }
    }
}

TEST_F(ServerChoiceTest, SettingsThatCannotBeWrittenAreReportedNotSaved)
{
    // The settings folder's place is taken by a file, so nothing can be written there.
    const QString blocked = writeFile(QStringLiteral("blocked"), "a file, not a folder");
    useSettingsFolder(blocked);
    WelcomeScreen welcome;
    ServerChoiceDialog *dialog = openDialog(welcome);
    ASSERT_NE(dialog, nullptr);
    typeAddress(dialog, QStringLiteral("wss://school-server:7443"));
    click(dialog, QStringLiteral("Save"));
    EXPECT_FALSE(dialog->isSaved());
    EXPECT_EQ(dialog->formError(),
              QStringLiteral("The choice could not be saved: the program's settings file cannot be written."));
}

TEST_F(ServerChoiceTest, TheWelcomePageSaysWhereThisRunKeepsItsRecords)
{
    const struct {
        const char *what;
        std::optional<QString> server;  // none: no cloud plug-in followed
        QString shown;
        QString newSchools;
    } cases[] = {
        {"before the start", std::nullopt, QStringLiteral("Records: this computer"),
         QStringLiteral("New school? Visit ") + WelcomeScreen::registrationSite() + QStringLiteral(" to register.")},
        {"embedded", QString(), QStringLiteral("Records: this computer"),
         QStringLiteral("New school? Visit ") + WelcomeScreen::registrationSite() + QStringLiteral(" to register.")},
        // Its schools register with it, from the sign-up page the login page opens.
        {"a school server", QStringLiteral("wss://school-server:7443"),
         QStringLiteral("Records: wss://school-server:7443"),
         QStringLiteral("New school? Choose Sign In, then Register your school, to register it with this school server.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeEngine engine;
        std::unique_ptr<FakeCloudCore> core;
        if (c.server) {
            core = std::make_unique<FakeCloudCore>(*c.server);
            engine.add(engine::CloudCorePlugin::registrationName, core.get());
            connectServerChoice(engine);
        }
        WelcomeScreen welcome;
        auto *where = welcome.findChild<ElidedLabel *>(QStringLiteral("recordsLocation"));
        ASSERT_NE(where, nullptr);
        EXPECT_EQ(where->text(), c.shown);
        EXPECT_EQ(where->accessibleName(), c.shown);
        auto *footer = welcome.findChild<QLabel *>(QStringLiteral("welcomeFooter"));
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->text(), c.newSchools);
        disconnectServerChoice();
    }
}

TEST_F(ServerChoiceTest, TheDialogReadsWellInBothThemes)
{
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const bool saved : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(dark ? "dark" : "light", saved ? "saved" : "with errors").toStdString());
            WelcomeScreen welcome;
            ServerChoiceDialog *dialog = openDialog(welcome);
            ASSERT_NE(dialog, nullptr);
            if (saved) {
                restartWorks_ = false;
                typeAddress(dialog, QStringLiteral("wss://school-server:7443"));
                click(dialog, QStringLiteral("Save"));
                click(dialog, QStringLiteral("Restart now"));
            } else {
                picked_ = writeFile(QStringLiteral("notes.pem"), "not a certificate\n");
                click(dialog, QStringLiteral("Choose file…"));
                ASSERT_TRUE(waitUntil([&] { return !dialog->certificateError().isEmpty(); }));
                typeAddress(dialog, QStringLiteral("ws://school-server"));
                click(dialog, QStringLiteral("Save"));
            }
            processEvents();
            expectReadableText(dialog, QStringLiteral("server choice"));
            expectReadableText(&welcome, QStringLiteral("welcome"));
        }
    }
}

}  // namespace
}  // namespace lorvane::test
