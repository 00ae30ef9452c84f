// The first worksheet of an Office Open XML workbook: the package's parts are
// found through their relationships, texts through the shared strings, and
// dates through the number formats of the cells' styles.

#include "lib/utils/spreadsheet/spreadsheet_reader.h"

#include "lib/utils/formats.h"
#include "platform/core/error.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>
#include <cmath>

namespace lorvane::spreadsheet {

namespace {

constexpr int kMaxSheetRows = 1'048'576;  // the most a worksheet can have

// Malformed input is reported as InvalidArgument here and a broken limit as ResourceExhausted in
// workbookTooLarge, so a caller can tell the two apart. Both functions only build the Error; the
// throw stays at the call site.
Error damaged(const QString &why)
{
    return Error(errc::InvalidArgument, QStringLiteral("The file is not a readable Excel workbook (%1).").arg(why));
}

Error workbookTooLarge(const QString &what)
{
    return Error(errc::ResourceExhausted, QStringLiteral("The file is too large to import: %1.").arg(what));
}

// The shifts drop the remainder: the default part limit of 104857600 bytes reads "100 MB", a limit
// of 1.5 MB would read "1 MB", and anything under 1024 bytes reads "0 KB".
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 KB").arg(bytes >> 10);
}

// The parts of the package, read through one budget of uncompressed bytes.
class Package {
public:
    // The archive is read from memory through bytes_, buffer_ and zip_, each using the one before
    // it. They must stay declared in this order, since destruction runs backwards and the zip has
    // to go before the buffer and bytes it reads. limits_ is a reference, so the caller's Limits
    // must outlive the package.
    Package(const QByteArray &bytes, const Limits &limits) : buffer_(&bytes_), limits_(limits)
    {
        bytes_ = bytes;
        buffer_.open(QIODevice::ReadOnly);
        zip_.setIoDevice(&buffer_);
        if (!zip_.open(QuaZip::mdUnzip))
            throw damaged(QStringLiteral("it is not a zip archive"));
        if (zip_.getEntriesCount() > limits_.maxArchiveEntries)
            throw workbookTooLarge(QStringLiteral("more than %1 archive entries").arg(limits_.maxArchiveEntries));
    }

    // The part's bytes; a missing part fails unless `optional`, when it gives nothing.
    QByteArray read(const QString &name, bool optional = false)
    {
        // Makes the part the archive's current entry, which is what the QuaZipFile below opens, so
        // parts are read one at a time. The optional flag excuses only absence: a part that exists
        // but fails to open or unpack still throws.
        if (!zip_.setCurrentFile(name, QuaZip::csInsensitive)) {
            if (optional)
                return {};
            throw damaged(QStringLiteral("%1 is missing").arg(name));
        }
        QuaZipFile file(&zip_);
        if (!file.open(QIODevice::ReadOnly))
            throw damaged(QStringLiteral("%1 cannot be opened").arg(name));
        QByteArray out;
        char chunk[64 * 1024];
        for (;;) {
            const qint64 got = file.read(chunk, sizeof chunk);
            if (got < 0)
                throw damaged(QStringLiteral("%1 cannot be unpacked").arg(name));
            if (got == 0)
                break;
            // Counts the bytes that really come out, not the size the archive declares. The test
            // comes before the append, so out stays within maxPartBytes.
            if (out.size() + got > limits_.maxPartBytes)
                throw workbookTooLarge(QStringLiteral("%1 unpacks to more than %2").arg(name, sizeText(limits_.maxPartBytes)));
            // Carries on from one call to the next, so it bounds all parts together: with the
            // defaults, two parts of 100 MB pass and the first chunk of a third fails.
            total_ += got;
            if (total_ > limits_.maxTotalBytes)
                throw workbookTooLarge(QStringLiteral("it unpacks to more than %1").arg(sizeText(limits_.maxTotalBytes)));
            out.append(chunk, got);
        }
        file.close();
        // An entry's checksum can only be compared once all of it has been read, and the result
        // shows at close. Without this test, altered bytes would be parsed as if they were intact.
        if (file.getZipError() != UNZ_OK)
            throw damaged(QStringLiteral("%1 is corrupt").arg(name));
        return out;
    }

private:
    QByteArray bytes_;
    QBuffer buffer_;
    QuaZip zip_;
    const Limits &limits_;
    qint64 total_ = 0;
};

// An XML reader that refuses document type declarations, so that no entity
// is ever declared, expanded or fetched.
class Xml : public QXmlStreamReader {
public:
    Xml(const QByteArray &data, QString part) : QXmlStreamReader(data), part_(std::move(part)) {}

