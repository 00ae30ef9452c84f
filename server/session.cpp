#include "server/session.h"

#include "platform/auth/access_tokens.h"
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "school_server/server_runtime.h"
#include "server/account_creation_limit.h"
#include "server/caller_record.h"
#include "server/frame_reader.h"
#include "server/request_args.h"
#include "server/school_registration.h"
#include "server/server_host.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QWebSocket>

namespace lorvane::server_host {

namespace protocol = remote::protocol;
namespace wire = remote::wire;
using namespace request;

namespace {

// A client that has its answer often asks again at once (a screen reading
// its records one after another): the thread stays awake this long after an
// answer, as the next request then needs no sleeping processor woken.
constexpr std::chrono::microseconds kAwaitNextRequest{200};
// How long a quick read of the store takes at most: the thread stays awake
// for its answer that long.
constexpr std::chrono::microseconds kAwaitStore{1000};

lorvane::Error unauthenticated(const QString &message)
{
    return lorvane::Error(errc::Unauthenticated, message);
}

// How long a client that was told the connection closes has to answer.
constexpr int kCloseGraceMs = 5000;

// "30 minutes", "12 hours", "2 seconds": a limit as the close reason names it.
QString spokenDuration(int ms)
{
    const auto spoken = [](int n, const char *unit) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    if (ms >= 3600000 && ms % 3600000 == 0)
        return spoken(ms / 3600000, "hour");
    if (ms >= 60000 && ms % 60000 == 0)
        return spoken(ms / 60000, "minute");
    return spoken(std::max(1, (ms + 999) / 1000), "second");
}

QCborMap tokensAnswer(const auth::IssuedTokens &tokens)
{
    QCborMap answer;
    answer.insert(QLatin1String("account"), wire::encodeAccount(tokens.account));
    answer.insert(QLatin1String("accessToken"), tokens.accessToken);
    answer.insert(QLatin1String("refreshToken"), tokens.refreshToken);
    answer.insert(QLatin1String("expiresIn"), tokens.expiresInSeconds);
    return answer;
}

}  // namespace

Session::Session(ServerHost &host, QWebSocket *socket, QSslSocket *transport)
    : host_(host), socket_(socket), transport_(transport)
{
    socket_->setParent(this);
    peer_ = socket_->peerAddress();
    bool mapped = false;
    if (const quint32 v4 = peer_.toIPv4Address(&mapped); mapped)
        peer_ = QHostAddress(v4);
    if (transport_) {
        // The client's frames are read here rather than by the WebSocket,
        // which takes unmasked ones; answers still leave through it.
        disconnect(transport_, &QIODevice::readyRead, socket_, nullptr);
        reader_ = new FrameReader(transport_, this);
        connect(reader_, &FrameReader::binaryMessage, this, &Session::receive);
        connect(reader_, &FrameReader::violation, this,
                [this](QWebSocketProtocol::CloseCode code, const QString &reason) { closeWithReason(code, reason); });
        connect(reader_, &FrameReader::closeReceived, this, [this] {
            // The answer to our close ends it; a close of the client's own is answered first.
            if (closeGrace_.isActive())
                socket_->abort();
            else
                closeWithReason(QWebSocketProtocol::CloseCodeNormal, QString());
        });
        connect(reader_, &FrameReader::progressed, this, &Session::noteUnfinished);
    }
    limitFrames();
    judgeAs(QString());
    connect(socket_, &QWebSocket::binaryMessageReceived, this, &Session::receive);
    connect(socket_, &QWebSocket::textMessageReceived, this, [this] {
        closeWithReason(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("Messages are binary."));
    });
    // The session may be inside one of its listeners' callbacks when the link
    // drops: they are released once that returned, with the session.
    connect(socket_, &QWebSocket::disconnected, this, &QObject::deleteLater);
    sessionCheck_.setInterval(host_.options().sessionCheckIntervalMs);
    connect(&sessionCheck_, &QTimer::timeout, this, &Session::checkSession);

    // The outbox is fed to the socket as it writes to the network; what the
    // client takes (pushes included) keeps the connection from being idle.
    const auto written = [this] {
        restartIdle();
        pump();
    };
    if (transport_)
        connect(transport_, &QSslSocket::encryptedBytesWritten, this, written);
    else
        connect(socket_, &QWebSocket::bytesWritten, this, written);
    overBound_.setSingleShot(true);
    overBound_.setInterval(host_.options().unsentGraceMs);
    connect(&overBound_, &QTimer::timeout, this, [this] {
        if (unsentBytes() > host_.options().maxUnsentBytes)
            closeForBacklog(QStringLiteral("it stopped reading what it asked for"));
    });
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] {
        // Active since the timer was armed: it waits out what is left.
        const int limit = uid_.isEmpty() ? host_.options().unauthenticatedIdleMs : host_.options().sessionIdleMs;
        if (const qint64 left = limit - lastActive_.elapsed(); left > 0) {
            idle_.start(int(left));
            return;
        }
        // Still being answered: the wait starts again from the answer.
        if (inFlight_ > 0 || !held_.empty()) {
            restartIdle();
            return;
        }
        if (uid_.isEmpty())
            closeWithReason(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Closed after a while without sign-in."));
        else
            closeWithReason(QWebSocketProtocol::CloseCodeGoingAway,
                            QStringLiteral("Closed after %1 without activity.").arg(spokenDuration(host_.options().sessionIdleMs)));
    });
    restartIdle();
    lifetime_.setSingleShot(true);
    connect(&lifetime_, &QTimer::timeout, this, [this] {
        closeWithReason(QWebSocketProtocol::CloseCodeGoingAway,
                        QStringLiteral("Closed after %1, the longest a connection stays open.")
                            .arg(spokenDuration(host_.options().sessionLifetimeMs)));
    });
    if (host_.options().sessionLifetimeMs > 0)
        lifetime_.start(host_.options().sessionLifetimeMs);
    closeGrace_.setSingleShot(true);
    connect(&closeGrace_, &QTimer::timeout, this, [this] { socket_->abort(); });
}

