#pragma once

// The administrator's finance console in figures and words: the rules that
// turn payments and fee records into totals, rows and money texts, kept apart
// from the widgets so that they can be checked on their own.

#include "lib/models/firestore_doc.h"
#include "lib/utils/money_rules.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane::finance {

// ---- Money texts ---------------------------------------------------------------
// The console's short form: "₵999.50", "₵15.2k", "₵1.2M"; no thousands
// separators, and a negative amount always takes the two-decimal form.
QString shortCedis(double amount);
// The billing view's form: "GHS 1500", whole cedis, halves away from zero.
QString wholeGhs(double amount);
// The template cards' form: "₵1234.50".
QString cedis(double amount);
// A stored amount as a number: an integer when the text is written as one
// ("350"), else a floating-point number ("350.5", "350.0"). `value` is the
// amount the text was read as.
cloud::Value storedAmount(const QString &text, double value);

// ---- Records ---------------------------------------------------------------
// What a fee record billed, what was paid on it, which fee is open and which
// payment counts are the money rules' (lib/utils/money_rules.h).
// The first characters of the first two words of a name (blanks between
// words do not make words), as written; "—" for no name.
QString initials(const std::optional<QString> &name);

// Whether a finance tab guarded by `key` is shown: an accountant with a
// non-empty list sees only the listed tabs; everyone else sees all.
bool finPriv(const QStringList &privileges, const QString &key, const std::optional<QString> &role);

// ---- Overview ----------------------------------------------------------------
struct MonthBucket {
    QString month;  // "JAN"
    double total = 0;
    QString label;  // shortCedis(total)
};
// The first days of the six calendar months up to the month of `today`,
// oldest first, and the first day of the month after: the bounds of the
// months the collections chart shows.
QList<QDate> chartMonthBounds(const QDate &today);
// The chart's six columns from the money collected in each month, oldest first.
QList<MonthBucket> monthlyBuckets(const QList<double> &totals, const QDate &today);
// The largest total of the buckets, at least 1.
double chartScale(const QList<MonthBucket> &buckets);
// The first five counted payments of a newest-first list.
QList<Payment> recentPayments(const QList<FirestoreDoc> &payments);

struct OverviewFigures {
    bool hasFees = false;
    double collected = 0;  // on the fee records; the money received while there are none
    double expected = 0;   // billed; the money received while there are no fee records
    double outstanding = 0;
    std::optional<qint64> rate;  // none while nothing is expected
    int overdue = 0;
};
// The overview's figures from the money received (`received`, used only
// while nothing is billed) and the fee records' summary.
OverviewFigures overviewOf(double received, const money::FeeSummary &fees);

// ---- Reports -------------------------------------------------------------------
struct ClassRow {
    QString cls;
    int students = 0;  // fee records of the class
    double expected = 0;
    double collectedAmt = 0;
    double outstandingAmt = 0;
    int pct = 0;
    QColor color;
};
// One row per class key, in the order each key first occurs in `fees`.
QList<ClassRow> classRows(const QList<FirestoreDoc> &fees);

enum class Level { All, Primary, Jhs };
enum class ReportSort { RateDesc, RateAsc, CollectedDesc, OutstandingDesc, ClassAz };
struct SortOption {
    ReportSort key;
    QString text;
};
const QList<SortOption> &reportSortOptions();
// The rows of the level, in the chosen order (equal rows keep their order).
QList<ClassRow> shownRows(QList<ClassRow> rows, Level level, ReportSort sort);

struct ReportTotals {
    double expected = 0;
    double collected = 0;
    double outstanding = 0;  // owed on the open records, also those without a status
    QString rate;            // "83.3%", "0.0%" while nothing is expected
};
ReportTotals reportTotals(const QList<FirestoreDoc> &fees);

// ---- Billing -------------------------------------------------------------------
// Whether a fee record passes the status filter (none: all; "unpaid" also
// takes "outstanding") and the search (trimmed, any case, within the name).
bool billingShows(const FirestoreDoc &fee, const std::optional<QString> &status, const QString &query);
// A fee record made ready for the billing view's filter: its name lowered and
// its status read once per delivery, rather than for every record on every
// keystroke.
struct BillingEntry {
    FirestoreDoc fee;
    QString name;  // lower case
    QString status;
};
QList<BillingEntry> billingEntries(const QList<FirestoreDoc> &fees);
// billingShows for an entry and a search already trimmed and lowered.
bool billingMatches(const BillingEntry &entry, const std::optional<QString> &status, const QString &needle);
struct BillingTotals {
    double receivable = 0;
    double collected = 0;
    double outstanding = 0;  // owed on the open records
};
BillingTotals billingTotals(const QList<FirestoreDoc> &fees);

}  // namespace lorvane::finance
