#pragma once

#include "platform/cloud/database.h"

#include <memory>

namespace lorvane::remote {

class RemoteConnection;

// The document database of a school server, over its connection. Reads and
// writes are judged there by the access rules as the account the connection
// signed in with. Listeners survive a lost link: once it is back they are
// subscribed again and each receives a fresh snapshot, which includes what
// changed meanwhile.
//
// Transactions run one at a time, in the order asked, each on a worker thread
// of this object. A transaction's function runs there; its reads
// are asked of the server as it goes and its writes are kept until it returns.
// The server then checks that nothing read has changed since and applies the
// writes, or refuses ("aborted") and the function runs again after a short,
// random and growing pause, as often as the PostgreSQL store retries a write.
// As in the stores themselves, every read comes before the first write, and a
// write around the transaction from inside its function is refused.
class RemoteDatabase : public cloud::Database {
public:
    // Registers its open step and push handler: construct before connection->start().
    explicit RemoteDatabase(std::shared_ptr<RemoteConnection> connection);
    ~RemoteDatabase() override;

    static constexpr int kTransactionAttempts = 20;

    QString newId() override;
    QFuture<cloud::DocumentSnapshot> get(const cloud::DocumentPath &path) override;
    QFuture<cloud::QuerySnapshot> get(const cloud::Query &query) override;
    QFuture<cloud::AggregateSnapshot> aggregate(const cloud::Query &query, const QStringList &sumFields = {}) override;
    QFuture<void> commit(const cloud::WriteBatch &batch) override;
    QFuture<void> runTransaction(std::function<void(cloud::Transaction &)> function) override;
    cloud::ListenerRegistration listen(const cloud::DocumentPath &path, QObject *context,
                                       cloud::DocumentCallback onSnapshot, cloud::ErrorCallback onError = {}) override;
    cloud::ListenerRegistration listen(const cloud::Query &query, QObject *context,
                                       cloud::QueryCallback onSnapshot, cloud::ErrorCallback onError = {}) override;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

}  // namespace lorvane::remote
