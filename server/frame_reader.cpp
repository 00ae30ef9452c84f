/*
 * Turns the raw bytes of a client's socket into whole binary messages. Each readyRead appends to
 * buffer_, and readFrame() is then called until it returns false, taking one frame off the front
 * per call. Fragments gather in message_ until a final one comes, and pings are answered straight
 * on the socket. A broken rule goes through breakOff(), which drops what is held and sets
 * closing_; from then on frames are parsed to find the client's close frame, and their content is
 * dropped.
 */
#include "server/frame_reader.h"

#include <QSslSocket>
#include <QtEndian>

namespace lorvane::server_host {

namespace {

enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

}  // namespace

FrameReader::FrameReader(QSslSocket *transport, QObject *parent) : QObject(parent), transport_(transport)
{
    connect(transport, &QIODevice::readyRead, this, &FrameReader::read);
    // What came with the upgrade is read too.
    QMetaObject::invokeMethod(this, &FrameReader::read, Qt::QueuedConnection);
}

// Both buffers are emptied before the signal goes out, so a receiver that asks held() gets 0 and
// finds the reader already closing.
void FrameReader::breakOff(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    closing_ = true;
    buffer_.clear();
    message_.clear();
    inMessage_ = false;
    emit violation(code, reason);
}

void FrameReader::read()
{
    if (!transport_)
        return;
    buffer_ += transport_->readAll();
    while (readFrame()) {
    }
    emit progressed();
}

bool FrameReader::readFrame()
{
    // Checked anew for each frame, because a receiver of binaryMessage may have closed or deleted
    // the socket since the last one.
    if (buffer_.size() < 2 || !transport_ || transport_->state() != QAbstractSocket::ConnectedState)
        return false;
    const auto b0 = quint8(buffer_[0]);
    const auto b1 = quint8(buffer_[1]);
    const bool final = b0 & 0x80;
    const quint8 opcode = b0 & 0x0F;
    const bool masked = b1 & 0x80;
    const bool control = opcode >= Close;
    if (!closing_) {
        // Known from the first two bytes: nothing more is waited for.
        if (!masked) {
            breakOff(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("Frames from a client are masked."));
            return false;
        }
        // 0x70 covers the three reserved bits. Of the opcodes, 0x3 to 0x7 fail the second test and
        // 0xB to 0xF the third.
        if ((b0 & 0x70) != 0 || (opcode > Binary && !control) || opcode > Pong) {
            breakOff(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("Malformed frame."));
            return false;
        }
        if (control && (!final || (b1 & 0x7F) > 125)) {
            breakOff(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("Malformed frame."));
            return false;
        }
    }
    // The header is 2 bytes, plus 2 or 8 for a longer length, plus 4 for the mask. A masked frame
    // with length code 126 followed by 0x01 0x00 has length 256 and header 8, so it is whole at
    // 264 bytes.
    qsizetype header = 2;
    quint64 length = b1 & 0x7F;
    if (length == 126) {
        if (buffer_.size() < 4)
            return false;
        length = qFromBigEndian<quint16>(buffer_.constData() + 2);
        header = 4;
    } else if (length == 127) {
        if (buffer_.size() < 10)
            return false;
        length = qFromBigEndian<quint64>(buffer_.constData() + 2);
        header = 10;
    }
    if (masked)
        header += 4;
    if (closing_ && opcode != Close) {
        // Whatever else comes while closing is let go of as it arrives.
        if (length > quint64(maxBytes_)) {
            buffer_.clear();
            return false;
        }
    } else if (length > quint64(maxBytes_) || (!control && quint64(message_.size()) + length > quint64(maxBytes_))) {
        // Refused by what it declares, before any of it is held.
        breakOff(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("The frame is too large."));
        return false;
    }
    if (quint64(buffer_.size()) < quint64(header) + length)
        return false;
    QByteArray payload = buffer_.mid(header, qsizetype(length));
    if (masked) {
        // The mask is the last four bytes of the header and is read in place, so the frame leaves
        // buffer_ after the unmasking.
        const char *mask = buffer_.constData() + header - 4;
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ mask[i % 4]);
    }
    buffer_.remove(0, header + qsizetype(length));

    if (opcode == Close) {
        emit closeReceived();
        closing_ = true;
        buffer_.clear();
        return false;
    }
    if (closing_)
        return true;
    if (opcode == Ping) {
        // The first byte becomes 0x8A. A ping over 125 bytes was refused above, so its size fits
        // the second byte with the mask bit clear, as a server's frame needs.
        QByteArray pong;
        pong.append(char(0x80 | Pong));
        pong.append(char(payload.size()));
        pong.append(payload);
        transport_->write(pong);
        return true;
    }
    if (opcode == Pong)
        return true;
    // A continuation needs an open message, and a text or binary frame needs none open. Control
    // frames returned earlier, so they may come between fragments.
    if ((opcode == Continuation) != inMessage_) {
        breakOff(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("Malformed frame."));
        return false;
    }
    if (opcode != Continuation) {
        inMessage_ = true;
        textMessage_ = opcode == Text;
    }
    message_ += payload;
    if (!final)
        return true;
    inMessage_ = false;
    // message_ is emptied before the message is handed on, so its bytes no longer count in held()
    // while receivers run.
    const QByteArray whole = std::exchange(message_, QByteArray());
    if (textMessage_) {
        breakOff(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("Messages are binary."));
        return false;
    }
    emit binaryMessage(whole);
    return true;
}

}  // namespace lorvane::server_host
