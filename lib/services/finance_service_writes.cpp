// What the finance screens write: payments with their allocation, bills,
// fee templates and expenses.

#include "lib/services/finance_service.h"

#include "lib/services/store_steps.h"
#include "lib/utils/money_rules.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QSet>
#include <cmath>

#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::store_steps;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

// Upper limit of writes in one WriteBatch. It only sets how the new bills are split up; billClass
// still hands all the batches to one commitAllOrNothing call.
constexpr int kBillingChunk = 500;

// The payer's open fee records as the money rules share a payment out over
// them. A record whose money fields are not numbers is damaged: allocating
// against it would store a wrong balance, so the payment is refused.
QList<money::OpenFee> openFees(const QuerySnapshot &found)
{
    // Built inside recordPayment's transaction function, from records read in that same
    // transaction, so the balances and the writes based on them belong together.
    QList<money::OpenFee> open;
    for (const DocumentSnapshot &record : found.documents) {
        if (!money::isOpen(record.data))
            continue;
        // Checked only after closed records have been passed over: a damaged amount on a record
        // that is no longer open does not stop a new payment, while one on an open record does.
        if (!money::hasReadableMoney(record.data))
            throw Error(errc::FailedPrecondition,
                        QStringLiteral("Fee record %1 holds an amount that is not a number.").arg(record.id()));
        // The values are positional: id, billed, already paid, due moment. Nothing is sorted here,
        // the list keeps the query's order; the due moment goes along for money::allocate.
        open.append({record.id(), money::billed(record.data), money::paid(record.data),
                     records::feeDueMoment(record.data.value(f::dueDate))});
    }
    return open;
}

// One row of the table below. The id becomes the document id of the template, the other members
// become its fields.
struct TemplateSeed {
    const char *id, *name, *category;
    double amount;
    const char *description;
};

// The ids must stay as they are: seeding writes to the document of that id, so a changed id would
// leave the old template in place and add a second one beside it. Adding or removing a row changes
// the number seedFeeTemplates returns.
const TemplateSeed kStandardTemplates[] = {
    {"seed_tuition", "School Fees (Per Term)", "tuition", 350.0, "Basic tuition fee per academic term."},
    {"seed_pta", "PTA Dues", "pta", 30.0, "Parent-Teacher Association levy per term."},
    {"seed_sports", "Sports Levy", "sports", 20.0, "Covers sports equipment, competitions, and physical education."},
    {"seed_ict", "ICT Levy", "ict", 20.0, "Computer lab usage and ICT programme support."},
    {"seed_library", "Library Levy", "library", 15.0, "Library books, maintenance, and reading resources."},
    {"seed_exam", "Examination Fees", "exam", 50.0, "End-of-term and external examination administration fees."},
    {"seed_uniform", "School Uniform", "uniform", 80.0, "School uniform set (shirt, trousers/skirt, tie, PE kit)."},
    {"seed_other", "Miscellaneous Levy", "other", 10.0, "General school development and miscellaneous charges."},
};

}  // namespace

// ---- Payments ----------------------------------------------------------------

QFuture<void> FinanceService::recordPayment(const QString &schoolId, const PaymentEntry &payment)
{
    // A typed payment passes the same checks and the same transaction as a ready-made record, so a
    // rule changed in the overload below holds for both.
    return recordPayment(schoolId, payment.toFields());
}

// The fields arrive by value, so status and creation time are set on this call's own copy before
// the transaction takes it over. The checks come first and refuse a payment before any id is drawn
// or anything is read.
QFuture<void> FinanceService::recordPayment(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        // Read as every reader will read it: an amount that is no number is 0.
        const Payment payment = Payment::from(QString(), fields);
        // The finite test is needed beside the comparison: NaN and positive infinity both get past
        // `<= 0`.
        if (!std::isfinite(payment.amount) || payment.amount <= 0)
            throw Error(errc::InvalidArgument, QStringLiteral("The payment amount must be a number above 0."));
        const double amount = payment.amount;
        const QString studentId = payment.studentId;

        // Replaces whatever status the caller sent. The totals for a period sum only payments with
        // exactly this status, so a payment stored with another one would be missing from them.
        fields.insert(f::status, v::paymentVerified);
        // A payment carries the moment it was taken when it is recorded later
        // (a cash book's dated row); never a moment still to come.
        const Value taken = fields.value(f::createdAt);
        // Three cases: no creation time gets the server's; a timestamp up to and including the
        // present moment is kept; a later one, or a value that is not a timestamp, is refused.
        if (taken.isNull())
            fields.insert(f::createdAt, serverTime());
        else if (!taken.isTimestamp() || taken.toTimestamp().toLocalDateTime() > clock().now())
            throw Error(errc::InvalidArgument, QStringLiteral("A payment cannot be dated in the future."));
        // The id is drawn outside the transaction function, so the function names the same
        // document however often it is run.
        const DocumentPath paymentPath = records::schoolCollection(schoolId, c::payments).doc(database_.newId());
        const CollectionPath feeRecords = records::schoolCollection(schoolId, c::feeRecords);

        // The payment and its allocation are one transaction: when anything fails,
        // nothing is stored and pressing the button again cannot pay twice.
        return database_.runTransaction([=](Transaction &t) {
            // Reads come first in a transaction; the payment is written with the allocation.
            const QuerySnapshot found =
                studentId.isEmpty() ? QuerySnapshot()
                                    : t.get(Query::collection(feeRecords).whereEqualTo(f::studentId, studentId));
            // Stored whether or not there is anything to allocate. A payment without a student id
            // skips the query and meets an empty result, so it is kept but changes no fee record.
            t.set(paymentPath, fields);
            // The share's `paid` overwrites the stored figure, so it has to be the record's new
            // total and not this payment's part: a record of 80 with 20 paid that receives 30 must
            // be written as 50, partial; with 60 more it must be written as 80, paid.
            for (const money::Allocation &share : money::allocate(amount, openFees(found)))
                t.update(feeRecords.doc(share.id), {{f::paid, share.paid},
                                                    {f::status, share.settled ? v::feePaid : v::feePartial},
                                                    {f::updatedAt, serverTime()}});
        });
    });
}

