/*
 * Holds what the import readers share: choosing a reader by file name, decoding bytes to text and
 * reading a cell by column. Text is tried as UTF-8 first and falls back to Windows-1252.
 */
#include "lib/utils/spreadsheet/spreadsheet_reader.h"

#include "platform/core/error.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace lorvane::spreadsheet {

namespace {

// Windows-1252 differs from ISO 8859-1 only in 0x80 to 0x9F; the five bytes it
// leaves undefined keep their ISO 8859-1 (control character) meaning.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char byte : bytes) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and break both
        // the range test and the table index.
        const auto b = static_cast<unsigned char>(byte);
        *dst++ = (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

}  // namespace

QString Row::text(qsizetype column) const
{
    // Rows may differ in length, so a column past the end reads as an empty cell.
    if (column < 0 || column >= cells.size())
        return {};
    return cells.at(column).text.trimmed();
}

QString decodeText(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Must be a QString, not auto: decode() converts lazily, and hasError() is meaningful only
    // once the conversion has run.
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    return fromWindows1252(view);
}

Table readFile(const QByteArray &bytes, const QString &fileName, const Limits &limits)
{
    // Only the last suffix counts, in any letter case; other names, including those without a
    // suffix, go to the xlsx reader.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return readCsv(bytes, limits);
    return readXlsx(bytes, limits);
}

}  // namespace lorvane::spreadsheet
