// The strip above every page while the school server is out of reach: it
// follows the cloud plug-in without being asked, stays away when the records
// are on this computer, and reads well in both themes.
#include "fake_cloud_core.h"

#include "lib/root/app_start.h"
#include "lib/root/lorvane_app.h"
#include "lib/root/server_banner.h"
#include "lib/services/server_link.h"
#include "lib/router/app_router.h"
#include "lib/services/cloud_fixture.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/page_navigator.h"
#include "platform/prefs/preferences.h"
#include "readable_text.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace lorvane::test {
namespace {

class ServerBannerTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
    }
    void TearDown() override
    {
        app_.reset();
        processEvents();
        disconnectServerChoice();
        AppTheme::light().apply(*qApp);
        prefs::Preferences::setLocationForTests(QString());
        CloudFixture::TearDown();
    }

    // The program's root on a cloud plug-in that keeps the records at `address`.
    FakeCloudCore &start(const QString &address, bool reachable = true)
    {
        core_ = std::make_unique<FakeCloudCore>(address);
        core_->setReachable(reachable);
        engine_.add(engine::CloudCorePlugin::registrationName, core_.get());
        connectServerChoice(engine_);
        ProviderContainer::Options options;
        options.platformIsDark = [] { return false; };
        app_ = std::make_unique<LorvaneApp>(options);
        app_->resize(1280, 720);
        app_->show();
        processEvents();
        return *core_;
    }
    ServerBanner *banner() const { return app_->findChild<ServerBanner *>(); }

    FakeEngine engine_;
    std::unique_ptr<FakeCloudCore> core_;
    std::unique_ptr<LorvaneApp> app_;
};

