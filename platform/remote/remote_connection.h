#pragma once

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QCborMap>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lorvane::remote {

struct ConnectionOptions {
    QUrl address;                   // wss://host:port
    // The server's other replicas (on the same database): when the one in use
    // cannot be reached, the link moves on to the next in turn.
    QList<QUrl> otherAddresses;
    // A PEM file holding the server's own certificates (a school's self-signed
    // ones, any number). The system's authorities are trusted besides.
    QString pinnedCertificateFile;
    std::chrono::milliseconds firstRetry{250};
    std::chrono::milliseconds longestRetry{10000};
    // An open link says hello this often, so that a server does not take a
    // quiet link that has not signed in for an abandoned one.
    std::chrono::milliseconds keepAlive{60000};
    // How long an unanswered write has been waited for is read from this
    // clock; null = lorvane::clock().
    std::shared_ptr<const Clock> clock;
};

// The one link to the school server: a TLS WebSocket on a thread of its own.
// Requests are matched with their answers by id; unasked messages go to the
// push handlers. While anything holds the connection it keeps reconnecting:
// to the next of the server's addresses at once, and only once every address
// has failed in a row, after waiting a little longer each time. After each
// connect the open steps run (signing the link in, subscribing the listeners
// again) before the requests that waited are sent. A request still unanswered
// when the link drops fails "unavailable" with its outcome unknown, and one
// made while the server is known to be out of reach (every address failed)
// fails "unavailable"; one not sent yet waits while the link moves to the next
// address.
class RemoteConnection : public QObject {
    Q_OBJECT
public:
    // Receives the answer on the connection's thread: the "ok" map, or the error.
    using Answer = std::function<void(const QCborMap &ok, const std::optional<Error> &error)>;
    // Runs on the connection's thread for every unasked message.
    using PushHandler = std::function<void(const QCborMap &message)>;
    // Runs on the connection's thread after each connect; calls `done` (on that
    // thread, at once or later) once the link may carry the waiting requests.
    using OpenStep = std::function<void(std::function<void()> done)>;

    enum class Send {
        Queued,      // waits while a connect is under way; fails when out of reach
        IfOpen,      // sent only when the link is open now, otherwise dropped unanswered
        DuringOpen,  // from an open step: goes out before the waiting requests
    };

    explicit RemoteConnection(ConnectionOptions options, QObject *parent = nullptr);
    ~RemoteConnection() override;

    // Connects, and keeps reconnecting until destroyed. Idempotent.
    void start();

    // The address in use (or being tried), and all of them, the first given first.
    QUrl address() const;
    QList<QUrl> addresses() const;
    // Open and signed through the open steps.
    bool isReachable() const;
    // Whether the server last said it can reach its own database.
    bool isStoreReachable() const;

    QFuture<QCborMap> request(const QString &op, const QCborMap &args = {});
    // Callable from any thread; `answer` is called exactly once unless the
    // request was dropped (Send::IfOpen) or the connection was destroyed first.
    void send(const QString &op, const QCborMap &args, Answer answer, Send mode = Send::Queued);

    // Each before start(). Open steps run in ascending `order`.
    void addPushHandler(PushHandler handler);
    void addOpenStep(int order, OpenStep step);

    // Runs `work` on the connection's thread (its event loop); false when the
    // link is closing and `work` will not run.
    bool post(std::function<void()> work);
    // Runs `work` on the connection's thread after `delay`.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work);

    // The failure of a request the server could not be asked.
    static Error unreachable();

    qint64 nowMicros() const;

    // A write whose answer never came, asked about once the link is back.
    enum WriteOutcome {
        Saved,       // the server applied it
        NotSaved,    // the server did not
        Unknowable,  // asked too late: the server no longer keeps its id
    };
    // Writes given up on before their outcome was known and not yet asked
    // about; the database keeps this count (from any thread).
    int unsettledWrites() const;
    void noteUnsettledWrite();
    void noteWriteSettled(WriteOutcome outcome);

signals:
    // Emitted from the connection's thread; connect with a receiver. The link
    // is open again on address(), which may be another replica's.
    void reachableChanged(bool reachable);
    // The same, for the server's own database.
    void storeReachableChanged(bool reachable);
    // unsettledWrites() changed, and what one write's outcome turned out to
    // be (a WriteOutcome); emitted from any thread.
    void unsettledWritesChanged(int count);
    void writeSettled(int outcome);

private:
    class Link;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Asks the server and turns the answer into a T with `decode` (on the
// connection's thread); a decode that throws lorvane::Error fails the future.
template <typename T, typename Decode>
QFuture<T> ask(RemoteConnection &connection, const QString &op, const QCborMap &args, Decode decode)
{
    auto promise = std::make_shared<HomePromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    connection.send(op, args, [promise, decode = std::move(decode)](const QCborMap &ok, const std::optional<Error> &error) {
        try {
            if (error)
                throw *error;
            if constexpr (std::is_void_v<T>)
                decode(ok);
            else
                promise->addResult(decode(ok));
        } catch (const Error &failure) {
            promise->setException(failure);
        }
        promise->finish();
    });
    return future;
}

}  // namespace lorvane::remote
