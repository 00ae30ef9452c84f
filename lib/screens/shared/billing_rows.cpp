/*
 * Prepares the data behind the billing table. billingRows() joins fee records with students,
 * filterRows() narrows the rows, summarize() adds them up, and pageOf() works out which slice to
 * show from a row count alone. Amounts are not stored in a row: each call works them out from the
 * row's own record through the shared money rules.
 */
#include "lib/screens/shared/billing_rows.h"

#include "lib/utils/money_rules.h"
#include "lib/utils/class_order.h"
#include "lib/utils/names.h"
#include "records/school_records.h"
#include "lib/theme/app_colors.h"

#include <QColor>
#include <QHash>
#include <algorithm>

namespace lorvane::finance {

namespace f = records::field;

double BillingRow::billed() const
{
    return money::billed(record);
}

double BillingRow::paid() const
{
    return money::paid(record);
}

double BillingRow::balance() const
{
    return money::owed(record);
}

BillStatus BillingRow::status() const
{
    // What is owed decides first. A row with nothing owed is Paid even if no payment was made;
    // what was paid only separates Partial from Unpaid.
    const double due = balance();
    if (due > 0)
        return paid() > 0 ? BillStatus::Partial : BillStatus::Unpaid;
    return BillStatus::Paid;
}

QString statusWord(BillStatus status)
{
    // There is no default label, so a compiler can warn when a new status is not handled here.
    switch (status) {
    case BillStatus::Paid:
        return QStringLiteral("Paid");
    case BillStatus::Partial:
        return QStringLiteral("Partial");
    case BillStatus::Unpaid:
        break;
    }
    return QStringLiteral("Unpaid");
}

QColor statusAccent(BillStatus status)
{
    switch (status) {
    case BillStatus::Paid:
        return AppColors::green();
    case BillStatus::Partial:
        return AppColors::amber();
    case BillStatus::Unpaid:
        break;
    }
    return AppColors::chartRed();
}

QList<BillingRow> billingRows(const QList<FirestoreDoc> &feeRecords, const QList<FirestoreDoc> &activeStudents)
{
    // Holds pointers into activeStudents, valid because that list is not changed during the call.
    // If an id occurs twice, the first student is kept.
    QHash<QString, const FirestoreDoc *> byId;
    for (const FirestoreDoc &student : activeStudents)
        if (!byId.contains(student.id()))
            byId.insert(student.id(), &student);
    QList<BillingRow> rows;
    rows.reserve(feeRecords.size());
    for (const FirestoreDoc &record : feeRecords) {
        BillingRow row;
        row.record = record;
        row.studentId = record.strOr(f::studentId);
        // Null when the record's student is not among the active ones; the row is still made, from
        // the record's own fields.
        const FirestoreDoc *student = byId.value(row.studentId);
        row.studentName = record.strOr(f::studentName);
        if (row.studentName.isEmpty() && student)
            row.studentName = fmtName(student->strOr(f::firstName), student->strOr(f::lastName),
                                      student->strOr(f::otherNames));
        if (row.studentName.isEmpty())
            row.studentName = QStringLiteral("—");
        // Must follow the fallbacks above, so that the search matches the name on display.
        row.searchName = row.studentName.toLower();
        row.className = record.strOr(f::className);
        if (row.className.isEmpty())
            row.className = student ? student->strOr(f::className, QStringLiteral("—")) : QStringLiteral("—");
        row.admissionNumber = student ? student->strOr(f::admissionNumber) : QString();
        rows.append(row);
    }
    return rows;
}

QList<BillingRow> filterRows(const QList<BillingRow> &rows, const QString &search, const QString &className)
{
    // Without a filter the list is shared, not copied row by row.
    if (search.isEmpty() && className.isEmpty())
        return rows;
    const QString needle = search.toLower();
    QList<BillingRow> kept;
    for (const BillingRow &row : rows) {
        // Both sides are in lower case already. The class below is compared exactly.
        if (!needle.isEmpty() && !row.searchName.contains(needle))
            continue;
        if (!className.isEmpty() && row.className != className)
            continue;
        kept.append(row);
    }
    return kept;
}

qint64 BillingSummary::rate() const
{
    // Supplies 0 when the money rules give no rate.
    return money::collectionRate(collected, receivable).value_or(0);
}

BillingSummary summarize(const QList<BillingRow> &rows)
{
    BillingSummary summary;
    for (const BillingRow &row : rows) {
        summary.receivable += row.billed();
        // Uses its own rule rather than paid(), so this total need not equal the sum of the rows'
        // paid amounts.
        summary.collected += money::collected(row.record);
        summary.outstanding += row.balance();
    }
    return summary;
}

QStringList activeClasses(const QList<FirestoreDoc> &students)
{
    QStringList names;
    for (const FirestoreDoc &student : students) {
        const QString name = student.strOr(f::className);
        if (!name.isEmpty() && student.boolOr(f::active) && !names.contains(name))
            names.append(name);
    }
    return sortByGesOrder(names);
}

BillingPage pageOf(int rowCount, int storedPage)
{
    BillingPage page;
    // Rounds up: 23 rows give (23 + 9) / 10 = 3 pages. No rows would give 0, which is raised to 1.
    page.pages = std::max(1, (rowCount + kBillingPageSize - 1) / kBillingPageSize);
    // A stored page can be out of range after a filter shortens the list. With 23 rows a stored 5
    // becomes 3, showing rows 21 to 23.
    page.shown = std::clamp(storedPage, 1, page.pages);
    if (rowCount > 0) {
        page.first = (page.shown - 1) * kBillingPageSize + 1;
        page.last = std::min(page.shown * kBillingPageSize, rowCount);
    }
    return page;
}

}  // namespace lorvane::finance
