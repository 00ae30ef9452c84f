#pragma once

// Where this computer's copy of Lorvane keeps its records: on this computer
// (the default) or on a school server, as the program's settings remember it
// for the next start. The host program reads the same two settings.

#include <QString>
#include <QStringList>

namespace lorvane::serverchoice {

// The longest address the field takes: a host name is at most 253 characters.
inline constexpr int kMaxAddressLength = 280;
// The field takes a server's replicas too, one address each.
inline constexpr int kMaxAddressesLength = 4 * kMaxAddressLength;

// A typed address, checked: the address as it is stored ("wss://host[:port]",
// scheme and host in lower case), or why it is refused.
struct AddressCheck {
    QString address;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Only "wss://host" or "wss://host:port" is accepted, host being a DNS name,
// an IPv4 address or an IPv6 address in brackets; no path, user, query or
// fragment, and never an unencrypted "ws://".
AddressCheck checkAddress(const QString &typed);

// Several addresses, separated by commas (a server's replicas), each checked
// as checkAddress does: the addresses as they are stored, each once, or why
// one of them is refused.
struct AddressListCheck {
    QStringList addresses;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
AddressListCheck checkAddresses(const QString &typed);

// Why the file cannot serve as the server's certificate (unreadable, or no
// PEM certificate in it); empty when it can.
QString certificateProblem(const QString &path);

struct Choice {
    QStringList addresses;  // the server's replicas; empty: this computer only
    QString certificate;    // a PEM file pinned for the server; may be empty
};

// The choice the settings hold for the next start.
Choice saved();
// Stores `choice` (no address clears both settings); false when the
// settings file cannot be written.
bool save(const Choice &choice);

// The program's arguments for a restart: a server named on the command line
// would otherwise win over the choice just saved.
QStringList restartArguments(const QStringList &arguments);

}  // namespace lorvane::serverchoice
