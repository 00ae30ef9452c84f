#pragma once

// Writes small XLSX packages part by part, so that the reader meets exactly the
// markup a test is about (and markup no spreadsheet program would write).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lorvane::test {

using XlsxParts = QList<QPair<QString, QByteArray>>;

// A zip archive of the given entries, in order.
QByteArray zipParts(const XlsxParts &parts);

// The parts of a one-sheet workbook around `sheetData` (the inside of
// <sheetData>), with the shared strings and the cell styles' number formats
// (index 0 is General) given. `workbookPr` is put inside <workbookPr .../>.
XlsxParts workbookParts(const QByteArray &sheetData, const QStringList &sharedStrings = {},
                        const QList<QPair<int, QString>> &styleFormats = {}, const QByteArray &workbookPr = {});
QByteArray workbook(const QByteArray &sheetData, const QStringList &sharedStrings = {},
                    const QList<QPair<int, QString>> &styleFormats = {}, const QByteArray &workbookPr = {});

}  // namespace lorvane::test
