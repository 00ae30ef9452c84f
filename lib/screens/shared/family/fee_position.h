#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/services/student_data_service.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QObject>
#include <optional>

namespace lorvane {

// One student's fees as the family screens show them: the newest fee records
// and payments as rows, and the balance over all of them. The lists are live;
// after each delivery the balance is read again as sums, and only the answer
// to the latest read is kept.
class FeePosition : public QObject {
    Q_OBJECT
public:
    explicit FeePosition(QObject *parent = nullptr);

    // Follows another student; an empty id stops following.
    void follow(const QString &schoolId, const QString &studentId);

    const QString &schoolId() const { return schoolId_; }
    const QString &studentId() const { return studentId_; }
    const std::optional<QList<FirestoreDoc>> &feeRecords() const { return fees_; }
    const std::optional<QList<FirestoreDoc>> &payments() const { return payments_; }
    const std::optional<FeeBalance> &balance() const { return balance_; }
    // Both lists and a balance have arrived. A balance read after a change
    // replaces the shown one when it comes, without a progress indicator between.
    bool ready() const { return fees_ && payments_ && balance_; }
    // Ready, and the balance is not older than the lists.
    bool settled() const { return ready() && !pending_; }
    // What is owed of the fees due by now (of the newest records' due days);
    // 0 until ready. A fee that is not yet due is not owed yet.
    qint64 duePesewas() const;
    double due() const { return double(duePesewas()) / 100.0; }
    // Grades stay hidden while anything due is unpaid.
    bool locksGrades() const { return duePesewas() > 0; }

signals:
    void changed();

private:
    void readBalance();

    QString schoolId_;
    QString studentId_;
    std::optional<QList<FirestoreDoc>> fees_;
    std::optional<QList<FirestoreDoc>> payments_;
    std::optional<FeeBalance> balance_;
    bool pending_ = false;
    quint64 generation_ = 0;
    cloud::ListenerRegistration feesListener_;
    cloud::ListenerRegistration paymentsListener_;
};

}  // namespace lorvane
