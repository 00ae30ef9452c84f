#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/utils/document_export/document_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The figures of the accountant's dashboard, reports and mini statement,
// worked out from records; no screen, no database.
namespace lorvane::accountant {

// A payment counts as received when its status is "verified" or, for payments
// from before statuses were kept, missing.
bool isVerifiedPayment(const FirestoreDoc &payment);

// ---- Mini statement ----
// The entries created from the first day's midnight to the midnight that
// closes the last day, both included; without a period, all of them.
QList<FirestoreDoc> inPeriod(const QList<FirestoreDoc> &records, const std::optional<QDate> &first,
                             const std::optional<QDate> &last);
struct StatementTotals {
    double billed = 0;
    double paid = 0;  // verified payments only
    double balance() const { return billed - paid; }
};
StatementTotals statementTotals(const QList<FirestoreDoc> &feeRecords, const QList<FirestoreDoc> &payments);
// The fee's description, else its name, else "Fee charge".
QString feeChargeText(const FirestoreDoc &feeRecord);
// The method's label ("—" without one); a payment not verified says so.
QString paymentMethodText(const FirestoreDoc &payment);

// ---- Reports ----
enum class ReportPeriod { ThisMonth, LastMonth, ThisTerm, ThisYear, Custom };
struct ReportRange {
    QDateTime start;  // local time, included
    QDateTime end;    // local time, included
    QString label;
};
ReportRange rangeFor(ReportPeriod period, const std::optional<QDate> &customStart,
                     const std::optional<QDate> &customEnd, const QDateTime &now);
// "First Term" from September, "Second Term" from January, "Third Term" from May.
QString termLabel(const QDate &today);
// "2026/2027" from September 2026, else "2025/2026".
QString academicYearLabel(const QDate &today);

struct ReportFigures {
    double totalIncome = 0;
    double totalExpenses = 0;
    double net() const { return totalIncome - totalExpenses; }
    CategoryTotals incomeByCategory;    // labels in the order they first occur
    CategoryTotals expensesByCategory;
};
// `payments` and `expenses` are those of the range (as the range queries give
// them); records outside it are left out all the same.
ReportFigures reportFigures(const ReportRange &range, const QList<FirestoreDoc> &payments,
                            const QList<FirestoreDoc> &expenses, const QList<FirestoreDoc> &templates);
// Largest first; a share as a whole percent of the table's total.
struct CategoryLine {
    QString label;
    double amount = 0;
    qint64 share = 0;
};
QList<CategoryLine> categoryLines(const CategoryTotals &totals);

// ---- Dashboard ----
// "GHS 1.2M", "GHS 45.6k", else the full money text; negatives in full.
QString fmtGhsShort(double amount);
// "Just now", "12 min ago", "3 hr ago", else "5 Mar"; "—" without a time.
QString timeAgo(const std::optional<QDateTime> &moment, const QDateTime &now);

struct ClassTotal {
    QString className;
    double amount = 0;
};
// The verified payments' amounts by class (the payment's own class, else the
// student's, else "Unknown"), largest first, at most `keep`.
QList<ClassTotal> classTotals(const QList<FirestoreDoc> &payments, const QHash<QString, QString> &classOfStudent,
                              int keep = 6);
QString classNameFor(const FirestoreDoc &payment, const QHash<QString, QString> &classOfStudent);

}  // namespace lorvane::accountant
