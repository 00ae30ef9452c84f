// Gets sent from a server thread's event loop on a connection of its own, so
// that a quick get does not cross to a thread of the pool and back.
#include "platform/cloud/postgres/pg_store.h"

#include "platform/core/futures.h"

#include <QSocketNotifier>

#include <libpq-fe.h>

#include <deque>

namespace lorvane::cloud::postgres {

namespace {

// More gets than this waiting on the thread's one connection go through the
// pool: its connections read beside each other, and its threads decode and
// judge the answers, where this thread also serves every connection's link.
constexpr size_t kMostWaiting = 4;

// After a connection that could not be made, or broke, gets go through the
// pool this long before another connection is tried.
constexpr auto kConnectPause = std::chrono::seconds(1);

// The rules asked for a record the get did not bring along.
struct NotBroughtAlong {};

// The records a get brought along, for rules judged where nothing more may be
// read without waiting.
class BroughtAlong final : public PrivilegedReader {
public:
    void know(const DocumentPath &path, std::optional<ValueMap> data) { known_.insert(path.toString(), std::move(data)); }
    std::optional<ValueMap> read(const DocumentPath &path) const override
    {
        if (!path.isValid())
            return std::nullopt;
        const auto it = known_.constFind(path.toString());
        if (it == known_.cend())
            throw NotBroughtAlong{};
        return it.value();
    }

private:
    QHash<QString, std::optional<ValueMap>> known_;
};

class PgLoopReader final : public LoopReader {
public:
    explicit PgLoopReader(const std::shared_ptr<Store> &store) : store_(store) {}
    // Gets still out are dropped: the connections that asked for them went
    // before the thread's reader does.
    ~PgLoopReader() override = default;

    std::optional<QFuture<DocumentSnapshot>> get(const DocumentPath &path, std::shared_ptr<const AccessPolicy> policy,
                                                 std::shared_ptr<Database> fallback) override;

private:
    struct Waiting {
        DocumentPath path;
        std::shared_ptr<const AccessPolicy> policy;
        std::shared_ptr<Database> fallback;
        Store::GetStatement statement;
        std::shared_ptr<QPromise<DocumentSnapshot>> promise = std::make_shared<QPromise<DocumentSnapshot>>();
        std::optional<PgResult> rows;
        bool failed = false;
    };

    void connect();
    void adopt(std::shared_ptr<PgConnection> conn);
    bool send(const Waiting &waiting);
    bool flush();
    void readable();
    void finish(Waiting &waiting);
    // The connection broke (or answered what it should not have): every get
    // waiting on it is made again through the pool.
    void breakOff();
    void fallBack(Waiting &waiting);

