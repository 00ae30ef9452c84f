#pragma once

// A database that forwards to another and notes each call made from a thread
// other than the one it was made on: the application reaches the store only
// from the UI thread, however its futures hop between threads.

#include "platform/cloud/database.h"

#include <QStringList>
#include <QThread>
#include <memory>
#include <mutex>

namespace lorvane::test {

class CallThreadCheck final : public cloud::Database {
public:
    explicit CallThreadCheck(std::shared_ptr<cloud::Database> inner) : inner_(std::move(inner)) {}

    // The calls made off the thread that made this database, by name.
    QStringList offThreadCalls() const
    {
        std::lock_guard lock(m_);
        return offThread_;
    }

    QString newId() override
    {
        note("newId");
        return inner_->newId();
    }
    QFuture<cloud::DocumentSnapshot> get(const cloud::DocumentPath &path) override
    {
        note("get");
        return inner_->get(path);
    }
    QFuture<cloud::QuerySnapshot> get(const cloud::Query &query) override
    {
        note("query");
        return inner_->get(query);
    }
    QFuture<cloud::AggregateSnapshot> aggregate(const cloud::Query &query, const QStringList &sumFields) override
    {
        note("aggregate");
        return inner_->aggregate(query, sumFields);
    }
    QFuture<void> commit(const cloud::WriteBatch &batch) override
    {
        note("commit");
        return inner_->commit(batch);
    }
    QFuture<void> runTransaction(std::function<void(cloud::Transaction &)> function) override
    {
        note("runTransaction");
        return inner_->runTransaction(std::move(function));
    }
    cloud::ListenerRegistration listen(const cloud::DocumentPath &path, QObject *context,
                                       cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError) override
    {
        note("listen");
        return inner_->listen(path, context, std::move(onSnapshot), std::move(onError));
    }
    cloud::ListenerRegistration listen(const cloud::Query &query, QObject *context, cloud::QueryCallback onSnapshot,
                                       cloud::ErrorCallback onError) override
    {
        note("listen");
        return inner_->listen(query, context, std::move(onSnapshot), std::move(onError));
    }

private:
    void note(const char *call)
    {
        if (QThread::currentThread() == home_)
            return;
        std::lock_guard lock(m_);
        offThread_.append(QString::fromLatin1(call));
    }

    std::shared_ptr<cloud::Database> inner_;
    QThread *const home_ = QThread::currentThread();
    mutable std::mutex m_;
    QStringList offThread_;
};

}  // namespace lorvane::test