// ---- Fee records -------------------------------------------------------------

QFuture<FinanceService::ClassBilling> FinanceService::billClass(const QString &schoolId, const QString &className,
                                                                const QString &description, const QDateTime &dueDate,
                                                                double amount, const QString &templateId)
{
    // Starts two reads, the active pupils and the class's existing bills, then sorts the pupils
    // into skipped and to be billed, and commits the new records in chunks. Amount and due date
    // are checked before either read starts.
    return guarded([&] {
        requireFiniteAmount(Value(amount), QStringLiteral("fee amount"));
        if (!dueDate.isValid())
            throw Error(errc::InvalidArgument, QStringLiteral("The due date is not a valid date."));
        const CollectionPath students = records::schoolCollection(schoolId, c::students);
        const CollectionPath feeRecords = records::schoolCollection(schoolId, c::feeRecords);
        const Query classQuery =
            Query::collection(students).whereEqualTo(f::className, className).whereEqualTo(f::active, true);
        // The class's bills, read beside its pupils, tell who is billed already.
        QFuture<QuerySnapshot> bills =
            database_.get(Query::collection(feeRecords).whereEqualTo(f::className, className));
        // The term follows from the local calendar date, not the UTC one: a due moment of 22:30
        // UTC already belongs to the next day at UTC+2, which matters at the edge of a term.
        const QString term = money::billingTerm(dueDate.toLocalTime().date());
        return database_
            .get(classQuery)
            .then(this,
                  [=, this](const QuerySnapshot &found) mutable {
                      // The bills were requested before the pupils came back, so this only waits
                      // for the rest of that read. The lambda around it is mutable because then()
                      // is not const on the captured future. Each level returns a future, hence
                      // one unwrap for each.
                      return bills.then(this, [=, this](const QuerySnapshot &billed) -> QFuture<ClassBilling> {
                          // Keyed by pupil id rather than name, so two pupils with the same name
                          // are told apart and several matching bills for one pupil count once.
                          QSet<QString> already;
                          for (const DocumentSnapshot &bill : billed.documents)
                              if (money::billsAgain(bill.data, templateId, description, term))
                                  already.insert(bill.data.value(f::studentId).toString());
                          ClassBilling result;
                          QList<DocumentSnapshot> toBill;
                          for (const DocumentSnapshot &student : found.documents) {
                              if (already.contains(student.id()))
                                  result.skipped.append(records::joinedName(student.data));
                              else
                                  toBill.append(student);
                          }
                          QList<WriteBatch> batches;
                          // Runs in step with `batches`: the paths at an index are the records
                          // written by the batch at that index. Both go to commitAllOrNothing, so
                          // they must be appended together.
                          QList<QList<DocumentPath>> created;
                          // With 1,200 pupils to bill, start takes the values 0, 500 and 1000 and
                          // the batches hold 500, 500 and 200 records. With nobody to bill the
                          // loop does not run and both lists stay empty.
                          for (qsizetype start = 0; start < toBill.size(); start += kBillingChunk) {
                              WriteBatch batch;
                              QList<DocumentPath> chunkDocs;
                              for (qsizetype i = start; i < std::min(toBill.size(), start + qsizetype(kBillingChunk));
                                   ++i) {
                                  // Drawing the id here makes the path known before the commit, so
                                  // that it can be listed in `created`.
                                  const DocumentPath path = feeRecords.doc(database_.newId());
                                  // The class name must be stored on the bill: the query above
                                  // finds existing bills by it, and a bill without it would not
                                  // keep the pupil from being billed again. Paid starts as the
                                  // number 0.0, so the record has readable money when a payment is
                                  // allocated.
                                  ValueMap record{{f::studentId, toBill.at(i).id()},
                                                  {f::studentName, records::joinedName(toBill.at(i).data)},
                                                  {f::className, className},
                                                  {f::description, description},
                                                  {f::amount, amount},
                                                  {f::paid, 0.0},
                                                  {f::status, v::feeUnpaid},
                                                  {f::dueDate, dueDate},
                                                  {f::createdAt, serverTime()},
                                                  {f::updatedAt, serverTime()}};
                                  if (!templateId.isEmpty())
                                      record.insert(f::templateId, templateId);
                                  batch.set(path, record);
                                  chunkDocs.append(path);
                              }
                              batches.append(batch);
                              created.append(chunkDocs);
                          }
                          // Plain QString order compares character codes, so capitals come before
                          // small letters: "Zoe" stands before "adam".
                          std::sort(result.skipped.begin(), result.skipped.end());
                          // Counted before the commit but handed out only after it succeeds; a
                          // failed commit fails the future and no count reaches the caller.
                          result.created = int(toBill.size());
                          return commitAllOrNothing(database_, this, batches, created).then([result] {
                              return result;
                          });
                      }).unwrap();
                  })
            .unwrap();
    });
}

