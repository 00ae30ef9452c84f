/*
 * Runs SQL over one libpq session and turns the server's answers into PgResult values or thrown
 * errors. Statements waiting in ahead_ go out before the next one: in the same round trip when
 * that is a prepared statement, in one of their own before exec, execScript and commitAndNotify.
 * prepared_ maps each SQL text to its name in the server session, so both it and ahead_ are
 * emptied on a reconnect. Answers end up in checked(), which takes ownership of them and tells
 * conflicts, lost connections and refused statements apart.
 */
#include "platform/cloud/postgres/pg_connection.h"

#include "platform/pg/pg_session.h"

#include <libpq-fe.h>

#include <poll.h>

#include <optional>
#include <vector>

namespace lorvane::cloud::postgres {

namespace {

// Text parameters as libpq takes them; a null array stands for SQL NULL.
struct BoundParams {
    // Borrows the bytes of `params` without copying, so the list must outlive this object and stay
    // unchanged. A null QByteArray becomes SQL NULL, while an empty but non-null one is an empty
    // value.
    explicit BoundParams(const QList<QByteArray> &params)
    {
        for (const QByteArray &param : params) {
            values.push_back(param.isNull() ? nullptr : param.constData());
            lengths.push_back(int(param.size()));
        }
    }
    std::vector<const char *> values;
    std::vector<int> lengths;
};

}  // namespace

int PgResult::rows() const
{
    return PQntuples(result_.get());
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(result_.get(), row, column);
}

QByteArray PgResult::bytes(int row, int column) const
{
    // The column arrives in bytea's text form, for example \x4142 for the two bytes "AB". NULL
    // reads as empty here, so a caller who must tell them apart asks isNull first.
    size_t length = 0;
    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(PQgetvalue(result_.get(), row, column)), &length);
    if (!raw)
        throw Error(errc::Internal, QStringLiteral("Out of memory while reading a document."));
    QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(length));
    PQfreemem(raw);
    return out;
}

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column));
}

qint64 PgResult::integer(int row, int column) const
{
    // Results are requested as text, hence the parsing; NULL or text that is not a number gives 0.
    return QByteArray(PQgetvalue(result_.get(), row, column)).toLongLong();
}

void PgResult::clear(pg_result *result)
{
    PQclear(result);
}

PgConnection::PgConnection(const QString &connectionString)
    : conn_(pg::openSession(connectionString, {}, QStringLiteral("The database server cannot be reached")))
{
}

PgConnection::~PgConnection()
{
    // Statements still waiting in ahead_ are dropped here, not sent.
    if (conn_)
        PQfinish(conn_);
}

PgResult PgConnection::exec(const char *sql, const QList<QByteArray> &params)
{
    return exec(sql, params, {});
}

// Sends the waiting statements on their own and discards their results. A failure of one of them
// is thrown from here, and so reaches the caller of whatever statement came next.
void PgConnection::sendWaiting()
{
    if (ahead_.isEmpty())
        return;
    execPreparedTogether({});
}

PgResult PgConnection::exec(const char *sql, const QList<QByteArray> &params, const QList<bool> &binary)
{
    sendWaiting();
    ++roundTrips_;
    const BoundParams bound(params);
    std::vector<int> formats;
    // `binary` may be shorter than `params`; what it does not cover is sent as text. Three
    // parameters with {false, true} get the formats 0, 1, 0.
    for (qsizetype i = 0; i < params.size(); ++i)
        formats.push_back(i < binary.size() && binary[i] ? 1 : 0);
    return checked(PQexecParams(conn_, sql, int(params.size()), nullptr, bound.values.data(), bound.lengths.data(),
                                formats.data(), 0));
}