Session::~Session()
{
    // The listeners go before the socket they push to, and the socket's last
    // signals find no session.
    disconnect(socket_, nullptr, this, nullptr);
    host_.holdUnfinished(peer_, -unfinished_);
    host_.fanOut().forget(this);
    listeners_.clear();
}

void Session::limitFrames()
{
    const qint64 most = uid_.isEmpty() ? std::min(qint64(host_.options().maxFrameBytesBeforeSignIn), qint64(wire::kMaxFrameBytes))
                                       : qint64(wire::kMaxFrameBytes);
    socket_->setMaxAllowedIncomingMessageSize(quint64(most));
    socket_->setMaxAllowedIncomingFrameSize(quint64(most));
    if (reader_)
        reader_->setMaxBytes(most);
}

void Session::noteUnfinished()
{
    if (!transport_)
        return;
    const qint64 now = transport_->bytesAvailable() + (reader_ ? reader_->held() : 0);
    const qint64 held = host_.holdUnfinished(peer_, now - unfinished_);
    unfinished_ = now;
    if (held <= host_.options().maxUnfinishedBytesPerAddress)
        return;
    host_.noteConnectionTrouble(peer_, QStringLiteral("cut off: its address held more unfinished frames than allowed"));
    host_.holdUnfinished(peer_, -std::exchange(unfinished_, 0));
    if (reader_)
        disconnect(reader_, nullptr, this, nullptr);
    socket_->abort();
}

void Session::receive(const QByteArray &frame)
{
    restartIdle();
    // What is left in the transport is less by this frame.
    noteUnfinished();
    // Past the bound, and behind requests already held, a request waits: a
    // client that does not read its answers gets no more work done for it.
    if (aheadOfTheRest_ || learningSchool_ || !held_.empty() || unsentBytes() > host_.options().maxUnsentBytes) {
        held_.push_back(frame);
        heldBytes_ += frame.size();
        checkBacklog();
        return;
    }
    handle(frame);
}

