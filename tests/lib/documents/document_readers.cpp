/*
 * Turns finished PDF and XLSX bytes back into plain values that tests can compare. Most PDF
 * readers write the bytes to a temporary directory, run a command-line tool on the file and parse
 * its printed table or markup; font program sizes are searched for in the bytes directly. A
 * workbook is unzipped in memory, and its shared strings are read before the cells, which refer to
 * them by index. A tool that fails or an archive that does not open marks the running test as
 * failed but does not stop it, so callers then receive empty or zero values.
 */
#include "document_readers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace lorvane::test {

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A false result covers both a program that could not be started and one that ran past the
    // deadline. ADD_FAILURE does not throw or return, so the empty string is what the parsers get.
    if (!process.waitForFinished(kHangDeadlineMs) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The file is closed when this function returns, which puts the bytes on disk before a tool reads
// them. The path is good only while the caller's directory object lives.
QString writeTemp(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

}  // namespace

QString collapsed(const QString &text)
{
    // Runs of spaces and line breaks become one space and the ends are trimmed, so "Total   12\n"
    // reads "Total 12" and tests need not know the column padding.
    return text.simplified();
}

PdfInfo readPdf(const QByteArray &pdf)
{
    PdfInfo info;
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    const QString meta = run(QStringLiteral("pdfinfo"), {path});
    // If nothing matches, the captured text is empty and converts to 0, so a failed pdfinfo gives
    // no pages, a zero size and no page texts.
    info.pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(meta).captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(meta);
    info.pageSizePoints = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    // pdftotext separates pages with a form feed.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                                            QStringLiteral("-")});
    // A form feed also follows the last page: two pages split into three pieces, and the limit
    // drops the empty third.
    for (const QString &page : text.split(u'\f')) {
        if (info.pageTexts.size() < info.pages)
            info.pageTexts.append(collapsed(page));
    }
    return info;
}

QList<PdfWord> pdfWords(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    // -bbox writes an XHTML page of <word> elements with their coordinates.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QList<PdfWord> words;
    QXmlStreamReader xml(html);
    // Starting at -1 makes the first page element number 0.
    int page = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"page") {
            ++page;
        } else if (xml.name() == u"word") {
            // The attributes are taken before readElementText, which moves the reader on to the
            // closing tag.
            const auto a = xml.attributes();
            const double x0 = a.value(QStringLiteral("xMin")).toDouble();
            const double y0 = a.value(QStringLiteral("yMin")).toDouble();
            const double x1 = a.value(QStringLiteral("xMax")).toDouble();
            const double y1 = a.value(QStringLiteral("yMax")).toDouble();
            words.append({xml.readElementText(), page, QRectF(QPointF(x0, y0), QPointF(x1, y1))});
        }
    }
    return words;
}

QList<PdfFont> pdfFonts(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    const QStringList lines = run(QStringLiteral("pdffonts"), {path}).split(u'\n');
    QList<PdfFont> fonts;
    // Two header lines; then name, type (one or two words), encoding, emb, sub,
    // uni, object number and generation.
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(u' ', Qt::SkipEmptyParts);
        // This also skips the empty piece after the final line break.
        if (fields.size() < 8)
            continue;
        const qsizetype n = fields.size();
        // Counting from the end copes with types of one or two words. A "CID TrueType" row has 9
        // fields: the type is the 2 from index 1, and the embedded flag is at 9 - 5 = 4. With a
        // one-word type there are 8, and the flag is at 3.
        fonts.append({fields[0], fields.mid(1, n - 7).join(u' '), fields[n - 5] == u"yes"});
    }
    return fonts;
}

QList<qint64> pdfFontFileSizes(const QByteArray &pdf)
{
    // A TrueType font program is the one kind of stream that carries /Length1,
    // its size before compression; dictionaries are plain text in the file.
    QList<qint64> sizes;
    static const QRegularExpression length1(QStringLiteral("/Length1\\s+(\\d+)"));
    // Latin-1 maps each byte to one character, so compressed data in between cannot upset the
    // decoding.
    for (const auto &match : length1.globalMatch(QString::fromLatin1(pdf)))
        sizes.append(match.captured(1).toLongLong());
    return sizes;
}

QList<QSize> pdfImageSizes(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    const QString list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QList<QSize> sizes;
    const QStringList lines = list.split(u'\n');
    for (int i = 2; i < lines.size(); ++i) {  // two header lines
        const QStringList fields = lines[i].simplified().split(u' ');
        // The third column tells real images from other rows such as soft masks, which are left
        // out; width and height follow it.
        if (fields.size() > 4 && fields[2] == u"image")
            sizes.append(QSize(fields[3].toInt(), fields[4].toInt()));
    }
    return sizes;
}

