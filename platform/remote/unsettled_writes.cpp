/*
 * Holds the ids of writes with an open outcome, and on askAll sends one question for each id and
 * settles it from the reply. The reply handlers may run after this object or the link is gone, so
 * they hold only weak pointers to the shared state and the connection. The mutex guards the map
 * alone and is released before the connection is called.
 */
#include "platform/remote/unsettled_writes.h"

#include "platform/cloud/store_engine.h"
#include "platform/remote/protocol.h"
#include "platform/remote/remote_connection.h"

#include <QCborMap>

namespace lorvane::remote {

namespace {

// A "not applied" is believed only while the server surely still keeps the
// id: a minute short of the time it keeps ids, for the two clocks.
constexpr qint64 kTrustNotAppliedForMicros = cloud::kWriteIdsKeptForMicros - qint64(60) * 1000 * 1000;

}  // namespace

QString UnsettledWrites::notKnownYetMessage()
{
    return QStringLiteral("Not known yet whether this was saved: the school server has not answered. Don't enter it "
                          "again; Lorvane asks the server once it can be reached and says whether it was saved.");
}

void UnsettledWrites::add(RemoteConnection &connection, const QString &writeId, qint64 firstSentMicros)
{
    {
        std::lock_guard lock(state_->m);
        state_->firstSent.insert(writeId, firstSentMicros);
    }
    connection.noteUnsettledWrite();
}

void UnsettledWrites::askAll(const std::shared_ptr<RemoteConnection> &connection)
{
    QHash<QString, qint64> writes;
    {
        std::lock_guard lock(state_->m);
        // Copied so that the lock is free while sending: a handler that ran during send would wait
        // for this same mutex.
        writes = state_->firstSent;
    }
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<RemoteConnection> weakConnection = connection;
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
        const QString writeId = it.key();
        const qint64 firstSent = it.value();
        connection->send(
            QString::fromLatin1(protocol::WasApplied), QCborMap{{QStringLiteral("writeId"), writeId}},
            [weakState, weakConnection, writeId, firstSent](const QCborMap &ok, const std::optional<Error> &error) {
                const auto state = weakState.lock();
                const auto link = weakConnection.lock();
                // After an error the id stays in the map, so the next askAll asks about it again.
                if (error || !state || !link)
                    return;
                {
                    std::lock_guard lock(state->m);
                    // Two questions about one write can be under way at once. Only the reply that
                    // removes the id reports an outcome.
                    if (state->firstSent.remove(writeId) == 0)
                        return;
                }
                RemoteConnection::WriteOutcome outcome = RemoteConnection::Saved;
                // A yes counts however old the write is. A no for a write first sent two minutes
                // short of the keeping time gives NotSaved; at thirty seconds short it gives
                // Unknowable.
                if (!ok.value(QStringLiteral("applied")).toBool())
                    outcome = link->nowMicros() - firstSent <= kTrustNotAppliedForMicros ? RemoteConnection::NotSaved
                                                                                         : RemoteConnection::Unknowable;
                link->noteWriteSettled(outcome);
            },
            RemoteConnection::Send::DuringOpen);
    }
}

}  // namespace lorvane::remote
