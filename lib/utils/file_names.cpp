/*
 * Turns arbitrary text into file name parts and joins such parts into a document name. Cleaning
 * runs in a fixed order: characters are replaced, the ends trimmed, a leading dot and device names
 * handled, and then the length is cut, because an underscore put in front must count towards the
 * byte limit.
 */
#include "lib/utils/file_names.h"

#include <QRegularExpression>
#include <QStringList>

namespace lorvane {

namespace {

bool isRejected(QChar c)
{
    static const QString windowsRejects = QStringLiteral("<>:\"/\\|?*");
    const auto category = c.category();
    return windowsRejects.contains(c) || c.unicode() < 0x20 || category == QChar::Other_Control
           || category == QChar::Other_Format || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

bool isReservedDeviceName(const QString &name)
{
    // Windows reserves these names whatever follows the first dot.
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|conin\\$|conout\\$|(com|lpt)[0-9¹²³])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Only the text before the first dot is compared, so "nul.txt" is tested as "nul" and "con
    // .txt" as "con".
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed();
    return reserved.match(base).hasMatch();
}

QString withoutTrailingDotsAndBlanks(QString text)
{
    while (!text.isEmpty() && (text.back() == QLatin1Char('.') || text.back().isSpace()))
        text.chop(1);
    return text;
}

}  // namespace

QString safeFileNamePart(const QString &text, int maxUtf8Bytes)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isRejected(c))
            out.append(QLatin1Char('_'));
        else if (c == QLatin1Char('.') && !out.isEmpty() && out.back() == QLatin1Char('.'))
            continue;
        else
            out.append(c);
    }
    out = withoutTrailingDotsAndBlanks(out.trimmed());
    if (out.startsWith(QLatin1Char('.')))
        out[0] = QLatin1Char('_');
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));

    // Cut by bytes of UTF-8, the unit file systems count in, a whole character at a time.
    qsizetype bytes = 0, end = 0;
    while (end < out.size()) {
        // A surrogate pair is measured and kept as one character of width 2, so the cut falls
        // before or after it.
        const qsizetype width = out.at(end).isHighSurrogate() && end + 1 < out.size() ? 2 : 1;
        const qsizetype charBytes = out.mid(end, width).toUtf8().size();
        if (bytes + charBytes > maxUtf8Bytes)
            break;
        bytes += charBytes;
        end += width;
    }
    // The cut can expose a new blank or dot: "Ama Mensah" cut to 4 bytes leaves "Ama ", which
    // becomes "Ama".
    out = withoutTrailingDotsAndBlanks(out.left(end));
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString documentFileName(const QString &kind, const QStringList &parts, const QString &extension)
{
    QStringList named{safeFileNamePart(kind, 60)};
    // A blank part is skipped here, since safeFileNamePart would turn it into "_".
    for (const QString &part : parts)
        if (!part.trimmed().isEmpty())
            named.append(safeFileNamePart(part.trimmed(), 60));
    return named.join(QStringLiteral(" - ")) + u'.' + extension;
}

}  // namespace lorvane
