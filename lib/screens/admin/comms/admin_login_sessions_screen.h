#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

namespace lorvane {

class CommunicationService;

namespace comms {
class LiveListPage;
}

// The staff screen's "Sessions" tab: the school's latest sign-ins, who, in
// which role, from what kind of device, when and for how long. It only reads.
class AdminLoginSessionsScreen : public QWidget {
    Q_OBJECT
public:
    AdminLoginSessionsScreen(CommunicationService &communication, const QString &schoolId,
                             QWidget *parent = nullptr);
    ~AdminLoginSessionsScreen() override;

    // "—" under a second, "45s", "12m 3s", "2h 5m".
    static QString formatDuration(qint64 seconds);
    // The text with its first character in capitals.
    static QString capFirst(const QString &text);
    static QString roleLabel(const QString &role);
    static QColor roleColor(const QString &role);
    // "05 Mar 2026, 02:07 PM" in local time, English whatever the locale.
    static QString dateText(const QDateTime &moment);

private:
    void rebuild(const QList<FirestoreDoc> &sessions);
    QWidget *sessionRow(const FirestoreDoc &session);

    comms::LiveListPage *page_;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
