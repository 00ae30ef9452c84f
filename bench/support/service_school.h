#pragma once

// A school on an embedded store in a folder of its own, with nobody signed in
// and the program's clock stopped at one moment: what the benchmarks of the
// data services and of screens that need no account open. A benchmark seeds
// it with records of its own through writeNumberedRecords.

#include "lib/services/cloud_app.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/core/clock.h"
#include "support/seeding.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace lorvane::bench {

class ServiceSchool {
public:
    ServiceSchool(const QString &schoolId, const QDateTime &now, QList<cloud::IndexDefinition> indexes)
        : schoolId(schoolId)
    {
        setClock(std::make_shared<ManualClock>(now.toUTC()));
        store = cloud::EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")), std::move(indexes), nullptr});
        db = store->server();
        CloudApp::initialize({db, std::make_shared<NoIdentity>()});
    }
    ~ServiceSchool()
    {
        CloudApp::shutdown();
        setClock(nullptr);
    }
    ServiceSchool(const ServiceSchool &) = delete;
    ServiceSchool &operator=(const ServiceSchool &) = delete;

    // `count` records in the school's `collection`, the i-th with the id
    // `collection` + i and the fields `make(i)`.
    void add(const QString &collection, int count, const std::function<cloud::ValueMap(int)> &make)
    {
        writeNumberedRecords(*db, schoolId, collection, count, make);
    }

    const QString schoolId;
    QTemporaryDir dir;
    std::shared_ptr<cloud::EmbeddedStore> store;
    std::shared_ptr<cloud::Database> db;
};

}  // namespace lorvane::bench
