#pragma once

#include "platform/cloud/database.h"

#include <QCborMap>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>

class QWebSocket;
class QWebSocketServer;

namespace lorvane::remote::test {

// A small school server for the client's tests: it speaks the wire protocol
// over TLS on loopback (with the committed test certificate), keeps documents
// in memory, answers collection queries with equality filters, checks
// transactions' read versions, and issues tokens that really expire. Tests
// reach in to change documents "from another computer", drop the link, stop
// and start listening, or hold answers back.
class FakeSchoolServer : public QObject {
public:
    explicit FakeSchoolServer(const QString &certificateName = QStringLiteral("remote_test_server"));
    ~FakeSchoolServer() override;

    static QString fixture(const QString &name);

    QUrl address() const;
    // Closes every link and stops listening; start() listens again on the same port.
    void stop();
    void start();
    // Closes every link but keeps listening.
    void dropClients();

    // A change made by someone else: subscribers get their snapshots.
    void write(const cloud::DocumentPath &path, const cloud::ValueMap &data);
    std::optional<cloud::DocumentSnapshot> document(const cloud::DocumentPath &path) const;

    void addAccount(const QString &email, const QString &password);
    void pushSignedOut();
    void revokeRefreshTokens() { refreshTokens_.clear(); }

    // Answers for these ops are never sent (the request stays in flight).
    QSet<QString> unanswered;
    // Commits in `unanswered` are applied all the same: stored, their answer lost.
    bool applyUnanswered = false;
    // The write ids of the commits applied, as "wasApplied" answers from them.
    QSet<QString> appliedWriteIds;
    // The next this many txCommits fail "aborted" whatever they read.
    int abortTransactions = 0;
    int accessLifetimeSeconds = 300;
    // How often each op was asked.
    QHash<QString, int> asked;
    // Called for every request before it is answered.
    std::function<void(const QString &op, const QCborMap &args)> onRequest;

private:
    struct Client {
        QString uid;
        qint64 authenticatedUntilMs = 0;
        QHash<qint64, QCborMap> subs;  // sub -> the listen request's args
        bool isQuery(qint64 sub) const { return subs.value(sub).contains(QStringLiteral("query")); }
    };

    void accept();
    void handle(QWebSocket *socket, const QByteArray &bytes);
    QCborMap answer(QWebSocket *socket, Client &client, const QString &op, const QCborMap &args);
    QCborMap issueTokens(Client &client, const QString &uid);
    void apply(const QList<cloud::WriteOperation> &writes);
    void pushAll();
    void push(QWebSocket *socket, qint64 sub, const QCborMap &args);
    QList<cloud::DocumentSnapshot> run(const cloud::Query &query) const;
    static void send(QWebSocket *socket, const QCborMap &message);

    QWebSocketServer *server_ = nullptr;
    quint16 port_ = 0;
    QHash<QWebSocket *, Client> clients_;
    QMap<QString, cloud::DocumentSnapshot> docs_;
    QHash<QString, QString> passwords_;  // email -> password
    QHash<QString, QString> uids_;       // email -> uid
    QHash<QString, QString> refreshTokens_;  // token -> uid
    QHash<QString, std::pair<QString, qint64>> accessTokens_;  // token -> uid, expiry (ms)
    QHash<QString, QByteArray> objects_;
    qint64 clock_ = 1'000'000;
    int issued_ = 0;
};

}  // namespace lorvane::remote::test
