#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/coalesced_call.h"
#include "platform/cloud/listener_registration.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

namespace lorvane {

class CommunicationService;

namespace comms {
class LiveListPage;
}

// The staff screen's "Audit" tab: the school's latest audit entries, newest
// first, optionally of one kind of record.
class AuditTab : public QWidget {
    Q_OBJECT
public:
    AuditTab(CommunicationService &communication, const QString &schoolId, QWidget *parent = nullptr);
    ~AuditTab() override;

    // "All" or one of the resources offered by the chips.
    QString filter() const { return filter_; }
    static const QStringList &filters();

    // The colour of an action as stored ("create" green, "Create" grey).
    static QColor actionColor(const QString &action);
    // "7/3/2026 09:05": day and month without a leading zero, local time.
    static QString timeText(const QDateTime &moment);

private:
    void subscribe();
    void rebuild();
    void scheduleRebuild();
    QWidget *row(const FirestoreDoc &entry);

    CommunicationService &communication_;
    QString schoolId_;
    QString filter_;
    comms::LiveListPage *page_;
    QList<FirestoreDoc> entries_;
    CoalescedCall rebuildSoon_{this, [this] { rebuild(); }};
    bool awaiting_ = true;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
