/*
 * Turns a spreadsheet into rows keyed by column, checks and formats their texts, and stores the
 * resulting records. eachRow matches the header row through detectColumns and gives each filled
 * row to a visitor, which can copy its cells with takeTexts and report problems through Messages.
 * importRecords takes the outcome of that reading: it refuses a failed file, obtains a prefix and
 * numbers if IDs are missing, builds the records on a worker and hands them to the store.
 */
#include "lib/services/record_import.h"

#include "platform/core/futures.h"
#include "lib/services/pool_disposal.h"
#include "records/school_records.h"
#include "platform/core/error.h"

#include <QRegularExpression>

namespace lorvane::record_import {

namespace {

// Lower case, without "*" and without any "(...)" hint, trimmed.
QString reducedHeader(QString text)
{
    // "Phone* (digits only)" becomes "phone", so marks and hints in a header do not affect
    // matching.
    text = text.toLower();
    text.remove(QLatin1Char('*'));
    static const QRegularExpression hint(QStringLiteral("\\([^)]*\\)"));
    text.remove(hint);
    return text.trimmed();
}

}  // namespace

QStringList headersOf(const QList<Column> &columns)
{
    QStringList out;
    for (const Column &c : columns)
        out.append(c.header);
    return out;
}

// Maps a column's key to its position in the file. A header needs only to begin with the column's
// reduced form, and the first fitting column wins, so a short form listed before a longer one
// starting the same way takes both headers. If two headers fit one column, the later position
// replaces the earlier.
QHash<QString, int> detectColumns(const QList<Column> &columns, const QStringList &headers)
{
    QStringList forms;
    for (const Column &c : columns)
        forms.append(reducedHeader(c.header));
    QHash<QString, int> map;
    for (int i = 0; i < headers.size(); ++i) {
        const QString cell = reducedHeader(headers.at(i));
        if (cell.isEmpty())
            continue;
        for (qsizetype t = 0; t < forms.size(); ++t) {
            if (cell.startsWith(forms.at(t))) {
                map.insert(columns.at(t).key, i);
                break;
            }
        }
    }
    return map;
}

// The visitor runs synchronously, and the lookup it receives refers to locals of this loop, so it
// must not be kept after visit returns.
void eachRow(const spreadsheet::Table &table, const QList<Column> &columns, const QString &firstNameKey,
             const std::function<void(int, const CellOf &)> &visit)
{
    if (table.rows.isEmpty())
        return;
    const spreadsheet::Row &header = table.rows.first();
    QStringList headers;
    for (qsizetype i = 0; i < header.cells.size(); ++i)
        headers.append(header.text(i));
    const QHash<QString, int> detected = detectColumns(columns, headers);

    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const spreadsheet::Row &row = table.rows.at(r);
        const CellOf byKey = [&](const QString &k) {
            const auto at = detected.constFind(k);
            // A column absent from the file reads as empty text, just like a blank cell.
            return at == detected.cend() ? QString() : row.text(*at);
        };
        if (byKey(firstNameKey).toLower().startsWith(QLatin1String("(example)")))
            continue;
        // Only detected columns count: a row with text solely under unrecognised headers is
        // skipped.
        bool any = false;
        for (const int column : detected)
            any = any || !row.text(column).isEmpty();
        // The row's own number is passed on, not the loop index, which may differ from it.
        if (any)
            visit(row.number, byKey);
    }
}

// Every column gets an entry, empty when the file lacks it.
void takeTexts(CheckedImportRow &row, int rowNumber, const QList<Column> &columns, const CellOf &cell)
{
    row.rowNumber = rowNumber;
    for (const Column &c : columns)
        row.texts.insert(c.key, cell(c.key).trimmed());
}

Messages::Messages(int rowNumber, QStringList &out) : prefix_(QStringLiteral("Row %1: ").arg(rowNumber)), out_(out) {}

