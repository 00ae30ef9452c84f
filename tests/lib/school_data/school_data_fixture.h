#pragma once

// A real embedded store and identity service per test, with a school to work on
// and small helpers to watch live lists and read back what was stored.

#include "lib/services/cloud_fixture.h"
#include "lib/services/people_service.h"
#include "lib/services/students_service.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for compared texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace lorvane::test {

// Keeps the latest list a live read delivered.
struct DocsProbe {
    QList<FirestoreDoc> docs;
    int deliveries = 0;
    QString error;

    StudentsService::DocsCallback callback()
    {
        return [this](const QList<FirestoreDoc> &d) {
            docs = d;
            ++deliveries;
        };
    }
    cloud::ErrorCallback onError()
    {
        return [this](const Error &e) { error = e.code(); };
    }
    QStringList ids() const
    {
        QStringList out;
        for (const FirestoreDoc &d : docs)
            out.append(d.id());
        return out;
    }
    // Waits for a delivery after the `seen`-th one.
    bool waitPast(int seen) { return waitUntil([&] { return deliveries > seen; }); }
};

class SchoolDataTest : public CloudFixture {
protected:
    static inline const QString kSchool = QStringLiteral("school-1");

    void SetUp() override
    {
        CloudFixture::SetUp();
        PeopleService::setAccountRemover([this](const QString &uid) { return identity_->deleteAccount(uid); });
        await(db_->set(records::schoolDoc(kSchool), {{records::field::name, QStringLiteral("Abc Academy")}}));
        students_ = std::make_unique<StudentsService>(*db_);
    }

    void TearDown() override
    {
        students_.reset();
        PeopleService::setAccountRemover({});
        CloudFixture::TearDown();
    }

    cloud::CollectionPath coll(const QString &collectionId) const
    {
        return records::schoolCollection(kSchool, collectionId);
    }
    cloud::DocumentPath rec(const QString &collectionId, const QString &id) const
    {
        return records::schoolRecord(kSchool, collectionId, id);
    }

    // The students service on the test's store.
    std::unique_ptr<StudentsService> students_;

    QList<cloud::DocumentSnapshot> all(const cloud::CollectionPath &path)
    {
        return await(db_->get(cloud::Query::collection(path))).documents;
    }
    cloud::ValueMap data(const cloud::DocumentPath &path) { return document(path).data; }

    void put(const cloud::DocumentPath &path, const cloud::ValueMap &fields) { await(db_->set(path, fields)); }

    // Counts the commits of the store from now on.
    int *countCommits()
    {
        auto counter = std::make_shared<int>(0);
        commitCounters_.append(counter);
        observers_.append(std::make_shared<cloud::ListenerRegistration>(
            store_->addCommitObserver([counter](const cloud::CommitInfo &) { ++*counter; })));
        return counter.get();
    }

    // Makes the commit after the `n`-th commit that touches `collectionId` fail,
    // so the later chunks of a multi-batch write fail after earlier ones succeeded.
    void failAfterCommitsTo(const QString &collectionId, int n)
    {
        auto seen = std::make_shared<int>(0);
        observers_.append(std::make_shared<cloud::ListenerRegistration>(
            store_->addCommitObserver([this, seen, collectionId, n](const cloud::CommitInfo &info) {
                for (const auto &change : info.changes) {
                    if (change.path.parent().collectionId() == collectionId) {
                        if (++*seen == n)
                            store_->faults().failNextWrites(1);
                        return;
                    }
                }
            })));
    }

    static cloud::Timestamp day(int year, int month, int dayOfMonth, int hour = 9)
    {
        return cloud::Timestamp::fromDateTime(QDateTime(QDate(year, month, dayOfMonth), QTime(hour, 0)));
    }

    // Runs `future` and returns the error code it failed with ("" on success).
    template <typename T>
    static QString failureCode(QFuture<T> future)
    {
        try {
            await(future);
        } catch (const Error &e) {
            return e.code();
        }
        return {};
    }

    QObject context_;
    QList<std::shared_ptr<int>> commitCounters_;
    QList<std::shared_ptr<cloud::ListenerRegistration>> observers_;
};

}  // namespace lorvane::test