    // The next start element, or false at the end of the document.
    bool nextStart()
    {
        while (!atEnd()) {
            const TokenType token = readNext();
            if (token == DTD)
                throw damaged(QStringLiteral("%1 declares a document type").arg(part_));
            if (token == StartElement)
                return true;
        }
        // atEnd() is also true after a parse error, so without this check a truncated document
        // would look like a complete one with fewer elements.
        check();
        return false;
    }

    // The text of every <t> inside the current element (rich text runs joined,
    // phonetic guides left out); leaves the reader at the element's end.
    QString collectText()
    {
        // depth counts the open elements, starting with the current one, and skipDepth remembers
        // the depth at which an rPh opened (0 when outside one). For an si holding a run with the
        // text "A" and then an rPh with its own t, the run's t is read at depth 3, the rPh sets
        // skipDepth to 2 so its t is ignored, its end tag clears skipDepth, and the si's end tag
        // brings depth to 0 with "A" collected.
        QString out;
        int depth = 1;
        int skipDepth = 0;
        while (depth > 0 && !atEnd()) {
            const TokenType token = readNext();
            if (token == DTD)
                throw damaged(QStringLiteral("%1 declares a document type").arg(part_));
            if (token == StartElement) {
                ++depth;
                if (!skipDepth && name() == QLatin1String("rPh"))
                    skipDepth = depth;
                else if (!skipDepth && name() == QLatin1String("t")) {
                    // Reads up to the </t>, which closes what the ++depth opened.
                    out += readElementText(IncludeChildElements);
                    --depth;
                }
            } else if (token == EndElement) {
                if (skipDepth == depth)
                    skipDepth = 0;
                --depth;
            }
        }
        check();
        return out;
    }

    // The current element's text content, refusing nested markup.
    QString elementText()
    {
        // A child element puts the reader into its error state, which check() turns into a throw,
        // so a value with markup inside is refused and not read in part.
        const QString text = readElementText(ErrorOnUnexpectedElement);
        check();
        return text;
    }

    // An absent attribute and an empty one both give an empty string, so callers cannot tell them
    // apart.
    QString attr(QLatin1String name) const { return attributes().value(name).toString(); }

    // A relationship id attribute (r:id), whatever prefix the file binds.
    QString relationshipId() const
    {
        // Only the prefix is free: an id attribute outside any namespace is passed over. An empty
        // result means no id was found, which readXlsx refuses.
        for (const QXmlStreamAttribute &a : attributes())
            if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                return a.value().toString();
        return {};
    }

    // QXmlStreamReader records an error and ends its loop where other code would throw. A loop
    // over the reader therefore needs this call after it, before its result is used.
    void check() const
    {
        if (hasError())
            throw damaged(QStringLiteral("%1: %2").arg(part_, errorString()));
    }

private:
    QString part_;
};

// Text values may carry characters XML cannot hold as "_xHHHH_".
QString unescapeOoxml(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape takes seven characters, i to i + 6, so the bound keeps at(i + 6) inside the
        // text. "a_x000D_b" gives a, a carriage return and b. "_x005F_x0041_" gives the literal
        // "_x0041_": the first escape yields the underscore, and scanning resumes at the x, where
        // no escape starts.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            // Four hex digits fill exactly one UTF-16 unit. Text that only looks like an escape,
            // such as "_xyzzy_", fails the conversion and is copied unchanged.
            const uint code = QStringView(text).sliced(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text.at(i));
    }
    return out;
}

