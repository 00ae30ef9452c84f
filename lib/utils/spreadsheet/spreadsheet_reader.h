#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Reads the first sheet of an uploaded spreadsheet (XLSX) or a comma-separated
// text file (CSV) into rows of cells. Every import of the program (students,
// staff, score sheets, cash payments) reads its file through here.
//
// Uploaded files are untrusted: both readers bound what they take in (archive
// entries, uncompressed bytes, rows, cells), refuse XML document type
// declarations (so no entity is ever expanded or fetched) and never evaluate a
// formula: a formula cell reads as the value its program last stored with it.
// Every failure is a lorvane::Error whose message can be shown to the user.
namespace lorvane::spreadsheet {

enum class CellKind { Empty, Text, Number, Boolean, Date, Error };

struct Cell {
    CellKind kind = CellKind::Empty;
    // The cell as the imports read it: text as written; a whole number as its
    // digits ("244123456"); another number in its shortest form with a point
    // ("72.5"); a boolean "true" or "false"; a date "DD/MM/YYYY" (with
    // " HH:mm" when it carries a time of day, "HH:mm" for a time alone); an
    // error value as written ("#DIV/0!").
    QString text;
    // Number and Date cells: the stored number (a date's serial day number).
    double number = 0;
    // Date cells: the moment, in no particular time zone.
    QDateTime dateTime;
};

struct Row {
    // 1-based, as the spreadsheet program shows it (the record number of a CSV file).
    int number = 0;
    // From column A; columns without a cell in between are Empty cells.
    QList<Cell> cells;

    // The cell's text, trimmed; empty when the row has no such column.
    QString text(qsizetype column) const;
};

// The rows that hold at least one cell, in file order.
struct Table {
    QList<Row> rows;
};

struct Limits {
    qint64 maxFileBytes = 50LL * 1024 * 1024;
    int maxArchiveEntries = 2000;
    // Any one part of a workbook, uncompressed, and all parts read together.
    qint64 maxPartBytes = 100LL * 1024 * 1024;
    qint64 maxTotalBytes = 200LL * 1024 * 1024;
    int maxRows = 100'000;
    int maxColumns = 1024;
    qint64 maxCells = 2'000'000;
};

// By the file name's extension: "csv" (any case) reads as CSV, anything else as XLSX.
Table readFile(const QByteArray &bytes, const QString &fileName, const Limits &limits = {});
Table readXlsx(const QByteArray &bytes, const Limits &limits = {});
// RFC 4180: comma-separated, records end at CRLF, LF or CR outside quotes,
// quoted fields may hold commas, line breaks and doubled quotes.
Table readCsv(const QByteArray &bytes, const Limits &limits = {});

// A text file's bytes as text: a UTF-8 byte-order mark is dropped; the bytes
// are read as UTF-8 when they are valid UTF-8, else as Windows-1252 (what
// spreadsheet programs on Windows save as "CSV" by default).
QString decodeText(const QByteArray &bytes);

}  // namespace lorvane::spreadsheet
