/*
 * Keeps one student's fee records, payments and balance up to date from two live queries and a
 * separate balance read. The counter raised by both follow() and readBalance() ties an answer to
 * the read that asked for it. Owners redraw on changed(), which also fires when the figures are
 * cleared.
 */
#include "lib/screens/shared/family/fee_position.h"

#include "platform/core/clock.h"
#include "platform/core/error.h"

namespace lorvane {

FeePosition::FeePosition(QObject *parent) : QObject(parent) {}

void FeePosition::follow(const QString &schoolId, const QString &studentId)
{
    if (schoolId == schoolId_ && studentId == studentId_)
        return;
    schoolId_ = schoolId;
    studentId_ = studentId;
    feesListener_ = {};
    paymentsListener_ = {};
    fees_.reset();
    payments_.reset();
    balance_.reset();
    pending_ = false;
    // Disowns a balance read still under way for the former student; its answer would otherwise
    // fill balance_ for the new one.
    ++generation_;
    if (studentId_.isEmpty() || schoolId_.isEmpty()) {
        emit changed();
        return;
    }
    // A failed query delivers nothing: the screen keeps its progress indicator.
    feesListener_ = StudentDataService::feeRecords(
        schoolId_, studentId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            fees_ = docs;
            readBalance();
        },
        [](const Error &) {});
    paymentsListener_ = StudentDataService::payments(
        schoolId_, studentId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            payments_ = docs;
            readBalance();
        },
        [](const Error &) {});
    emit changed();
}

qint64 FeePosition::duePesewas() const
{
    if (!ready())
        return 0;
    // The clock is read on every call, so the result can rise as a due day passes, without a new
    // delivery.
    return balance_->duePesewas(StudentDataService::notYetDuePesewas(*fees_, clock().now()));
}

void FeePosition::readBalance()
{
    const quint64 generation = ++generation_;
    pending_ = true;
    StudentDataService::feeBalance(schoolId_, studentId_)
        .then(this,
              [this, generation](const FeeBalance &balance) {
                  if (generation != generation_)
                      return;
                  balance_ = balance;
                  pending_ = false;
                  emit changed();
              })
        .onFailed(this, [](const Error &) {});
    emit changed();
}

}  // namespace lorvane
