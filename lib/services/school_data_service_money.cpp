// Payments, fee records, fee templates and expenses.

#include "lib/services/school_data_service_p.h"

#include <algorithm>

namespace lorvane {

using namespace lorvane::cloud;
using namespace lorvane::school_data_detail;
namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

constexpr int kBillingChunk = 500;

// Builds the query behind the four school-wide lists, highest orderField first. Without a limit
// the whole collection is read.
Query newestFirst(const QString &schoolId, const QString &collectionId, const QString &orderField,
                  std::optional<int> limit)
{
    Query q = Query::collection(records::schoolCollection(schoolId, collectionId)).orderBy(orderField, Direction::Descending);
    return limit ? q.limit(*limit) : q;
}

// A stored money field given, i.e. present and not null.
bool hasMoney(const DocumentSnapshot &record, const QString &key)
{
    const auto it = record.data.constFind(key);
    return it != record.data.constEnd() && !it->isNull();
}

// A stored money field: absent or null reads 0 (records written before a
// field existed, or cleared to null by hand); anything else that is not a
// finite number is a damaged record, and allocating against it would store a
// wrong balance.
double storedMoney(const DocumentSnapshot &record, const QString &key)
{
    if (!hasMoney(record, key))
        return 0.0;
    const auto it = record.data.constFind(key);
    // In recordPayment this throw ends the transaction, so the payment is not stored either. Only
    // records the allocation reaches are tested: one further down the due order passes unread once
    // the money has run out.
    if (!records::isFiniteNumber(*it))
        throw Error(errc::FailedPrecondition,
                    QStringLiteral("Fee record %1 has a %2 that is not a number.").arg(record.id(), key));
    return it->toDouble();
}

// An open fee record with its due moment worked out once, before sorting. An empty due means the
// stored date could not be read as one.
struct OpenRecord {
    DocumentSnapshot snapshot;
    std::optional<QDateTime> due;
};

// Oldest due first; records without a readable due date after the dated ones.
// Stable, so equal dates and the undated keep their stored order.
void sortByDueDate(QList<OpenRecord> &open)
{
    std::stable_sort(open.begin(), open.end(), [](const OpenRecord &a, const OpenRecord &b) {
        if (a.due.has_value() != b.due.has_value())
            return a.due.has_value();
        // Two undated records compare as equal, which std::stable_sort needs for a valid ordering.
        // Undated A, 5 March, 1 March, undated B comes out as 1 March, 5 March, A, B.
        return a.due.has_value() && *a.due < *b.due;
    });
}

struct TemplateSeed {
    const char *id, *name, *category;
    double amount;
    const char *description;
};

// The ids double as document ids in seedFeeTemplates. Changing one makes the next seeding write a
// further template beside the one stored under the old id.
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

// ---- Lists -------------------------------------------------------------------

ListenerRegistration SchoolDataService::payments(const QString &schoolId, QObject *context, DocsCallback onData,
                                                 ErrorCallback onError)
{
    // Payments older than the newest 100 do not reach onData, so adding up this list does not give
    // the school's total; collectedTotal and feeTotals ask the database for sums instead. The
    // lambda holds schoolId by reference and relies on streamDocs calling it before this function
    // returns.
    return streamDocs([&] { return newestFirst(schoolId, c::payments, f::createdAt, 100); }, context,
                      std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::feeRecords(const QString &schoolId, QObject *context, DocsCallback onData,
                                                   ErrorCallback onError)
{
    return streamDocs([&] { return newestFirst(schoolId, c::feeRecords, f::createdAt, 200); }, context,
                      std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::feeTemplates(const QString &schoolId, QObject *context, DocsCallback onData,
                                                     ErrorCallback onError)
{
    return streamDocs([&] { return newestFirst(schoolId, c::feeTemplates, f::createdAt, std::nullopt); }, context,
                      std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::expenses(const QString &schoolId, QObject *context, DocsCallback onData,
                                                 ErrorCallback onError)
{
    // Ordered by the expense's own date, not by when it was entered: a bill from last year typed
    // in today sorts among last year's and can fall outside the newest 200.
    return streamDocs([&] { return newestFirst(schoolId, c::expenses, f::date, 200); }, context, std::move(onData),
                      std::move(onError));
}

ListenerRegistration SchoolDataService::studentFeeRecords(const QString &schoolId, const QString &studentId,
                                                          QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return streamDocs(
        [&] {
            return Query::collection(records::schoolCollection(schoolId, c::feeRecords))
                .whereEqualTo(f::studentId, studentId)
                .orderBy(f::createdAt, Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

ListenerRegistration SchoolDataService::studentPayments(const QString &schoolId, const QString &studentId,
                                                        QObject *context, DocsCallback onData, ErrorCallback onError)
{
    return streamDocs(
        [&] {
            return Query::collection(records::schoolCollection(schoolId, c::payments))
                .whereEqualTo(f::studentId, studentId)
                .orderBy(f::createdAt, Direction::Descending);
        },
        context, std::move(onData), std::move(onError));
}

// ---- Payments ----------------------------------------------------------------

QFuture<void> SchoolDataService::recordPayment(const QString &schoolId, const PaymentEntry &payment)
{
    return recordPayment(schoolId, payment.toFields());
}

// Checks the amount, stamps the payment, then in one transaction stores it and spreads it over the
// student's open fee records, earliest due first. The fields are taken by value because the stamps
// are written into them.
QFuture<void> SchoolDataService::recordPayment(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        const Value amountValue = fields.value(f::amount);
        // NaN <= 0 is false, so the comparison alone would let NaN in; the finite test beside it
        // is what stops it.
        if (!records::isFiniteNumber(amountValue) || amountValue.toDouble() <= 0)
            throw Error(errc::InvalidArgument, QStringLiteral("The payment amount must be a number above 0."));
        const double amount = amountValue.toDouble();
        const QString studentId = fields.value(f::studentId).toString();

        // Replaces any status the caller sent. feeTotals counts payments by exactly this value.
        fields.insert(f::status, v::paymentVerified);
        fields.insert(f::createdAt, serverTime());
        // The id is drawn outside the transaction body, so a repeated run of the body writes the
        // same payment document, not a second one.
        const DocumentPath paymentPath = records::schoolCollection(schoolId, c::payments).doc(db().newId());
        const CollectionPath feeRecords = records::schoolCollection(schoolId, c::feeRecords);

        // The payment and its allocation are one transaction: when anything fails,
        // nothing is stored and pressing the button again cannot pay twice.
        return db().runTransaction([=](Transaction &t) {
            // Reads come first in a transaction; the payment is written with the allocation.
            const QuerySnapshot found =
                studentId.isEmpty() ? QuerySnapshot()
                                    : t.get(Query::collection(feeRecords).whereEqualTo(f::studentId, studentId));
            // The payment is stored in full however much of it the loop below can allocate.
            // Without a student id nothing was read, so found is empty and no fee record changes.
            t.set(paymentPath, fields);
            QList<OpenRecord> open;
            for (const DocumentSnapshot &record : found.documents)
                if (records::isOpenFeeStatus(record.data))
                    open.append({record, records::feeDueMoment(record.data.value(f::dueDate))});
            sortByDueDate(open);

            double remaining = amount;
            // A payment of 100 against open bills of 60 and 80, nothing yet paid, gives 60 to the
            // first, which becomes paid, and 40 to the second, which becomes partial. Anything
            // left after the last bill is not written to a fee record; it shows only in the
            // payment's own amount.
            for (const OpenRecord &record : open) {
                if (remaining <= 0)
                    break;
                const double billed = storedMoney(record.snapshot, f::amount);
                // A null `paid` says no more than a missing one: the older
                // field, when it holds a figure, still counts.
                const double already = hasMoney(record.snapshot, f::paid)
                                           ? storedMoney(record.snapshot, f::paid)
                                           : storedMoney(record.snapshot, f::amountPaid);
                // With 100 billed, `paid` null and `amountPaid` 25, due is 75. A stored `paid` of
                // 0 is a figure and wins over `amountPaid`, so due would then be 100.
                const double due = billed - already;
                // An overpaid record, say 50 billed and 60 paid, has a due of -10. Applying that
                // would lower its paid sum and hand 10 back to remaining, so it is passed over
                // with its status unchanged.
                if (due <= 0)
                    continue;
                const double applied = std::min(remaining, due);
                const double paidNow = already + applied;
                // The new total goes into `paid` even when the old one came from `amountPaid`,
                // which stays as it was; the next payment then reads `paid` first.
                t.update(record.snapshot.path,
                         {{f::paid, paidNow},
                          {f::status, billed <= paidNow ? v::feePaid : v::feePartial},
                          {f::updatedAt, serverTime()}});
                remaining -= applied;
            }
        });
    });
}

// ---- Fee records -------------------------------------------------------------

QFuture<int> SchoolDataService::createBulkFeeRecords(const QString &schoolId, const QString &className,
                                                     const QString &description, const QDateTime &dueDate,
                                                     double amount)
{
    return guarded([&] {
        requireFiniteAmount(Value(amount), QStringLiteral("fee amount"));
        if (!dueDate.isValid())
            throw Error(errc::InvalidArgument, QStringLiteral("The due date is not a valid date."));
        const CollectionPath students = records::schoolCollection(schoolId, c::students);
        const CollectionPath feeRecords = records::schoolCollection(schoolId, c::feeRecords);
        // A student whose record has no active field does not match an equality filter, and so is
        // not billed.
        const Query classQuery =
            Query::collection(students).whereEqualTo(f::className, className).whereEqualTo(f::active, true);
        // The continuation itself returns a future; unwrap makes the caller wait for the commits,
        // not just for the read.
        return db()
            .get(classQuery)
            .then(uiScope(), [=](const QuerySnapshot &found) -> QFuture<int> {
                // The two lists run in step: entry n of created holds the paths written by batch
                // n.
                QList<WriteBatch> batches;
                QList<QList<DocumentPath>> created;
                const auto &docs = found.documents;
                // 1,200 students give starts 0, 500 and 1000 and batches of 500, 500 and 200. An
                // empty class makes no batch, and total is 0.
                for (qsizetype start = 0; start < docs.size(); start += kBillingChunk) {
                    WriteBatch batch;
                    QList<DocumentPath> chunkDocs;
                    for (qsizetype i = start; i < std::min(docs.size(), start + qsizetype(kBillingChunk)); ++i) {
                        const DocumentPath path = feeRecords.doc(db().newId());
                        // Name and class are copied as they stand at billing. Starting `paid` at
                        // 0.0 means recordPayment reads that field and does not look to
                        // `amountPaid`.
                        batch.set(path, {{f::studentId, docs.at(i).id()},
                                         {f::studentName, records::joinedName(docs.at(i).data)},
                                         {f::className, className},
                                         {f::description, description},
                                         {f::amount, amount},
                                         {f::paid, 0.0},
                                         {f::status, v::feeUnpaid},
                                         {f::dueDate, dueDate},
                                         {f::createdAt, serverTime()},
                                         {f::updatedAt, serverTime()}});
                        chunkDocs.append(path);
                    }
                    batches.append(batch);
                    created.append(chunkDocs);
                }
                const int total = int(docs.size());
                return commitAllOrNothing(batches, created).then([total] { return total; });
            })
            .unwrap();
    });
}

// Stores one record from the caller's fields and sets only createdAt itself; status, `paid` and
// due date are stored just as given.
QFuture<DocumentPath> SchoolDataService::createFeeRecord(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        requireFiniteAmount(fields.value(f::amount), QStringLiteral("fee amount"));
        const CollectionPath feeRecords = records::schoolCollection(schoolId, c::feeRecords);
        fields.insert(f::createdAt, serverTime());
        // add yields just an id, so it is joined to the collection path. feeRecords is captured by
        // value because the continuation can run after this function has returned.
        return db().add(feeRecords, fields).then([feeRecords](const QString &id) { return feeRecords.doc(id); });
    });
}

// ---- Templates ---------------------------------------------------------------

QFuture<QString> SchoolDataService::createFeeTemplate(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        requireFiniteAmount(fields.value(f::amount), QStringLiteral("template amount"));
        fields.insert(f::createdAt, serverTime());
        return db().add(records::schoolCollection(schoolId, c::feeTemplates), fields);
    });
}

QFuture<void> SchoolDataService::updateFeeTemplate(const QString &schoolId, const QString &templateId, ValueMap fields)
{
    return guarded([&] {
        // An update may carry a few fields only, so a missing amount is accepted and the stored
        // one stays.
        if (fields.contains(f::amount))
            requireFiniteAmount(fields.value(f::amount), QStringLiteral("template amount"));
        fields.insert(f::updatedAt, serverTime());
        return db().update(records::schoolRecord(schoolId, c::feeTemplates, templateId), fields);
    });
}

QFuture<void> SchoolDataService::deleteFeeTemplate(const QString &schoolId, const QString &templateId)
{
    return guarded([&] { return db().remove(records::schoolRecord(schoolId, c::feeTemplates, templateId)); });
}

// Writes the standard templates in one commit under their fixed ids. A second run adds no
// duplicates but puts the standard names and amounts back over edits made to those eight
// documents.
QFuture<int> SchoolDataService::seedFeeTemplates(const QString &schoolId)
{
    return guarded([&] {
        WriteBatch batch;
        for (const TemplateSeed &seed : kStandardTemplates)
            batch.set(records::schoolRecord(schoolId, c::feeTemplates, QString::fromUtf8(seed.id)),
                      {{f::name, seed.name},
                       {f::category, seed.category},
                       {f::amount, seed.amount},
                       {f::description, seed.description},
                       {f::createdAt, serverTime()}});
        const int count = batch.size();
        return db().commit(batch).then([count] { return count; });
    });
}

// ---- Expenses ----------------------------------------------------------------

QFuture<QString> SchoolDataService::addExpense(const QString &schoolId, ValueMap fields)
{
    return guarded([&] {
        requireFiniteAmount(fields.value(f::amount), QStringLiteral("expense amount"));
        // Only the entry time is set here. The date that expenses sorts by has to come from the
        // caller.
        fields.insert(f::createdAt, serverTime());
        return db().add(records::schoolCollection(schoolId, c::expenses), fields);
    });
}

QFuture<void> SchoolDataService::updateExpense(const QString &schoolId, const QString &expenseId, ValueMap fields)
{
    return guarded([&] {
        if (fields.contains(f::amount))
            requireFiniteAmount(fields.value(f::amount), QStringLiteral("expense amount"));
        fields.insert(f::updatedAt, serverTime());
        return db().update(records::schoolRecord(schoolId, c::expenses, expenseId), fields);
    });
}

QFuture<void> SchoolDataService::deleteExpense(const QString &schoolId, const QString &expenseId)
{
    return guarded([&] { return db().remove(records::schoolRecord(schoolId, c::expenses, expenseId)); });
}

}  // namespace lorvane
