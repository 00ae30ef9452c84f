#pragma once

// A fresh store, identity service and store container per test, with a
// signed-in user of a chosen role, for the portal frames and shared screens.

#include "lib/providers/provider_container.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/prefs/preferences.h"
#include "support/sign_in.h"
#include "support/test_window.h"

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

    // An account of `role` with its `users` record, signed in; waits for the profile.
    QString signInAs(const QString &role, const QString &schoolId = QStringLiteral("school-1"),
                     cloud::ValueMap extra = {})
    {
        // The record's address stays the one the shell's tests read back.
        if (!extra.contains(QStringLiteral("email")))
            extra.insert(QStringLiteral("email"), QStringLiteral("ama@example.com"));
        return test::signInAs(role, {.schoolId = schoolId, .extra = extra}, *identity_, *db_);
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

}  // namespace lorvane::test
