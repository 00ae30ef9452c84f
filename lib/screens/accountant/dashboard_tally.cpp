#include "lib/screens/accountant/dashboard_tally.h"

#include "lib/services/cloud_app.h"
#include "records/school_records.h"

#include <algorithm>
#include <cmath>

namespace lorvane::accountant {

namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;

namespace {

// Below this an amount and 20 bits of headroom for the count of records fit
// the 127 bits of the fixed-point sum with 64 binary places.
constexpr double kTallyFixedLimit = 0x1p40;

void tallyAdd(TallyBucket &bucket, double amount, int sign)
{
    bucket.count += sign;
    if (sign > 0)
        bucket.total.add(amount);
    else
        bucket.total.remove(amount);
}

template <typename Map, typename Key>
void tallyInto(Map &map, const Key &key, double amount, int sign)
{
    auto it = map.find(key);
    if (it == map.end()) {
        if (sign < 0)
            return;
        it = map.insert(key, TallyBucket{});
    }
    tallyAdd(it.value(), amount, sign);
    if (it.value().count <= 0)
        map.erase(it);
}

int tallyMonthKey(const QDate &day)
{
    return day.year() * 12 + day.month() - 1;
}

}  // namespace

// ---------------------------------------------------------------------------

void RunningTotal::account(double amount, int sign)
{
    if (std::isnan(amount)) {
        nan_ += sign;
    } else if (std::isinf(amount)) {
        (amount > 0 ? plusInfinity_ : minusInfinity_) += sign;
    } else if (std::abs(amount) < kTallyFixedLimit) {
        // Scaling by a power of two is exact; digits below 2^-64 are dropped
        // the same way each time, so a removal cancels its addition.
        const auto units = static_cast<__int128>(amount * 0x1p64);
        units_ += sign > 0 ? units : -units;
    } else {
        auto it = beyond_.find(amount);
        if (it == beyond_.end())
            it = beyond_.insert(amount, 0);
        *it += sign;
        if (*it == 0)
            beyond_.erase(it);
    }
}

void RunningTotal::add(const RunningTotal &other)
{
    units_ += other.units_;
    for (auto it = other.beyond_.cbegin(); it != other.beyond_.cend(); ++it) {
        const qint64 count = (beyond_[it.key()] += it.value());
        if (count == 0)
            beyond_.remove(it.key());
    }
    nan_ += other.nan_;
    plusInfinity_ += other.plusInfinity_;
    minusInfinity_ += other.minusInfinity_;
}

double RunningTotal::value() const
{
    if (nan_ > 0 || (plusInfinity_ > 0 && minusInfinity_ > 0))
        return std::nan("");
    if (plusInfinity_ > 0)
        return INFINITY;
    if (minusInfinity_ > 0)
        return -INFINITY;
    double total = static_cast<double>(units_) * 0x1p-64;
    for (auto it = beyond_.cbegin(); it != beyond_.cend(); ++it)
        total += it.key() * double(it.value());
    return total;
}

// ---------------------------------------------------------------------------

void DocumentTally::apply(const QList<cloud::DocumentSnapshot> &documents)
{
    delivered_ = true;
    const quint32 round = ++round_;
    qsizetype stayed = 0;
    const qsizetype before = kept_.size();
    for (const cloud::DocumentSnapshot &doc : documents) {
        const QString &id = doc.path.segments().constLast();
        auto it = kept_.find(id);
        if (it == kept_.end()) {
            kept_.insert(id, Kept{doc.data, doc.updateTime.micros, round});
            account(FirestoreDoc(id, doc.data), 1);
            continue;
        }
        ++stayed;
        it->round = round;
        // Unchanged data is usually the very same shared map, so this is cheap;
        // the time alone is not enough where a clock stands still.
        if (it->updateMicros == doc.updateTime.micros && it->data == doc.data)
            continue;
        account(FirestoreDoc(id, it->data), -1);
        it->data = doc.data;
        it->updateMicros = doc.updateTime.micros;
        account(FirestoreDoc(id, doc.data), 1);
    }
    if (stayed < before) {
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->round == round) {
                ++it;
                continue;
            }
            account(FirestoreDoc(it.key(), it->data), -1);
            it = kept_.erase(it);
        }
    }
    tookSnapshot(documents);
}

