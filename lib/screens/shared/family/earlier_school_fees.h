#pragma once

#include "lib/models/linked_child.h"
#include "lib/utils/document_export/document_export.h"
#include "platform/cloud/listener_registration.h"

#include <QObject>

namespace lorvane {

class FeePosition;
class SchoolSettingsService;

// What a child left behind at a school they moved away from: that school's
// fee records and payments of the child's record there, the school's name and
// its letterhead for the receipts it issued.
class EarlierSchoolFees : public QObject {
    Q_OBJECT
public:
    EarlierSchoolFees(SchoolSettingsService &settings, const EarlierRecord &record, QObject *parent = nullptr);

    const EarlierRecord &record() const { return record_; }
    FeePosition *position() const { return position_; }
    const SchoolLetterhead &letterhead() const { return letterhead_; }
    // The school's name; empty until (or unless) it is read.
    const QString &schoolName() const { return schoolName_; }
    // The fee records still open there, newest first.
    QList<FirestoreDoc> openFees() const;
    // Anything to show: a fee or a payment.
    bool hasMoney() const;

signals:
    void changed();

private:
    EarlierRecord record_;
    FeePosition *position_;
    SchoolLetterhead letterhead_;
    QString schoolName_;
    cloud::ListenerRegistration schoolListener_;
};

}  // namespace lorvane
