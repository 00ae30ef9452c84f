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

class StudentsService;

// One student row of an import file, checked: besides the texts by column key
// ("firstName", "fatherPhone", ...; gender held as "Male"/"Female"-style
// capitalisation of what was typed), what its answers mean.
struct ImportRow : CheckedImportRow {
    bool fatherDeceased = false;
    bool motherDeceased = false;
    bool childNotLivingWithParents = false;
    // "father", "mother" or "guardian".
    QString primaryParent;
    // Parents' e-mail addresses (lower case) that the administrator confirmed
    // as shared by parents of different names; their parent maps say so.
    QStringList confirmedSharedEmails;

    // Both parents deceased, or the child does not live with them.
    bool guardianIsPrimary() const { return (fatherDeceased && motherDeceased) || childNotLivingWithParents; }
    // The name the preview shows for the primary parent.
    QString primaryParentName() const;
    // The student record to store, with the given Student ID.
    cloud::ValueMap toMap(const QString &admissionNumber) const;
};

// The student import: its file format (the template's 34 columns), the reading
// and checking of an uploaded file, the Student IDs of rows without one, and the
// import itself.
class StudentImport {
public:
    using Column = record_import::Column;

    // An e-mail address given for parents of different names: the children of
    // all of them would share the one parent account the address gets.
    struct SharedEmail {
        QString email;       // as first typed
        QStringList names;   // each different name once, as first typed, in file order
        QList<int> rowNumbers;
    };

    StudentImport() = delete;

    // The template's columns, in order.
    static const QList<Column> &columns();
    static QStringList templateHeaders();
    // The template's example row, one text per column.
    static QStringList templateExampleRow();
    static constexpr const char *templateFileName = "Lorvane_Student_Import_Template.xlsx";

    // Column key -> 0-based position of the header cell that names it.
    static QHash<QString, int> detectColumns(const QStringList &headers);
    // Checks one row; `cell` gives the trimmed text of the row's cell for a
    // key (empty when there is none). `today` bounds the year of birth.
    static ImportRow validateRow(int rowNumber, const std::function<QString(const QString &key)> &cell,
                                 const QDate &today);
    // Every student row of a read file: the first row holds the headers;
    // example rows and rows empty in every known column are left out.
    static QList<ImportRow> readRows(const spreadsheet::Table &table, const QDate &today);
    // A date of birth as the sheet and the student form take it: DD/MM/YYYY,
    // a day the calendar has ("31/02/2015" and "32/13/2015" are not), from
    // 1990 up to today.
    static bool isValidBirthDate(const QString &text, const QDate &today);

    // "pre_school", "primary" or "jhs".
    static QString categoryOf(const QString &className);
    // The prefix of generated Student IDs: the school's own prefix when set,
    // else "S", three letters of the school's name and the two-digit year.
    static QString idPrefix(const cloud::ValueMap &school, int year);
    // The prefix followed by the number, padded to four digits.
    static QString generatedId(const QString &prefix, qint64 number);
    // The records of the rows in file order; rows without a Student ID take
    // numbers from `firstNumber` on.
    static QList<cloud::ValueMap> records(const QList<ImportRow> &rows, const QString &prefix,
                                          qint64 firstNumber);

    // The addresses of the valid rows' parents that are given for different
    // names (without case and extra blanks), in the order they first appear.
    static QList<SharedEmail> sharedEmails(const QList<ImportRow> &rows);

    // Stores the rows (none may have errors) through `students`, all or
    // nothing; numbers are reserved only when some row lacks a Student ID.
    // Returns the count stored.
    static QFuture<int> importRows(StudentsService &students, const QString &schoolId, const QList<ImportRow> &rows,
                                   int year);
    // The same through a students service over the program's store, made for
    // this import and gone with it: the import sheets' common frame asks a
    // kind for its import without a service.
    static QFuture<int> importRows(const QString &schoolId, const QList<ImportRow> &rows, int year);
};

}  // namespace lorvane