void Session::handle(const QByteArray &frame)
{
    QCborMap message;
    try {
        message = wire::decodeFrame(frame);
    } catch (const lorvane::Error &) {
        // Nothing in it can be answered: the peer does not speak the protocol.
        closeWithReason(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("Malformed frame."));
        return;
    }
    const QCborValue idValue = message.value(QLatin1String("id"));
    if (!idValue.isInteger()) {
        closeWithReason(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("A request without an id."));
        return;
    }
    const qint64 id = idValue.toInteger();
    const QCborValue op = message.value(QLatin1String("op"));
    const QCborValue args = message.value(QLatin1String("args"));
    if (!op.isString() || !(args.isMap() || args.isUndefined())) {
        answerError(id, invalid(QStringLiteral("A request needs an operation and a map of arguments.")));
        return;
    }
    if (inFlight_ >= host_.options().maxRequestsInFlight) {
        answerError(id, lorvane::Error(errc::ResourceExhausted, QStringLiteral("Too many requests at once.")));
        return;
    }

    Answer reply;
    try {
        // A listener's answer goes out before its first snapshot, which the
        // store queues to this thread's event loop.
        if (op.toString() == QLatin1String(protocol::ListenDoc) || op.toString() == QLatin1String(protocol::ListenQuery)) {
            listen(args.toMap(), op.toString() == QLatin1String(protocol::ListenDoc));
            answer(id, {});
            return;
        }
        reply = dispatch(op.toString(), args.toMap());
    } catch (const lorvane::Error &error) {
        answerError(id, error);
        return;
    } catch (const std::exception &) {
        internalError(id, op.toString());
        return;
    }
    ++inFlight_;
    // The answer comes back to this thread from the store's: awake, the
    // thread takes it at once.
    if (!reply.isFinished())
        host_.stayAwake().extend(kAwaitStore);
    reply.then(this, [this, id](const QCborMap &ok) {
            --inFlight_;
            answer(id, ok);
            settled();
        })
        .onFailed(this, [this, id](const lorvane::Error &error) {
            --inFlight_;
            answerError(id, error);
            settled();
        })
        .onFailed(this, [this, id, op = op.toString()] {
            --inFlight_;
            internalError(id, op);
            settled();
        });
}

Session::Answer Session::dispatch(const QString &op, const QCborMap &args)
{
    using Handler = Answer (Session::*)(const QCborMap &);
    static const QHash<QString, Handler> handlers = {
        {QLatin1String(protocol::Hello), &Session::hello},
        {QLatin1String(protocol::Authenticate), &Session::authenticate},
        {QLatin1String(protocol::SignIn), &Session::signIn},
        {QLatin1String(protocol::Refresh), &Session::refresh},
        {QLatin1String(protocol::CreateAccount), &Session::createAccount},
        {QLatin1String(protocol::DeleteCreatedAccount), &Session::deleteCreatedAccount},
        {QLatin1String(protocol::SendPasswordResetEmail), &Session::sendPasswordResetEmail},
        {QLatin1String(protocol::Reauthenticate), &Session::reauthenticate},
        {QLatin1String(protocol::UpdatePassword), &Session::updatePassword},
        {QLatin1String(protocol::UpdateProfile), &Session::updateProfile},
        {QLatin1String(protocol::Get), &Session::get},
        {QLatin1String(protocol::RunQuery), &Session::query},
        {QLatin1String(protocol::Aggregate), &Session::aggregate},
        {QLatin1String(protocol::Commit), &Session::commit},
        {QLatin1String(protocol::TxCommit), &Session::txCommit},
        {QLatin1String(protocol::WasApplied), &Session::wasApplied},
        {QLatin1String(protocol::Unlisten), &Session::unlisten},
        {QLatin1String(protocol::Call), &Session::call},
        {QLatin1String(protocol::Upload), &Session::upload},
        {QLatin1String(protocol::DownloadUrl), &Session::downloadUrl},
        {QLatin1String(protocol::Fetch), &Session::fetch},
    };
    if (const auto handler = handlers.value(op))
        return (this->*handler)(args);
    if (op == QLatin1String(protocol::SignOut))
        return signOut();
    if (op == QLatin1String(protocol::RegisterSchool))
        return host_.schoolRegistration().take(socket_->peerAddress(), args, host_.nowMicros() / 1000);
    // Google sign-in opens a browser and a phone code needs a phone: neither
    // can happen on the server's side of the connection.
    if (op == QLatin1String("signInWithGoogle") || op == QLatin1String("verifyPhoneNumber"))
        throw lorvane::Error(QString::fromLatin1(auth::errc::OperationNotSupported),
                             QStringLiteral("This sign-in method is not available with a school server."));
    throw invalid(QStringLiteral("The server does not know the operation \"%1\".").arg(op.left(64)));
}

