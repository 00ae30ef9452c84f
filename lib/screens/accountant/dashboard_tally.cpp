#include "lib/screens/accountant/dashboard_tally.h"

#include "lib/models/payment.h"
#include "lib/services/finance_service.h"
#include "lib/utils/money_rules.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

namespace lorvane::accountant {

namespace f = records::field;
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

namespace {

// The same document in the same state. Consecutive snapshots of the embedded
// store share each unchanged document's path and data, so this is mostly a
// comparison of pointers; the time alone is not enough where a clock stands still.
bool tallySameDocument(const cloud::DocumentSnapshot &a, const cloud::DocumentSnapshot &b)
{
    if (a.updateTime.micros != b.updateTime.micros)
        return false;
    if (a.data.isSharedWith(b.data) && a.path.segments().isSharedWith(b.path.segments()))
        return true;
    return a.path == b.path && a.data == b.data;
}

const QString &tallyId(const cloud::DocumentSnapshot &doc)
{
    return doc.path.segments().constLast();
}

}  // namespace

void DocumentTally::apply(const QList<cloud::DocumentSnapshot> &documents)
{
    delivered_ = true;
    const QList<cloud::DocumentSnapshot> before = std::exchange(documents_, documents);
    // A write changes a few documents of a result kept in one order: what lies
    // before the first difference and after the last one is the same on both
    // sides, and only the stretch between them is compared by id.
    const qsizetype oldSize = before.size();
    const qsizetype newSize = documents.size();
    qsizetype head = 0;
    while (head < oldSize && head < newSize && tallySameDocument(before.at(head), documents.at(head)))
        ++head;
    qsizetype oldEnd = oldSize;
    qsizetype newEnd = newSize;
    while (oldEnd > head && newEnd > head && tallySameDocument(before.at(oldEnd - 1), documents.at(newEnd - 1))) {
        --oldEnd;
        --newEnd;
    }
    if (head == oldEnd && head == newEnd) {
        tookSnapshot(documents);
        return;
    }
    QHash<QString, qsizetype> left;
    left.reserve(oldEnd - head);
    for (qsizetype i = head; i < oldEnd; ++i)
        left.insert(tallyId(before.at(i)), i);
    for (qsizetype j = head; j < newEnd; ++j) {
        const cloud::DocumentSnapshot &doc = documents.at(j);
        const QString &id = tallyId(doc);
        if (const auto it = left.constFind(id); it != left.cend()) {
            const cloud::DocumentSnapshot &was = before.at(*it);
            left.erase(it);
            if (tallySameDocument(was, doc))
                continue;  // moved, not changed
            account(FirestoreDoc(id, was.data), -1);
        }
        account(FirestoreDoc(id, doc.data), 1);
    }
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        account(FirestoreDoc(it.key(), before.at(*it).data), -1);
    tookSnapshot(documents);
}

void DocumentTally::fail()
{
    apply({});
}

// ---------------------------------------------------------------------------

namespace {

// A payment's createdAt in milliseconds since the epoch, as a QDateTime of it
// would give them; none when it holds no moment.
std::optional<qint64> tallyMillis(const Payment &payment)
{
    if (!payment.createdAt)
        return std::nullopt;
    const qint64 micros = payment.createdAt->micros;
    return micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
}

}  // namespace

int PaymentTally::monthKey(qint64 ms)
{
    // A school's payments come newest first, month after month, so the month
    // of the last one almost always holds the next: the time zone is asked
    // once per month rather than once per payment.
    if (ms < monthStart_ || ms >= monthEnd_) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
        const QDate first(day.year(), day.month(), 1);
        monthStart_ = QDateTime(first, QTime(0, 0)).toMSecsSinceEpoch();
        monthEnd_ = QDateTime(first.addMonths(1), QTime(0, 0)).toMSecsSinceEpoch();
        month_ = tallyMonthKey(day);
        // A day that begins after midnight (a clock change) leaves no gap: the
        // month's moments are those its own days hold.
        if (ms < monthStart_ || ms >= monthEnd_) {
            monthStart_ = monthEnd_ = 0;
            return month_;
        }
    }
    return month_;
}

