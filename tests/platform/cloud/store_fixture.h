#pragma once

#include "platform/cloud/embedded/embedded_store.h"
#include "support/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lorvane::cloud::testing {

// A fresh store in a temporary folder, with a clock that stands still.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 1, 12), QTime(8, 0), Qt::UTC));
        reopen();
    }

    void reopen(QList<IndexDefinition> indexes = {})
    {
        store.reset();
        db.reset();
        EmbeddedStore::Options options;
        options.filePath = dir.filePath(QStringLiteral("store.db"));
        options.indexes = std::move(indexes);
        options.clock = clock;
        store = EmbeddedStore::open(options);
        db = store->server();
    }

    DocumentSnapshot get(const DocumentPath &path) { return test::await(db->get(path)); }
    QuerySnapshot run(const Query &query) { return test::await(db->get(query)); }

    static QStringList ids(const QuerySnapshot &snap)
    {
        QStringList out;
        for (const DocumentSnapshot &d : snap.documents)
            out << d.id();
        return out;
    }

    // The error code a future fails with, or "" when it succeeds.
    template <typename T>
    static QString failure(QFuture<T> future)
    {
        try {
            test::await(future);
        } catch (const Error &e) {
            return e.code();
        }
        return QString();
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<EmbeddedStore> store;
    std::shared_ptr<Database> db;
};

inline DocumentPath doc(const QString &collection, const QString &id)
{
    return CollectionPath::root(collection).doc(id);
}

}  // namespace lorvane::cloud::testing
