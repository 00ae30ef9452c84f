#pragma once

#include "lib/services/record_import.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "platform/cloud/value.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace lorvane {

class PeopleService;

// One staff row of an import file, checked (gender capitalised, role
// lower-cased).
struct StaffImportRow : CheckedImportRow {
    // The staff profile to store, with the given staff ID as `employeeId`.
    cloud::ValueMap toMap(const QString &employeeId) const;
};

// The staff import: the template's 14 columns, the reading and checking of an
// uploaded file, the staff IDs of rows without one, and the import itself.
class StaffImport {
public:
    using Column = record_import::Column;

    StaffImport() = delete;

    static const QList<Column> &columns();
    static QStringList templateHeaders();
    static QStringList templateExampleRow();
    static constexpr const char *templateFileName = "Lorvane_Staff_Import_Template.xlsx";
    // The phone number the template shows and the phone message quotes.
    static constexpr const char *examplePhone = "0241234567";

    // Column key -> 0-based position of the header cell that names it; a later
    // header naming the same key wins.
    static QHash<QString, int> detectColumns(const QStringList &headers);
    static bool isValidEmail(const QString &text);
    // `cell` gives the text of the row's cell for a key (empty when there is
    // none); `today` bounds the years of the dates.
    static StaffImportRow validateRow(int rowNumber, const std::function<QString(const QString &key)> &cell,
                                      const QDate &today);
    // The staff rows of a read file: the first row holds the headers; example
    // rows and rows empty in every recognised column are left out.
    static QList<StaffImportRow> readRows(const spreadsheet::Table &table, const QDate &today);

    // The prefix of generated staff IDs: the school's own prefix when set, else
    // "W" and three letters of the school's name.
    static QString idPrefix(const cloud::ValueMap &school, int year);
    static QString generatedId(const QString &prefix, qint64 number);
    // The profiles of the rows in file order; rows without a staff ID take
    // numbers from `firstNumber` on.
    static QList<cloud::ValueMap> records(const QList<StaffImportRow> &rows, const QString &prefix,
                                          qint64 firstNumber);

    // Stores the rows (none may have errors) through `people`, all or nothing;
    // numbers are reserved only when some row lacks a staff ID. Returns the
    // count stored.
    static QFuture<int> importRows(PeopleService &people, const QString &schoolId, const QList<StaffImportRow> &rows,
                                   int year);
    // The same through a people service over the program's store, made for
    // this import and gone with it: the import sheets' common frame asks a
    // kind for its import without a service.
    static QFuture<int> importRows(const QString &schoolId, const QList<StaffImportRow> &rows, int year);
};

}  // namespace lorvane