void Session::internalError(qint64 id, const QString &op)
{
    // Only operations the server knows get this far; their names are ours.
    qWarning("lorvane-server: a %s request failed inside the server.", qPrintable(op));
    answerError(id, lorvane::Error(errc::Internal, QStringLiteral("The server could not handle the request.")));
}

namespace {

// What the socket is given beyond what it has written to the network: enough
// to keep a fast link busy, little enough that the outbox holds the rest
// where it is counted.
constexpr qint64 kSocketBacklogTarget = 512 * 1024;

}  // namespace

void Session::send(const QCborMap &message)
{
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return;
    sendFrame(wire::encodeFrame(message));
}

void Session::sendFrame(QByteArray frame)
{
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return;
    outboxBytes_ += frame.size();
    outbox_.push_back(std::move(frame));
    pump();
}

qint64 Session::socketBacklog() const
{
    // TLS keeps what it encrypted apart from what it has still to encrypt.
    if (transport_)
        return transport_->bytesToWrite() + transport_->encryptedBytesToWrite();
    return socket_->bytesToWrite();
}

qint64 Session::unsentBytes() const
{
    return outboxBytes_ + heldBytes_ + socketBacklog();
}

void Session::pump()
{
    while (!outbox_.empty() && socket_->state() == QAbstractSocket::ConnectedState
           && socketBacklog() < kSocketBacklogTarget) {
        const QByteArray frame = std::move(outbox_.front());
        outbox_.pop_front();
        outboxBytes_ -= frame.size();
        socket_->sendBinaryMessage(frame);
    }
    checkBacklog();
}

void Session::sendNow()
{
    // TLS would encrypt the answer on the loop's next turn and the socket
    // write it on the one after: the client waits on this answer alone.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        socket_->flush();
}

void Session::checkBacklog()
{
    const qint64 unsent = unsentBytes();
    const qint64 bound = host_.options().maxUnsentBytes;
    host_.noteUnsentBytes(unsent);
    if (unsent > 2 * bound) {
        closeForBacklog(QStringLiteral("what it has not read grew past twice the bound"));
    } else if (unsent > bound) {
        if (!overBound_.isActive())
            overBound_.start();
    } else {
        overBound_.stop();
        if (!held_.empty() && !releaseQueued_) {
            // Not from inside the send that brought it below the bound.
            releaseQueued_ = true;
            QMetaObject::invokeMethod(this, &Session::releaseHeld, Qt::QueuedConnection);
        }
    }
}

void Session::settled()
{
    if (inFlight_ > 0 || !std::exchange(aheadOfTheRest_, false))
        return;
    queueRelease();
}

void Session::queueRelease()
{
    if (!held_.empty() && !releaseQueued_) {
        // Not from inside the answer's own send.
        releaseQueued_ = true;
        QMetaObject::invokeMethod(this, &Session::releaseHeld, Qt::QueuedConnection);
    }
}

