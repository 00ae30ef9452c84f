#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/accountant/money_figures.h"
#include "platform/cloud/listener_registration.h"
#include "platform/cloud/snapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

// The accountant dashboard's figures kept up to date from the school's live
// queries: each new snapshot is compared with the one before, and only the
// documents that came, went or changed move the totals. A new payment in a
// school of 20,000 costs a walk over the snapshot, not a re-read or a re-count.
namespace lorvane {
class FinanceService;
}

namespace lorvane::accountant {

// A sum of cedis that depends only on which amounts are in it, never on the
// order they came and went in: amounts are added as fixed-point numbers with
// 64 binary places, so taking one out undoes adding it exactly, and the total
// after any number of edits equals a fresh sum of what remains.
class RunningTotal {
public:
    void add(double amount) { account(amount, 1); }
    void remove(double amount) { account(amount, -1); }
    // Adds every amount of `other`, as exactly as its own.
    void add(const RunningTotal &other);
    double value() const;

private:
    void account(double amount, int sign);

    __int128 units_ = 0;             // amounts below 2^40, in units of 2^-64
    QMap<double, qint64> beyond_;    // larger amounts, each with how often it is in
    qint64 nan_ = 0;
    qint64 plusInfinity_ = 0;
    qint64 minusInfinity_ = 0;
};

// A total with the number of records in it, for figures kept per key (class,
// day, method); a key whose last record left is forgotten.
struct TallyBucket {
    RunningTotal total;
    qint64 count = 0;
};

// The documents of one live query as last delivered, and what a new snapshot
// changed against them. Subclasses say what one document adds to their
// figures; a changed document is taken out as it was and put in as it is.
class DocumentTally {
public:
    DocumentTally() = default;
    DocumentTally(const DocumentTally &) = default;
    DocumentTally(DocumentTally &&) = default;
    DocumentTally &operator=(const DocumentTally &) = default;
    DocumentTally &operator=(DocumentTally &&) = default;
    virtual ~DocumentTally() = default;

    // A snapshot of the whole result, in the query's order.
    void apply(const QList<cloud::DocumentSnapshot> &documents);
    // A query that failed counts as delivered and empty.
    void fail();
    bool delivered() const { return delivered_; }
    qsizetype size() const { return documents_.size(); }

protected:
    // Adds (sign 1) or takes out (sign -1) one document's share of the figures.
    virtual void account(const FirestoreDoc &document, int sign) = 0;
    // Called after each snapshot with the documents in the query's order.
    virtual void tookSnapshot(const QList<cloud::DocumentSnapshot> &) {}

private:
    QList<cloud::DocumentSnapshot> documents_;
    bool delivered_ = false;
};

// The school's payments (those the newest-first list holds: each has a
// createdAt), with the verified sums the dashboard shows.
class PaymentTally final : public DocumentTally {
public:
    double collected() const { return collected_.value(); }
    // Verified payments created at `from` or later, and their sum.
    qint64 countSince(const QDateTime &from) const;
    double sumSince(const QDateTime &from) const;
    // Where a payment without a class of its own counts: the class of its
    // student (by student id); "Unknown" for a student not in it.
    void setClassOfStudent(const QHash<QString, QString> &classOfStudent);
    // The verified payments by class (the payment's own, else the student's,
    // else "Unknown"), largest first, equal totals by name; at most `keep`.
    QList<ClassTotal> classTotals(int keep) const;
    // One record per method carrying its explicitly verified total, and one per
    // month carrying the month's: the charts read these as they would read
    // every payment, and come to the same figures.
    QList<FirestoreDoc> methodSummary() const;
    QList<FirestoreDoc> monthSummary() const;
    // The newest payments, of any status.
    const QList<FirestoreDoc> &newest() const { return newest_; }

    static constexpr int kNewestKept = 8;

protected:
    void account(const FirestoreDoc &payment, int sign) override;
    void tookSnapshot(const QList<cloud::DocumentSnapshot> &documents) override;

private:
    // The local year * 12 + month - 1 of a moment.
    int monthKey(qint64 msSinceEpoch);

