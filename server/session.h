#pragma once

#include "platform/cloud/access_policy.h"
#include "platform/cloud/database.h"
#include "server/listener_quota.h"
#include "server/push_fan_out.h"

#include <QCborMap>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocketProtocol>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <variant>

class QSslSocket;
class QWebSocket;

namespace lorvane::auth {
struct IssuedTokens;
}

namespace lorvane::server_host {

class ServerHost;
class FrameReader;

// One client's connection: who it is signed in as, the database judged for
// that account, and the listeners it holds. Lives on the host's thread; every
// answer and push leaves from there. Snapshots wait for the host's fan-out,
// which sends them a few at a time among schools; an answer first sends what
// waits for this connection, so a commit's answer still follows the
// snapshots it caused for this connection's own listeners.
class Session : public QObject, public PushSource {
    Q_OBJECT
public:
    // Takes ownership of `socket`; the session deletes itself when it closes.
    // `transport` is the TLS socket under it (null: the WebSocket's own
    // count of unwritten bytes is used).
    Session(ServerHost &host, QWebSocket *socket, QSslSocket *transport = nullptr);
    ~Session() override;

    QString uid() const { return uid_; }
    // Checks the session's standing now; a revoked one is signed out.
    void checkSession();
    // Tells the client whether the server's database can be reached.
    void pushStoreState(bool reachable);

    QString lane() const override;
    int sendWaiting(int most) override;
    bool hasWaiting() const override { return !waiting_.empty(); }

private:
    using Answer = QFuture<QCborMap>;
    struct Listener {
        std::variant<cloud::DocumentPath, cloud::Query> target;
        cloud::ListenerRegistration registration;
        quint64 generation = 0;  // counts the times it was opened
        ListenerQuota::Slot slot;
    };
    // What waits to be pushed for one listener: its newest snapshot, or the
    // error that ended it.
    using Waiting = std::variant<cloud::DocumentSnapshot, cloud::QuerySnapshot, lorvane::Error>;

    void receive(const QByteArray &frame);
    void handle(const QByteArray &frame);

    // What waits to be sent: the outbox, what the socket has not written yet,
    // and the requests held back meanwhile.
    qint64 unsentBytes() const;
    qint64 socketBacklog() const;
    // Hands the socket what it may take now.
    void pump();
    // What the socket holds goes out now, not on the loop's later turns.
    void sendNow();
    // Holds requests back past the bound and lets them go below it; closes a
    // connection that stays past it.
    void checkBacklog();
    void releaseHeld();
    // A request was answered: once none is under way, what waited behind a
    // get from the loop goes on.
    void settled();
    void queueRelease();
    void closeForBacklog(const QString &why);
    // What the transport holds of frames not yet whole, booked for the
    // peer's address; past the address's bound the connection is cut off.
    void noteUnfinished();
    // The frames a connection may send: small until it signs in.
    void limitFrames();
    void restartIdle();
    // Closes with a reason the client is told; a client that does not answer
    // the close is cut off shortly after.
    void closeWithReason(QWebSocketProtocol::CloseCode code, const QString &reason);
    Answer dispatch(const QString &op, const QCborMap &args);
    void answer(qint64 id, const QCborMap &ok);
    void answerError(qint64 id, const lorvane::Error &error);
    void internalError(qint64 id, const QString &op);
    // What the client may see of a failure: the server's own trouble is told
    // in plain words, its detail logged here.
    lorvane::Error forClient(const lorvane::Error &error);
    void send(const QCborMap &message);
    // A frame already encoded.
    void sendFrame(QByteArray frame);

    // The database requests are judged on: the signed-in account's, or
    // nobody's before sign-in. Fails "unauthenticated" once the access token
    // ran out.
    std::shared_ptr<cloud::Database> database();
    // The signed-in account's uid; "unauthenticated" without one.
    QString requireAccount();

    Answer hello(const QCborMap &args);
    Answer authenticate(const QCborMap &args);
    Answer signIn(const QCborMap &args);
    Answer refresh(const QCborMap &args);
    Answer signOut();
    Answer createAccount(const QCborMap &args);
    Answer deleteCreatedAccount(const QCborMap &args);
    Answer sendPasswordResetEmail(const QCborMap &args);
    Answer reauthenticate(const QCborMap &args);
    Answer updatePassword(const QCborMap &args);
    Answer updateProfile(const QCborMap &args);

    Answer get(const QCborMap &args);
    Answer query(const QCborMap &args);
    Answer aggregate(const QCborMap &args);
    // The write id a client sent with a write, kept for its account alone, so
    // that nobody's id can stand in for another's write; empty when none, or
    // when the write is a stranger's or stores nothing. Throws past the
    // account's allowance of kept ids.
    QString writeIdOf(const QCborMap &args, bool writesSomething);
    Answer commit(const QCborMap &args);
    Answer txCommit(const QCborMap &args);
    Answer wasApplied(const QCborMap &args);
    void listen(const QCborMap &args, bool document);
    Answer unlisten(const QCborMap &args);

    Answer call(const QCborMap &args);
    Answer upload(const QCborMap &args);
    Answer downloadUrl(const QCborMap &args);
    Answer fetch(const QCborMap &args);

    // Takes up the tokens a sign-in or refresh handed out.
    Answer adoptTokens(QFuture<auth::IssuedTokens> issued);
    void setAccount(const QString &uid, const QString &sessionId, const QString &accessToken, qint64 expiresAtMicros);
    void clearAccount();
    // The rules and the database requests are judged by from now on.
    void judgeAs(const QString &uid);
    void signedOut();
    // Opens (or opens again, for the account now signed in) one listener.
    void subscribe(qint64 sub, Listener &listener);
    void resubscribeAll();
    // A listener's snapshot or error, to go out with the fan-out.
    void hold(qint64 sub, Waiting waiting);
    // Who the listeners are counted for: the account, or the address before sign-in.
    QString accountKey() const;
    // Learns the signed-in account's school (requests wait meanwhile), then
    // opens the listeners again for it.
    void learnSchool();

    ServerHost &host_;
    QWebSocket *socket_;
    QPointer<QSslSocket> transport_;
    FrameReader *reader_ = nullptr;
    std::deque<QByteArray> outbox_;
    qint64 outboxBytes_ = 0;
    QHostAddress peer_;
    qint64 unfinished_ = 0;
    std::deque<QByteArray> held_;
    qint64 heldBytes_ = 0;
    bool releaseQueued_ = false;
    QTimer overBound_;
    QTimer idle_;
    QElapsedTimer lastActive_;  // since the last activity the idle limit counts
    QTimer lifetime_;
    QTimer closeGrace_;
    QString uid_;
    QString sessionId_;
    QString accessToken_;
    qint64 expiresAtMicros_ = 0;
    std::shared_ptr<const cloud::AccessPolicy> policy_;
    std::shared_ptr<cloud::Database> database_;
    std::unordered_map<qint64, Listener> listeners_;
    std::map<qint64, Waiting> waiting_;
    // The signed-in account's school, once read; requests wait while it is.
    QString school_;
    bool learningSchool_ = false;
    quint64 accountChanges_ = 0;
    int inFlight_ = 0;
    // A get went out from this thread's loop (ServerHost::loopReader): what
    // the client asks next waits until it is answered, so that it runs after
    // the get as it would on the store's pool.
    bool aheadOfTheRest_ = false;
    QTimer sessionCheck_;
    bool checking_ = false;
};

}  // namespace lorvane::server_host