QList<PdfImage> pdfImages(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(u'\n');
    run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), path, dir.filePath(QStringLiteral("image"))});
    QList<PdfImage> images;
    for (int i = 2; i < lines.size(); ++i) {  // two header lines
        const QStringList fields = lines[i].simplified().split(u' ');
        if (fields.size() > 8 && fields[2] == u"image") {
            const QString file = dir.filePath(QStringLiteral("image-%1.png").arg(images.size(), 3, 10, QChar(u'0')));
            // The picture is loaded here, before the temporary directory disappears on return.
            // Columns 5, 7 and 8 hold the colour space, the bits per component and the encoding.
            images.append({QSize(fields[3].toInt(), fields[4].toInt()), fields[8], QImage(file), fields[5],
                           fields[7].toInt()});
        }
    }
    return images;
}

void keepForLooking(const QString &name, const QByteArray &bytes, const QString &extension)
{
    const QString dirName = qEnvironmentVariable("LORVANE_DOCS_DIR");
    // Nothing is kept unless the variable names a directory.
    if (dirName.isEmpty())
        return;
    QDir().mkpath(dirName);
    const QString path = dirName + u'/' + name + u'.' + extension;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the bytes, which pdftoppm needs because it opens the same path while this
    // object still exists.
    file.close();
    if (extension == u"pdf") {
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), path,
                                         dirName + u'/' + name});
    }
}

namespace {

QByteArray unzipEntry(QuaZip &zip, const QString &name)
{
    // A missing entry gives no bytes, and an XML reader over them ends at once. A workbook without
    // shared strings therefore just yields an empty list.
    if (!zip.setCurrentFile(name))
        return {};
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int columnOf(const QString &reference)
{
    int column = 0;
    for (QChar ch : reference) {
        if (!ch.isLetter())
            break;
        // The letters are digits in base 26 that run from 1 to 26. For "AB12", A gives 1, B gives
        // 1 * 26 + 2 = 28, and the result is the zero-based 27.
        column = column * 26 + (ch.toUpper().unicode() - 'A' + 1);
    }
    return column - 1;
}

}  // namespace

Workbook readWorkbook(const QByteArray &xlsx)
{
    Workbook book;
    // QBuffer needs an array it may modify, hence the copy.
    QByteArray copy = xlsx;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        ADD_FAILURE() << "not a zip archive";
        return book;
    }

    QStringList shared;
    {
        QXmlStreamReader xml(unzipEntry(zip, QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"si") {
                inItem = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == u"t" && inItem) {
                // Formatted text is split into several runs inside one item. They are joined,
                // because cells count items, not runs.
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == u"si") {
                shared.append(current);
                inItem = false;
            }
        }
    }
    {
        QXmlStreamReader xml(unzipEntry(zip, QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet")
                book.sheetNames.append(xml.attributes().value(QStringLiteral("name")).toString());
            // An absent attribute converts to 0, the first sheet.
            if (xml.isStartElement() && xml.name() == u"workbookView")
                book.activeSheet = xml.attributes().value(QStringLiteral("activeTab")).toInt();
        }
    }
    {
        // Cells are read from this one sheet only, whatever the active sheet is.
        QXmlStreamReader xml(unzipEntry(zip, QStringLiteral("xl/worksheets/sheet1.xml")));
        int row = -1;
        int column = 0;
        QString type;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"row") {
                row = xml.attributes().value(QStringLiteral("r")).toInt() - 1;
                // Row numbers in the file start at 1 and empty rows may be left out. If row 4
                // follows row 2, row 3 is added as an empty list, so indexes still match the
                // sheet.
                while (book.rows.size() <= row)
                    book.rows.append(QVariantList());
            } else if (xml.isStartElement() && xml.name() == u"c") {
                column = columnOf(xml.attributes().value(QStringLiteral("r")).toString());
                type = xml.attributes().value(QStringLiteral("t")).toString();
            } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t") && row >= 0) {
                const QString value = xml.readElementText();
                QVariantList &cells = book.rows[row];
                // Skipped cells become invalid variants: a row that starts at C gets two of them
                // first.
                while (cells.size() <= column)
                    cells.append(QVariant());
                // A shared string cell stores an index, and one out of range gives an empty
                // string. Cells of types not named here are read as numbers.
                if (type == u"s")
                    cells[column] = shared.value(value.toInt());
                else if (type == u"inlineStr" || type == u"str")
                    cells[column] = value;
                else
                    cells[column] = value.toDouble();
            }
        }
    }
    return book;
}

}  // namespace lorvane::test
