/*
 * Answers the client's wire requests from memory over TLS WebSockets, so tests can drive a client
 * without the real server. A binary frame goes from accept's connection to handle, which decodes
 * it, lets answer do the work and sends back a reply with the same id. Writes, whether from a
 * client or from the test itself, go through apply, which stamps them from a counter and then
 * pushes snapshots to the subscriptions kept per link. Sign-in, refresh and authenticate set the
 * account on a link, and the data requests need it there and unexpired.
 */
#include "remote_fake_server.h"

#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "support/test_support.h"

#include <QCborArray>
#include <QDateTime>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QWebSocket>
#include <QWebSocketServer>

#include <stdexcept>

namespace lorvane::remote::test {

using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::ValueMap;
using cloud::WriteKind;

namespace {

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Error unauthenticated()
{
    return Error(text(errc::Unauthenticated), QStringLiteral("Sign in first."));
}

// Compares parent paths, so a document matches only when it sits directly in the collection, not
// in a collection nested below it. The filters must hold together. A filter with an operator other
// than Equal matches nothing, so such a query comes back empty instead of failing.
bool matches(const cloud::Query &query, const DocumentSnapshot &doc)
{
    if (doc.path.parent().toString() != query.collectionPath().toString())
        return false;
    for (const cloud::Filter &filter : query.filters())
        if (filter.op != cloud::FilterOp::Equal || !cloud::Value::queryEquals(doc.data.value(filter.field), filter.value))
            return false;
    return true;
}

// Throws instead of returning empty bytes, so a test stops with the file's name in the message and
// not later in a failed TLS handshake.
QByteArray readFixture(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + file.toStdString());
    return in.readAll();
}

}  // namespace

QString FakeSchoolServer::fixture(const QString &name)
{
    return lorvane::test::sourceDir() + QStringLiteral("/tests/platform/remote/") + name;
}

// Loads a certificate and key that share one base name, then listens at once, so address() is
// usable as soon as the constructor returns. Passing another name lets a test present a different
// certificate to the client. It throws if a fixture cannot be opened or the port cannot be taken.
FakeSchoolServer::FakeSchoolServer(const QString &certificateName)
{
    server_ = new QWebSocketServer(QStringLiteral("fake school server"), QWebSocketServer::SecureMode, this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(readFixture(fixture(certificateName + QStringLiteral(".crt"))), QSsl::Pem));
    config.setPrivateKey(QSslKey(readFixture(fixture(certificateName + QStringLiteral(".key"))), QSsl::Rsa, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
    server_->setSslConfiguration(config);
    connect(server_, &QWebSocketServer::newConnection, this, &FakeSchoolServer::accept);
    start();
}

FakeSchoolServer::~FakeSchoolServer()
{
    stop();
}

// Holds the port of the last successful start(), so the address stays the same while the server is
// stopped.
QUrl FakeSchoolServer::address() const
{
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port_));
}

void FakeSchoolServer::start()
{
    // On the first call port_ is 0 and the system picks a free port. The chosen number is stored
    // below, so a start() after stop() asks for that same port and clients can reconnect to the
    // address they already have.
    if (!server_->listen(QHostAddress::LocalHost, port_))
        throw std::runtime_error("the fake server cannot listen: " + server_->errorString().toStdString());
    port_ = server_->serverPort();
}

void FakeSchoolServer::stop()
{
    // Listening ends before the links are cut, so a client that retries at once is not accepted
    // again halfway through.
    server_->close();
    dropClients();
}

void FakeSchoolServer::dropClients()
{
    // The keys are copied and the table emptied first, because the sockets are needed after their
    // entries are gone and aborting one can emit signals.
    const auto sockets = clients_.keys();
    clients_.clear();
    for (QWebSocket *socket : sockets) {
        // Cuts the handlers set in accept before the abort, so the disconnected handler does not
        // run for a socket that is already being dealt with here.
        socket->disconnect(this);
        socket->abort();
        // Deletion waits for the event loop, since this can be called from inside a handler of the
        // same socket, for example through onRequest.
        socket->deleteLater();
    }
}

void FakeSchoolServer::accept()
{
    // Takes connections until none is pending, as more than one may be waiting when the signal is
    // handled.
    while (QWebSocket *socket = server_->nextPendingConnection()) {
        // The link starts with no account and no subscriptions. Its entry is made before the
        // message handler is connected, so handle finds it.
        clients_.insert(socket, Client{});
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray &bytes) { handle(socket, bytes); });
        // Runs when the link ends other than through dropClients. Removing the entry also drops
        // the link's subscriptions, so later pushes skip it.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            clients_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeSchoolServer::send(QWebSocket *socket, const QCborMap &message)
{
    socket->sendBinaryMessage(wire::encodeFrame(message));
}

