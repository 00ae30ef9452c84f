#include "server/session.h"

#include "platform/auth/access_tokens.h"
#include "platform/core/futures.h"
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "platform/storage/object_storage.h"
#include "school_server/school_accounts.h"
#include "school_server/server_runtime.h"
#include "server/object_access.h"
#include "server/server_host.h"

#include <QCborArray>
#include <QUrl>
#include <QWebSocket>

namespace lorvane::server_host {

namespace protocol = remote::protocol;
namespace wire = remote::wire;
using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Query;
using cloud::QuerySnapshot;

namespace {

// Identity fields are short; anything longer is a client misbehaving, and
// it should not reach the password hashing.
constexpr qsizetype kMaxIdentityText = 4096;
// The reads a transaction may ask to have checked.
constexpr qsizetype kMaxTransactionReads = 500;

lorvane::Error invalid(const QString &message)
{
    return lorvane::Error(errc::InvalidArgument, message);
}

QCborValue field(const QCborMap &args, const char *name)
{
    return args.value(QLatin1String(name));
}

QString text(const QCborMap &args, const char *name, qsizetype maxLength = kMaxIdentityText)
{
    const QCborValue value = field(args, name);
    if (!value.isString())
        throw invalid(QStringLiteral("The request needs the text \"%1\".").arg(QLatin1String(name)));
    QString result = value.toString();
    if (result.size() > maxLength)
        throw invalid(QStringLiteral("The text \"%1\" is too long.").arg(QLatin1String(name)));
    return result;
}

// A text that may be left out (then empty).
QString optionalText(const QCborMap &args, const char *name)
{
    if (field(args, name).isUndefined() || field(args, name).isNull())
        return {};
    return text(args, name);
}

qint64 integer(const QCborMap &args, const char *name)
{
    const QCborValue value = field(args, name);
    if (!value.isInteger())
        throw invalid(QStringLiteral("The request needs the number \"%1\".").arg(QLatin1String(name)));
    return value.toInteger();
}

QCborArray array(const QCborMap &args, const char *name)
{
    const QCborValue value = field(args, name);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw invalid(QStringLiteral("The request's \"%1\" is not a list.").arg(QLatin1String(name)));
    return value.toArray();
}

QCborMap mapValue(const QCborValue &value, const QString &what)
{
    if (!value.isMap())
        throw invalid(QStringLiteral("The request's %1 is not a map.").arg(what));
    return value.toMap();
}

DocumentPath documentPath(const QCborMap &args, const char *name = "path")
{
    return DocumentPath::fromString(text(args, name, 64 * 1024));
}

lorvane::Error unauthenticated(const QString &message)
{
    return lorvane::Error(errc::Unauthenticated, message);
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

QFuture<QCborMap> empty(QFuture<void> future)
{
    return future.then([] { return QCborMap(); });
}

QFuture<QCborMap> ready(QCborMap answer = {})
{
    return QtFuture::makeReadyFuture(std::move(answer));
}

cloud::WriteBatch toBatch(const QList<cloud::WriteOperation> &writes)
{
    cloud::WriteBatch batch;
    for (const cloud::WriteOperation &write : writes) {
        switch (write.kind) {
        case cloud::WriteKind::Set: batch.set(write.path, write.data); break;
        case cloud::WriteKind::Merge: batch.merge(write.path, write.data); break;
        case cloud::WriteKind::Update: batch.update(write.path, write.data); break;
        case cloud::WriteKind::Delete: batch.remove(write.path); break;
        }
    }
    return batch;
}

QList<cloud::WriteOperation> decodeWriteList(const QCborMap &args)
{
    const QCborValue writes = field(args, "writes");
    QList<cloud::WriteOperation> decoded = wire::decodeWrites(writes.isUndefined() ? QCborValue(QCborArray()) : writes);
    if (decoded.size() > cloud::kMaxBatchOperations)
        throw invalid(QStringLiteral("At most %1 writes can be committed together.").arg(cloud::kMaxBatchOperations));
    return decoded;
}

// What a transaction's reads saw, checked again when it commits.
struct ReadSeen {
    DocumentPath path;
    bool exists = false;
    qint64 updateTime = 0;
};
struct QuerySeen {
    Query query;
    QList<std::pair<DocumentPath, qint64>> documents;
};

lorvane::Error readChanged()
{
    return lorvane::Error(errc::Aborted, QStringLiteral("A record the transaction read has changed since."));
}

// The account facts an upload is judged by, read with full rights.
QFuture<ObjectWriter> loadWriter(std::shared_ptr<cloud::Database> server, const QString &uid)
{
    const std::shared_ptr<const server::AccountSchema> schema = server::schoolAccountSchema();
    return server->get(schema->accountDoc(uid))
        .then([server, schema, uid](const DocumentSnapshot &account) {
            ObjectWriter writer;
            writer.uid = uid;
            writer.hasRecord = account.exists;
            if (account.exists) {
                writer.facts = schema->readAccount(account.data);
                writer.operatorRole = schema->isOperatorRole(writer.facts.role);
                writer.schoolAdminRole = schema->isSchoolAdminRole(writer.facts.role);
            }
            if (writer.facts.schoolId.isEmpty())
                return QtFuture::makeReadyFuture(writer);
            return server->get(schema->schoolDoc(writer.facts.schoolId))
                .then([schema, writer](const DocumentSnapshot &school) mutable {
                    writer.schoolSuspended = school.exists && schema->isSuspended(school.data);
                    return writer;
                });
        })
        .unwrap();
}

}  // namespace

Session::Session(ServerHost &host, QWebSocket *socket) : host_(host), socket_(socket)
{
    socket_->setParent(this);
    socket_->setMaxAllowedIncomingMessageSize(quint64(wire::kMaxFrameBytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(wire::kMaxFrameBytes));
    database_ = host_.runtime().clientFor(QString());
    connect(socket_, &QWebSocket::binaryMessageReceived, this, &Session::receive);
    connect(socket_, &QWebSocket::textMessageReceived, this, [this] {
        socket_->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("Messages are binary."));
    });
    connect(socket_, &QWebSocket::disconnected, this, [this] {
        listeners_.clear();
        deleteLater();
    });
    sessionCheck_.setInterval(host_.options().sessionCheckIntervalMs);
    connect(&sessionCheck_, &QTimer::timeout, this, &Session::checkSession);
}

Session::~Session()
{
    // The listeners go before the socket they push to.
    listeners_.clear();
}

void Session::receive(const QByteArray &frame)
{
    QCborMap message;
    try {
        message = wire::decodeFrame(frame);
    } catch (const lorvane::Error &) {
        // Nothing in it can be answered: the peer does not speak the protocol.
        socket_->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("Malformed frame."));
        return;
    }
    const QCborValue idValue = message.value(QLatin1String("id"));
    if (!idValue.isInteger()) {
        socket_->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("A request without an id."));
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
        answerError(id, lorvane::Error(errc::Internal, QStringLiteral("The server could not handle the request.")));
        return;
    }
    ++inFlight_;
    reply.then(this, [this, id](const QCborMap &ok) {
            --inFlight_;
            answer(id, ok);
        })
        .onFailed(this, [this, id](const lorvane::Error &error) {
            --inFlight_;
            answerError(id, error);
        })
        .onFailed(this, [this, id] {
            --inFlight_;
            answerError(id, lorvane::Error(errc::Internal, QStringLiteral("The server could not handle the request.")));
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
    // Google sign-in opens a browser and a phone code needs a phone: neither
    // can happen on the server's side of the connection.
    if (op == QLatin1String("signInWithGoogle") || op == QLatin1String("verifyPhoneNumber"))
        throw lorvane::Error(QString::fromLatin1(auth::errc::OperationNotSupported),
                             QStringLiteral("This sign-in method is not available with a school server."));
    throw invalid(QStringLiteral("The server does not know the operation \"%1\".").arg(op.left(64)));
}

void Session::send(const QCborMap &message)
{
    socket_->sendBinaryMessage(wire::encodeFrame(message));
}

void Session::answer(qint64 id, const QCborMap &ok)
{
    QCborMap message;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("ok"), ok);
    send(message);
}

void Session::answerError(qint64 id, const lorvane::Error &error)
{
    QCborMap message;
    message.insert(QLatin1String("id"), id);
    message.insert(QLatin1String("error"), wire::encodeError(error));
    send(message);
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
        database_ = host_.runtime().clientFor(uid_);
        resubscribeAll();
    }
    if (host_.options().sessionCheckIntervalMs > 0)
        sessionCheck_.start();
}

