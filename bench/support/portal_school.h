#pragma once

// A school on an embedded store in a folder of its own, with the real identity
// service and the app's providers: what a portal's screens need to be measured
// as one of the school's people meets them. A benchmark's fixture derives from
// it, seeds the store in its own constructor, then signs its person in.

#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/core/clock.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace lorvane::bench {

// One of the school's people with a sign-in account.
struct PortalPerson {
    QString email;
    QString name;
    QString role;
    QString schoolId;
};

class PortalSchool {
public:
    static inline const QString kPassword = QStringLiteral("benchmark pass 42");

    PortalSchool(const PortalSchool &) = delete;
    PortalSchool &operator=(const PortalSchool &) = delete;

    ~PortalSchool()
    {
        container.reset();
        CloudApp::shutdown();
        if (ownsClock_)
            setClock(nullptr);
    }

    QTemporaryDir dir;
    std::shared_ptr<cloud::EmbeddedStore> store;
    std::shared_ptr<auth::IdentityService> identity;
    std::unique_ptr<ProviderContainer> container;

protected:
    // `now`, when given, is what the program's clock reads throughout.
    explicit PortalSchool(QList<cloud::IndexDefinition> indexes = {}, std::optional<QDateTime> now = std::nullopt)
    {
        if (now) {
            setClock(std::make_shared<ManualClock>(now->toUTC()));
            ownsClock_ = true;
        }
        prefs::Preferences::setLocationForTests(dir.filePath(QStringLiteral("prefs.ini")));
        store = cloud::EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")), std::move(indexes), nullptr});
        auth::IdentityOptions options;
        options.databaseFile = dir.filePath(QStringLiteral("identity.db"));
        options.sessionFile = dir.filePath(QStringLiteral("session"));
        // Hashing as cheap as it goes: the benchmarks time screens, not sign-in.
        options.hashLimits = std::make_pair(1ULL, size_t(8192));
        identity = auth::IdentityService::open(options);
        CloudApp::initialize({store->server(), identity});
    }

    // Makes `person`'s account and user record; returns the account's uid.
    QString addPerson(const PortalPerson &person)
    {
        namespace f = records::field;
        const QString uid = wait(identity->createAccount(person.email, kPassword, person.name));
        wait(store->server()->set(cloud::DocumentPath({records::collection::users, uid}),
                                  {{f::displayName, person.name}, {f::role, person.role},
                                   {f::schoolId, person.schoolId}, {f::email, person.email}}));
        return uid;
    }

    // Starts the app's providers and signs `email` in, as the sign-in page does,
    // then waits until the profile is read.
    void signIn(const QString &email)
    {
        ProviderContainer::Options stores;
        stores.platformIsDark = [] { return false; };
        container = std::make_unique<ProviderContainer>(stores);
        wait(AuthService::instance().signInWithEmail(email, kPassword));
        while (!userProfileProvider().profile())
            QCoreApplication::processEvents();
    }

private:
    bool ownsClock_ = false;
};

}  // namespace lorvane::bench