void PaymentTally::account(const FirestoreDoc &document, int sign)
{
    const Payment payment = Payment::from(document);
    const double amount = payment.amount;
    const std::optional<qint64> createdAt = tallyMillis(payment);
    if (money::isCountedPayment(payment)) {
        if (sign > 0)
            collected_.add(amount);
        else
            collected_.remove(amount);
        if (createdAt) {
            auto it = verifiedByTime_.try_emplace(*createdAt).first;
            tallyAdd(it->second, amount, sign);
            if (it->second.count <= 0)
                verifiedByTime_.erase(it);
        }
        const QString ownClass = payment.className.value_or(QString());
        if (!ownClass.isEmpty()) {
            tallyInto(byOwnClass_, ownClass, amount, sign);
            tallyInto(byClass_, ownClass, amount, sign);
        } else {
            tallyInto(byStudent_, payment.studentId, amount, sign);
            tallyInto(byClass_, classOfStudent_.value(payment.studentId, QStringLiteral("Unknown")), amount, sign);
        }
    }
    // The charts count only an explicit "verified".
    if (payment.status == v::paymentVerified) {
        tallyInto(byMethod_, payment.method.value_or(QStringLiteral("cash")), amount, sign);
        if (createdAt)
            tallyInto(byMonth_, monthKey(*createdAt), amount, sign);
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

void PaymentTally::setClassOfStudent(const QHash<QString, QString> &classOfStudent)
{
    if (classOfStudent == classOfStudent_)
        return;
    classOfStudent_ = classOfStudent;
    byClass_ = byOwnClass_;
    for (auto it = byStudent_.cbegin(); it != byStudent_.cend(); ++it) {
        TallyBucket &bucket = byClass_[classOfStudent_.value(it.key(), QStringLiteral("Unknown"))];
        bucket.total.add(it->total);
        bucket.count += it->count;
    }
}

QList<ClassTotal> PaymentTally::classTotals(int keep) const
{
    QList<ClassTotal> totals;
    totals.reserve(byClass_.size());
    for (auto it = byClass_.cbegin(); it != byClass_.cend(); ++it)
        totals.append({it.key(), it->total.value()});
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
    const double amount = money::billed(fee);
    const double taken = money::collected(fee);
    const double owed = money::owed(fee);
    if (sign > 0) {
        expected_.add(amount);
        collected_.add(taken);
        outstanding_.add(owed);
    } else {
        expected_.remove(amount);
        collected_.remove(taken);
        outstanding_.remove(owed);
    }
    const std::optional<QDate> due = money::dueDay(fee);
    if (due && owed > 0) {
        qint64 &count = owingByDueDay_[due->toJulianDay()];
        count += sign;
        if (count == 0)
            owingByDueDay_.erase(due->toJulianDay());
    }
}

qint64 FeeTally::overdue(const QDate &today) const
{
    qint64 count = 0;
    const auto end = owingByDueDay_.lower_bound(today.toJulianDay());
    for (auto it = owingByDueDay_.begin(); it != end; ++it)
        count += it->second;
    return count;
}

void ExpenseTally::account(const FirestoreDoc &expense, int sign)
{
    if (sign > 0)
        total_.add(expense.doubleOr(f::amount));
    else
        total_.remove(expense.doubleOr(f::amount));
}

// ---------------------------------------------------------------------------

DashboardTally::DashboardTally(FinanceService &finance, const QString &schoolId, QObject *parent) : QObject(parent)
{
    using Follow = cloud::ListenerRegistration (FinanceService::*)(const QString &, QObject *,
                                                                   FinanceService::SnapshotsCallback,
                                                                   cloud::ErrorCallback);
    const auto follow = [this, &finance, &schoolId](Follow which, auto &tally, Feed &feed) {
        return (finance.*which)(
            schoolId, this,
            [this, &tally, &feed](const QList<cloud::DocumentSnapshot> &documents) { take(tally, feed, documents); },
            [this, &tally, &feed](const Error &) { take(tally, feed, {}); });
    };
    // The payments as the newest-first list holds them (each with a createdAt),
    // all of them; fee records and expenses whatever fields they hold.
    paymentsListener_ = follow(&FinanceService::followPaymentsNewestFirst, payments_, paymentsFeed_);
    feesListener_ = follow(&FinanceService::followFeeRecords, fees_, feesFeed_);
    expensesListener_ = follow(&FinanceService::followExpenses, expenses_, expensesFeed_);
}

void DashboardTally::setClassOfStudent(const QHash<QString, QString> &classOfStudent)
{
    classOfStudent_ = classOfStudent;
    payments_.setClassOfStudent(classOfStudent);
}

template <typename Tally>
void DashboardTally::take(Tally &tally, Feed &feed, const QList<cloud::DocumentSnapshot> &documents)
{
    if (feed.building) {
        feed.waiting = documents;  // the newest one counts; it is compared once the first is in
        return;
    }
    if (tally.delivered()) {
        tally.apply(documents);
        emit changed();
        return;
    }
    // The first snapshot holds the whole school (20,000 payments in a large
    // one): it is tallied on the pool, not on the thread that draws, and the
    // three tallies come in side by side.
    feed.building = true;
    auto fresh = std::make_shared<Tally>(tally);
    runInPool([fresh, documents] {
        fresh->apply(documents);
        return fresh;
    }).then(this, [this, &tally, &feed](const std::shared_ptr<Tally> &built) {
        tally = std::move(*built);
        if constexpr (std::is_same_v<Tally, PaymentTally>)
            tally.setClassOfStudent(classOfStudent_);  // the students may have moved on meanwhile
        feed.building = false;
        if (feed.waiting)
            tally.apply(*std::exchange(feed.waiting, std::nullopt));
        emit changed();
    });
}

DashboardFigures DashboardTally::figures(const QDate &today) const
{
    DashboardFigures figures;
    figures.collected = payments_.collected();
    figures.expected = fees_.expected();
    figures.feeCollected = fees_.collected();
    figures.collectionRate = money::collectionRate(figures.feeCollected, figures.expected);
    figures.feeRecords = fees_.count();
    figures.overdue = fees_.overdue(today);
    figures.outstanding = fees_.outstanding();
    figures.expenses = expenses_.total();
    const QDateTime midnight(today, QTime(0, 0));
    figures.todaySum = payments_.sumSince(midnight);
    figures.todayCount = payments_.countSince(midnight);
    figures.classes = payments_.classTotals(6);
    figures.methodSummary = payments_.methodSummary();
    figures.monthSummary = payments_.monthSummary();
    figures.newest = payments_.newest();
    return figures;
}

}  // namespace lorvane::accountant
