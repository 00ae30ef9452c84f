#pragma once

// A fresh store, identity service and store container per test, with a
// signed-in user of a chosen role, for the portal frames and shared screens.

#include "lib/providers/provider_container.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/prefs/preferences.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

namespace lorvane::test {

class ShellFixture : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options options;
        options.platformIsDark = [this] { return platformDark_; };
        container_ = std::make_unique<ProviderContainer>(options);
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0+1"));
    }
    void TearDown() override
    {
        shell::SettingsScreens::clear();
        shell::ImageSource::setFetch({});
        container_.reset();
        prefs::Preferences::setLocationForTests(QString());
        QCoreApplication::setApplicationVersion(QString());
        CloudFixture::TearDown();
    }

    // Creates an account with a `users` record and signs it in; waits for the profile.
    QString signInAs(const QString &role, const QString &schoolId = QStringLiteral("school-1"),
                     cloud::ValueMap extra = {})
    {
        cloud::ValueMap record = userRecord(role, schoolId);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            record.insert(it.key(), it.value());
        const QString email = role + QStringLiteral("@example.com");
        const QString uid = createUser(email, record);
        await(AuthService::instance().signInWithEmail(email, kPassword));
        EXPECT_TRUE(waitUntil([&] {
            const auto profile = userProfileProvider().profile();
            return profile && profile->role == role;
        }));
        return uid;
    }

    // The login-session records still open.
    int openSessions()
    {
        int open = 0;
        for (const auto &session : loginSessions()) {
            const auto it = session.data.constFind(QStringLiteral("active"));
            if (it != session.data.constEnd() && it->isBool() && it->toBool())
                ++open;
        }
        return open;
    }

    bool platformDark_ = false;
    std::unique_ptr<ProviderContainer> container_;
};

// A window with a page stack: the portal page at the bottom.
struct TestWindow {
    QWidget window;
    PageNavigator *navigator;

    explicit TestWindow(QWidget *firstPage, int width = 1280, int height = 800)
    {
        navigator = new PageNavigator(&window);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        navigator->push(firstPage);
        window.resize(width, height);
        window.show();
        processEvents();
    }
};

}  // namespace lorvane::test
