#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

namespace lorvane::documents {

// A text cell or a number cell (the double value, with no number format).
using XlsxCell = std::variant<QString, double>;
using XlsxRow = QList<XlsxCell>;

// Turns a wanted sheet name into one a workbook accepts: at most 31 characters,
// none of []:*?/\, not starting or ending with an apostrophe, never empty.
QString safeSheetName(const QString &wanted, const QString &fallback);

// A workbook of one named sheet (made the default sheet), written row by row
// from column A, returned as the file's bytes; empty bytes when the writer fails.
QByteArray writeWorkbook(const QString &sheetName, const QList<XlsxRow> &rows);

}  // namespace lorvane::documents