// Counts the request and calls onRequest before anything is decided, so both also see requests
// that are held back. A request that is answered gets one reply with its id and either "ok" or
// "error".
void FakeSchoolServer::handle(QWebSocket *socket, const QByteArray &bytes)
{
    const QCborMap request = wire::decodeFrame(bytes);
    const qint64 id = request.value(QStringLiteral("id")).toInteger();
    const QString op = request.value(QStringLiteral("op")).toString();
    const QCborMap args = request.value(QStringLiteral("args")).toMap();
    ++asked[op];
    if (onRequest)
        onRequest(op, args);
    if (unanswered.contains(op)) {
        // Imitates a commit whose answer is lost: the documents change and the write id is
        // recorded, but no reply goes out. The client can then learn the outcome only by asking
        // with WasApplied.
        if (applyUnanswered && op == text(protocol::Commit)) {
            apply(wire::decodeWrites(args.value(QStringLiteral("writes"))));
            appliedWriteIds.insert(args.value(QStringLiteral("writeId")).toString());
        }
        return;
    }
    QCborMap reply{{QStringLiteral("id"), id}};
    try {
        reply.insert(QStringLiteral("ok"), answer(socket, clients_[socket], op, args));
    } catch (const Error &error) {
        reply.insert(QStringLiteral("error"), wire::encodeError(error));
    }
    if (clients_.contains(socket))
        send(socket, reply);
}

// Makes a fresh token pair and signs this link in with it, so SignIn and Refresh need no
// Authenticate afterwards. Both tokens carry the same number: the first pair is access-1 and
// refresh-1. CreateAccount draws from the same counter, so an account made next is made-2.
QCborMap FakeSchoolServer::issueTokens(Client &client, const QString &uid)
{
    const QString access = QStringLiteral("access-%1").arg(++issued_);
    const QString refresh = QStringLiteral("refresh-%1").arg(issued_);
    // The lifetime is read at the moment of issue. With the default 300 seconds the token ends
    // 300000 ms from now, and changing accessLifetimeSeconds later does not touch tokens already
    // given out.
    const qint64 until = nowMs() + accessLifetimeSeconds * 1000;
    accessTokens_.insert(access, {uid, until});
    refreshTokens_.insert(refresh, uid);
    client.uid = uid;
    client.authenticatedUntilMs = until;
    auth::AccountInfo account;
    account.uid = uid;
    // A reverse lookup from uid to e-mail, because Refresh arrives here with only the uid.
    account.email = uids_.key(uid);
    account.displayName = QStringLiteral("Ama Mensah");
    account.providers = {QStringLiteral("password")};
    return QCborMap{{QStringLiteral("account"), wire::encodeAccount(account)},
                    {QStringLiteral("accessToken"), access},
                    {QStringLiteral("refreshToken"), refresh},
                    {QStringLiteral("expiresIn"), accessLifetimeSeconds}};
}

