#include "server/session.h"

#include "platform/cloud/store_engine.h"
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "school_server/server_runtime.h"
#include "server/caller_record.h"
#include "server/request_args.h"
#include "server/server_host.h"
#include "server/snapshot_frames.h"
#include "server/write_id_allowance.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QWebSocket>
#include <optional>

namespace lorvane::server_host {

namespace protocol = remote::protocol;
namespace wire = remote::wire;
using namespace request;
using cloud::DocumentPath;
using cloud::DocumentSnapshot;
using cloud::Query;
using cloud::QuerySnapshot;

namespace {

// The reads a transaction may ask to have checked.
constexpr qsizetype kMaxTransactionReads = 500;

// A write id is the program's own random name for one write.
constexpr qsizetype kMaxWriteId = 64;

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

// What a write under an id holds, kept beside the id: the same id sent again
// with other writes is another write, and is refused.
QByteArray digestOf(const QCborMap &args)
{
    return QCryptographicHash::hash(field(args, "writes").toCbor(), QCryptographicHash::Sha256);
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
// Update times are whole milliseconds, so two commits of one record may share
// one: the data the client read is compared too, when it sent it.
struct ReadSeen {
    DocumentPath path;
    bool exists = false;
    qint64 updateTime = 0;
    std::optional<cloud::ValueMap> data;
};
struct DocumentSeen {
    DocumentPath path;
    qint64 updateTime = 0;
    std::optional<cloud::ValueMap> data;
};
struct QuerySeen {
    Query query;
    QList<DocumentSeen> documents;
};

std::optional<cloud::ValueMap> dataSeen(const QCborMap &entry)
{
    const QCborValue data = entry.value(QLatin1String("data"));
    if (data.isUndefined())
        return std::nullopt;
    return wire::decodeMap(data);
}

bool unchanged(const DocumentSnapshot &now, qint64 updateTime, const std::optional<cloud::ValueMap> &data)
{
    return now.updateTime.micros == updateTime && (!data || now.data == *data);
}

lorvane::Error readChanged()
{
    return lorvane::Error(errc::Aborted, QStringLiteral("A record the transaction read has changed since."));
}

// The account facts an upload is judged by, read with full rights.
}  // namespace

// ---- the database

Session::Answer Session::get(const QCborMap &args)
{
    const DocumentPath path = documentPath(args);
    const std::shared_ptr<cloud::Database> db = database();
    const auto encode = [](const DocumentSnapshot &snapshot) {
        QCborMap answer;
        answer.insert(QLatin1String("doc"), wire::encodeDocument(snapshot));
        return answer;
    };
    // With nothing else of this connection under way, every write it asked
    // for has been committed, so the store's file read on this thread gives
    // what the store's own thread would, without the two hand-offs. A get
    // behind a request still under way waits for it on the store's thread.
    if (inFlight_ == 0) {
        if (cloud::LocalReader *reader = host_.localReader())
            return readyAnswer(encode(reader->get(path, policy_.get())));
        // Where reads cross a network, the get goes out from this thread's
        // loop, which takes the answer too.
        if (cloud::LoopReader *reader = host_.loopReader()) {
            if (std::optional<QFuture<DocumentSnapshot>> read = reader->get(path, policy_, db)) {
                aheadOfTheRest_ = true;
                return read->then(encode);
            }
        }
    }
    return db->get(path).then(encode);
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

QString Session::writeIdOf(const QCborMap &args, bool writesSomething)
{
    if (field(args, "writeId").isUndefined())
        return {};
    const QString id = text(args, "writeId", kMaxWriteId);
    if (id.isEmpty())
        throw invalid(QStringLiteral("A write id is not empty."));
    // Kept only where it can matter: a stranger's write is refused whatever
    // it is, and an empty batch stores nothing to be stored twice.
    if (uid_.isEmpty() || !writesSomething)
        return {};
    WriteIdAllowance &allowance = host_.writeIdAllowance();
    if (!allowance.take(uid_, host_.nowMicros() / 1000))
        throw lorvane::Error(errc::ResourceExhausted, allowance.refusalMessage());
    return uid_ + QLatin1Char('/') + id;
}

Session::Answer Session::commit(const QCborMap &args)
{
    const std::shared_ptr<cloud::Database> db = database();
    const QList<cloud::WriteOperation> writes = decodeWriteList(args);
    const QString writeId = writeIdOf(args, !writes.isEmpty());
    const cloud::WriteBatch batch = toBatch(writes);
    if (auto *repeatable = dynamic_cast<cloud::RepeatableWrites *>(db.get()); repeatable && !writeId.isEmpty())
        return emptyAnswer(repeatable->commitOnce(writeId, batch, digestOf(args)));
    return emptyAnswer(db->commit(batch));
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
        reads.append({documentPath(read), exists.toBool(), exists.toBool() ? integer(read, "updateTime") : 0,
                      exists.toBool() ? dataSeen(read) : std::nullopt});
    }
    QList<QuerySeen> queries;
    for (const QCborValue &entry : array(args, "queries")) {
        const QCborMap seen = mapValue(entry, QStringLiteral("query"));
        QuerySeen query{wire::decodeQuery(seen.value(QLatin1String("query"))), {}};
        for (const QCborValue &doc : array(seen, "docs")) {
            const QCborMap document = mapValue(doc, QStringLiteral("document"));
            query.documents.append({documentPath(document), integer(document, "updateTime"), dataSeen(document)});
        }
        queries.append(query);
    }
    if (reads.size() + queries.size() > kMaxTransactionReads)
        throw invalid(QStringLiteral("A transaction may read at most %1 records and queries.").arg(kMaxTransactionReads));
    const QList<cloud::WriteOperation> writes = decodeWriteList(args);
    const QString writeId = writeIdOf(args, !writes.isEmpty());

    // Everything the client read is read again inside the store's transaction,
    // judged as the account: nothing may have changed since, or the client runs
    // its function again on fresh reads. A write id the store kept already
    // skips all of it: the write was applied, and its answer lost.
    auto *repeatable = writeId.isEmpty() ? nullptr : dynamic_cast<cloud::RepeatableWrites *>(db.get());
    std::function<void(cloud::Transaction &)> check = [reads, queries, writes](cloud::Transaction &tx) {
        for (const ReadSeen &read : reads) {
            const DocumentSnapshot now = tx.get(read.path);
            if (now.exists != read.exists || (now.exists && !unchanged(now, read.updateTime, read.data)))
                throw readChanged();
        }
        for (const QuerySeen &query : queries) {
            const QuerySnapshot now = tx.get(query.query);
            if (now.documents.size() != query.documents.size())
                throw readChanged();
            for (qsizetype i = 0; i < now.documents.size(); ++i) {
                const DocumentSeen &seen = query.documents[i];
                if (now.documents[i].path != seen.path || !unchanged(now.documents[i], seen.updateTime, seen.data))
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
    };
    if (repeatable)
        return emptyAnswer(repeatable->runTransactionOnce(writeId, std::move(check), digestOf(args)));
    return emptyAnswer(db->runTransaction(std::move(check)));
}

Session::Answer Session::wasApplied(const QCborMap &args)
{
    // Only the account's own ids: kept under its uid, nobody else's is named.
    const QString uid = requireAccount();
    const QString id = text(args, "writeId", kMaxWriteId);
    if (id.isEmpty())
        throw invalid(QStringLiteral("A write id is not empty."));
    auto *repeatable = dynamic_cast<cloud::RepeatableWrites *>(database().get());
    if (!repeatable)
        throw lorvane::Error(errc::Unimplemented, QStringLiteral("This server keeps no write ids."));
    return repeatable->wasApplied(uid + QLatin1Char('/') + id).then([](bool applied) {
        return QCborMap{{QStringLiteral("applied"), applied}};
    });
}

void Session::listen(const QCborMap &args, bool document)
{
    const qint64 sub = integer(args, "sub");
    if (listeners_.count(sub))
        throw invalid(QStringLiteral("The listener %1 is already open.").arg(sub));
    if (qsizetype(listeners_.size()) >= host_.options().maxListenersPerConnection)
        throw lorvane::Error(errc::ResourceExhausted,
                             QStringLiteral("This connection holds %1 listeners, the most the server allows one "
                                            "connection; close some screens first.")
                                 .arg(host_.options().maxListenersPerConnection));
    database();  // fails at once when the sign-in has expired
    Listener listener;
    if (document)
        listener.target = documentPath(args);
    else
        listener.target = wire::decodeQuery(field(args, "query"));
    listener.slot = host_.listenerQuota().take(accountKey(), school_);
    Listener &kept = listeners_.emplace(sub, std::move(listener)).first->second;
    subscribe(sub, kept);
}

QString Session::accountKey() const
{
    if (!uid_.isEmpty())
        return QStringLiteral("account:") + uid_;
    QHostAddress peer = socket_->peerAddress();
    bool mapped = false;
    if (const quint32 v4 = peer.toIPv4Address(&mapped); mapped)
        peer = QHostAddress(v4);
    return QStringLiteral("address:") + peer.toString();
}

QString Session::lane() const
{
    return school_.isEmpty() ? accountKey() : QStringLiteral("school:") + school_;
}

void Session::hold(qint64 sub, Waiting waiting)
{
    const bool first = waiting_.empty();
    // Only the newest snapshot of a listener is worth sending.
    waiting_.insert_or_assign(sub, std::move(waiting));
    if (first)
        host_.fanOut().ready(this);
}

int Session::sendWaiting(int most)
{
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        waiting_.clear();
        return 0;
    }
    int sent = 0;
    while (sent < most && !waiting_.empty()) {
        auto node = waiting_.extract(waiting_.begin());
        if (const auto *error = std::get_if<lorvane::Error>(&node.mapped())) {
            QCborMap push;
            push.insert(QLatin1String("sub"), node.key());
            push.insert(QLatin1String("push"), QLatin1String(protocol::ListenError));
            push.insert(QLatin1String("error"), wire::encodeError(forClient(*error)));
            send(push);
        } else if (const auto *doc = std::get_if<DocumentSnapshot>(&node.mapped())) {
            sendFrame(host_.snapshotFrames().documentPush(node.key(), *doc));
        } else {
            sendFrame(host_.snapshotFrames().queryPush(node.key(), std::get<QuerySnapshot>(node.mapped()).documents));
        }
        ++sent;
    }
    return sent;
}

void Session::subscribe(qint64 sub, Listener &listener)
{
    const quint64 generation = ++listener.generation;
    // A listener the store ended is forgotten once its callback returned, unless
    // it was opened again meanwhile.
    const auto ended = [this, sub, generation](const lorvane::Error &error) {
        hold(sub, error);
        QMetaObject::invokeMethod(this, [this, sub, generation] {
            const auto it = listeners_.find(sub);
            if (it != listeners_.end() && it->second.generation == generation)
                listeners_.erase(it);
        }, Qt::QueuedConnection);
    };
    if (const auto *path = std::get_if<DocumentPath>(&listener.target)) {
        listener.registration = database_->listen(
            *path, this, [this, sub](const DocumentSnapshot &snapshot) { hold(sub, snapshot); }, ended);
    } else {
        listener.registration = database_->listen(
            std::get<Query>(listener.target), this, [this, sub](const QuerySnapshot &snapshot) { hold(sub, snapshot); },
            ended);
    }
}

void Session::learnSchool()
{
    // Until the school is known the listeners are quiet and requests wait:
    // every listener is counted for the school it will be judged for.
    for (auto &[sub, listener] : listeners_)
        listener.registration.reset();
    waiting_.clear();
    school_.clear();
    learningSchool_ = true;
    const quint64 change = ++accountChanges_;
    const auto learned = [this, change](const QString &school) {
        if (change != accountChanges_)
            return;
        school_ = school;
        learningSchool_ = false;
        resubscribeAll();
        queueRelease();
    };
    loadCallerRecord(host_.runtime().server(), uid_)
        .then(this, [learned](const CallerRecord &caller) { learned(caller.facts.schoolId); })
        .onFailed(this, [learned] { learned(QString()); });
}

void Session::resubscribeAll()
{
    // Listeners follow the account the connection is signed in as: each is
    // judged and counted again and delivers a fresh snapshot, or ends when
    // refused. What waited was judged for the account before.
    waiting_.clear();
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        it->second.registration.reset();
        it->second.slot.release();
        try {
            it->second.slot = host_.listenerQuota().take(accountKey(), school_);
        } catch (const lorvane::Error &error) {
            hold(it->first, error);
            it = listeners_.erase(it);
            continue;
        }
        subscribe(it->first, it->second);
        ++it;
    }
}

Session::Answer Session::unlisten(const QCborMap &args)
{
    const qint64 sub = integer(args, "sub");
    listeners_.erase(sub);
    waiting_.erase(sub);
    return readyAnswer();
}

}  // namespace lorvane::server_host
