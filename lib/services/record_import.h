#pragma once

#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "platform/cloud/value.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace lorvane {

// What every kind of import row holds: the row's texts by column key (trimmed)
// and the messages of every failed check in the order the checks run. A row
// with messages is never imported.
struct CheckedImportRow {
    int rowNumber = 0;
    QHash<QString, QString> texts;
    QStringList errors;

    QString text(const QString &key) const { return texts.value(key); }
    bool hasError() const { return !errors.isEmpty(); }
};

// The machinery the staff and student imports share: their columns and checks
// differ, the way a file is read, numbered and stored does not.
namespace record_import {

struct Column {
    QString header;  // as the template writes it
    QString key;
};

// The cell text of one row by column key; empty when the file has no such column.
using CellOf = std::function<QString(const QString &key)>;

QStringList headersOf(const QList<Column> &columns);

// Column key -> 0-based position of the header cell that names it; a header
// names a column when, in lower case and without "*" and "(...)" hints, it
// starts with the column's own header so reduced. A later header naming the
// same key wins.
QHash<QString, int> detectColumns(const QList<Column> &columns, const QStringList &headers);

// Every data row of a read file, in order: the first row holds the headers;
// rows whose `firstNameKey` cell starts with "(Example)" and rows empty in
// every recognised column are passed over.
void eachRow(const spreadsheet::Table &table, const QList<Column> &columns, const QString &firstNameKey,
             const std::function<void(int rowNumber, const CellOf &cell)> &visit);

// The trimmed texts of every column for a fresh row.
void takeTexts(CheckedImportRow &row, int rowNumber, const QList<Column> &columns, const CellOf &cell);

// Adds `Row N: "Label"` and an ending to one row's messages.
class Messages {
public:
    Messages(int rowNumber, QStringList &out);
    void add(const QString &label, const QString &ending);

private:
    QString prefix_;
    QStringList &out_;
};

QString quoted(const QString &text);
// "male" -> "Male"; empty stays empty.
QString capitalised(const QString &text);
bool isValidEmail(const QString &text);
// Digits with an optional leading "+", 7 to 15 of them; blanks are ignored.
bool isValidPhone(const QString &text);

// SABC250000 for "S", "Abc Academy", 2025.
QString buildImportId(const QString &typeLetter, const QString &schoolName, int year);
// The prefix of generated IDs: the school's own (in `ownPrefixField`) when set,
// else the automatic one made from `typeLetter`, the school's name and the year.
QString schoolPrefix(const cloud::ValueMap &school, const QString &ownPrefixField, const QString &typeLetter,
                     int year, const std::function<QString(QString automatic)> &shorten);
// The prefix followed by the number, padded to four digits.
QString generatedId(const QString &prefix, qint64 number);

// The records of the rows in file order: a row's typed ID (in `idKey`) when it
// has one, else the next generated one from `firstNumber` on.
template <class Row>
QList<cloud::ValueMap> records(const QList<Row> &rows, const QString &idKey, const QString &prefix,
                               qint64 firstNumber)
{
    QList<cloud::ValueMap> out;
    out.reserve(rows.size());
    qint64 next = firstNumber;
    for (const Row &row : rows) {
        QString id = row.text(idKey).trimmed();
        if (id.isEmpty())
            id = generatedId(prefix, next++);
        out.append(row.toMap(id));
    }
    return out;
}

// How one kind is numbered and stored.
struct Storing {
    // The object the steps after each wait run with, on the UI thread: the
    // service that stores; when it goes, an import under way ends cancelled.
    QObject *scope = nullptr;
    // Reads the school's document, for the prefix.
    std::function<QFuture<cloud::ValueMap>(const QString &schoolId)> school;
    // The prefix of the school's generated IDs, from its document.
    std::function<QString(const cloud::ValueMap &school)> prefix;
    // Reserves `count` numbers; gives the first.
    std::function<QFuture<qint64>(const QString &schoolId, int count)> reserve;
    // Makes the records with their IDs; runs on a worker, so it may only read
    // what it captured.
    std::function<QList<cloud::ValueMap>(const QString &prefix, qint64 firstNumber)> build;
    // Stores the records, all or nothing; gives the count stored.
    std::function<QFuture<int>(const QString &schoolId, const QList<cloud::ValueMap> &records)> store;
};

// Refuses a file with errors (`failed` rows); stores nothing for no rows;
// otherwise reserves numbers only when some row lacks an ID (`missingIds`),
// makes the records on a worker and stores them.
QFuture<int> importRecords(const QString &schoolId, qsizetype rows, bool failed, int missingIds,
                           const Storing &storing);

// The same for the checked rows of a kind whose class gives
// `idPrefix(school, year)` and `records(rows, prefix, firstNumber)`, with the
// rows' typed IDs in `idKey`.
template <class Kind, class Row>
QFuture<int> importRows(const QString &schoolId, const QList<Row> &rows, int year, const QString &idKey,
                        QObject *scope, std::function<QFuture<cloud::ValueMap>(const QString &schoolId)> school,
                        std::function<QFuture<qint64>(const QString &schoolId, int count)> reserve,
                        std::function<QFuture<int>(const QString &schoolId, const QList<cloud::ValueMap> &)> store)
{
    bool failed = false;
    int missing = 0;
    for (const Row &row : rows) {
        failed = failed || row.hasError();
        if (row.text(idKey).isEmpty())
            ++missing;
    }
    Storing storing;
    storing.scope = scope;
    storing.school = std::move(school);
    storing.prefix = [year](const cloud::ValueMap &school) { return Kind::idPrefix(school, year); };
    storing.reserve = std::move(reserve);
    storing.build = [rows](const QString &prefix, qint64 first) { return Kind::records(rows, prefix, first); };
    storing.store = std::move(store);
    return importRecords(schoolId, rows.size(), failed, missing, storing);
}

// What a preview shows first: the rows ready to import, and how many rows
// have errors and how many messages they have in all.
template <class Row>
struct Tally {
    QList<const Row *> ready;
    qsizetype errorRows = 0;
    qsizetype messages = 0;
};

template <class Row>
Tally<Row> tally(const QList<Row> &rows)
{
    Tally<Row> out;
    for (const Row &row : rows) {
        if (row.hasError()) {
            ++out.errorRows;
            out.messages += row.errors.size();
        } else {
            out.ready.append(&row);
        }
    }
    return out;
}

}  // namespace record_import

}  // namespace lorvane
