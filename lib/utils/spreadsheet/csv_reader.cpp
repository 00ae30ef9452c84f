// Comma-separated text (RFC 4180), read leniently where spreadsheet programs
// are: any of CRLF, LF or CR ends a record, and text after a closing quote
// joins the cell.

#include "lib/utils/spreadsheet/spreadsheet_reader.h"

#include "platform/core/error.h"

namespace lorvane::spreadsheet {

namespace {

// Builds the error but does not throw it; callers do. `what` completes the sentence, as in "more
// than 500 rows".
Error tooLarge(const QString &what)
{
    return Error(errc::ResourceExhausted, QStringLiteral("The file is too large to import: %1.").arg(what));
}

// Splits the text in one pass, collecting characters into field_, fields into cells_ and records
// into table_. It keeps references to the text and the limits, so both must outlive it, and
// parse() moves the table out, so a parser serves for one call.
class CsvParser {
public:
    CsvParser(const QString &text, const Limits &limits) : text_(text), limits_(limits) {}

    Table parse()
    {
        const qsizetype n = text_.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar ch = text_.at(i);
            // A quote opens a quoted cell only at the very start of the cell; elsewhere it is an
            // ordinary character. quotedField_ stays set after the closing quote, so in ""x" the
            // last quote is kept as text instead of opening a second quoted part.
            if (ch == QLatin1Char('"') && field_.isEmpty() && !quotedField_) {
                i = readQuoted(i + 1);
                continue;
            }
            if (ch == QLatin1Char(',')) {
                endField();
            } else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
                // CRLF is taken as one line end; otherwise the LF would end an extra blank record
                // and shift the row numbers after it.
                if (ch == QLatin1Char('\r') && i + 1 < n && text_.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                endRecord();
            } else {
                field_.append(ch);
            }
            ++i;
        }
        // A last record without a line end still counts; an empty last line does not.
        if (!field_.isEmpty() || quotedField_ || !cells_.isEmpty())
            endRecord();
        // The move is spelled out because returning a member would copy it.
        return std::move(table_);
    }

private:
    // Reads a quoted cell from just after its opening quote; returns where the
    // cell's closing quote ends.
    qsizetype readQuoted(qsizetype i)
    {
        const int startRecord = record_;
        quotedField_ = true;
        const qsizetype n = text_.size();
        while (i < n) {
            const QChar ch = text_.at(i);
            if (ch == QLatin1Char('"')) {
                // A doubled quote stands for one quote character: "say ""hi""" reads as say "hi".
                // Commas and line breaks inside the quotes are plain text here.
                if (i + 1 < n && text_.at(i + 1) == QLatin1Char('"')) {
                    field_.append(ch);
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            field_.append(ch);
            ++i;
        }
        throw Error(errc::InvalidArgument,
                    QStringLiteral("A quoted cell starting in row %1 is never closed.").arg(startRecord));
    }

    void endField()
    {
        // Counts cells over the whole file, including those of blank records that are later
        // dropped, so a file of bare commas still reaches the limit.
        if (++cellCount_ > limits_.maxCells)
            throw tooLarge(QStringLiteral("more than %1 cells").arg(limits_.maxCells));
        // Tested before the append, so a record may have exactly maxColumns cells.
        if (cells_.size() >= limits_.maxColumns)
            throw tooLarge(QStringLiteral("more than %1 columns").arg(limits_.maxColumns));
        Cell cell;
        cell.text = field_;
        cell.kind = field_.isEmpty() ? CellKind::Empty : CellKind::Text;
        // A cell of blanks keeps the kind Text but does not make its record worth keeping.
        hasValue_ = hasValue_ || !field_.trimmed().isEmpty();
        cells_.append(std::move(cell));
        field_.clear();
        quotedField_ = false;
    }

    void endRecord()
    {
        // The last cell of a record has no comma after it and is closed here: "a,b" has one comma
        // and two cells.
        endField();
        // Blank records are dropped and do not count towards maxRows, but record_ still advances.
        // With data in records 1 and 3 and a blank between them, the second kept row is numbered
        // 3.
        if (hasValue_) {
            if (table_.rows.size() >= limits_.maxRows)
                throw tooLarge(QStringLiteral("more than %1 rows").arg(limits_.maxRows));
            table_.rows.append(Row{record_, std::move(cells_)});
        }
        // Discards the cells of a blank record and puts the moved-from list back into a known
        // empty state.
        cells_ = {};
        hasValue_ = false;
        ++record_;
    }

    const QString &text_;
    const Limits &limits_;
    Table table_;
    QList<Cell> cells_;
    QString field_;
    bool quotedField_ = false;
    bool hasValue_ = false;
    int record_ = 1;
    qint64 cellCount_ = 0;
};

}  // namespace

Table readCsv(const QByteArray &bytes, const Limits &limits)
{
    // Checked before decoding, so an oversized file is refused before any text is built from it.
    if (bytes.size() > limits.maxFileBytes)
        throw tooLarge(QStringLiteral("more than %1 MB").arg(limits.maxFileBytes / (1024 * 1024)));
    // Needs a named variable, because the parser refers to the text instead of copying it.
    const QString text = decodeText(bytes);
    return CsvParser(text, limits).parse();
}

}  // namespace lorvane::spreadsheet