void DocumentTally::fail()
{
    apply({});
}

// ---------------------------------------------------------------------------

void PaymentTally::account(const FirestoreDoc &payment, int sign)
{
    const double amount = payment.doubleOr(f::amount);
    const auto createdAt = payment.dateTime(f::createdAt);
    if (isVerifiedPayment(payment)) {
        if (sign > 0)
            collected_.add(amount);
        else
            collected_.remove(amount);
        if (createdAt) {
            const qint64 at = createdAt->toMSecsSinceEpoch();
            auto it = verifiedByTime_.try_emplace(at).first;
            tallyAdd(it->second, amount, sign);
            if (it->second.count <= 0)
                verifiedByTime_.erase(it);
        }
        const QString ownClass = payment.strOr(f::className);
        if (!ownClass.isEmpty())
            tallyInto(byOwnClass_, ownClass, amount, sign);
        else
            tallyInto(byStudent_, payment.strOr(f::studentId), amount, sign);
    }
    // The charts count only an explicit "verified".
    if (payment.strOr(f::status) == v::paymentVerified) {
        tallyInto(byMethod_, payment.strOr(f::method, QStringLiteral("cash")), amount, sign);
        if (createdAt)
            tallyInto(byMonth_, tallyMonthKey(createdAt->toLocalTime().date()), amount, sign);
    }
}

void PaymentTally::tookSnapshot(const QList<cloud::DocumentSnapshot> &documents)
{
    newest_.clear();
    for (qsizetype i = 0; i < std::min<qsizetype>(kNewestKept, documents.size()); ++i)
        newest_.append(FirestoreDoc::fromSnapshot(documents.at(i)));
}

qint64 PaymentTally::countSince(const QDateTime &from) const
{
    qint64 count = 0;
    for (auto it = verifiedByTime_.lower_bound(from.toMSecsSinceEpoch()); it != verifiedByTime_.end(); ++it)
        count += it->second.count;
    return count;
}

double PaymentTally::sumSince(const QDateTime &from) const
{
    RunningTotal sum;
    for (auto it = verifiedByTime_.lower_bound(from.toMSecsSinceEpoch()); it != verifiedByTime_.end(); ++it)
        sum.add(it->second.total);
    return sum.value();
}

QList<ClassTotal> PaymentTally::classTotals(const QHash<QString, QString> &classOfStudent, int keep) const
{
    QHash<QString, RunningTotal> byClass;
    for (auto it = byOwnClass_.cbegin(); it != byOwnClass_.cend(); ++it)
        byClass[it.key()].add(it->total);
    for (auto it = byStudent_.cbegin(); it != byStudent_.cend(); ++it)
        byClass[classOfStudent.value(it.key(), QStringLiteral("Unknown"))].add(it->total);
    QList<ClassTotal> totals;
    totals.reserve(byClass.size());
    for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
        totals.append({it.key(), it->value()});
    std::sort(totals.begin(), totals.end(), [](const ClassTotal &a, const ClassTotal &b) {
        if (a.amount != b.amount)
            return a.amount > b.amount;
        return a.className < b.className;
    });
    if (totals.size() > keep)
        totals.resize(keep);
    return totals;
}

QList<FirestoreDoc> PaymentTally::methodSummary() const
{
    QStringList methods = byMethod_.keys();
    std::sort(methods.begin(), methods.end());
    QList<FirestoreDoc> summary;
    for (const QString &method : std::as_const(methods))
        summary.append(FirestoreDoc(method, {{f::status, v::paymentVerified},
                                             {f::method, method},
                                             {f::amount, byMethod_.value(method).total.value()}}));
    return summary;
}