// "xl/worksheets/../sharedStrings.xml" style targets, resolved against the
// folder of the part that names them.
QString resolveTarget(const QString &baseFolder, const QString &target)
{
    // The result has no leading slash, as archive entry names have none. From the folder "xl/",
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", while "/xl/styles.xml" ignores
    // the folder and becomes "xl/styles.xml". A ".." at the root is dropped, so a target cannot
    // climb out of the package.
    QStringList parts;
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseFolder + target;
    for (const QString &segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(segment);
    }
    return parts.join(QLatin1Char('/'));
}

// Keeps the trailing slash, because resolveTarget simply joins folder and target:
// "xl/workbook.xml" gives "xl/", and a part at the root gives an empty string.
QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// The target is already resolved to an entry name, so it can go straight to Package::read.
struct Relationship {
    QString type;
    QString target;
};

// id -> relationship of one part; external targets are left out (never fetched).
QHash<QString, Relationship> readRelationships(Package &package, const QString &part)
{
    // A part's relationships sit in a _rels folder beside it: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and the empty name, standing for the package itself, gives
    // "_rels/.rels". The part is optional, so without it the caller gets an empty hash and decides
    // what that means.
    const QString relsPart = folderOf(part) + QStringLiteral("_rels/") + part.mid(folderOf(part).size()) +
                             QStringLiteral(".rels");
    QHash<QString, Relationship> out;
    const QByteArray data = package.read(relsPart, true);
    if (data.isEmpty())
        return out;
    Xml xml(data, relsPart);
    while (xml.nextStart()) {
        if (xml.name() != QLatin1String("Relationship"))
            continue;
        if (xml.attr(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        out.insert(xml.attr(QLatin1String("Id")),
                   {xml.attr(QLatin1String("Type")), resolveTarget(folderOf(part), xml.attr(QLatin1String("Target")))});
    }
    return out;
}

// Only the end of the type is compared, since the part before it differs between variants of the
// format. The suffixes passed in start with a slash, so they match a whole last segment. An empty
// result means there is no such part.
QString targetOfType(const QHash<QString, Relationship> &rels, QLatin1String typeSuffix)
{
    for (const Relationship &r : rels)
        if (r.type.endsWith(typeSuffix))
            return r.target;
    return {};
}

// Whether a number format shows a date, a time of day, or both.
struct DateFormat {
    bool date = false;
    bool time = false;
    bool any() const { return date || time; }
};

// These ids have a fixed meaning that a file need not spell out. Ids not listed give neither date
// nor time, so the cell stays a plain number.
DateFormat builtInFormat(int id)
{
    if (id >= 14 && id <= 17)
        return {true, false};
    if (id >= 18 && id <= 21)
        return {false, true};
    if (id == 22)
        return {true, true};
    if (id >= 45 && id <= 47)
        return {false, true};
    return {};
}

// Sets a flag for each kind of letter met, then settles what m meant. "dd/mm/yyyy hh:mm" ends with
// both flags, "0.00" with none. In "mm:ss" the m first sets date and the s sets time; as there is
// no d or y, date is cleared again.
DateFormat customFormat(const QString &code)
{
    // Only the first section speaks for positive numbers; quoted text, escaped
    // characters and bracketed parts (colours, conditions, locales) are not
    // format letters, except elapsed-time brackets like [h].
    DateFormat out;
    bool inQuote = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        if (inQuote) {
            inQuote = ch != QLatin1Char('"');
            continue;
        }
        if (ch == QLatin1Char('"')) {
            inQuote = true;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            // The character after a backslash, underscore or asterisk is a literal, a width or a
            // fill and no format letter, so it is stepped over: the d in "0\d" marks no date.
            ++i;
        } else if (ch == QLatin1Char('[')) {
            // An unclosed bracket ends the scan, and the letters found before it decide.
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                break;
            const QString inside = code.mid(i + 1, close - i - 1).toLower();
            if (!inside.isEmpty() && (inside.at(0) == QLatin1Char('h') || inside.at(0) == QLatin1Char('m') ||
                                      inside.at(0) == QLatin1Char('s')))
                out.time = true;
            i = close;
        } else if (ch == QLatin1Char(';')) {
            break;
        } else {
            const QChar lower = ch.toLower();
            if (lower == QLatin1Char('d') || lower == QLatin1Char('y'))
                out.date = true;
            else if (lower == QLatin1Char('h') || lower == QLatin1Char('s'))
                out.time = true;
            else if (lower == QLatin1Char('m'))
                out.date = true;  // a month unless a time letter says minutes; then both are set anyway
        }
    }
    // "mm:ss" and "h:mm" use m for minutes only.
    if (out.time && !code.contains(QLatin1Char('d'), Qt::CaseInsensitive) &&
        !code.contains(QLatin1Char('y'), Qt::CaseInsensitive))
        out.date = false;
    return out;
}

// Style index -> how its number format shows a number.
QList<DateFormat> readStyles(Package &package, const QString &part)
{
    // A cell's s attribute is a position in cellXfs, so each xf there gets an entry, plain ones
    // too; leaving one out would shift the format of every style after it. Without a styles part
    // the list is empty and numbers stay plain numbers.
    QList<DateFormat> out;
    if (part.isEmpty())
        return out;
    const QByteArray data = package.read(part, true);
    if (data.isEmpty())
        return out;
    QHash<int, DateFormat> custom;
    Xml xml(data, part);
    // cellStyleXfs holds xf elements as well, and counting those would shift the indexes. Leaving
    // cellXfs shows only in its end tag, which nextStart() would swallow, so this loop calls
    // readNext() and makes its own document type check.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            throw damaged(QStringLiteral("%1 declares a document type").arg(part));
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("numFmt")) {
            custom.insert(xml.attr(QLatin1String("numFmtId")).toInt(),
                          customFormat(xml.attr(QLatin1String("formatCode"))));
        } else if (xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
            if (out.size() >= 65536)
                throw workbookTooLarge(QStringLiteral("too many cell styles"));
            const int id = xml.attr(QLatin1String("numFmtId")).toInt();
            // A format the file defines wins over the built-in meaning of its id. The lookup
            // relies on numFmts coming before cellXfs, as the schema orders them; a numFmt met
            // later changes nothing already in out.
            out.append(custom.contains(id) ? custom.value(id) : builtInFormat(id));
        }
    }
    xml.check();
    return out;
}