void Session::releaseHeld()
{
    releaseQueued_ = false;
    while (!aheadOfTheRest_ && !learningSchool_ && !held_.empty() && unsentBytes() <= host_.options().maxUnsentBytes
           && socket_->state() == QAbstractSocket::ConnectedState) {
        const QByteArray frame = std::move(held_.front());
        held_.pop_front();
        heldBytes_ -= frame.size();
        handle(frame);
    }
}

void Session::closeForBacklog(const QString &why)
{
    host_.noteConnectionTrouble(socket_->peerAddress(), QStringLiteral("closed: %1").arg(why));
    overBound_.stop();
    outbox_.clear();
    outboxBytes_ = 0;
    held_.clear();
    heldBytes_ = 0;
    socket_->abort();
}

void Session::restartIdle()
{
    const int limit = uid_.isEmpty() ? host_.options().unauthenticatedIdleMs : host_.options().sessionIdleMs;
    if (limit <= 0 || closeGrace_.isActive()) {
        idle_.stop();
        return;
    }
    lastActive_.start();
    // Called for every frame the client takes: re-arming the timer each time
    // would sort it anew among every connection's timers. An armed timer is
    // left as it is, and when it fires it waits out what is left.
    if (!idle_.isActive() || idle_.interval() != limit)
        idle_.start(limit);
}

void Session::closeWithReason(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    if (closeGrace_.isActive())
        return;
    idle_.stop();
    lifetime_.stop();
    sessionCheck_.stop();
    closeGrace_.start(kCloseGraceMs);
    socket_->close(code, reason);
}

void Session::answer(qint64 id, const QCborMap &ok)
{
    // The snapshots a write caused reach the client before the write's answer.
    sendWaiting(int(waiting_.size()));
    QCborMap message;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("ok"), ok);
    send(message);
    sendNow();
    host_.stayAwake().extend(kAwaitNextRequest);
}

void Session::answerError(qint64 id, const lorvane::Error &error)
{
    sendWaiting(int(waiting_.size()));
    QCborMap message;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("error"), wire::encodeError(forClient(error)));
    send(message);
    sendNow();
    host_.stayAwake().extend(kAwaitNextRequest);
}

lorvane::Error Session::forClient(const lorvane::Error &error)
{
    if (error.code() == QLatin1String(errc::Unavailable)) {
        host_.noteStoreTrouble(error.message());
        const lorvane::Error plain(errc::Unavailable, QString::fromLatin1(protocol::kStoreUnavailableMessage));
        return error.outcomeUnknown() ? plain.withOutcomeUnknown() : plain;
    }
    if (error.code() == QLatin1String(errc::Internal)) {
        host_.noteConnectionTrouble(socket_->peerAddress(), QStringLiteral("a request failed inside the server: %1").arg(error.message()));
        return lorvane::Error(errc::Internal, QStringLiteral("The server could not handle the request."));
    }
    return error;
}

void Session::pushStoreState(bool reachable)
{
    QCborMap push;
    push.insert(QLatin1String("push"), QLatin1String(protocol::StoreState));
    push.insert(QLatin1String("reachable"), reachable);
    send(push);
}

// ---- who is asking

QString Session::requireAccount()
{
    if (uid_.isEmpty())
        throw unauthenticated(QStringLiteral("Sign in first."));
    if (host_.nowMicros() >= expiresAtMicros_)
        throw unauthenticated(QStringLiteral("The sign-in has expired."));
    return uid_;
}

std::shared_ptr<cloud::Database> Session::database()
{
    if (!uid_.isEmpty())
        requireAccount();
    return database_;
}

void Session::setAccount(const QString &uid, const QString &sessionId, const QString &accessToken,
                         qint64 expiresAtMicros)
{
    const bool changed = uid != uid_;
    uid_ = uid;
    sessionId_ = sessionId;
    accessToken_ = accessToken;
    expiresAtMicros_ = expiresAtMicros;
    if (changed) {
        judgeAs(uid_);
        limitFrames();
        learnSchool();
    }
    if (host_.options().sessionCheckIntervalMs > 0)
        sessionCheck_.start();
    restartIdle();
}