void Session::clearAccount()
{
    const bool changed = !uid_.isEmpty();
    uid_.clear();
    sessionId_.clear();
    accessToken_.clear();
    expiresAtMicros_ = 0;
    sessionCheck_.stop();
    if (changed) {
        database_ = host_.runtime().clientFor(QString());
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
    return ready(answer);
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
    return adoptTokens(host_.tokens().signIn(text(args, "email"), text(args, "password")));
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
        return ready();
    return empty(host_.tokens().revokeSession(sessionId));
}

Session::Answer Session::createAccount(const QCborMap &args)
{
    // Accounts are made by a signed-in administrator; a school's people do not
    // sign themselves up.
    const QString creator = requireAccount();
    return host_.runtime()
        .identity()
        .createAccount(text(args, "email"), text(args, "password"), optionalText(args, "displayName"))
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
    return empty(host_.runtime().identity().deleteAccount(uid));
}

Session::Answer Session::sendPasswordResetEmail(const QCborMap &args)
{
    return empty(host_.runtime().identity().sendPasswordResetEmail(text(args, "email")));
}

Session::Answer Session::reauthenticate(const QCborMap &args)
{
    const QString uid = requireAccount();
    return empty(host_.runtime().identity().reauthenticateFor(uid, sessionId_, text(args, "email"), text(args, "password")));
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

// ---- the database

Session::Answer Session::get(const QCborMap &args)
{
    return database()->get(documentPath(args)).then([](const DocumentSnapshot &snapshot) {
        QCborMap answer;
        answer.insert(QLatin1String("doc"), wire::encodeDocument(snapshot));
        return answer;
    });
}

Session::Answer Session::query(const QCborMap &args)
{
    return database()->get(wire::decodeQuery(field(args, "query"))).then([](const QuerySnapshot &snapshot) {
        QCborMap answer;
        answer.insert(QLatin1String("docs"), wire::encodeDocuments(snapshot.documents));
        return answer;
    });
}

Session::Answer Session::aggregate(const QCborMap &args)
{
    const Query query = wire::decodeQuery(field(args, "query"));
    QStringList sums;
    for (const QCborValue &name : array(args, "sums")) {
        if (!name.isString())
            throw invalid(QStringLiteral("A summed field is named by text."));
        sums.append(name.toString());
    }
    return database()->aggregate(query, sums).then([](const cloud::AggregateSnapshot &snapshot) {
        QCborMap totals;
        for (auto it = snapshot.sums.cbegin(); it != snapshot.sums.cend(); ++it)
            totals.insert(it.key(), it.value());
        QCborMap answer;
        answer.insert(QLatin1String("count"), snapshot.count);
        answer.insert(QLatin1String("sums"), totals);
        return answer;
    });
}

Session::Answer Session::commit(const QCborMap &args)
{
    return empty(database()->commit(toBatch(decodeWriteList(args))));
}

Session::Answer Session::txCommit(const QCborMap &args)
{
    const std::shared_ptr<cloud::Database> db = database();
    QList<ReadSeen> reads;
    for (const QCborValue &entry : array(args, "reads")) {
        const QCborMap read = mapValue(entry, QStringLiteral("read"));
        const QCborValue exists = read.value(QLatin1String("exists"));
        if (!exists.isBool())
            throw invalid(QStringLiteral("A transaction's read says whether the record existed."));
        reads.append({documentPath(read), exists.toBool(), exists.toBool() ? integer(read, "updateTime") : 0});
    }
    QList<QuerySeen> queries;
    for (const QCborValue &entry : array(args, "queries")) {
        const QCborMap seen = mapValue(entry, QStringLiteral("query"));
        QuerySeen query{wire::decodeQuery(seen.value(QLatin1String("query"))), {}};
        for (const QCborValue &doc : array(seen, "docs")) {
            const QCborMap document = mapValue(doc, QStringLiteral("document"));
            query.documents.append({documentPath(document), integer(document, "updateTime")});
        }
        queries.append(query);
    }
    if (reads.size() + queries.size() > kMaxTransactionReads)
        throw invalid(QStringLiteral("A transaction may read at most %1 records and queries.").arg(kMaxTransactionReads));
    const QList<cloud::WriteOperation> writes = decodeWriteList(args);

    // Everything the client read is read again inside the store's transaction,
    // judged as the account: nothing may have changed since, or the client runs
    // its function again on fresh reads.
    return empty(db->runTransaction([reads, queries, writes](cloud::Transaction &tx) {
        for (const ReadSeen &read : reads) {
            const DocumentSnapshot now = tx.get(read.path);
            if (now.exists != read.exists || (now.exists && now.updateTime.micros != read.updateTime))
                throw readChanged();
        }
        for (const QuerySeen &query : queries) {
            const QuerySnapshot now = tx.get(query.query);
            if (now.documents.size() != query.documents.size())
                throw readChanged();
            for (qsizetype i = 0; i < now.documents.size(); ++i) {
                if (now.documents[i].path != query.documents[i].first
                    || now.documents[i].updateTime.micros != query.documents[i].second)
                    throw readChanged();
            }
        }
        for (const cloud::WriteOperation &write : writes) {
            switch (write.kind) {
            case cloud::WriteKind::Set: tx.set(write.path, write.data); break;
            case cloud::WriteKind::Merge: tx.merge(write.path, write.data); break;
            case cloud::WriteKind::Update: tx.update(write.path, write.data); break;
            case cloud::WriteKind::Delete: tx.remove(write.path); break;
            }
        }
    }));
}

void Session::listen(const QCborMap &args, bool document)
{
    const qint64 sub = integer(args, "sub");
    if (listeners_.count(sub))
        throw invalid(QStringLiteral("The listener %1 is already open.").arg(sub));
    if (qsizetype(listeners_.size()) >= host_.options().maxListenersPerConnection)
        throw lorvane::Error(errc::ResourceExhausted, QStringLiteral("This connection holds too many listeners."));
    database();  // fails at once when the sign-in has expired
    Listener listener;
    if (document)
        listener.target = documentPath(args);
    else
        listener.target = wire::decodeQuery(field(args, "query"));
    Listener &kept = listeners_.emplace(sub, std::move(listener)).first->second;
    subscribe(sub, kept);
}

void Session::subscribe(qint64 sub, Listener &listener)
{
    const quint64 generation = ++listener.generation;
    // A listener the store ended is forgotten once its callback returned, unless
    // it was opened again meanwhile.
    const auto ended = [this, sub, generation](const lorvane::Error &error) {
        QCborMap push;
        push.insert(QLatin1String("push"), QLatin1String(protocol::ListenError));
        push.insert(QLatin1String("sub"), sub);
        push.insert(QLatin1String("error"), wire::encodeError(error));
        send(push);
        QMetaObject::invokeMethod(this, [this, sub, generation] {
            const auto it = listeners_.find(sub);
            if (it != listeners_.end() && it->second.generation == generation)
                listeners_.erase(it);
        }, Qt::QueuedConnection);
    };
    if (const auto *path = std::get_if<DocumentPath>(&listener.target)) {
        listener.registration = database_->listen(
            *path, this,
            [this, sub](const DocumentSnapshot &snapshot) {
                QCborMap push;
                push.insert(QLatin1String("push"), QLatin1String(protocol::Snapshot));
                push.insert(QLatin1String("sub"), sub);
                push.insert(QLatin1String("doc"), wire::encodeDocument(snapshot));
                send(push);
            },
            ended);
    } else {
        listener.registration = database_->listen(
            std::get<Query>(listener.target), this,
            [this, sub](const QuerySnapshot &snapshot) {
                QCborMap push;
                push.insert(QLatin1String("push"), QLatin1String(protocol::Snapshot));
                push.insert(QLatin1String("sub"), sub);
                push.insert(QLatin1String("docs"), wire::encodeDocuments(snapshot.documents));
                send(push);
            },
            ended);
    }
}

void Session::resubscribeAll()
{
    // Listeners follow the account the connection is signed in as: each is
    // judged again and delivers a fresh snapshot, or ends when refused.
    for (auto &[sub, listener] : listeners_) {
        listener.registration.reset();
        subscribe(sub, listener);
    }
}

Session::Answer Session::unlisten(const QCborMap &args)
{
    listeners_.erase(integer(args, "sub"));
    return ready();
}

// ---- callables and objects

Session::Answer Session::call(const QCborMap &args)
{
    const QString caller = uid_.isEmpty() ? QString() : requireAccount();
    const QCborValue data = field(args, "data");
    const cloud::ValueMap decoded = data.isUndefined() ? cloud::ValueMap() : wire::decodeMap(data);
    return host_.runtime()
        .callables()
        .call(text(args, "name", 256), decoded, server::Principal{caller})
        .then([](const cloud::ValueMap &result) {
            QCborMap answer;
            answer.insert(QLatin1String("data"), wire::encodeMap(result));
            return answer;
        });
}

Session::Answer Session::upload(const QCborMap &args)
{
    const QString uid = requireAccount();
    const QString path = text(args, "path", 1024);
    if (const QString problem = storage::ObjectStorage::pathProblem(path); !problem.isEmpty())
        throw invalid(problem);
    const QCborValue bytes = field(args, "bytes");
    if (!bytes.isByteArray())
        throw invalid(QStringLiteral("An upload carries its bytes."));
    const QString contentType = optionalText(args, "contentType");
    return loadWriter(host_.runtime().server(), uid)
        .then(this,
              [this, path, data = bytes.toByteArray(), contentType](const ObjectWriter &writer) {
                  if (!mayWriteObject(path, writer))
                      throw lorvane::Error(errc::PermissionDenied, QStringLiteral("You may not store a file there."));
                  return host_.objects().upload(path, data, contentType);
              })
        .unwrap()
        .then([](const QString &url) {
            QCborMap answer;
            answer.insert(QLatin1String("url"), url);
            return answer;
        });
}

Session::Answer Session::downloadUrl(const QCborMap &args)
{
    requireAccount();
    QCborMap answer;
    answer.insert(QLatin1String("url"), host_.objects().downloadUrl(text(args, "path", 1024)));
    return ready(answer);
}

Session::Answer Session::fetch(const QCborMap &args)
{
    requireAccount();
    const QString url = text(args, "url", 4096);
    // Only our own objects: the server fetches nothing else on a client's behalf.
    if (QUrl(url).scheme() != QLatin1String(storage::ObjectStorage::Scheme))
        throw invalid(QStringLiteral("The server hands out only its own files."));
    return host_.objects().fetch(url).then([](const QByteArray &bytes) {
        QCborMap answer;
        answer.insert(QLatin1String("bytes"), bytes);
        return answer;
    });
}

}  // namespace lorvane::server_host