QStringList readSharedStrings(Package &package, const QString &part)
{
    QStringList out;
    if (part.isEmpty())
        return out;
    const QByteArray data = package.read(part, true);
    if (data.isEmpty())
        return out;
    Xml xml(data, part);
    while (xml.nextStart()) {
        // Cells refer to these texts by position, so an empty si must still add an entry. Escapes
        // are decoded here, once, after the runs are joined.
        if (xml.name() == QLatin1String("si"))
            out.append(unescapeOoxml(xml.collectText()));
    }
    return out;
}

// Columns "A" to "XFD" as 0-based positions; -1 when the reference has none.
int columnOf(QStringView ref)
{
    // Letters work as base 26 digits from 1 to 26, with no zero, and the final minus one makes the
    // result 0-based. "A1" gives 0, "AA1" gives 1 * 26 + 1 - 1 = 26, and "XFD1" gives 16383.
    // Stopping at three letters keeps the sum small, and a reference that starts with a digit
    // gives -1.
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && i < 3; ++i) {
        const QChar ch = ref.at(i).toUpper();
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            break;
        column = column * 26 + (ch.unicode() - 'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// Serial day numbers count from 1900-01-00 (with the year 1900 taken as a leap
// year, so from 1 March 1900 on they count from 1899-12-30) or, in workbooks of
// the 1904 system, from 1904-01-01.
std::optional<QDateTime> serialToDateTime(double serial, bool date1904)
{
    // Infinity and NaN have to be refused before the casts below, which are undefined for them.
    // makeCell keeps a refused serial as a Number cell.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return std::nullopt;
    // The whole part counts days and the fraction is the share of a day: 45292.5 is 45292 days
    // after 1899-12-30, so 2024-01-01, and half of 86,400,000 ms, so 12:00.
    double days = std::floor(serial);
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Below 61 the base moves on by one day, so that 1 gives 1900-01-01 and 59 gives 1900-02-28.
    // Serial 60 stands for a 29 February that 1900 did not have and, like 61, gives 1 March.
    if (!date1904 && serial < 61)
        base = QDate(1899, 12, 31);
    qint64 ms = std::llround((serial - days) * 86'400'000.0);
    if (ms >= 86'400'000) {
        ms -= 86'400'000;
        days += 1;
    }
    // Seconds are what a spreadsheet shows; stray milliseconds are rounding.
    ms = (ms + 500) / 1000 * 1000;
    return QDateTime(base.addDays(qint64(days)), QTime(0, 0).addMSecs(int(ms)));
}

QString dateText(const QDateTime &moment, const DateFormat &format)
{
    // The value decides whether a time follows a date, not the format: 45292.5 under a date-only
    // format still reads "01/01/2024 12:00", and a midnight shows no time. Under a time-only
    // format the day is dropped.
    const bool hasTime = moment.time() != QTime(0, 0);
    if (!format.date && format.time)
        return moment.time().toString(QStringLiteral("HH:mm"));
    QString out = moment.date().toString(QStringLiteral("dd/MM/yyyy"));
    if (hasTime)
        out += moment.time().toString(QStringLiteral(" HH:mm"));
    return out;
}

QString numberText(double value)
{
    // The bound is 2 to the power 53, below which a double holds whole numbers exactly and the
    // cast to qint64 cannot overflow. Phone and index numbers thus come out as plain digits, with
    // no exponent.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.007199254740992e15)
        return formats::integerText(qint64(value));
    return formats::shortestDouble(value);
}

// Holds references only, so both lists must outlive it; readXlsx keeps them as locals until
// readSheet returns.
struct SheetContext {
    const QStringList &shared;
    const QList<DateFormat> &styles;
    bool date1904 = false;
};

// The cell's t attribute chooses the branch; a missing or unknown type falls through to the number
// branch. inlineText and the shared texts arrive already unescaped, so only "str" is decoded here.
// Decoding twice would turn an escaped literal "_x0041_" into "A".
Cell makeCell(const QString &type, const QString &value, const QString &inlineText, int style, const SheetContext &ctx)
{
    Cell cell;
    if (type == QLatin1String("inlineStr")) {
        cell.text = inlineText;
        cell.kind = CellKind::Text;
    } else if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        // A bad index fails the whole import, since an empty cell in its place would lose a text
        // without anyone noticing.
        if (!ok || index < 0 || index >= ctx.shared.size())
            throw damaged(QStringLiteral("a cell names a missing shared text"));
        cell.text = ctx.shared.at(index);
        cell.kind = CellKind::Text;
    } else if (type == QLatin1String("str")) {
        cell.text = unescapeOoxml(value);
        cell.kind = CellKind::Text;
    } else if (type == QLatin1String("b")) {
        cell.kind = CellKind::Boolean;
        const QString v = value.trimmed();
        cell.number = (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) ? 1 : 0;
        cell.text = cell.number != 0 ? QStringLiteral("true") : QStringLiteral("false");
    } else if (type == QLatin1String("e")) {
        cell.kind = CellKind::Error;
        cell.text = value;
    } else if (type == QLatin1String("d")) {
        // This type holds an ISO date in place of a serial number, so the style plays no part and
        // the value itself decides whether a time is shown. What does not parse is kept as text.
        const QDateTime moment = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (moment.isValid()) {
            cell.kind = CellKind::Date;
            cell.dateTime = moment;
            cell.text = dateText(moment, {true, moment.time() != QTime(0, 0)});
        } else {
            cell.kind = CellKind::Text;
            cell.text = value;
        }
    } else {
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (!ok) {
            cell.kind = value.isEmpty() ? CellKind::Empty : CellKind::Text;
            cell.text = value;
            return cell;
        }
        cell.number = number;
        // A style index outside the list counts as a plain format.
        const DateFormat format = style >= 0 && style < ctx.styles.size() ? ctx.styles.at(style) : DateFormat{};
        if (format.any()) {
            // A serial outside the accepted range, such as -1, drops out of this block and stays a
            // Number cell even under a date format.
            if (const auto moment = serialToDateTime(number, ctx.date1904)) {
                cell.kind = CellKind::Date;
                cell.dateTime = *moment;
                cell.text = dateText(*moment, format);
                return cell;
            }
        }
        cell.kind = CellKind::Number;
        cell.text = numberText(number);
    }
    // Turns an empty text into an Empty cell, which readSheet then skips.
    if (cell.kind == CellKind::Text && cell.text.isEmpty())
        cell.kind = CellKind::Empty;
    return cell;
}

// Walks rows, then cells, then the parts of a cell with one shared reader. Each inner loop must
// consume its own end tag, or the loop around it would lose its place.
Table readSheet(Package &package, const QString &part, const SheetContext &ctx, const Limits &limits)
{
    Table table;
    const QByteArray data = package.read(part);
    Xml xml(data, part);
    int lastRow = 0;
    qint64 cells = 0;
    while (xml.nextStart()) {
        if (xml.name() != QLatin1String("row"))
            continue;
        bool ok = false;
        int rowNumber = xml.attr(QLatin1String("r")).toInt(&ok);
        if (!ok)
            rowNumber = lastRow + 1;
        // lastRow starts at 0, so this refuses zero and negative numbers as well as repeated and
        // falling ones. Rows without a number of their own follow on from the last.
        if (rowNumber <= lastRow || rowNumber > kMaxSheetRows)
            throw damaged(QStringLiteral("row numbers are out of order"));
        lastRow = rowNumber;

        Row row{rowNumber, {}};
        bool hasValue = false;
        int lastColumn = -1;
        // nextStart() would run past the end of the row into the next one, so the end tag is
        // watched for here.
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::DTD)
                throw damaged(QStringLiteral("%1 declares a document type").arg(part));
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("row"))
                break;
            if (token != QXmlStreamReader::StartElement || xml.name() != QLatin1String("c"))
                continue;
            const QString ref = xml.attr(QLatin1String("r"));
            int column = ref.isEmpty() ? lastColumn + 1 : columnOf(ref);
            // columnOf gives -1 for a reference without letters. Columns must rise strictly,
            // because the padding below only appends and a repeated column would land one place
            // too far right.
            if (column < 0 || column <= lastColumn)
                throw damaged(QStringLiteral("cell references are out of order"));
            lastColumn = column;
            const QString type = xml.attr(QLatin1String("t"));
            const QString styleText = xml.attr(QLatin1String("s"));
            // A cell without a style attribute uses style 0, the first entry of cellXfs.
            const int style = styleText.isEmpty() ? 0 : styleText.toInt();
            QString value;
            QString inlineText;
            bool sawValue = false;
            while (!xml.atEnd()) {
                const auto inner = xml.readNext();
                if (inner == QXmlStreamReader::DTD)
                    throw damaged(QStringLiteral("%1 declares a document type").arg(part));
                if (inner == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c"))
                    break;
                if (inner != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == QLatin1String("v")) {
                    value = xml.elementText();
                    sawValue = true;
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = unescapeOoxml(xml.collectText());
                    sawValue = true;
                } else {
                    // The formula itself (f) and extensions are never evaluated nor kept.
                    xml.skipCurrentElement();
                }
            }
            // The loop above also ends on a parse error, and a half-read cell must not reach
            // makeCell.
            xml.check();
            if (!sawValue)
                continue;
            Cell cell = makeCell(type, value, inlineText, style, ctx);
            // Empty cells are left out before the limits are tested, so a cell that is merely
            // formatted far to the right does not fail the import.
            if (cell.kind == CellKind::Empty)
                continue;
            // column is 0-based, so with a limit of 1024 the last one accepted is 1023. The test
            // must come before the padding, whose length it bounds.
            if (column >= limits.maxColumns)
                throw workbookTooLarge(QStringLiteral("a value beyond column %1").arg(limits.maxColumns));
            if (++cells > limits.maxCells)
                throw workbookTooLarge(QStringLiteral("more than %1 cells").arg(limits.maxCells));
            // Fills the gap so that a cell's index equals its column: a row whose first value is
            // in C gets two Empty cells before it.
            while (row.cells.size() < column)
                row.cells.append(Cell{});
            row.cells.append(std::move(cell));
            hasValue = hasValue || !row.cells.last().text.trimmed().isEmpty();
        }
        xml.check();
        // A row of nothing but blanks is dropped and does not count towards maxRows. The rows
        // after it keep their own numbers, so messages can still point at the right line of the
        // sheet.
        if (!hasValue)
            continue;
        if (table.rows.size() >= limits.maxRows)
            throw workbookTooLarge(QStringLiteral("more than %1 rows").arg(limits.maxRows));
        table.rows.append(std::move(row));
    }
    return table;
}

}  // namespace