// Handles one request and returns the content of "ok", or throws an Error to refuse. The order of
// the branches matters: those above the account check work on a link that is not signed in, and
// those below it do not.
QCborMap FakeSchoolServer::answer(QWebSocket *socket, Client &client, const QString &op, const QCborMap &args)
{
    const auto arg = [&args](const char *key) { return args.value(QString::fromLatin1(key)); };
    // The server time is sent in microseconds, hence the milliseconds times 1000.
    if (op == text(protocol::Hello))
        return QCborMap{{QStringLiteral("version"), protocol::kVersion}, {QStringLiteral("serverTime"), nowMs() * 1000}};
    if (op == text(protocol::SignIn)) {
        const QString email = arg("email").toString();
        if (!passwords_.contains(email) || passwords_.value(email) != arg("password").toString())
            throw Error(text(auth::errc::InvalidCredential), QStringLiteral("Wrong e-mail or password."));
        return issueTokens(client, uids_.value(email));
    }
    if (op == text(protocol::Refresh)) {
        // take() removes the token, so a refresh token works once. A second use, an unknown token
        // or one dropped by revokeRefreshTokens gives an empty uid and is refused.
        const QString uid = refreshTokens_.take(arg("refreshToken").toString());
        if (uid.isEmpty())
            throw unauthenticated();
        return issueTokens(client, uid);
    }
    if (op == text(protocol::Authenticate)) {
        // An unknown token yields a default pair with an empty uid, which the next line refuses
        // along with expired ones. Unlike a refresh token, an access token is not used up, so a
        // client can present it again on a new link until it expires.
        const auto token = accessTokens_.value(arg("accessToken").toString());
        if (token.first.isEmpty() || token.second < nowMs())
            throw unauthenticated();
        client.uid = token.first;
        client.authenticatedUntilMs = token.second;
        auth::AccountInfo account;
        account.uid = token.first;
        return QCborMap{{QStringLiteral("account"), wire::encodeAccount(account)}};
    }
    if (op == text(protocol::SignOut)) {
        client.uid.clear();
        return {};
    }
    if (op == text(protocol::CreateAccount))
        return QCborMap{{QStringLiteral("uid"), QStringLiteral("made-%1").arg(++issued_)}};

    // Everything else is done as an account.
    if (client.uid.isEmpty() || client.authenticatedUntilMs < nowMs())
        throw unauthenticated();
    // Accepted without changing anything; the passwords set by addAccount stay as they are.
    if (op == text(protocol::DeleteCreatedAccount) || op == text(protocol::UpdatePassword))
        return {};
    if (op == text(protocol::Get)) {
        const DocumentPath path = DocumentPath::fromString(arg("path").toString());
        // A path with nothing stored gives a default snapshot. The path is filled in afterwards,
        // so the client can still tell which document the answer is about.
        DocumentSnapshot doc = docs_.value(path.toString());
        doc.path = path;
        return QCborMap{{QStringLiteral("doc"), wire::encodeDocument(doc)}};
    }
    if (op == text(protocol::RunQuery))
        return QCborMap{{QStringLiteral("docs"), wire::encodeDocuments(run(wire::decodeQuery(arg("query"))))}};
    // Sums the named fields over the documents the query finds. Two documents with 10 and 5 in a
    // field give a count of 2 and a sum of 15 under that field's name.
    if (op == text(protocol::Aggregate)) {
        const QList<DocumentSnapshot> found = run(wire::decodeQuery(arg("query")));
        QCborMap sums;
        for (const QCborValue &field : arg("sums").toArray()) {
            double sum = 0;
            for (const DocumentSnapshot &doc : found)
                sum += doc.data.value(field.toString()).toDouble();
            sums.insert(field, sum);
        }
        return QCborMap{{QStringLiteral("count"), qint64(found.size())}, {QStringLiteral("sums"), sums}};
    }
    if (op == text(protocol::Commit)) {
        apply(wire::decodeWrites(arg("writes")));
        // Recorded only after apply has returned, so a commit that was refused is not reported as
        // applied by WasApplied.
        appliedWriteIds.insert(arg("writeId").toString());
        return {};
    }
    if (op == text(protocol::WasApplied))
        return QCborMap{{QStringLiteral("applied"), appliedWriteIds.contains(arg("writeId").toString())}};
    if (op == text(protocol::TxCommit)) {
        if (abortTransactions > 0) {
            --abortTransactions;
            throw Error(text(errc::Aborted), QStringLiteral("Something read has changed."));
        }
        // Checks what the transaction read before anything is written. If it read a document at
        // update time 1000001 and another commit has since moved it to 1000002, the transaction is
        // aborted. A document read as missing must still be missing, and then no time is compared.
        for (const QCborValue &read : arg("reads").toArray()) {
            const DocumentSnapshot now = docs_.value(read[QStringLiteral("path")].toString());
            if (now.exists != read[QStringLiteral("exists")].toBool()
                || (now.exists && now.updateTime.micros != read[QStringLiteral("updateTime")].toInteger()))
                throw Error(text(errc::Aborted), QStringLiteral("Something read has changed."));
        }
        apply(wire::decodeWrites(arg("writes")));
        return {};
    }
    if (op == text(protocol::ListenDoc) || op == text(protocol::ListenQuery)) {
        const qint64 sub = arg("sub").toInteger();
        if (op == text(protocol::ListenQuery))
            wire::decodeQuery(arg("query"));  // a bad query is refused here, not pushed
        client.subs.insert(sub, args);
        // The answer goes first, then the first snapshot.
        QMetaObject::invokeMethod(this, [this, socket, sub, args] {
            // The link may have dropped, or Unlisten may have arrived, before this queued call
            // runs. The socket is only looked up as a key here and is used after it has been
            // found.
            if (clients_.contains(socket) && clients_[socket].subs.contains(sub))
                push(socket, sub, args);
        }, Qt::QueuedConnection);
        return {};
    }
    if (op == text(protocol::Unlisten)) {
        client.subs.remove(arg("sub").toInteger());
        return {};
    }
    if (op == text(protocol::Call)) {
        // Echoes the caller's data with the account and the function name added, so a test can see
        // who called what. These two replace entries of the same name in the data.
        ValueMap data = wire::decodeMap(arg("data"));
        data.insert(QStringLiteral("calledAs"), client.uid);
        data.insert(QStringLiteral("name"), arg("name").toString());
        return QCborMap{{QStringLiteral("data"), wire::encodeMap(data)}};
    }
    if (op == text(protocol::Upload)) {
        objects_.insert(arg("path").toString(), arg("bytes").toByteArray());
        return QCborMap{{QStringLiteral("url"), QStringLiteral("lorvane-storage:///") + arg("path").toString()}};
    }
    if (op == text(protocol::DownloadUrl)) {
        if (!objects_.contains(arg("path").toString()))
            throw Error(text(errc::NotFound), QStringLiteral("Nothing stored there."));
        return QCborMap{{QStringLiteral("url"), QStringLiteral("lorvane-storage:///") + arg("path").toString()}};
    }
    if (op == text(protocol::Fetch)) {
        const QString path = QUrl(arg("url").toString()).path().mid(1);
        if (!objects_.contains(path))
            throw Error(text(errc::NotFound), QStringLiteral("Nothing stored there."));
        return QCborMap{{QStringLiteral("bytes"), objects_.value(path)}};
    }
    throw Error(text(errc::Unimplemented), op);
}