PgResult PgConnection::execPrepared(const QByteArray &sql, const QList<QByteArray> &params)
{
    // The waiting statements share this one's round trip. Their results are removed from the list,
    // so the last entry is this statement's.
    if (!ahead_.isEmpty())
        return execPreparedTogether({Statement{sql, params}}).constLast();
    ++roundTrips_;
    auto it = prepared_.constFind(sql);
    if (it == prepared_.cend()) {
        const QByteArray name = "lorvane_" + QByteArray::number(prepared_.size() + 1);
        checked(PQprepare(conn_, name.constData(), sql.constData(), int(params.size()), nullptr));
        // Recorded only after checked() let the preparing through, so a refused statement leaves
        // no name behind and its number is used again.
        it = prepared_.insert(sql, name);
    }
    const BoundParams bound(params);
    return checked(PQexecPrepared(conn_, it.value().constData(), int(params.size()), bound.values.data(),
                                  bound.lengths.data(), nullptr, 0));
}

// Queues a statement, with its preparing where needed, followed by a sync, and reads nothing: the
// session must already be in pipeline mode and the caller collects the answers. With a sync after
// each call, an error in one does not abort the statements of the next. Returns false when libpq
// could not queue something; ahead_ is not looked at.
bool PgConnection::sendPreparedWithSync(const QByteArray &sql, const QList<QByteArray> &params)
{
    QByteArray name = prepared_.value(sql);
    if (name.isEmpty()) {
        name = "lorvane_" + QByteArray::number(prepared_.size() + 1);
        if (!PQsendPrepare(conn_, name.constData(), sql.constData(), int(params.size()), nullptr))
            return false;
        prepared_.insert(sql, name);
    }
    const BoundParams bound(params);
    return PQsendQueryPrepared(conn_, name.constData(), int(params.size()), bound.values.data(), bound.lengths.data(),
                               nullptr, 0)
           && PQpipelineSync(conn_);
}