    RunningTotal collected_;
    std::map<qint64, TallyBucket> verifiedByTime_;  // by createdAt, ms since the epoch
    QHash<QString, TallyBucket> byOwnClass_;
    QHash<QString, TallyBucket> byStudent_;          // those without a class of their own
    QHash<QString, QString> classOfStudent_;
    QHash<QString, TallyBucket> byClass_;            // both, by the class they count in
    QHash<QString, TallyBucket> byMethod_;           // explicitly verified only
    QMap<int, TallyBucket> byMonth_;                 // explicitly verified, by local year * 12 + month - 1
    QList<FirestoreDoc> newest_;
    // The month monthKey found last, and its first and last moments.
    qint64 monthStart_ = 0;
    qint64 monthEnd_ = 0;
    int month_ = 0;
};

// Every fee record of the school: what was billed, what was collected on it
// and what it still asks for, by the money rules.
class FeeTally final : public DocumentTally {
public:
    double expected() const { return expected_.value(); }
    double collected() const { return collected_.value(); }
    qint64 count() const { return size(); }
    // Records still owing whose due day is before `today`.
    qint64 overdue(const QDate &today) const;
    double outstanding() const { return outstanding_.value(); }

protected:
    void account(const FirestoreDoc &fee, int sign) override;

private:
    RunningTotal expected_;
    RunningTotal collected_;
    RunningTotal outstanding_;
    // Records still owing, counted by the Julian day they fall due.
    std::map<qint64, qint64> owingByDueDay_;
};

// Every expense of the school.
class ExpenseTally final : public DocumentTally {
public:
    double total() const { return total_.value(); }

protected:
    void account(const FirestoreDoc &expense, int sign) override;

private:
    RunningTotal total_;
};

// What the dashboard shows, worked out from the tallies at one moment.
struct DashboardFigures {
    double collected = 0;      // verified payments
    double expected = 0;       // billed on the fee records
    double feeCollected = 0;   // collected on those same records
    std::optional<qint64> collectionRate;
    qint64 feeRecords = 0;
    qint64 overdue = 0;
    double outstanding = 0;
    double expenses = 0;
    double todaySum = 0;
    qint64 todayCount = 0;
    QList<ClassTotal> classes;
    QList<FirestoreDoc> methodSummary;
    QList<FirestoreDoc> monthSummary;
    QList<FirestoreDoc> newest;
};

// The three live queries of one school behind the dashboard's figures. It
// says changed() once per snapshot taken in.
class DashboardTally : public QObject {
    Q_OBJECT
public:
    DashboardTally(FinanceService &finance, const QString &schoolId, QObject *parent);

    const PaymentTally &payments() const { return payments_; }
    const FeeTally &fees() const { return fees_; }
    const ExpenseTally &expenses() const { return expenses_; }
    // Payments, fee records and expenses all delivered: the net position is
    // never shown without the expenses it subtracts.
    bool ready() const { return payments_.delivered() && fees_.delivered() && expenses_.delivered(); }
    void setClassOfStudent(const QHash<QString, QString> &classOfStudent);
    // Today's collections are those from the first moment of `today`.
    DashboardFigures figures(const QDate &today) const;

signals:
    void changed();

private:
    // A first snapshot being tallied off this thread, and the newest snapshot
    // that came meanwhile.
    struct Feed {
        bool building = false;
        std::optional<QList<cloud::DocumentSnapshot>> waiting;
    };
    template <typename Tally>
    void take(Tally &tally, Feed &feed, const QList<cloud::DocumentSnapshot> &documents);

    PaymentTally payments_;
    FeeTally fees_;
    ExpenseTally expenses_;
    Feed paymentsFeed_;
    Feed feesFeed_;
    Feed expensesFeed_;
    QHash<QString, QString> classOfStudent_;
    // Declared last: the listeners end before the tallies they feed.
    cloud::ListenerRegistration paymentsListener_;
    cloud::ListenerRegistration feesListener_;
    cloud::ListenerRegistration expensesListener_;
};

}  // namespace lorvane::accountant