// The ending brings its own leading space: row 5, label Email and ending " is required." give: Row
// 5: "Email" is required.
void Messages::add(const QString &label, const QString &ending)
{
    out_.append(prefix_ + quoted(label) + ending);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Only the first character is raised and the rest is lowered, so "mary ANN" becomes "Mary ann".
QString capitalised(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

bool isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,}$"));
    return pattern.match(text).hasMatch();
}

bool isValidPhone(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9]{7,15}$"));
    // Spaces are dropped for the check only: "+12 345 678" passes with eight digits, while
    // "123-4567" fails on the hyphen.
    return pattern.match(QString(text).remove(QLatin1Char(' '))).hasMatch();
}

// Type letter S, school "St. Mary's" and year 2025 give SSTM250000: the letters A to Z are kept
// and cut to three. "Al" is padded to ALX, and a name without such letters gives XXX.
QString buildImportId(const QString &typeLetter, const QString &schoolName, int year)
{
    QString letters;
    for (const QChar ch : schoolName.trimmed().toUpper())
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            letters.append(ch);
    letters = letters.leftJustified(3, QLatin1Char('X'), true);
    // The second modulus keeps a negative year within 0 to 99; -1 gives 99.
    const int yy = ((year % 100) + 100) % 100;
    return typeLetter + letters + QStringLiteral("%1").arg(yy, 2, 10, QLatin1Char('0')) + QStringLiteral("0000");
}

// The school's own prefix wins, trimmed and in upper case. If it is missing, blank or not a
// string, one is derived by passing the built ID through the caller's shorten.
QString schoolPrefix(const cloud::ValueMap &school, const QString &ownPrefixField, const QString &typeLetter, int year,
                     const std::function<QString(QString)> &shorten)
{
    const cloud::Value own = school.value(ownPrefixField);
    const QString prefix = own.isString() ? own.toString().trimmed().toUpper() : QString();
    if (!prefix.isEmpty())
        return prefix;
    const cloud::Value name = school.value(records::field::name);
    return shorten(buildImportId(typeLetter, name.isString() ? name.toString() : QString(), year));
}

// Four digits is a minimum, not a limit: 7 becomes 0007 and 12345 stays whole.
QString generatedId(const QString &prefix, qint64 number)
{
    return prefix + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

QFuture<int> importRecords(const QString &schoolId, qsizetype rows, bool failed, int missingIds,
                           const Storing &storing)
{
    // Checked before the row count, so a file with errors and no usable rows fails instead of
    // reporting 0 imported.
    if (failed)
        return failedFuture<int>(Error(errc::InvalidArgument, QStringLiteral("The file has errors; fix them first.")));
    if (rows == 0)
        return QtFuture::makeReadyFuture(0);

    // Each step starts the next write: on the UI thread, with the storing service.
    QObject *ui = storing.scope;
    // A school's whole file is thousands of records: they are made on a worker
    // and freed on one, so the UI thread only hands them to the store.
    const auto store = [schoolId, ui, storing](const QString &prefix, qint64 first) {
        return runInPool([build = storing.build, prefix, first] { return freedInPool(build(prefix, first)); })
            .then(ui, [schoolId, store = storing.store](const std::shared_ptr<QList<cloud::ValueMap>> &made) {
                return store(schoolId, *made);
            })
            .unwrap();
    };
    // With no IDs to fill, neither the school is read nor numbers reserved; build gets an empty
    // prefix and 0.
    if (missingIds == 0)
        return store(QString(), 0);

    // The school is read first, so a failed read ends the chain before any numbers are reserved.
    return storing.school(schoolId)
        .then(ui, [schoolId, missingIds, ui, store, storing](const cloud::ValueMap &school) {
            const QString prefix = storing.prefix(school);
            return storing.reserve(schoolId, missingIds)
                .then(ui, [prefix, store](qint64 first) { return store(prefix, first); })
                .unwrap();
        })
        .unwrap();
}

}  // namespace lorvane::record_import