QList<FirestoreDoc> PaymentTally::monthSummary() const
{
    QList<FirestoreDoc> summary;
    for (auto it = byMonth_.cbegin(); it != byMonth_.cend(); ++it) {
        // Midday of the month's first day stays in that month in every time zone offset.
        const QDateTime midday(QDate(it.key() / 12, it.key() % 12 + 1, 1), QTime(12, 0));
        summary.append(FirestoreDoc(QString::number(it.key()), {{f::status, v::paymentVerified},
                                                                {f::createdAt, midday},
                                                                {f::amount, it->total.value()}}));
    }
    return summary;
}

// ---------------------------------------------------------------------------

void FeeTally::account(const FirestoreDoc &fee, int sign)
{
    const double amount = fee.doubleOr(f::amount);
    if (sign > 0)
        expected_.add(amount);
    else
        expected_.remove(amount);
    const QString status = fee.strOr(f::status);
    if (status == v::feeUnpaid || status == v::feePartial)
        overdue_ += sign;
    if (status == v::feeUnpaid || status == v::feePartial || status == v::feeOutstanding) {
        // What was paid on it: `paid`, or the older `amountPaid`, whichever is a number first.
        double paid = 0;
        for (const QString &key : {f::paid, f::amountPaid}) {
            const auto it = fee.data().constFind(key);
            if (it != fee.data().constEnd() && it->isNumber()) {
                paid = it->toDouble();
                break;
            }
        }
        const double owed = std::max(0.0, amount - paid);
        if (sign > 0)
            outstanding_.add(owed);
        else
            outstanding_.remove(owed);
    }
}

void ExpenseTally::account(const FirestoreDoc &expense, int sign)
{
    if (sign > 0)
        total_.add(expense.doubleOr(f::amount));
    else
        total_.remove(expense.doubleOr(f::amount));
}

// ---------------------------------------------------------------------------

DashboardTally::DashboardTally(const QString &schoolId, QObject *parent) : QObject(parent)
{
    cloud::Database &db = CloudApp::database();
    const auto follow = [this, &db](const cloud::Query &query, DocumentTally &tally) {
        return db.listen(
            query, this,
            [this, &tally](const cloud::QuerySnapshot &snapshot) {
                tally.apply(snapshot.documents);
                emit changed();
            },
            [this, &tally](const Error &) {
                tally.fail();
                emit changed();
            });
    };
    const auto all = [&schoolId](const QString &collection) {
        return cloud::Query::collection(records::schoolCollection(schoolId, collection));
    };
    // The payments as the newest-first list holds them (each with a createdAt),
    // all of them; fee records and expenses whatever fields they hold.
    paymentsListener_ = follow(all(c::payments).orderBy(f::createdAt, cloud::Direction::Descending), payments_);
    feesListener_ = follow(all(c::feeRecords), fees_);
    expensesListener_ = follow(all(c::expenses), expenses_);
}

DashboardFigures DashboardTally::figures(const QHash<QString, QString> &classOfStudent, const QDate &today) const
{
    DashboardFigures figures;
    figures.collected = payments_.collected();
    figures.expected = fees_.expected();
    figures.feeRecords = fees_.count();
    figures.overdue = fees_.overdue();
    figures.outstanding = fees_.outstanding();
    figures.expenses = expenses_.total();
    const QDateTime midnight(today, QTime(0, 0));
    figures.todaySum = payments_.sumSince(midnight);
    figures.todayCount = payments_.countSince(midnight);
    figures.classes = payments_.classTotals(classOfStudent, 6);
    figures.methodSummary = payments_.methodSummary();
    figures.monthSummary = payments_.monthSummary();
    figures.newest = payments_.newest();
    return figures;
}

}  // namespace lorvane::accountant
