#pragma once

// A real embedded store per test, installed as the cloud app, with helpers to
// seed documents and watch live reads.

#include "lib/services/cloud_app.h"
#include "lib/services/cloud_fixture.h"
#include "lib/services/cloud_functions.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "school_server/rules.h"
#include "school_server/rules_portals.h"

#include <gtest/gtest.h>

#include <QObject>
#include <optional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lorvane::cloud {
inline void PrintTo(const Value &value, std::ostream *out)
{
    *out << value.debugString().toStdString();
}
}  // namespace lorvane::cloud

namespace lorvane::test {

using cloud::DocumentPath;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

inline DocumentPath docPath(std::initializer_list<QString> segments)
{
    return DocumentPath(QStringList(segments));
}

// Keeps the latest value a live read delivered, or its error.
template <typename T>
struct Probe {
    std::optional<T> value;
    int deliveries = 0;
    QString error;

    std::function<void(const T &)> callback()
    {
        return [this](const T &v) {
            value = v;
            ++deliveries;
        };
    }
    cloud::ErrorCallback onError()
    {
        return [this](const Error &e) { error = e.code(); };
    }
    // Waits for the next delivery (or error) after `before` deliveries.
    bool next(int before)
    {
        return waitUntil([&] { return deliveries > before || !error.isEmpty(); });
    }
};

class PortalServicesFixture : public CloudFixture {
protected:
    void TearDown() override
    {
        CloudFunctions::setInvoker({});
        CloudFixture::TearDown();
    }

    void seed(const DocumentPath &path, const ValueMap &data) { await(db_->set(path, data)); }
    ValueMap stored(const DocumentPath &path) { return document(path).data; }
    bool exists(const DocumentPath &path) { return document(path).exists; }

    // As useServerAccessRules, with the portals' rules added (until the
    // runtime's own rule set carries them, adding them twice changes nothing:
    // the first matching pattern decides).
    void usePortalAccessRules()
    {
        auto rules = std::make_shared<server::RuleSet>(*server::applicationRules());
        server::addPortalRules(*rules);
        std::weak_ptr<auth::IdentityService> identity = identity_;
        auto policy = std::make_shared<server::AccessRules>(rules, [identity] {
            const auto client = identity.lock();
            const auto user = client ? client->currentUser() : std::nullopt;
            return user ? user->uid : QString();
        });
        CloudApp::initialize({store_->client(policy), identity_});
    }

    // Installs a clock fixed at the local moment given.
    void setLocalNow(const QDateTime &local)
    {
        clock_ = std::make_shared<ManualClock>(local.toUTC());
        setClock(clock_);
    }

    ~PortalServicesFixture() override { setClock(nullptr); }

    QObject context_;
    std::shared_ptr<ManualClock> clock_;
};

// A failure's code, or empty when the future succeeded.
template <typename T>
QString failureCode(QFuture<T> future)
{
    try {
        await(future);
    } catch (const Error &error) {
        return error.code();
    }
    return {};
}

}  // namespace lorvane::test
