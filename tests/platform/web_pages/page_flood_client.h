#pragma once

// What a stranger can do to a page server's port at no cost: hold connections
// that say nothing, and send requests a byte at a time, from one address; and
// a visitor from another address who only wants the page. The page servers'
// tests, over HTTP and over HTTPS, share it.

#include "support/test_support.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace lorvane::test::page_flood {

// The flood comes from a loopback address of its own, the visitor from the
// usual one; both reach the server on 127.0.0.1.
inline const QHostAddress kFloodAddress{QStringLiteral("127.0.0.2")};
inline const QHostAddress kVisitorAddress{QStringLiteral("127.0.0.1")};
inline const QHostAddress kServerAddress{QStringLiteral("127.0.0.1")};

struct PagePort {
    quint16 port = 0;
    bool tls = false;
};

// A socket from `from` to the page port, encrypted when the port is; the
// server's certificate is not checked, as an attacker would not.
inline std::unique_ptr<QSslSocket> connectFrom(const PagePort &page, const QHostAddress &from, bool encrypted)
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(tls);
    EXPECT_TRUE(socket->bind(from)) << socket->errorString().toStdString();
    if (encrypted)
        socket->connectToHostEncrypted(kServerAddress.toString(), page.port);
    else
        socket->connectToHost(kServerAddress, page.port);
    return socket;
}

// GET `path` from `from`: the answer's status, or 0 when the connection
// closed (or the wait ran out) without one.
inline int visit(const PagePort &page, const QHostAddress &from, const QByteArray &path)
{
    const std::unique_ptr<QSslSocket> socket = connectFrom(page, from, page.tls);
    QSslSocket *raw = socket.get();
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QObject::connect(raw, page.tls ? &QSslSocket::encrypted : &QSslSocket::connected, raw,
                     [raw, request] { raw->write(request); });
    QByteArray answer;
    QObject::connect(raw, &QSslSocket::readyRead, raw, [raw, &answer] { answer += raw->readAll(); });
    lorvane::test::waitUntil([raw] { return raw->state() == QAbstractSocket::UnconnectedState; });
    answer += raw->readAll();
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    return statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1.") ? statusLine[1].toInt() : 0;
}

// Connections from kFloodAddress that send nothing, held until closed here.
class SilentFlood {
public:
    void open(const PagePort &page, int count)
    {
        for (int i = 0; i < count; ++i)
            sockets_.push_back(connectFrom(page, kFloodAddress, false));
    }
    // Each connection is open, or was closed by the server.
    bool settled() const
    {
        return std::all_of(sockets_.begin(), sockets_.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState
                || socket->state() == QAbstractSocket::UnconnectedState;
        });
    }
    int openCount() const
    {
        return int(std::count_if(sockets_.begin(), sockets_.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
    }
    void closeAll() { sockets_.clear(); }

private:
    std::vector<std::unique_ptr<QSslSocket>> sockets_;
};

// `count` requests from kFloodAddress, each sending one more header byte
// every tick and never ending its head. A connection the server closes is
// opened again on the next tick, as an attacker keeping up the pressure would.
class Trickle {
public:
    Trickle(const PagePort &page, int count, std::chrono::milliseconds tick) : page_(page)
    {
        slots_.resize(size_t(count));
        for (Slot &slot : slots_)
            open(slot);
        QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { step(); });
        ticker_.start(tick);
    }
    ~Trickle() { stop(); }

    void stop()
    {
        ticker_.stop();
        slots_.clear();
    }
    // Connections the server closed.
    int closedCount() const { return closed_; }
    // Requests the server answered "too slow" (408): it cut them off however
    // steadily their bytes came.
    int timedOutCount() const { return timedOut_; }

private:
    struct Slot {
        std::unique_ptr<QSslSocket> socket;
        bool started = false;
        QByteArray received;
    };

    void open(Slot &slot)
    {
        slot.socket = connectFrom(page_, kFloodAddress, page_.tls);
        slot.started = false;
        slot.received.clear();
    }

    void step()
    {
        for (Slot &slot : slots_) {
            QSslSocket &socket = *slot.socket;
            slot.received += socket.readAll();
            if (socket.state() == QAbstractSocket::UnconnectedState) {
                ++closed_;
                if (slot.received.startsWith("HTTP/1.1 408"))
                    ++timedOut_;
                open(slot);
                continue;
            }
            const bool ready = page_.tls ? socket.isEncrypted() : socket.state() == QAbstractSocket::ConnectedState;
            if (!ready)
                continue;
            if (!std::exchange(slot.started, true))
                socket.write("GET /account/password HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
            else
                socket.write("a");
        }
    }

    PagePort page_;
    std::vector<Slot> slots_;
    QTimer ticker_;
    int closed_ = 0;
    int timedOut_ = 0;
};

}  // namespace lorvane::test::page_flood
