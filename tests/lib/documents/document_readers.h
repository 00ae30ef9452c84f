#pragma once

// Reads finished documents back the way a person's tools would: the PDF through
// poppler's command-line tools, the workbook by unzipping it and reading the
// sheet XML.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lorvane::test {

struct PdfInfo {
    int pages = 0;
    QSizeF pageSizePoints;
    QStringList pageTexts;  // one text per page
    QString text() const { return pageTexts.join(u'\n'); }
};

// Text of every page (blanks collapsed to single spaces), page count and size.
PdfInfo readPdf(const QByteArray &pdf);
// Every word of the PDF with its page (from 0) and box in points.
struct PdfWord {
    QString text;
    int page = 0;
    QRectF box;
};
QList<PdfWord> pdfWords(const QByteArray &pdf);

// The fonts of the PDF as pdffonts lists them, one per font object.
struct PdfFont {
    QString name;
    QString type;
    bool embedded = false;
};
QList<PdfFont> pdfFonts(const QByteArray &pdf);
// The unpacked size in bytes of every font program embedded in the PDF, one
// entry per embedded font file.
QList<qint64> pdfFontFileSizes(const QByteArray &pdf);

// The pixel sizes of the images embedded in the PDF.
QList<QSize> pdfImageSizes(const QByteArray &pdf);
// Every image embedded in the PDF: its size, how the file keeps it as
// pdfimages names it ("image" when deflated, "jpeg") and its pixels as read back.
struct PdfImage {
    QSize size;
    QString encoding;
    QImage pixels;
    QString colours;  // as pdfimages names them: "rgb", "index", ...
    int bits = 0;     // per component, or per index
};
QList<PdfImage> pdfImages(const QByteArray &pdf);
// When LORVANE_DOCS_DIR is set, keeps the PDF and PNG renderings of its pages
// there, to be looked at.
void keepForLooking(const QString &name, const QByteArray &bytes, const QString &extension = QStringLiteral("pdf"));

struct Workbook {
    QStringList sheetNames;
    int activeSheet = 0;
    // Rows of the first sheet, from row 1; a cell is a QString, a double, or
    // invalid when empty. Trailing empty rows are not listed.
    QList<QVariantList> rows;
};
Workbook readWorkbook(const QByteArray &xlsx);

// Blanks of any kind collapsed to one space.
QString collapsed(const QString &text);

}  // namespace lorvane::test

#include "lib/utils/document_export/document_export.h"
#include "platform/core/clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace lorvane::test {

// Every document test prints with the shipped fonts at a fixed moment.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DocumentExport::setFontDirectory(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR));
        DocumentExport::setLogoFetcher({});
    }
    void TearDown() override { DocumentExport::setLogoFetcher({}); }

    static QDateTime localMoment(int y, int m, int d, int h = 0, int min = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, min));
    }

    // Builds, waits, checks it is a PDF and keeps it for looking.
    static QByteArray finished(QFuture<QByteArray> future, const QString &lookName)
    {
        QByteArray bytes = await(std::move(future));
        EXPECT_TRUE(bytes.startsWith("%PDF")) << lookName.toStdString();
        keepForLooking(lookName, bytes);
        return bytes;
    }

    std::shared_ptr<ManualClock> manualClock = std::make_shared<ManualClock>(
        QDateTime(QDate(2025, 3, 5), QTime(14, 7)).toUTC());
    ScopedClock clockGuard{manualClock};
};

inline FirestoreDoc doc(const QString &id, cloud::ValueMap data)
{
    return FirestoreDoc(id, std::move(data));
}

// The school whose letterhead the money documents print under.
inline SchoolLetterhead akwaaba()
{
    return SchoolLetterhead{QStringLiteral("Akwaaba Academy"), QStringLiteral("P.O. Box 12, Kumasi"),
                            QStringLiteral("0241234567"), QStringLiteral("office@akwaaba.edu.gh"),
                            QStringLiteral("Knowledge is light"), QString()};
}

// A payment's moment: half past ten on that day.
inline cloud::Value at(int y, int m, int d)
{
    return cloud::Value(QDateTime(QDate(y, m, d), QTime(10, 30)));
}

}  // namespace lorvane::test