// Sends the waiting statements and then `asked` as one pipeline, and returns the results of
// `asked` alone, in order. Commands before a single sync stand or fall together: after the first
// failure the server skips the rest, and that first failure is what gets thrown.
QList<PgResult> PgConnection::execPreparedTogether(const QList<Statement> &asked)
{
    ++roundTrips_;
    // Taken out before anything is sent, so the waiting statements are not sent a second time if
    // this call throws.
    QList<Statement> statements = std::exchange(ahead_, {});
    const qsizetype carried = statements.size();
    statements.append(asked);
    // A null result makes checked() throw with the connection's own message.
    if (!PQenterPipelineMode(conn_))
        checked(nullptr);
    // What was sent, in order: a statement's preparing (where this session
    // has not prepared it yet) and its run.
    struct Command {
        bool preparing = false;
        QByteArray sql;
        QByteArray name;
    };
    std::vector<Command> commands;
    // Names given in this round trip but not yet confirmed by the server. They let a text that
    // occurs twice be prepared once: two runs of one new statement become three commands, a
    // preparing and two runs.
    QHash<QByteArray, QByteArray> fresh;
    bool sent = true;
    for (const Statement &statement : statements) {
        QByteArray name = prepared_.value(statement.sql);
        if (name.isEmpty())
            name = fresh.value(statement.sql);
        if (name.isEmpty()) {
            // Both maps count towards the number, so with two names kept and one fresh the next is
            // lorvane_4.
            name = "lorvane_" + QByteArray::number(prepared_.size() + fresh.size() + 1);
            fresh.insert(statement.sql, name);
            commands.push_back({true, statement.sql, name});
            sent = PQsendPrepare(conn_, name.constData(), statement.sql.constData(), int(statement.params.size()),
                                 nullptr);
        }
        const BoundParams bound(statement.params);
        sent = sent && PQsendQueryPrepared(conn_, name.constData(), int(statement.params.size()), bound.values.data(),
                                           bound.lengths.data(), nullptr, 0);
        commands.push_back({false, statement.sql, name});
        if (!sent)
            break;
    }
    if (!sent || !PQpipelineSync(conn_)) {
        // The connection broke while sending: nothing comes back to read.
        const QString message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        // Leaves pipeline mode before throwing; the message was copied first, as later libpq calls
        // may replace it.
        PQexitPipelineMode(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw Error(errc::Unavailable, QStringLiteral("The database server cannot be reached: %1").arg(message));
        throw Error(errc::Internal, QStringLiteral("The database refused a statement: %1").arg(message));
    }
    // One answer per command (a failure's followers come back aborted), then
    // the end of the round trip; every one is read, so that the connection is
    // ready for what comes next.
    std::vector<PGresult *> answers(commands.size(), nullptr);
    bool broken = false;
    for (size_t i = 0; i < commands.size() && !broken; ++i) {
        answers[i] = PQgetResult(conn_);
        broken = !answers[i] || PQstatus(conn_) != CONNECTION_OK;
        // In pipeline mode a null ends the answers of each command and has to be read before the
        // next command's can be. A lost connection stops the reading, and the answers not reached
        // stay null.
        while (!broken) {
            PGresult *rest = PQgetResult(conn_);
            if (!rest)
                break;
            PQclear(rest);
        }
    }
    if (!broken) {
        // The sync has an answer of its own; pipeline mode cannot be left while it is unread.
        PQclear(PQgetResult(conn_));  // the end of the round trip
    }
    PQexitPipelineMode(conn_);
    // A statement the server prepared is kept, even where a later one failed.
    std::optional<size_t> failed;
    for (size_t i = 0; i < commands.size(); ++i) {
        // A missing answer counts as a failure, so a connection lost midway is reported through
        // checked() as well.
        const ExecStatusType status = answers[i] ? PQresultStatus(answers[i]) : PGRES_FATAL_ERROR;
        if (commands[i].preparing && status == PGRES_COMMAND_OK)
            prepared_.insert(commands[i].sql, commands[i].name);
        if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            failed = i;
    }
    QList<PgResult> results;
    std::vector<PgResult> others;  // freed also when a failure is thrown
    for (size_t i = 0; i < commands.size(); ++i) {
        // The failed answer is left out because checked() takes ownership of it below; a second
        // owner would free it twice.
        if (failed && i == *failed)
            continue;
        if (!commands[i].preparing && answers[i])
            results.append(PgResult(answers[i]));
        else if (answers[i])
            others.emplace_back(answers[i]);
    }
    if (failed) {
        others.insert(others.end(), results.cbegin(), results.cend());
        checked(answers[*failed]);
    }
    // Preparing answers never entered this list, so the first `carried` entries are exactly those
    // of the waiting statements.
    results.remove(0, carried);
    return results;
}

bool PgConnection::transactionFailed() const
{
    // True inside a transaction block in which a statement failed; the server then refuses further
    // work until a rollback.
    return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

// Returns a function that asks the server to stop what this session is running. It holds its own
// copy of the cancel data and does not touch conn_, so it can be called from another thread while
// this one waits. It aims at the session open now; after a reconnect a new one is needed.
std::function<void()> PgConnection::canceller()
{
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_), [](PGcancel *c) {
        // A shared_ptr runs its deleter for a null pointer too, so the test is needed here as well
        // as before PQcancel.
        if (c)
            PQfreeCancel(c);
    });
    return [cancel] {
        char error[256];
        if (cancel)
            PQcancel(cancel.get(), error, int(sizeof error));
    };
}

PgResult PgConnection::execScript(const char *sql)
{
    sendWaiting();
    ++roundTrips_;
    return checked(PQexec(conn_, sql));
}

void PgConnection::commitAndNotify(const QByteArray &channel)
{
    sendWaiting();
    ++roundTrips_;
    // Both statements go in one text to save a round trip. The channel is inserted as given, so it
    // must already be valid SQL.
    const QByteArray sql = "COMMIT; NOTIFY " + channel;
    if (!PQsendQuery(conn_, sql.constData())) {
        checked(nullptr);
        return;
    }
    // Every result is read, so that the connection is ready for the next
    // statement; a failed commit ends the script before the notification.
    PGresult *commit = PQgetResult(conn_);
    while (PGresult *rest = PQgetResult(conn_))
        PQclear(rest);
    // Checked only after the reading is done, since a throw before it would leave answers unread.
    // The outcome rests on the first answer, the commit's.
    checked(commit);
}