    std::weak_ptr<Store> store_;
    QObject context_;  // this thread's, for what the loop hands back
    std::shared_ptr<PgConnection> conn_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::deque<Waiting> waiting_;
    bool connecting_ = false;
    std::chrono::steady_clock::time_point nextTry_;
};

std::optional<QFuture<DocumentSnapshot>> PgLoopReader::get(const DocumentPath &path,
                                                           std::shared_ptr<const AccessPolicy> policy,
                                                           std::shared_ptr<Database> fallback)
{
    const std::shared_ptr<Store> store = store_.lock();
    if (!store || !path.isValid())
        return std::nullopt;
    if (!conn_) {
        connect();
        return std::nullopt;
    }
    if (waiting_.size() >= kMostWaiting)
        return std::nullopt;
    Waiting waiting;
    waiting.promise->start();
    QFuture<DocumentSnapshot> future = waiting.promise->future();
    try {
        store->throwIfReadFails(path);
    } catch (const Error &error) {
        waiting.promise->setException(error);
        waiting.promise->finish();
        return future;
    }
    waiting.statement = Store::getStatement(path, policy.get());
    if (!send(waiting)) {
        breakOff();
        return std::nullopt;
    }
    waiting.path = path;
    waiting.policy = std::move(policy);
    waiting.fallback = std::move(fallback);
    waiting_.push_back(std::move(waiting));
    return future;
}

void PgLoopReader::connect()
{
    if (connecting_ || std::chrono::steady_clock::now() < nextTry_)
        return;
    connecting_ = true;
    runInPool([store = store_]() -> std::shared_ptr<PgConnection> {
        const std::shared_ptr<Store> s = store.lock();
        if (!s)
            throw Error(errc::Unavailable, QStringLiteral("The store is closed."));
        return s->connectForReader();
    })
        .then(&context_, [this](std::shared_ptr<PgConnection> made) {
            connecting_ = false;
            adopt(std::move(made));
        })
        .onFailed(&context_, [this] {
            // Gets go on through the pool meanwhile.
            connecting_ = false;
            nextTry_ = std::chrono::steady_clock::now() + kConnectPause;
        });
}

void PgLoopReader::adopt(std::shared_ptr<PgConnection> conn)
{
    PGconn *raw = conn->raw();
    // Gets are sent one behind another without waiting for answers, and the
    // loop is never held up by a socket that takes no more just now.
    if (!PQenterPipelineMode(raw) || PQsetnonblocking(raw, 1) != 0) {
        nextTry_ = std::chrono::steady_clock::now() + kConnectPause;
        return;
    }
    conn_ = std::move(conn);
    readNotifier_ = std::make_unique<QSocketNotifier>(PQsocket(raw), QSocketNotifier::Read);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, &context_, [this] { readable(); });
    writeNotifier_ = std::make_unique<QSocketNotifier>(PQsocket(raw), QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, &context_, [this] {
        if (!flush())
            breakOff();
    });
}

bool PgLoopReader::send(const Waiting &waiting)
{
    return conn_->sendPreparedWithSync(waiting.statement.sql, waiting.statement.paths) && flush();
}

bool PgLoopReader::flush()
{
    const int left = PQflush(conn_->raw());
    if (left < 0)
        return false;
    writeNotifier_->setEnabled(left > 0);
    return true;
}

void PgLoopReader::readable()
{
    PGconn *raw = conn_->raw();
    if (!PQconsumeInput(raw) || PQstatus(raw) != CONNECTION_OK) {
        breakOff();
        return;
    }
    // Each get's answers come in order: its statement's preparing (the first
    // time), its rows, each followed by an empty result, then its sync point.
    int emptyInARow = 0;
    while (!waiting_.empty() && !PQisBusy(raw)) {
        PGresult *result = PQgetResult(raw);
        if (!result) {
            if (++emptyInARow > 1)
                break;  // nothing more has arrived yet
            continue;
        }
        emptyInARow = 0;
        Waiting &front = waiting_.front();
        switch (PQresultStatus(result)) {
        case PGRES_PIPELINE_SYNC: {
            PQclear(result);
            Waiting done = std::move(front);
            waiting_.pop_front();
            finish(done);
            break;
        }
        case PGRES_TUPLES_OK: front.rows.emplace(result); break;
        case PGRES_COMMAND_OK: PQclear(result); break;
        default:
            front.failed = true;
            PQclear(result);
            break;
        }
        if (!conn_)
            return;
    }
}

void PgLoopReader::finish(Waiting &waiting)
{
    if (waiting.failed || !waiting.rows) {
        // An answer a get of the pool would not have had here: this
        // connection is not trusted with another.
        fallBack(waiting);
        breakOff();
        return;
    }
    try {
        BroughtAlong reader;
        DocumentSnapshot snapshot = Store::judgedGet(
            waiting.path, waiting.policy.get(), waiting.statement, *waiting.rows,
            [&reader](const DocumentPath &path, std::optional<ValueMap> data) { reader.know(path, std::move(data)); },
            reader);
        waiting.promise->addResult(std::move(snapshot));
        waiting.promise->finish();
    } catch (const NotBroughtAlong &) {
        fallBack(waiting);
    } catch (const Error &error) {
        waiting.promise->setException(error);
        waiting.promise->finish();
    }
}

void PgLoopReader::fallBack(Waiting &waiting)
{
    // The pool's answer, or its failure as thrown, becomes this get's.
    const std::shared_ptr<QPromise<DocumentSnapshot>> promise = waiting.promise;
    waiting.fallback->get(waiting.path)
        .then(&context_, [promise](const DocumentSnapshot &snapshot) {
            promise->addResult(snapshot);
            promise->finish();
        })
        .onFailed(&context_, [promise] {
            promise->setException(std::current_exception());
            promise->finish();
        });
}

void PgLoopReader::breakOff()
{
    // Maybe called from a notifier's own signal: it goes once that returned.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    conn_.reset();
    nextTry_ = std::chrono::steady_clock::now() + kConnectPause;
    std::deque<Waiting> waiting = std::exchange(waiting_, {});
    for (Waiting &w : waiting)
        fallBack(w);
}

}  // namespace

std::unique_ptr<LoopReader> Store::loopReader()
{
    return std::make_unique<PgLoopReader>(shared_from_this());
}

}  // namespace lorvane::cloud::postgres
