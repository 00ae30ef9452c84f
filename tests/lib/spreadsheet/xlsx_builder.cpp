/*
 * Builds an in-memory XLSX package in two stages: workbookParts writes the XML files of a
 * one-sheet workbook, and zipParts packs a list of named byte arrays into a zip archive. The
 * workbook function runs one into the other, while a test that needs unusual markup can change the
 * parts list in between. Inside the package the parts find each other by relationship: the root
 * .rels leads to xl/workbook.xml, whose own .rels leads to the sheet, the shared strings and the
 * styles.
 */
#include "xlsx_builder.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <stdexcept>

namespace lorvane::test {

// Entry names are neither checked nor made unique, so the list decides exactly what the archive
// holds. A failure to create the archive or open an entry throws instead of returning a partial
// package.
QByteArray zipParts(const XlsxParts &parts)
{
    // The inner block destroys the zip and the buffer writing into this array before it is
    // returned.
    QByteArray out;
    {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdCreate))
            throw std::runtime_error("cannot create zip");
        for (const auto &[name, bytes] : parts) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
                throw std::runtime_error("cannot add zip entry");
            file.write(bytes);
            file.close();
        }
        // Closing writes the zip's central directory, without which readers cannot find the
        // entries.
        zip.close();
    }
    return out;
}

// The sheet data and workbookPr go in as raw XML, so a test can pass malformed markup; shared
// strings and format codes are escaped.
XlsxParts workbookParts(const QByteArray &sheetData, const QStringList &sharedStrings,
                        const QList<QPair<int, QString>> &styleFormats, const QByteArray &workbookPr)
{
    XlsxParts parts;
    parts.append({QStringLiteral("[Content_Types].xml"),
                  R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"});
    parts.append({QStringLiteral("_rels/.rels"),
                  R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
    parts.append({QStringLiteral("xl/workbook.xml"),
                  R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr )" +
                      workbookPr + R"(/><sheets><sheet name="Students" sheetId="1" r:id="rId1"/></sheets></workbook>)"});
    parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"),
                  R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"});
    QByteArray strings = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    // Cells refer to these strings by position, so order and duplicates are kept. The preserve
    // attribute protects leading and trailing blanks.
    for (const QString &s : sharedStrings)
        strings += "<si><t xml:space=\"preserve\">" + s.toHtmlEscaped().toUtf8() + "</t></si>";
    strings += "</sst>";
    parts.append({QStringLiteral("xl/sharedStrings.xml"), strings});
    QByteArray numFmts;
    // This first entry takes style index 0, so styleFormats[i] becomes style i + 1: with two
    // formats given, a cell with s="2" uses the second.
    QByteArray xfs = R"(<xf numFmtId="0"/>)";
    for (const auto &[id, code] : styleFormats) {
        // An empty code declares no custom format; the style then refers to the bare id, as
        // built-in formats do.
        if (!code.isEmpty())
            numFmts += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"" + code.toHtmlEscaped().toUtf8() + "\"/>";
        xfs += "<xf numFmtId=\"" + QByteArray::number(id) + "\"/>";
    }
    parts.append({QStringLiteral("xl/styles.xml"),
                  R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)" +
                      numFmts + "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" + xfs +
                      "</cellXfs></styleSheet>"});
    parts.append({QStringLiteral("xl/worksheets/sheet1.xml"),
                  R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                      sheetData + "</sheetData></worksheet>"});
    return parts;
}

QByteArray workbook(const QByteArray &sheetData, const QStringList &sharedStrings,
                    const QList<QPair<int, QString>> &styleFormats, const QByteArray &workbookPr)
{
    return zipParts(workbookParts(sheetData, sharedStrings, styleFormats, workbookPr));
}

}  // namespace lorvane::test
