#pragma once

#include "platform/core/error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

struct pg_conn;
struct pg_result;

namespace lorvane::cloud::postgres {

// The server gave up a transaction because a concurrent one conflicted with it
// (serialization failure or deadlock); running it again may succeed.
class SerializationFailure : public Error {
public:
    using Error::Error;
    void raise() const override { throw *this; }
    SerializationFailure *clone() const override { return new SerializationFailure(*this); }
};

// A statement's result, text format.
class PgResult {
public:
    explicit PgResult(pg_result *result) : result_(result, &clear) {}
    int rows() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;  // bytea columns, decoded
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;

private:
    static void clear(pg_result *result);
    std::shared_ptr<pg_result> result_;
};

// One libpq connection, used by one thread at a time. Every value reaches the
// server as a bound parameter, never inside the statement's text.
class PgConnection {
public:
    // Throws Error("unavailable") when the server cannot be reached.
    explicit PgConnection(const QString &connectionString);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs one statement with text parameters; throws SerializationFailure or
    // Error (code "unavailable" for a lost connection, "internal" otherwise).
    PgResult exec(const char *sql, const QList<QByteArray> &params = {});
    // As exec, with a binary parameter at each index marked in `binary`.
    PgResult exec(const char *sql, const QList<QByteArray> &params, const QList<bool> &binary);
    // As exec, for a statement run again and again with only its parameters
    // changing: the server parses and plans it once per connection, not on
    // every run. Only for statements whose text comes from a small fixed set.
    PgResult execPrepared(const QByteArray &sql, const QList<QByteArray> &params);
    // As execPrepared, for several statements sent together and answered in
    // one round trip (the server runs them in order, as one after another
    // would). A failure stops the ones after it; the first failure is thrown
    // once every answer was read. The results, one per statement. Everything
    // is sent before anything is read: only the last statement's answer may
    // be large, or the server could wait on a full socket for a reader that
    // still sends.
    struct Statement {
        QByteArray sql;
        QList<QByteArray> params;
    };
    QList<PgResult> execPreparedTogether(const QList<Statement> &statements);
    // Runs statements without parameters, separated by semicolons, in one round
    // trip; the result is the last statement's.
    PgResult execScript(const char *sql);
    // Commits the transaction and then, outside it, notifies `channel` (an
    // identifier, quoted), in one round trip. Only the commit's failure is
    // thrown: a commit that went through is not reported failed because its
    // notification did not.
    void commitAndNotify(const QByteArray &channel);
    // `statement` (a savepoint, a transaction's beginning) goes to the server
    // in the same round trip as the next statement, ahead of it and of any
    // waiting already, instead of in one of its own; whatever is run next
    // sends them first. A failure of one is thrown by that next call.
    void sendWithNext(const QByteArray &sql) { ahead_.append(Statement{sql, {}}); }
    void sendWithNext(const QList<Statement> &statements) { ahead_.append(statements); }
    // Takes back every statement waiting to go with the next one: true when
    // one was waiting, which the server then never saw.
    bool dropWaiting() { return !std::exchange(ahead_, {}).isEmpty(); }
    // How many round trips this connection began so far (the one under way,
    // or that just failed, included).
    quint64 roundTrips() const { return roundTrips_; }
    // Takes back the last statement waiting (and only that one): true when
    // one was waiting.
    bool dropLastWaiting()
    {
        if (ahead_.isEmpty())
            return false;
        ahead_.removeLast();
        return true;
    }
    // Connects again when the connection was lost (the server restarted, or ended
    // this session); true when it did, so the caller sets its session up again.
    // Throws Error("unavailable") while the server cannot be reached.
    bool reconnectIfLost();
    bool isLost() const;
    // Reads, without waiting, what the server sent an idle connection: a
    // server that ended the session (it restarted, or the session was ended
    // from outside) said so and closed it, which libpq learns only from
    // reading. True when the connection is lost.
    bool lostWhileIdle();
    // An identifier quoted for a statement's text (a schema or a channel name).
    QByteArray quoteIdentifier(const QString &name);
    // A text literal quoted for a statement's text, where no parameter may stand
    // (the expressions of an index).
    QByteArray quoteLiteral(const QString &text);
    // Reads what arrived on the socket without waiting; true when a notification
    // was among it.
    bool takeNotifications();
    // The connection's socket, for waiting until the server says something;
    // -1 while there is no connection.
    int socket() const;
    // Something any thread may call to ask the server to stop the statement
    // this connection runs at the time (a long index build, when the store
    // closes). It stays usable after the connection is gone, and then does
    // nothing of use.
    std::function<void()> canceller();
    // Whether a statement failed for a concurrent transaction since the last
    // clearConflict(): the transaction is then lost whatever its caller made of
    // the failure, and only running it again can succeed.
    bool conflicted() const { return conflicted_; }
    // Whether a statement of the open transaction (or of its innermost
    // savepoint) failed, which the server then refuses to go on with.
    bool transactionFailed() const;
    void clearConflict() { conflicted_ = false; }

    // For a reader that takes the answers from an event loop, on a
    // connection in pipeline mode: sends the statement (prepared first where
    // this session has not prepared it) and a sync point, without waiting
    // for anything; false when sending failed. The statement counts as
    // prepared once its preparing was sent, so a connection whose preparing
    // failed is not to be used again. `raw` is libpq's connection, for the
    // reading.
    bool sendPreparedWithSync(const QByteArray &sql, const QList<QByteArray> &params);
    pg_conn *raw() const { return conn_; }

private:
    PgResult checked(pg_result *raw);
    // Sends the statement waiting for the next one alone, for a call that
    // cannot carry it.
    void sendWaiting();

    pg_conn *conn_ = nullptr;
    bool conflicted_ = false;
    // The statements prepared on this session, by their text; a new session
    // (after a reconnect) has none.
    QHash<QByteArray, QByteArray> prepared_;
    QList<Statement> ahead_;  // see sendWithNext
    quint64 roundTrips_ = 0;
};

}  // namespace lorvane::cloud::postgres
