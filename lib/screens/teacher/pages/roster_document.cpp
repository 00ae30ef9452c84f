/*
 * Lays out a class's students as a printable PDF and words a student's gender, which the roster
 * sheet shows as well. rosterPdf prepares the frame and title, then does its drawing in the
 * callback it gives to renderPdf. There it builds a header block and a table from the same list
 * and hands both to paintFlowingPages. The records are only read, and the rows keep the order of
 * the list.
 */
#include "lib/screens/teacher/pages/roster_document.h"

#include "lib/utils/document_export/document_blocks.h"
#include "lib/utils/names.h"
#include "records/school_records.h"

#include <QLocale>

namespace lorvane::teacher {

namespace f = records::field;
using namespace lorvane::documents;

QString genderText(const FirestoreDoc &student)
{
    const QString gender = student.strOr(f::gender);
    if (gender.isEmpty())
        return QStringLiteral("—");
    // Only the first character changes: "male" becomes "Male", while "FEMALE" stays as it is.
    return gender.left(1).toUpper() + gender.mid(1);
}

QByteArray rosterPdf(const QString &className, const QList<FirestoreDoc> &students, const QDate &printedOn)
{
    DocumentExport::fontFamily();
    const PageFrame frame{QPageSize::A4, QPageLayout::Portrait, 32};
    const QString title = className + QStringLiteral(" — Student List");
    // The timestamp passed on is midnight of the print day, so it does not vary with the hour of
    // printing.
    return renderPdf(frame, title, QImage(), QDateTime(printedOn, QTime(0, 0)), [&](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(frame);
        // English month names whatever the machine's language.
        const QString date = QLocale(QLocale::English).toString(printedOn, QStringLiteral("dd MMMM yyyy"));
        const Item header = keepTogether({
            textItem(canvas, width, style(18, true), title),
            gapItem(4),
            textItem(canvas, width, style(10), QStringLiteral("Date printed: ") + date),
            textItem(canvas, width, style(10), QStringLiteral("Total students: %1").arg(students.size())),
            gapItem(16),
        });

        TableLayout table;
        // Headers, flex, align and the cells of each row are matched by position. A new column
        // needs an entry in all four, at the same index.
        table.headers = {QStringLiteral("#"), QStringLiteral("Full Name"), QStringLiteral("Gender"),
                         QStringLiteral("Admission No."), QStringLiteral("Guardian Phone")};
        table.flex = {0.5, 3, 1.2, 1.8, 2};
        table.headerFill = QColor::fromRgba(0xFF37474F);
        table.gridColor = colors::rule;
        table.gridWidth = 0.5;
        table.headerSize = 9;
        table.cellSize = 9;
        table.align = {Qt::AlignCenter, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft};
        int serial = 0;
        for (const FirestoreDoc &s : students) {
            // The number is raised before use, so rows start at 1 and the last one equals the
            // total in the header.
            table.rows.append({QString::number(++serial),
                               fmtName(s.strOr(f::firstName), s.strOr(f::lastName), s.strOr(f::otherNames)),
                               genderText(s), s.str(f::admissionNumber).value_or(QStringLiteral("—")),
                               s.str(f::parentPhone).value_or(QStringLiteral("—"))});
        }
        Item footer;
        footer.paint = [](Canvas &, double, double, double) {};
        paintFlowingPages(canvas, frame, header, tableItems(canvas, width, table), footer);
    });
}

}  // namespace lorvane::teacher