void Session::judgeAs(const QString &uid)
{
    policy_ = host_.runtime().policyFor(uid);
    database_ = host_.runtime().store()->client(policy_);
}

void Session::clearAccount()
{
    const bool changed = !uid_.isEmpty();
    ++accountChanges_;
    school_.clear();
    if (std::exchange(learningSchool_, false))
        queueRelease();
    uid_.clear();
    sessionId_.clear();
    accessToken_.clear();
    expiresAtMicros_ = 0;
    sessionCheck_.stop();
    restartIdle();
    if (changed) {
        judgeAs(QString());
        limitFrames();
        resubscribeAll();
    }
}

void Session::signedOut()
{
    clearAccount();
    QCborMap push;
    push.insert(QLatin1String("push"), QLatin1String(protocol::SignedOut));
    send(push);
}

void Session::checkSession()
{
    if (uid_.isEmpty() || checking_)
        return;
    checking_ = true;
    const QString token = accessToken_;
    const auto settle = [this, token](bool standing) {
        checking_ = false;
        // The connection signed in again meanwhile: that token is checked on its own.
        if (token != accessToken_)
            return;
        // A token that merely ran out is the client's to refresh; one refused
        // before its time was revoked, or its account disabled or deleted.
        if (!standing && host_.nowMicros() < expiresAtMicros_)
            signedOut();
    };
    host_.tokens()
        .verify(token)
        .then(this, [settle](const auth::AccessClaims &) { settle(true); })
        .onFailed(this, [settle](const lorvane::Error &error) {
            settle(error.code() != QLatin1String(errc::Unauthenticated));
        })
        .onFailed(this, [settle] { settle(true); });
}

// ---- session and identity

Session::Answer Session::hello(const QCborMap &args)
{
    if (integer(args, "version") != protocol::kVersion)
        throw lorvane::Error(errc::FailedPrecondition,
                             QStringLiteral("This program and the school server are of different versions."));
    QCborMap answer;
    answer.insert(QLatin1String("version"), protocol::kVersion);
    answer.insert(QLatin1String("serverTime"), host_.nowMicros());
    answer.insert(QLatin1String("storeReachable"), host_.storeReachable());
    return readyAnswer(answer);
}

Session::Answer Session::authenticate(const QCborMap &args)
{
    const QString token = text(args, "accessToken");
    return host_.tokens()
        .verify(token)
        .then(this, [this, token](const auth::AccessClaims &claims) {
            const std::optional<auth::AccountInfo> account = host_.runtime().identity().accountByUid(claims.uid);
            if (!account)
                throw unauthenticated(QStringLiteral("The account no longer exists."));
            setAccount(claims.uid, claims.sessionId, token, claims.expiresAtMicros);
            QCborMap answer;
            answer.insert(QLatin1String("account"), wire::encodeAccount(*account));
            return answer;
        });
}

Session::Answer Session::adoptTokens(QFuture<auth::IssuedTokens> issued)
{
    return issued
        .then(this,
              [this](const auth::IssuedTokens &tokens) {
                  // The session id and expiry come from the token itself, as every
                  // later check reads them.
                  return host_.tokens().verify(tokens.accessToken).then(this, [this, tokens](const auth::AccessClaims &claims) {
                      setAccount(claims.uid, claims.sessionId, tokens.accessToken, claims.expiresAtMicros);
                      return tokensAnswer(tokens);
                  });
              })
        .unwrap();
}

Session::Answer Session::signIn(const QCborMap &args)
{
    // Wrong passwords are counted per client address, so a stranger's guesses
    // do not keep the account's owner out.
    QHostAddress peer = socket_->peerAddress();
    bool mapped = false;
    if (const quint32 v4 = peer.toIPv4Address(&mapped); mapped)
        peer = QHostAddress(v4);
    return adoptTokens(host_.tokens().signIn(text(args, "email"), text(args, "password"), peer.toString()));
}