Table readXlsx(const QByteArray &bytes, const Limits &limits)
{
    // Tested first, before the bytes are opened as an archive.
    if (bytes.size() > limits.maxFileBytes)
        throw workbookTooLarge(QStringLiteral("more than %1").arg(sizeText(limits.maxFileBytes)));
    Package package(bytes, limits);

    // The empty part name asks for the package's own relationships, which name the workbook part.
    // If they do not, the customary path below is tried, and reading that fails if it is absent
    // too.
    QString workbookPart = targetOfType(readRelationships(package, QString()), QLatin1String("/officeDocument"));
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    const auto workbookRels = readRelationships(package, workbookPart);

    // The first sheet in the workbook's own order, which is the order of its tabs.
    QString firstSheetRel;
    bool date1904 = false;
    {
        Xml xml(package.read(workbookPart), workbookPart);
        while (xml.nextStart()) {
            if (xml.name() == QLatin1String("workbookPr")) {
                const QString v = xml.attr(QLatin1String("date1904"));
                date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.name() == QLatin1String("sheet") && firstSheetRel.isEmpty()) {
                // Only the first sheet element gets here, since the id is filled from then on. A
                // sheet without an id fails at once; otherwise the next sheet would be taken for
                // the first.
                firstSheetRel = xml.relationshipId();
                if (firstSheetRel.isEmpty())
                    throw damaged(QStringLiteral("a sheet has no part"));
            }
        }
    }
    if (firstSheetRel.isEmpty())
        throw damaged(QStringLiteral("the workbook has no sheets"));
    // An external target was left out by readRelationships, so a sheet pointing outside the
    // package ends here as well.
    const auto sheet = workbookRels.constFind(firstSheetRel);
    if (sheet == workbookRels.cend())
        throw damaged(QStringLiteral("the first sheet's part is missing"));
    // The first tab can also be a chart sheet, which has no rows. It is refused, and no later tab
    // is read in its place.
    if (!sheet->type.endsWith(QLatin1String("/worksheet")))
        throw damaged(QStringLiteral("the first sheet is not a worksheet"));

    QString stringsPart = targetOfType(workbookRels, QLatin1String("/sharedStrings"));
    QString stylesPart = targetOfType(workbookRels, QLatin1String("/styles"));
    // Both lists have to be complete before the sheet is read, because cells name their text and
    // style by index alone. A workbook may lack either part, and the list is then empty.
    const QStringList shared = readSharedStrings(package, stringsPart);
    const QList<DateFormat> styles = readStyles(package, stylesPart);
    return readSheet(package, sheet->target, SheetContext{shared, styles, date1904}, limits);
}

}  // namespace lorvane::spreadsheet