// Owns `raw` from the first line on, so it is freed on every throw. Null is taken as a failure
// whose message is on the connection.
PgResult PgConnection::checked(PGresult *raw)
{
    PgResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    const QString message = QString::fromUtf8(raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_)).trimmed();
    const QByteArray state = raw ? QByteArray(PQresultErrorField(raw, PG_DIAG_SQLSTATE)) : QByteArray();
    // PostgreSQL's codes for a serialization failure and a deadlock: the transaction may succeed
    // if run again, so they get an exception type of their own, and conflicted_ remembers the
    // event.
    if (state == "40001" || state == "40P01") {
        conflicted_ = true;
        throw SerializationFailure(QString::fromLatin1(errc::Aborted), message);
    }
    // Class 08 holds the connection errors; they count as unavailable even while libpq still
    // thinks the connection is good.
    if (PQstatus(conn_) != CONNECTION_OK || state.startsWith("08"))
        throw Error(errc::Unavailable, QStringLiteral("The database server cannot be reached: %1").arg(message));
    throw Error(errc::Internal, QStringLiteral("The database refused a statement: %1").arg(message));
}

bool PgConnection::isLost() const
{
    // Reports what libpq last noticed and does not ask the network; lostWhileIdle looks for news
    // first.
    return PQstatus(conn_) != CONNECTION_OK;
}

bool PgConnection::lostWhileIdle()
{
    // A few rounds: the server's farewell and the closing of the socket may
    // come as two reads.
    for (int round = 0; round < 4 && PQstatus(conn_) == CONNECTION_OK; ++round) {
        pollfd waiting{PQsocket(conn_), POLLIN, 0};
        // The timeout of 0 means this never waits. With nothing to read the connection is taken as
        // it stands; a closed socket makes PQconsumeInput fail and the status change.
        if (::poll(&waiting, 1, 0) <= 0 || !PQconsumeInput(conn_))
            break;
    }
    return isLost();
}

bool PgConnection::reconnectIfLost()
{
    if (PQstatus(conn_) == CONNECTION_OK)
        return false;
    PQreset(conn_);
    // Prepared statements live in the server session that ended, so their names mean nothing in
    // the new one. Waiting statements are dropped with it. True tells the caller that this state,
    // like any open transaction, is gone.
    prepared_.clear();
    ahead_.clear();
    if (PQstatus(conn_) != CONNECTION_OK)
        throw Error(errc::Unavailable, QStringLiteral("The database server cannot be reached: %1")
                                           .arg(QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
    return true;
}

QByteArray PgConnection::quoteIdentifier(const QString &name)
{
    const QByteArray quoted = pg::quotedIdentifier(conn_, name);
    if (quoted.isEmpty())
        throw Error(errc::InvalidArgument, QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    return quoted;
}

QByteArray PgConnection::quoteLiteral(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The result includes the surrounding quotes: it's becomes 'it''s'. libpq allocates it, so it
    // is copied and then freed with PQfreemem.
    char *quoted = PQescapeLiteral(conn_, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw Error(errc::InvalidArgument, QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

int PgConnection::socket() const
{
    return isLost() ? -1 : PQsocket(conn_);
}

bool PgConnection::takeNotifications()
{
    // False can mean a failed read as well as no news; isLost tells them apart.
    if (!PQconsumeInput(conn_))
        return false;
    bool any = false;
    // Empties the whole queue, so several notifications give a single true, and their channels and
    // payloads are not passed on.
    while (PGnotify *n = PQnotifies(conn_)) {
        any = true;
        PQfreemem(n);
    }
    return any;
}

}  // namespace lorvane::cloud::postgres