Session::Answer Session::refresh(const QCborMap &args)
{
    return adoptTokens(host_.tokens().refresh(text(args, "refreshToken")));
}

Session::Answer Session::signOut()
{
    const QString sessionId = sessionId_;
    clearAccount();
    if (sessionId.isEmpty())
        return readyAnswer();
    return emptyAnswer(host_.tokens().revokeSession(sessionId));
}

Session::Answer Session::createAccount(const QCborMap &args)
{
    // Accounts are made by administrators for their staff; anyone else could
    // take a colleague's address before the administrator gets to it.
    const QString creator = requireAccount();
    const QString email = text(args, "email");
    const QString password = text(args, "password");
    const QString displayName = optionalText(args, "displayName");
    return loadCallerRecord(host_.runtime().server(), creator)
        .then(this,
              [this, email, password, displayName](const CallerRecord &caller) {
                  if (!caller.mayMakeAccounts())
                      throw lorvane::Error(errc::PermissionDenied, QStringLiteral("Only an administrator can make accounts."));
                  const qint64 nowMs = host_.nowMicros() / 1000;
                  AccountCreationLimit &limit = host_.accountCreationLimit();
                  if (!caller.operatorRole && !limit.take(caller.uid, caller.facts.schoolId, nowMs)) {
                      if (limit.auditRefusal(caller.uid, nowMs))
                          auditRefusedAccount(host_.runtime().server(), caller.facts.schoolId, caller.uid, email);
                      throw lorvane::Error(QString::fromLatin1(auth::errc::TooManyRequests), AccountCreationLimit::refusalMessage());
                  }
                  return host_.runtime().identity().createAccount(email, password, displayName);
              })
        .unwrap()
        .then(this, [this, creator](const QString &uid) {
            host_.recordCreatedAccount(uid, creator);
            QCborMap answer;
            answer.insert(QLatin1String("uid"), uid);
            return answer;
        });
}

Session::Answer Session::deleteCreatedAccount(const QCborMap &args)
{
    const QString caller = requireAccount();
    const QString uid = text(args, "uid");
    if (!host_.createdBy(uid, caller))
        throw lorvane::Error(errc::PermissionDenied, QStringLiteral("Only an account you have just made can be removed."));
    host_.forgetCreatedAccount(uid);
    return emptyAnswer(host_.runtime().identity().deleteAccount(uid));
}

Session::Answer Session::sendPasswordResetEmail(const QCborMap &args)
{
    // The identity service judges the caller (a school's administrator for its
    // own users, the operator) and answers alike for addresses with and
    // without accounts.
    return host_.runtime()
        .identity()
        .sendPasswordResetEmailFor(requireAccount(), text(args, "email"))
        .then([](auth::MailDelivery delivery) {
            return QCborMap{{QStringLiteral("queuedOnly"), delivery == auth::MailDelivery::QueuedOnly}};
        });
}

Session::Answer Session::reauthenticate(const QCborMap &args)
{
    const QString uid = requireAccount();
    return emptyAnswer(host_.runtime().identity().reauthenticateFor(uid, sessionId_, text(args, "email"), text(args, "password")));
}

Session::Answer Session::updatePassword(const QCborMap &args)
{
    const QString uid = requireAccount();
    return host_.runtime()
        .identity()
        .updatePasswordFor(uid, sessionId_, text(args, "newPassword"))
        .then(this, [this, uid] {
            // The account's other sessions ended with the old password.
            host_.checkSessionsOf(uid);
            return QCborMap();
        });
}

Session::Answer Session::updateProfile(const QCborMap &args)
{
    const QString uid = requireAccount();
    return host_.runtime()
        .identity()
        .updateProfileFor(uid, optionalText(args, "displayName"), optionalText(args, "photoUrl"))
        .then([](const auth::AccountInfo &account) {
            QCborMap answer;
            answer.insert(QLatin1String("account"), wire::encodeAccount(account));
            return answer;
        });
}

}  // namespace lorvane::server_host
