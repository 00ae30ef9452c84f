#pragma once

#include "platform/cloud/store_engine.h"
#include "platform/server/chain_depths.h"
#include "platform/server/path_pattern.h"

#include <QHash>
#include <QMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lorvane::server {

// One committed change of a document that a trigger watches, as the store's
// change log recorded it.
struct TriggerEvent {
    enum class Kind { Created, Updated, Deleted };

    qint64 sequence = 0;  // position in the change log
    cloud::DocumentPath path;
    QMap<QString, QString> params;  // the pattern's wildcards
    std::optional<cloud::ValueMap> before;
    std::optional<cloud::ValueMap> after;
    cloud::Timestamp commitTime;
    QString actor;   // the account whose client write it was; empty for server code
    QString origin;  // the change-log consumer whose triggers wrote it; empty otherwise

    Kind kind() const { return !before ? Kind::Created : (!after ? Kind::Deleted : Kind::Updated); }
};

// Runs with server rights on the store's thread, inside the transaction that
// also moves the registry's cursor past the change: whatever it writes through
// `tx` is committed together with "this change was handled", so a crash either
// keeps both or neither, and the change is handled again on the next start.
// Reads through `tx` see the current state (which may be newer than `after`
// when a backlog is handled) and the transaction's own writes. A handler must
// only touch `tx`: no store futures, no waiting. What it writes reaches the
// triggers in turn, as changes whose `origin` is the registry's consumer.
// A thrown error is logged; the other handlers still run and the change is not
// offered again.
using TriggerHandler = std::function<void(const TriggerEvent &event, cloud::Transaction &tx)>;
// Runs once after the handlers of the changes delivered together, in the same
// transaction: work that many changes share (a count, a list) is done once.
// A delivery is handled a chain depth at a time (client writes first, then
// what triggers wrote, by how many rounds led to it), with a round each.
using BatchHandler = std::function<void(cloud::Transaction &tx)>;

// After-commit hooks per document pattern, fed from the store's durable change
// log under a consumer name: the records that the application reads but never
// writes are kept by these. Changes committed while no registry followed (the
// program was closed or crashed) are handled when one follows again.
class TriggerRegistry {
public:
    static constexpr auto kDefaultConsumer = "triggers";

    explicit TriggerRegistry(std::shared_ptr<cloud::StoreEngine> store,
                             QString consumer = QString::fromLatin1(kDefaultConsumer));
    TriggerRegistry(const TriggerRegistry &) = delete;
    TriggerRegistry &operator=(const TriggerRegistry &) = delete;
    ~TriggerRegistry();

    // Every create, update and delete of a document matching `pattern`
    // ("schools/{schoolId}/students/{studentId}").
    void onWrite(const QString &pattern, TriggerHandler handler);
    void afterBatch(BatchHandler handler);

    // Starts following the change log from the consumer's cursor. Register the
    // handlers first: what is delivered before a handler exists is not offered
    // to it again.
    void start();
    // No handler runs after this returns.
    void stop();

    const QString &consumer() const { return consumer_; }
    // Whether a change was written by this registry's own triggers.
    bool isOwnWrite(const TriggerEvent &event) const { return event.origin == consumer_; }

private:
    struct Entry {
        PathPattern pattern;
        TriggerHandler handler;
    };
    class ChainTransaction;
    void dispatch(const QList<cloud::LoggedChange> &changes, cloud::Transaction &tx);

    std::shared_ptr<cloud::StoreEngine> store_;
    QString consumer_;
    mutable std::mutex mutex_;
    QList<std::shared_ptr<const Entry>> entries_;
    QList<std::shared_ptr<const BatchHandler>> batchHandlers_;
    // Only touched on the store's thread: how many trigger rounds led to each
    // document the triggers wrote and that has not come back as a change yet.
    ChainDepths chainDepth_;
    cloud::ListenerRegistration follower_;
};

}  // namespace lorvane::server
