#include "platform/server/triggers.h"

#include <QLoggingCategory>
#include <algorithm>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcTriggers, "lorvane.server.triggers")

// A trigger that writes what it watches would otherwise run for ever.
constexpr int kMaxChainDepth = 16;
// Trigger writes whose change has not come back yet, at most: a round writes
// for at most a feed batch of changes, and its writes come back within the
// next rounds unless another server handles them (or the round was rolled
// back), when they would never go.
constexpr int kMaxTrackedWrites = 10000;

template <typename Call>
void guarded(const QString &what, Call &&call)
{
    try {
        call();
    } catch (const lorvane::Error &error) {
        // The store gave up the transaction (another server's commit came in
        // between) and runs the whole delivery again: that is no failure of
        // this duty, and nothing more may be done in the dead transaction.
        if (error.code() == QLatin1String(errc::Aborted))
            throw;
        qCWarning(lcTriggers).noquote() << what << "failed:" << error.code() << error.message();
    } catch (const std::exception &error) {
        qCWarning(lcTriggers).noquote() << what << "failed:" << error.what();
    }
}

}  // namespace

// Passes everything to the store's transaction and notes the documents written,
// so that the changes they cause are known to be one round further down a chain.
class TriggerRegistry::ChainTransaction final : public cloud::Transaction {
public:
    ChainTransaction(cloud::Transaction &tx, ChainDepths &depths) : tx_(tx), depths_(depths) {}

    void setDepth(int depth) { depth_ = depth; }

    cloud::DocumentSnapshot get(const cloud::DocumentPath &path) override { return tx_.get(path); }
    cloud::QuerySnapshot get(const cloud::Query &query) override { return tx_.get(query); }
    void set(const cloud::DocumentPath &path, cloud::ValueMap data) override
    {
        note(path);
        tx_.set(path, std::move(data));
    }
    void merge(const cloud::DocumentPath &path, cloud::ValueMap data) override
    {
        note(path);
        tx_.merge(path, std::move(data));
    }
    void update(const cloud::DocumentPath &path, cloud::ValueMap data) override
    {
        note(path);
        tx_.update(path, std::move(data));
    }
    void remove(const cloud::DocumentPath &path) override
    {
        note(path);
        tx_.remove(path);
    }

private:
    void note(const cloud::DocumentPath &path) { depths_.note(path.toString(), depth_ + 1); }

    cloud::Transaction &tx_;
    ChainDepths &depths_;
    int depth_ = 0;
};

TriggerRegistry::TriggerRegistry(std::shared_ptr<cloud::StoreEngine> store, QString consumer)
    : store_(std::move(store)), consumer_(std::move(consumer)), chainDepth_(kMaxTrackedWrites)
{
}

TriggerRegistry::~TriggerRegistry()
{
    stop();
}

void TriggerRegistry::onWrite(const QString &pattern, TriggerHandler handler)
{
    auto entry = std::make_shared<const Entry>(Entry{PathPattern(pattern), std::move(handler)});
    std::lock_guard lock(mutex_);
    entries_.append(std::move(entry));
}

void TriggerRegistry::afterBatch(BatchHandler handler)
{
    auto shared = std::make_shared<const BatchHandler>(std::move(handler));
    std::lock_guard lock(mutex_);
    batchHandlers_.append(std::move(shared));
}

void TriggerRegistry::start()
{
    if (follower_.isActive())
        return;
    follower_ = store_->followChanges(consumer_, [this](const QList<cloud::LoggedChange> &changes,
                                                        cloud::Transaction &tx) { dispatch(changes, tx); });
}

void TriggerRegistry::stop()
{
    follower_.reset();
}

void TriggerRegistry::dispatch(const QList<cloud::LoggedChange> &changes, cloud::Transaction &tx)
{
    QList<std::shared_ptr<const Entry>> entries;
    QList<std::shared_ptr<const BatchHandler>> batchHandlers;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
        batchHandlers = batchHandlers_;
    }
    // The changes are handled a round depth at a time, shallowest first, each
    // depth with its own batch round. A batch handler writes for everything it
    // was given, so were a client's write handled in one round with a long
    // chain's change, what it causes would count as that chain's next round,
    // and be skipped once the chain is stopped: under steady writes, every
    // delivery holds the last round's writes beside new ones.
    QMap<int, QList<const cloud::LoggedChange *>> byDepth;
    for (const cloud::LoggedChange &change : changes) {
        int depth = 0;
        if (change.origin == consumer_)
            depth = chainDepth_.take(change.path.toString());
        if (depth >= kMaxChainDepth) {
            qCWarning(lcTriggers).noquote() << "Trigger chain too deep at" << change.path.toString()
                                            << "; its triggers are skipped.";
            continue;
        }
        byDepth[depth].append(&change);
    }
    ChainTransaction chain(tx, chainDepth_);
    for (auto level = byDepth.cbegin(); level != byDepth.cend(); ++level) {
        const int depth = level.key();
        chain.setDepth(depth);
        bool matched = false;
        for (const cloud::LoggedChange *change : level.value()) {
            for (const auto &entry : std::as_const(entries)) {
                auto params = entry->pattern.match(change->path);
                if (!params)
                    continue;
                matched = true;
                const TriggerEvent event{change->sequence, change->path,       std::move(*params), change->before,
                                         change->after,    change->commitTime, change->actor,      change->origin};
                guarded(QStringLiteral("Trigger %1").arg(entry->pattern.text()), [&] { entry->handler(event, chain); });
            }
        }
        if (!matched)
            continue;
        for (const auto &handler : std::as_const(batchHandlers))
            guarded(QStringLiteral("Trigger round"), [&] { (*handler)(chain); });
    }
}

}  // namespace lorvane::server
