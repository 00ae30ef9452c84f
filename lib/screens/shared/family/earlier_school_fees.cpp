/*
 * Joins two live sources for one earlier school, the child's fee position and the school's own
 * record, and reports a change in either through one signal. Nothing is cached from the fee
 * position; the fee questions are answered from its present state.
 */
#include "lib/screens/shared/family/earlier_school_fees.h"

#include "lib/screens/shared/family/fee_position.h"
#include "lib/services/school_settings_service.h"
#include "platform/core/error.h"
#include "records/school_records.h"

namespace lorvane {

EarlierSchoolFees::EarlierSchoolFees(SchoolSettingsService &settings, const EarlierRecord &record,
                                     QObject *parent)
    : QObject(parent), record_(record), position_(new FeePosition(this))
{
    // Connected before follow(), so a change reported during that call is not missed.
    connect(position_, &FeePosition::changed, this, &EarlierSchoolFees::changed);
    position_->follow(record_.schoolId, record_.studentId);
    // Without the school's record the fees still show, under no name.
    schoolListener_ = settings.school(
        record_.schoolId, this,
        [this](const std::optional<FirestoreDoc> &doc) {
            letterhead_ = SchoolLetterhead::fromDoc(doc);
            schoolName_ = doc ? doc->strOr(records::field::name).trimmed() : QString();
            emit changed();
        },
        [](const Error &) {});
}

QList<FirestoreDoc> EarlierSchoolFees::openFees() const
{
    QList<FirestoreDoc> open;
    // No fee records yet gives an empty list, the same answer as none open.
    if (position_->feeRecords()) {
        for (const FirestoreDoc &fee : *position_->feeRecords()) {
            if (records::isOpenFeeStatus(fee.data()))
                open.append(fee);
        }
    }
    return open;
}

bool EarlierSchoolFees::hasMoney() const
{
    const std::optional<FeeBalance> &balance = position_->balance();
    // Any one source is enough, so a settled account with past payments still counts.
    return (balance && balance->hasMoneyData()) || !openFees().isEmpty()
           || (position_->payments() && !position_->payments()->isEmpty());
}

}  // namespace lorvane
