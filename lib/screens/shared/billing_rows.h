#pragma once

#include "lib/models/firestore_doc.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the student billing screen shows of the school's fee records: one row
// per record, the name search and class filter, the four totals and the pages.
namespace lorvane::finance {

enum class BillStatus { Paid, Partial, Unpaid };

struct BillingRow {
    QString studentId;
    QString studentName;  // "—" when neither the record nor the student names one
    QString className;    // "—" when unknown
    QString admissionNumber;
    QString searchName;   // the name in lower case, made once rather than on every keystroke
    FirestoreDoc record;

    double billed() const;
    // What was paid and what is still owed, by the school's money rules.
    double paid() const;
    double balance() const;
    BillStatus status() const;
};

// "Paid", "Partial", "Unpaid".
QString statusWord(BillStatus status);
QColor statusAccent(BillStatus status);

// One row per fee record in the records' order; the student is looked up among
// the active students by id.
QList<BillingRow> billingRows(const QList<FirestoreDoc> &feeRecords, const QList<FirestoreDoc> &activeStudents);
// The rows whose name holds `search` (any case) and whose class is `className`
// (every class when empty), in their order.
QList<BillingRow> filterRows(const QList<BillingRow> &rows, const QString &search, const QString &className);

// The same definition as the accountant's Home: collected on the records
// (never above what each billed) against what they billed.
struct BillingSummary {
    double receivable = 0;
    double collected = 0;
    double outstanding = 0;
    // collected ÷ receivable as a whole percent, 0 without anything receivable.
    qint64 rate() const;
};
BillingSummary summarize(const QList<BillingRow> &rows);

// The active students' distinct non-empty classes, in the national order (Creche to JHS 3).
QStringList activeClasses(const QList<FirestoreDoc> &students);

inline constexpr int kBillingPageSize = 10;

struct BillingPage {
    int pages = 1;   // at least 1
    int shown = 1;   // the stored page kept within 1 … pages
    int first = 0;   // 1-based number of the first row shown; 0 without rows
    int last = 0;    // 1-based number of the last row shown
};
BillingPage pageOf(int rowCount, int storedPage);

}  // namespace lorvane::finance
