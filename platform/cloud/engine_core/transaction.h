#pragma once

// Writing on either engine: who writes, the rules' judgement of each write,
// the rules' reads while judging, and the transaction that buffers writes
// until its commit.

#include "platform/cloud/access_policy.h"
#include "platform/cloud/database.h"
#include "platform/cloud/engine_core/writes.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace lorvane::cloud::engine_core {

inline Error refusal(std::optional<Error> e)
{
    if (e->code().isEmpty())
        return Error(errc::PermissionDenied, e->message());
    return *e;
}

// What the rules read while a write is judged, on either engine: each document
// is loaded once (`StoreT::loadData`) and kept for the rest of the judging.
template <class StoreT>
class CachingReader final : public PrivilegedReader {
public:
    explicit CachingReader(StoreT &store) : store_(store) {}
    std::optional<ValueMap> read(const DocumentPath &path) const override
    {
        if (!path.isValid())
            return std::nullopt;
        const QString key = path.toString();
        auto it = cache_.constFind(key);
        if (it != cache_.cend())
            return it.value();
        std::optional<ValueMap> data = store_.loadData(path);
        cache_.insert(key, data);
        return data;
    }
    // What a read made anyway found at `path` (nothing, when it found none).
    void knowAlready(const DocumentPath &path, std::optional<ValueMap> data)
    {
        cache_.insert(path.toString(), std::move(data));
    }

private:
    StoreT &store_;
    mutable QHash<QString, std::optional<ValueMap>> cache_;
};

// A new document id: 20 letters and digits from the system's generator.
QString newDocumentId();
// Runs a transaction's function; what it throws that is not an Error becomes
// an internal one.
void runTransactionFunction(const std::function<void(Transaction &)> &function, Transaction &transaction);

// Who a write is made for, as the change feed records it.
struct Writer {
    const AccessPolicy *policy = nullptr;
    QString actor;
    QString origin;
    // Kept with the write in its commit, when set (RepeatableWrites), and
    // what the write holds, kept beside it.
    QString writeId;
    QByteArray writeDigest;
};

// The refusal of a write sent under a kept id that stands for another write.
inline Error writeIdTaken()
{
    return Error(errc::FailedPrecondition, QStringLiteral("Another write was already applied under this write id."));
}

// A write whose id was kept already, with `keptDigest` beside it, is the one
// sent again (nothing to apply) unless the digests tell otherwise: then it throws.
inline void checkSameWrite(const Writer &writer, const QByteArray &keptDigest)
{
    if (!writer.writeDigest.isEmpty() && !keptDigest.isEmpty() && writer.writeDigest != keptDigest)
        throw writeIdTaken();
}

// Throws the writer's policy's refusal of turning the document at `op`'s path
// from `existing` into `next` (nothing: absent), with the rules reading the state
// before the write.
inline void judgeWrite(const Writer &writer, const WriteOperation &op, const std::optional<ValueMap> &existing,
                       const std::optional<ValueMap> &next, const PrivilegedReader &reader)
{
    if (!writer.policy)
        return;
    AccessRequest request;
    request.path = op.path;
    request.existing = existing ? &*existing : nullptr;
    request.incoming = next ? &*next : nullptr;
    request.action = !next ? AccessRequest::Action::Delete
        : existing         ? AccessRequest::Action::Update
                           : AccessRequest::Action::Create;
    if (auto refused = writer.policy->check(request, reader))
        throw refusal(std::move(refused));
}

// The document `op` leaves at its path, stored as `existing` before it, once
// the writer's policy allowed it (see judgeWrite). An update of a document that
// is not there is judged first as the merge of its fields would be, the write it
// asks for in the only form a missing document allows, and only then found
// missing: a caller who may not write the path is refused alike whether or
// not a document is there, as for a set, merge or delete.
inline std::optional<ValueMap> judgedWrite(const Writer &writer, const WriteOperation &op,
                                           const std::optional<ValueMap> &existing, qint64 commitTime,
                                           const PrivilegedReader &reader)
{
    if (op.kind == WriteKind::Update && !existing)
        judgeWrite(writer, op, existing, applyWrite(WriteKind::Merge, existing, op.data, commitTime), reader);
    std::optional<ValueMap> next = applyWrite(op.kind, existing, op.data, commitTime);
    judgeWrite(writer, op, existing, next, reader);
    return next;
}

// A transaction of either engine: reads go to the store as they come, writes
// wait in order until the commit. `StoreT::apply` checks and applies one batch of
// writes and says what it changed (`AppliedT`).
template <class StoreT, class AppliedT>
class BufferedTransaction final : public Transaction {
public:
    // `readsFollowWrites`: reads may come after writes and see them (the change
    // feed's handlers); otherwise every read comes first, as the hosted database asks.
    BufferedTransaction(StoreT &store, Writer writer, bool readsFollowWrites)
        : store_(store), writer_(std::move(writer)), readsFollowWrites_(readsFollowWrites) {}

    DocumentSnapshot get(const DocumentPath &path) override
    {
        beforeRead([&path](const WriteOperation &op) { return op.path == path; });
        return store_.readDocumentChecked(path, writer_.policy);
    }
    QuerySnapshot get(const Query &query) override
    {
        // A query reads one collection id, of one parent or of all.
        const QString collectionId = query.collectionId();
        beforeRead([&collectionId](const WriteOperation &op) { return op.path.parent().collectionId() == collectionId; });
        return QuerySnapshot{store_.runQueryChecked(query, writer_.policy)};
    }
    void set(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Set, path, std::move(data)}); }
    void merge(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Merge, path, std::move(data)}); }
    void update(const DocumentPath &path, ValueMap data) override { ops_.append({WriteKind::Update, path, std::move(data)}); }
    void remove(const DocumentPath &path) override { ops_.append({WriteKind::Delete, path, {}}); }

    const QList<WriteOperation> &operations() const { return ops_; }

    // Applies the writes not applied yet, at most a batch at a time; what every
    // flush applied is in applied().
    void flush()
    {
        for (qsizetype start = 0; start < ops_.size(); start += kMaxBatchOperations)
            applied_.append(store_.apply(ops_.mid(start, kMaxBatchOperations), writer_));
        ops_.clear();
    }
    AppliedT &applied() { return applied_; }

private:
    // The writes waiting are applied before a read that could see one of them,
    // and only then: a handler that writes a record for each change and reads
    // others between them (the duties' audit entries) applies them all in one
    // batch, not a batch of one for every read.
    template <typename Sees>
    void beforeRead(const Sees &sees)
    {
        if (ops_.isEmpty())
            return;
        if (!readsFollowWrites_)
            throw Error(errc::InvalidArgument, QStringLiteral("A transaction must read before it writes."));
        if (std::any_of(ops_.cbegin(), ops_.cend(), sees))
            flush();
    }

    StoreT &store_;
    Writer writer_;
    bool readsFollowWrites_;
    QList<WriteOperation> ops_;
    AppliedT applied_;
};

}  // namespace lorvane::cloud::engine_core
