#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>

namespace lorvane::server_host {

// Something with listener snapshots waiting to be sent: a connection.
class PushSource {
public:
    virtual ~PushSource() = default;
    // Who it is counted with for fairness: its school, or its account or
    // address when it has none.
    virtual QString lane() const = 0;
    // Sends at most `most` of what waits; returns how many it sent.
    virtual int sendWaiting(int most) = 0;
    virtual bool hasWaiting() const = 0;
};

// Sends the connections' waiting snapshots a bounded number per turn of the
// thread's loop, in turns among schools and, within a school, among its
// connections. One school with thousands of listeners and a stream of changes
// then costs every other connection at most one turn's worth of pushes before
// its own request is read and answered, and another school's snapshot waits
// behind at most one slice of each busy school, not behind all of it.
class PushFanOut : public QObject {
    Q_OBJECT
public:
    // `perTurn`: pushes sent in one turn, all schools together; `perSlice`:
    // pushes one connection sends before the next one has its go.
    explicit PushFanOut(int perTurn, int perSlice, QObject *parent = nullptr);

    // `source` has something waiting; sent from a later turn.
    void ready(PushSource *source);
    // `source` is going: it is taken out of every turn.
    void forget(PushSource *source);

    // Connections with something waiting.
    int waiting() const { return queued_; }
    // The most pushes one turn sent, since the start.
    int largestTurn() const { return largestTurn_; }
    int perTurn() const { return perTurn_; }

private:
    void turn();
    void schedule();

    int perTurn_;
    int perSlice_;
    // The lanes in their order of service, each with its sources in theirs.
    std::deque<QString> ring_;
    QHash<QString, std::deque<PushSource *>> lanes_;
    QHash<PushSource *, QString> laneOf_;
    int queued_ = 0;
    bool scheduled_ = false;
    int largestTurn_ = 0;
};

}  // namespace lorvane::server_host