// Without a template id, earlier bills are matched by description. The skipped names are dropped:
// for 30 active pupils of whom 4 are billed already, the caller gets 26.
QFuture<int> FinanceService::createBulkFeeRecords(const QString &schoolId, const QString &className,
                                                  const QString &description, const QDateTime &dueDate, double amount)
{
    return billClass(schoolId, className, description, dueDate, amount).then([](const ClassBilling &billing) {
        return billing.created;
    });
}

// Adds nothing but the creation time, so student, class, paid and status must come in the fields.
// Without a student id recordPayment's query cannot find the record, and without a class name
// billClass does not see it as an existing bill.
QFuture<DocumentPath> FinanceService::createFeeRecord(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        requireFiniteAmount(fields.value(f::amount), QStringLiteral("fee amount"));
        const CollectionPath feeRecords = records::schoolCollection(schoolId, c::feeRecords);
        fields.insert(f::createdAt, serverTime());
        // The store answers with the bare id, so the full path is put together from the captured
        // collection.
        return database_.add(feeRecords, fields).then([feeRecords](const QString &id) { return feeRecords.doc(id); });
    });
}

// ---- Templates ---------------------------------------------------------------

QFuture<QString> FinanceService::createFeeTemplate(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        requireFiniteAmount(fields.value(f::amount), QStringLiteral("template amount"));
        // A query ordered by creation time returns only documents that hold it, so a template
        // stored without it would be missing from such a list.
        fields.insert(f::createdAt, serverTime());
        return database_.add(records::schoolCollection(schoolId, c::feeTemplates), fields);
    });
}

QFuture<void> FinanceService::updateFeeTemplate(const QString &schoolId, const QString &templateId, ValueMap fields)
{
    return guarded([&] {
        // An update may carry just some of the fields, so the amount is checked only when it is
        // among them.
        if (fields.contains(f::amount))
            requireFiniteAmount(fields.value(f::amount), QStringLiteral("template amount"));
        fields.insert(f::updatedAt, serverTime());
        return database_.update(records::schoolRecord(schoolId, c::feeTemplates, templateId), fields);
    });
}

QFuture<void> FinanceService::deleteFeeTemplate(const QString &schoolId, const QString &templateId)
{
    // Removes the template document alone; fee records billed from it keep their template id and
    // amounts.
    return guarded([&] { return database_.remove(records::schoolRecord(schoolId, c::feeTemplates, templateId)); });
}

QFuture<int> FinanceService::seedFeeTemplates(const QString &schoolId)
{
    return guarded([&] {
        WriteBatch batch;
        // Fixed ids make a repeated seeding write the same documents again instead of adding
        // duplicates. Each run also stamps a new creation time, and templates under other ids are
        // not touched.
        for (const TemplateSeed &seed : kStandardTemplates)
            batch.set(records::schoolRecord(schoolId, c::feeTemplates, QString::fromUtf8(seed.id)),
                      {{f::name, seed.name},
                       {f::category, seed.category},
                       {f::amount, seed.amount},
                       {f::description, seed.description},
                       {f::createdAt, serverTime()}});
        const int count = batch.size();
        return database_.commit(batch).then([count] { return count; });
    });
}

// ---- Expenses ----------------------------------------------------------------

QFuture<QString> FinanceService::addExpense(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        requireFiniteAmount(fields.value(f::amount), QStringLiteral("expense amount"));
        // This is the moment of recording. The date of the expense itself is a separate field that
        // the caller has to supply.
        fields.insert(f::createdAt, serverTime());
        return database_.add(records::schoolCollection(schoolId, c::expenses), fields);
    });
}

QFuture<void> FinanceService::updateExpense(const QString &schoolId, const QString &expenseId, ValueMap fields)
{
    return guarded([&] {
        // Same rule as for templates: changing only the description, say, needs no amount.
        if (fields.contains(f::amount))
            requireFiniteAmount(fields.value(f::amount), QStringLiteral("expense amount"));
        fields.insert(f::updatedAt, serverTime());
        return database_.update(records::schoolRecord(schoolId, c::expenses, expenseId), fields);
    });
}

QFuture<void> FinanceService::deleteExpense(const QString &schoolId, const QString &expenseId)
{
    return guarded([&] { return database_.remove(records::schoolRecord(schoolId, c::expenses, expenseId)); });
}

}  // namespace lorvane
