#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/coalesced_call.h"
#include "platform/cloud/listener_registration.h"

#include <QWidget>
#include <optional>

class QLineEdit;

namespace lorvane {

class AcademicsService;

namespace comms {
class ChipRow;
class LiveListPage;
}  // namespace comms

// The staff screen's "Leave" tab: the school's latest leave requests, filtered
// by status, each pending one with "Approve" and "Reject" (with an optional
// reason typed under the card).
class LeaveTab : public QWidget {
    Q_OBJECT
public:
    LeaveTab(AcademicsService &academics, const QString &schoolId, QWidget *parent = nullptr);
    ~LeaveTab() override;

    // "5 days" for Monday to Friday, "1 day" for one day; "—" when a date is
    // absent, empty or not in the form yyyy-MM-dd.
    static QString dayCount(const std::optional<QString> &start, const std::optional<QString> &end);
    // The label of a stored leave type; an unknown type as stored.
    static QString typeLabel(const QString &type);

    // "pending", "approved", "rejected" or "all".
    QString filter() const { return filter_; }
    QLineEdit *rejectionInput() const { return rejectionInput_; }

private:
    void rebuild();
    void scheduleRebuild();
    QWidget *card(const FirestoreDoc &request);
    void approve(const QString &requestId);
    void reject(const QString &requestId);

    AcademicsService &academics_;
    QString schoolId_;
    comms::LiveListPage *page_;
    comms::ChipRow *chips_ = nullptr;
    QList<FirestoreDoc> requests_;
    QString filter_ = QStringLiteral("pending");
    std::optional<QString> savingId_;
    std::optional<QString> rejectionOpenId_;
    // Shared by every card and kept across rebuilds, so a typed reason
    // survives the form moving to another card.
    QLineEdit *rejectionInput_;
    CoalescedCall rebuildSoon_{this, [this] { rebuild(); }};
    bool focusInput_ = false;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
