#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

namespace lorvane::server_host {

// Trouble with connections that a stranger can cause at will (handshakes
// that fail or never finish, connections refused past a limit, clients
// closed for misbehaving). Each address gets at most one line of its own per
// window, and a window at most kLinesPerWindow such lines in all; the rest
// are counted and told as one line when the window ends. So a flood, from one
// address or from many, neither goes unnoticed nor fills the log.
class ConnectionTroubleLog : public QObject {
public:
    static constexpr int kWindowMs = 60000;
    static constexpr int kLinesPerWindow = 20;

    explicit ConnectionTroubleLog(int windowMs = kWindowMs, QObject *parent = nullptr);
    // `from` may be null: trouble of the server's own (a connection that
    // could not be accepted at all).
    void note(const QHostAddress &from, const QString &what);

    // Addresses remembered for the window they last had a line in; forgotten
    // once that window and the next are over.
    int trackedAddresses() const { return int(addresses_.size()); }

    // Tells what the window held back and starts the next; the timer calls
    // it every window while there is anything to tell or to forget.
    void endWindow();

private:
    struct Seen {
        qint64 window = 0;  // the window of its last line of its own; 0: none
        int held = 0;       // noted since, without a line
    };

    int windowMs_;
    QTimer timer_;
    qint64 window_ = 1;
    int linesThisWindow_ = 0;
    QHash<QHostAddress, Seen> addresses_;
    int held_ = 0;
    QString latest_;
};

}  // namespace lorvane::server_host