// Goes through the stored documents in the order of their path strings, so results come out in
// that order.
QList<DocumentSnapshot> FakeSchoolServer::run(const cloud::Query &query) const
{
    QList<DocumentSnapshot> found;
    for (const DocumentSnapshot &doc : docs_)
        if (doc.exists && matches(query, doc))
            found.append(doc);
    return found;
}

// Carries out the writes in order and pushes once at the end, so subscribers do not see a batch
// half done. Delete removes the entry, Set replaces the data, and the remaining kinds merge their
// fields into what is there.
void FakeSchoolServer::apply(const QList<cloud::WriteOperation> &writes)
{
    // One step per batch, not per write: documents written together share an update time, and a
    // later batch always has a greater one. The first batch gets 1000001. TxCommit relies on this
    // to notice changes.
    ++clock_;
    for (const cloud::WriteOperation &w : writes) {
        // This lookup creates an empty entry when the path is new. A refused Update must therefore
        // remove it again, or the document would seem to be stored.
        DocumentSnapshot &doc = docs_[w.path.toString()];
        doc.path = w.path;
        if (w.kind == WriteKind::Update && !doc.exists) {
            docs_.remove(w.path.toString());
            throw Error(text(errc::NotFound), QStringLiteral("No document to update."));
        }
        if (w.kind == WriteKind::Delete) {
            docs_.remove(w.path.toString());
            continue;
        }
        if (!doc.exists)
            doc.createTime = cloud::Timestamp{clock_};
        if (w.kind == WriteKind::Set)
            doc.data = w.data;
        else
            for (auto it = w.data.begin(); it != w.data.end(); ++it)
                doc.data.insert(it.key(), it.value());
        doc.exists = true;
        doc.updateTime = cloud::Timestamp{clock_};
    }
    pushAll();
}

// Uses the same route as a client's commit, so the update time moves on and subscribers are told.
void FakeSchoolServer::write(const DocumentPath &path, const ValueMap &data)
{
    apply({cloud::WriteOperation{WriteKind::Set, path, data}});
}

std::optional<DocumentSnapshot> FakeSchoolServer::document(const DocumentPath &path) const
{
    if (!docs_.contains(path.toString()))
        return std::nullopt;
    return docs_.value(path.toString());
}

void FakeSchoolServer::addAccount(const QString &email, const QString &password)
{
    passwords_.insert(email, password);
    uids_.insert(email, QStringLiteral("uid-%1").arg(uids_.size() + 1));
}

// Takes the account off the connected links and tells their clients. The message has "push" and no
// id, as it answers no request.
void FakeSchoolServer::pushSignedOut()
{
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        it.value().uid.clear();
        send(it.key(), QCborMap{{QStringLiteral("push"), text(protocol::SignedOut)}});
    }
}

// Every subscriber gets its current result (simpler than telling which changed;
// the client must cope with a snapshot that repeats).
void FakeSchoolServer::pushAll()
{
    for (auto it = clients_.begin(); it != clients_.end(); ++it)
        for (auto sub = it.value().subs.begin(); sub != it.value().subs.end(); ++sub)
            push(it.key(), sub.key(), sub.value());
}

void FakeSchoolServer::push(QWebSocket *socket, qint64 sub, const QCborMap &args)
{
    QCborMap message{{QStringLiteral("push"), text(protocol::Snapshot)}, {QStringLiteral("sub"), sub}};
    // The kind of subscription is read from the saved request: one with a "query" gets the list of
    // matching documents, any other gets the single document at its "path", even if nothing is
    // stored there.
    if (args.contains(QStringLiteral("query"))) {
        message.insert(QStringLiteral("docs"), wire::encodeDocuments(run(wire::decodeQuery(args.value(QStringLiteral("query"))))));
    } else {
        const DocumentPath path = DocumentPath::fromString(args.value(QStringLiteral("path")).toString());
        DocumentSnapshot doc = docs_.value(path.toString());
        doc.path = path;
        message.insert(QStringLiteral("doc"), wire::encodeDocument(doc));
    }
    send(socket, message);
}

}  // namespace lorvane::remote::test
