#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace lorvane::remote {

class RemoteConnection;

// The writes the program stopped waiting for while their outcome was unknown
// (the link, or the server's database, went away with the answer). Each is
// kept by its write id; once the link is back the server is asked whether
// it was applied, and the connection tells the outcome.
class UnsettledWrites {
public:
    // What the person is told when the program stops waiting for a write.
    static QString notKnownYetMessage();

    void add(RemoteConnection &connection, const QString &writeId, qint64 firstSentMicros);
    // From the link's open step: asks about each write not yet asked about
    // on this link; one the server could not answer is asked about again on
    // the next.
    void askAll(const std::shared_ptr<RemoteConnection> &connection);

private:
    struct State {
        std::mutex m;
        QHash<QString, qint64> firstSent;  // write id -> when it was first sent
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lorvane::remote