TEST_F(ServerBannerTest, ShowsAbovePagesWhileTheSchoolServerIsOutOfReach)
{
    FakeCloudCore &core = start(QStringLiteral("wss://school-server:7443"));
    ServerBanner *strip = banner();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());

    core.setReachable(false);
    EXPECT_FALSE(strip->isVisible()) << "not before the grace has passed";
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
    processEvents();
    // Above the page on screen, which still shows below it.
    QWidget *pages = app_->navigator();
    EXPECT_LE(strip->geometry().bottom(), pages->geometry().top());
    EXPECT_TRUE(pages->isVisible());
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(strip);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::AlertMessage);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Cannot reach the school server"));
    EXPECT_EQ(spoken->text(QAccessible::Description),
              QStringLiteral("Changes you make now are not saved. Lorvane keeps trying to reconnect."));

    // A page opened while the server is away shows under the strip too.
    app_->router().go(QStringLiteral("/welcome"));
    ASSERT_TRUE(waitUntil([&] { return app_->currentLocation() == QStringLiteral("/welcome"); }));
    EXPECT_TRUE(strip->isVisible());

    core.setReachable(true);
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(ServerBannerTest, SaysSoWhenTheServerCannotReachItsDatabase)
{
    FakeCloudCore &core = start(QStringLiteral("wss://school-server:7443"));
    ServerBanner *strip = banner();
    ASSERT_NE(strip, nullptr);
    const auto spoken = [&] {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(strip);
        return std::make_pair(face->text(QAccessible::Name), face->text(QAccessible::Description));
    };
    const auto shownTexts = [&] {
        QStringList texts;
        for (const QLabel *label : strip->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts;
    };

    core.setStoreReachable(false);
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
    const QString storeTitle = QStringLiteral("The school server cannot reach its database");
    const QString storeExplanation =
        QStringLiteral("Changes you make now are not saved. The school server keeps trying to reach it.");
    EXPECT_EQ(spoken(), std::make_pair(storeTitle, storeExplanation));
    // Which of the server's replicas it is, as each is run apart.
    EXPECT_EQ(shownTexts(),
              (QStringList{storeTitle, storeExplanation, QStringLiteral("School server in use: wss://school-server:7443")}));

    // The server itself lost: that is what the person needs to know first.
    // The link has moved on to another address, and the strip says which.
    core.setAddress(QStringLiteral("wss://replica-b:7443"));
    core.setReachable(false);
    EXPECT_EQ(spoken().first, QStringLiteral("Cannot reach the school server"));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Cannot reach the school server")));
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("School server in use: wss://replica-b:7443")));
    core.setReachable(true);
    EXPECT_EQ(spoken().first, storeTitle);
    EXPECT_TRUE(strip->isVisible());

    core.setStoreReachable(true);
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(ServerBannerTest, ShowsOnlyForAServerThatStaysOutOfReach)
{
    const struct {
        const char *what;
        QString address;
        bool reachableAtStart;
        std::vector<bool> flips;
        bool shown;
    } cases[] = {
        {"records on this computer", QString(), true, {false}, false},
        {"a blip that mends itself", QStringLiteral("wss://school-server:7443"), true, {false, true}, false},
        {"lost again after a blip", QStringLiteral("wss://school-server:7443"), true, {false, true, false}, true},
        {"out of reach from the start", QStringLiteral("wss://school-server:7443"), false, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeCloudCore &core = start(c.address, c.reachableAtStart);
        for (const bool reachable : c.flips)
            core.setReachable(reachable);
        if (c.shown)
            ASSERT_TRUE(waitUntil([&] { return banner() && banner()->isVisible(); }));
        else
            QTest::qWait(ServerBanner::kGraceMs + 200);  // past the grace, and still hidden
        ASSERT_NE(banner(), nullptr);
        EXPECT_EQ(banner()->isVisible(), c.shown);
        app_.reset();
        processEvents();
        disconnectServerChoice();
    }
}

// A link the test steers by hand: reachability, and saves whose answer was lost.
struct HandLink {
    bool reachable = true;
    int unsettled = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> followers;
    std::vector<std::pair<QPointer<QObject>, std::function<void(int)>>> writeFollowers;

    void install()
    {
        ServerLink::setSource({[] { return QStringLiteral("wss://school-server:7443"); },
                               [this] { return reachable; },
                               [this](QObject *context, std::function<void()> slot) {
                                   followers.emplace_back(context, std::move(slot));
                                   return QMetaObject::Connection();
                               },
                               [] { return true; }});
        ServerLink::setWriteSource({[this] { return unsettled; },
                                    [this](QObject *context, std::function<void(int)> slot) {
                                        writeFollowers.emplace_back(context, std::move(slot));
                                        return QMetaObject::Connection();
                                    }});
    }
    void setReachable(bool now)
    {
        reachable = now;
        for (auto &[context, slot] : followers)
            if (context)
                slot();
    }
    void setUnsettled(int count, int outcome = -1)
    {
        unsettled = count;
        for (auto &[context, slot] : writeFollowers)
            if (context)
                slot(outcome);
    }
};

// A save in flight when the server went away: while the server is away the
// strip says the save is not known yet and not to enter it again; once the
// link is back and the server has said, it tells "Saved" or "Not saved"
// until dismissed.
TEST_F(ServerBannerTest, TellsWhatBecameOfASaveWhoseAnswerWasLost)
{
    using Outcome = ServerLink::WriteOutcome;
    const struct {
        Outcome outcome;
        const char *title;
        const char *explanation;
    } cases[] = {
        {Outcome::Saved, "Saved", "The save the school server had not answered reached it and is stored."},
        {Outcome::NotSaved, "Not saved", "The save the school server had not answered did not reach it. Enter it again."},
        {Outcome::Unknowable, "Not known whether it was saved",
         "The school server was out of reach too long to tell. Look whether it is there before entering it again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        HandLink link;
        link.install();
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *strip = new ServerBanner(&page);
        column->addWidget(strip);
        page.show();
        const auto spoken = [&] {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(strip);
            return std::make_pair(face->text(QAccessible::Name), face->text(QAccessible::Description));
        };

        link.setReachable(false);
        link.setUnsettled(1);
        ASSERT_TRUE(waitUntil([&] { return strip->isVisible(); }));
        EXPECT_EQ(spoken().first, QStringLiteral("Cannot reach the school server"));
        EXPECT_TRUE(spoken().second.contains(QLatin1String("One save is not known yet to have been stored: don't enter it again.")));

        // Back, and the server not asked yet: still not known, said at once.
        link.setReachable(true);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(spoken().first, QStringLiteral("Not known yet whether your save was stored"));
        auto *dismiss = strip->findChild<QPushButton *>();
        ASSERT_NE(dismiss, nullptr);
        EXPECT_FALSE(dismiss->isVisible());

        link.setUnsettled(0, int(c.outcome));
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(spoken(), std::make_pair(QString::fromUtf8(c.title), QString::fromUtf8(c.explanation)));
        ASSERT_TRUE(dismiss->isVisible());
        QTest::mouseClick(dismiss, Qt::LeftButton);
        EXPECT_FALSE(strip->isVisible());
        ServerLink::setSource({});
        ServerLink::setWriteSource({});
    }
}

TEST_F(ServerBannerTest, ReadsWellInBothThemesAndWidths)
{
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            QWidget page;
            auto *column = new QVBoxLayout(&page);
            column->setContentsMargins(0, 0, 0, 0);
            auto *strip = new ServerBanner(&page);
            column->addWidget(strip);
            column->addStretch(1);
            // A banner made before the plug-in is followed stays hidden; show it as the plug-in would.
            strip->show();
            page.resize(width, 720);
            page.show();
            processEvents();
            expectReadableText(&page, QStringLiteral("server banner, %1, %2 wide")
                                          .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                          .arg(width));
        }
    }
}

}  // namespace
}  // namespace lorvane::test
