// The two PDF outputs: the standard fonts, for documents they can show, and
// Qt's engine, which embeds the document font. The same document must come
// out the same through either.

#include "document_readers.h"
#include "lib/utils/document_export/document_blocks.h"

#include <QBuffer>
#include <QPdfDocument>
#include <functional>

using namespace lorvane;
using namespace lorvane::test;

namespace {

FirestoreDoc namedPupil(const QString &firstName)
{
    return doc(QStringLiteral("st1"), {{"firstName", firstName}, {"lastName", "Mensah"}, {"otherNames", "Serwaa"},
                                        {"gender", "Female"}, {"admissionNo", "AKW-0042"}});
}

QFuture<QByteArray> cardFor(int subjects, const QString &firstName, const SchoolLetterhead &letterhead = akwaaba())
{
    QList<cloud::ValueMap> rows;
    for (int i = 1; i <= subjects; ++i) {
        rows.append({{"subject", QStringLiteral("Subject %1").arg(i)}, {"rawSba", "70"}, {"rawExam", "60"},
                     {"score", "64.0"}, {"grade", "4"}, {"remarks", "Good"}});
    }
    const FirestoreDoc details = doc(
        QStringLiteral("meta"), {{"competencies", cloud::ValueMap{{"ctps", "EE"}, {"ci", "ME"}, {"dl", "DV"}}},
                                 {"conduct", "Very good"}, {"attitude", "Hardworking"}, {"interest", "Music"},
                                 {"formTeacherRemarks", "Ama is a diligent pupil who helps her classmates."},
                                 {"headTeacherRemarks", "Keep it up."}});
    return DocumentExport::reportCardPdf(QStringLiteral("2025/2026"), cloud::ValueMap{{"total", 60}, {"present", 57}},
                                         72.45, QStringLiteral("JHS 2"), 4, 30, 40, rows, details, 60, letterhead,
                                         namedPupil(firstName), QStringLiteral("1"));
}

QFuture<QByteArray> receiptWith(const QString &notes)
{
    const FirestoreDoc payment =
        doc(QStringLiteral("ab12cd34ef"), {{"createdAt", at(2025, 3, 14)}, {"amount", 1250.5},
                                           {"method", "mobile_money"}, {"reference", "MM-889201"},
                                           {"templateId", "tuition"}, {"notes", notes}});
    return DocumentExport::receiptPdf(QStringLiteral("Basic 4"), payment, DocumentExport::receiptNumberFor(payment),
                                      akwaaba(), QStringLiteral("MENSAH, Ama"));
}

// A note long enough to carry a receipt over onto a second page.
QString longNote()
{
    QString note;
    for (int i = 1; note.size() < 4000; ++i)
        note += QStringLiteral("Part %1 of the agreed plan was paid at the bursary window by the pupil's aunt. ").arg(i);
    return note.trimmed();
}

QFuture<QByteArray> statement()
{
    const QList<FirestoreDoc> fees{
        doc(QStringLiteral("f1"), {{"createdAt", at(2025, 1, 10)}, {"description", "Tuition, Term 2"},
                                   {"name", "Tuition"}, {"term", "2"}, {"amount", 800}}),
        doc(QStringLiteral("f2"), {{"name", "Books"}, {"amount", 120.25}})};
    const QList<FirestoreDoc> payments{
        doc(QStringLiteral("p1"), {{"createdAt", at(2025, 1, 15)}, {"method", "bank_transfer"},
                                   {"reference", "BT-1"}, {"amount", 500}, {"status", "verified"}}),
        doc(QStringLiteral("p2"), {{"method", "card"}, {"amount", 300}, {"status", "pending"}})};
    return DocumentExport::miniStatementPdf(QStringLiteral("AKW-7"), QStringLiteral("Basic 6"), fees,
                                            QDateTime(QDate(2025, 1, 1), QTime()), payments, akwaaba(),
                                            QStringLiteral("BOATENG, Yaa"), QDateTime(QDate(2025, 3, 31), QTime()));
}

QFuture<QByteArray> weekTimetable()
{
    const auto cell = [](const char *subject, const char *teacher) {
        return cloud::ValueMap{{"subject", subject}, {"teacherName", teacher}};
    };
    const cloud::ValueMap schedule{
        {"Monday", cloud::ValueMap{{"0", cloud::ValueMap{{"Basic 4", cell("Mathematics", "Mr. Owusu")}}},
                                   {"2", cloud::ValueMap{{"Basic 4", cell("English", "Ms. Adjei")}}}}},
        {"Thursday", cloud::ValueMap{{"3", cloud::ValueMap{{"Basic 4", cell("Creative Arts", "Mrs. Ofori")}}}}}};
    const QList<TimetableSlot> periods{{false, QStringLiteral("Period 1"), QStringLiteral("8:00 - 8:45")},
                                     {true, QStringLiteral("Break"), QStringLiteral("8:45 - 9:00")},
                                     {false, QStringLiteral("Period 2"), QStringLiteral("9:00 - 9:45")},
                                     {false, QStringLiteral("Period 3"), QStringLiteral("9:45 - 10:30")}};
    return DocumentExport::timetablePdf(QStringLiteral("Basic 4"), schedule, akwaaba(), periods);
}

// Builds the document once through each output.
struct Outputs {
    QByteArray standard;
    QByteArray qt;
};

Outputs throughBoth(const std::function<QFuture<QByteArray>()> &build)
{
    Outputs outputs;
    outputs.standard = await(build());
    documents::setPdfOutput(documents::PdfOutput::QtEngineOnly);
    outputs.qt = await(build());
    documents::setPdfOutput(documents::PdfOutput::StandardFontsWhenPossible);
    return outputs;
}

QList<QImage> pageImages(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QList<QImage> pages;
    // 100 dots per inch: a half-point rule is still a line of its own.
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF points = document.pagePointSize(i);
        const QImage page = document.render(i, (points * 100.0 / 72.0).toSize());
        pages.append(page.convertToFormat(QImage::Format_RGB32));
    }
    return pages;
}

// The largest difference of one colour channel between the pages' cells of
// about 3 points square, each cell's mean colour taken over its pixels. The
// reader sets Helvetica in a face of its own, so letters differ in shape a
// little; a block moved by a cell or more, a missing rule or a wrong colour
// shows as a cell far off.
int largestCellDifference(const QImage &a, const QImage &b)
{
    constexpr int kCell = 4;  // pixels at 100 dpi
    int largest = 0;
    for (int top = 0; top + kCell <= a.height(); top += kCell) {
        for (int left = 0; left + kCell <= a.width(); left += kCell) {
            int sums[2][3] = {};
            for (int y = top; y < top + kCell; ++y) {
                const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
                const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
                for (int x = left; x < left + kCell; ++x) {
                    sums[0][0] += qRed(rowA[x]);
                    sums[0][1] += qGreen(rowA[x]);
                    sums[0][2] += qBlue(rowA[x]);
                    sums[1][0] += qRed(rowB[x]);
                    sums[1][1] += qGreen(rowB[x]);
                    sums[1][2] += qBlue(rowB[x]);
                }
            }
            for (int channel = 0; channel < 3; ++channel)
                largest = std::max(largest, std::abs(sums[0][channel] - sums[1][channel]) / (kCell * kCell));
        }
    }
    return largest;
}

// Letters of a different face differ by less than this in any cell; a text
// block moved or a fill in another colour by more.
constexpr int kSameLook = 60;

// The largest difference of mean grey level between the pages' bands of four
// pixel rows across the page. Letters of another face even out along a band;
// a hairline rule missing (or moved) does not.
double largestBandDifference(const QImage &a, const QImage &b)
{
    constexpr int kBand = 4;
    double largest = 0;
    for (int top = 0; top + kBand <= a.height(); top += kBand) {
        qint64 sum = 0;
        for (int y = top; y < top + kBand; ++y) {
            const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                sum += qGray(rowA[x]) - qGray(rowB[x]);
        }
        largest = std::max(largest, std::abs(double(sum)) / (kBand * a.width()));
    }
    return largest;
}

// Bands of the same page in two faces differ by under two grey levels; a
// half-point grey rule across the page missing makes about ten.
constexpr double kSameBands = 3;

void expectSamePages(const Outputs &outputs)
{
    const QList<QImage> standardPages = pageImages(outputs.standard);
    const QList<QImage> qtPages = pageImages(outputs.qt);
    ASSERT_EQ(standardPages.size(), qtPages.size());
    for (int page = 0; page < standardPages.size(); ++page) {
        ASSERT_EQ(standardPages[page].size(), qtPages[page].size());
        EXPECT_LT(largestCellDifference(standardPages[page], qtPages[page]), kSameLook) << "page " << page;
        EXPECT_LT(largestBandDifference(standardPages[page], qtPages[page]), kSameBands) << "page " << page;
    }
}

// A photograph's colours: grain over a gradient, which a JPEG keeps in far
// fewer bytes than deflating its pixels does.
QByteArray photographPng()
{
    QImage photo(200, 200, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 27);
            photo.setPixel(x, y, qRgb(x / 2 + grain, y / 2 + grain, 100 + grain));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    return png;
}

struct DocumentCase {
    const char *look;
    std::function<QFuture<QByteArray>()> build;
    int pages;
};

const QList<DocumentCase> &winAnsiDocuments()
{
    static const QList<DocumentCase> cases{
        {"output-report-card", [] { return cardFor(10, QStringLiteral("Ama")); }, 1},
        {"output-report-card-three-pages", [] { return cardFor(45, QStringLiteral("Ama")); }, 3},
        {"output-receipt", [] { return receiptWith(QStringLiteral("Second instalment — café fees, “paid” in full")); }, 1},
        {"output-receipt-two-pages", [] { return receiptWith(longNote()); }, 2},
        {"output-mini-statement", [] { return statement(); }, 1},
        {"output-timetable", [] { return weekTimetable(); }, 1},
    };
    return cases;
}

}  // namespace

class PdfOutputTest : public DocumentTest {
protected:
    void TearDown() override
    {
        documents::setPdfOutput(documents::PdfOutput::StandardFontsWhenPossible);
        DocumentTest::TearDown();
    }
};

// A document whose letters all have a place in WinAnsi is written with the
// standard fonts, nothing embedded, and looks and reads as Qt's engine writes it.
TEST_F(PdfOutputTest, StandardFontsDrawTheSamePagesAsQtsEngine)
{
    for (const DocumentCase &c : winAnsiDocuments()) {
        SCOPED_TRACE(c.look);
        const Outputs outputs = throughBoth(c.build);
        keepForLooking(QString::fromUtf8(c.look) + QStringLiteral("-standard"), outputs.standard);
        keepForLooking(QString::fromUtf8(c.look) + QStringLiteral("-qt"), outputs.qt);

        const QList<PdfFont> fonts = pdfFonts(outputs.standard);
        ASSERT_FALSE(fonts.isEmpty());
        for (const PdfFont &font : fonts) {
            EXPECT_TRUE(font.name.startsWith(QStringLiteral("Helvetica"))) << font.name.toStdString();
            EXPECT_FALSE(font.embedded) << font.name.toStdString();
        }
        EXPECT_TRUE(pdfFontFileSizes(outputs.standard).isEmpty());

        const PdfInfo standard = readPdf(outputs.standard);
        const PdfInfo qt = readPdf(outputs.qt);
        EXPECT_EQ(standard.pages, c.pages);
        EXPECT_EQ(standard.pages, qt.pages);
        EXPECT_EQ(standard.pageSizePoints, qt.pageSizePoints);
        EXPECT_EQ(standard.pageTexts, qt.pageTexts);
        EXPECT_EQ(pdfImageSizes(outputs.standard), pdfImageSizes(outputs.qt));

        expectSamePages(outputs);
    }
}

// The comparison above tells a real difference from another face of the same
// letters: the same card with a line of its text moved down by its own height
// is told apart, and so is the page with its letterhead rule in another colour
// or without the footer's hairline rule.
TEST_F(PdfOutputTest, ThePageComparisonSeesAMovedLineAndAChangedColour)
{
    const Outputs outputs = throughBoth([] { return cardFor(10, QStringLiteral("Ama")); });
    const QImage page = pageImages(outputs.standard).value(0);
    ASSERT_FALSE(page.isNull());

    // The card's title line, dropped by 14 points (about 20 pixels at 100 dpi).
    const QList<PdfWord> words = pdfWords(outputs.standard);
    QRectF title;
    for (const PdfWord &w : words) {
        if (w.text == u"TERMINAL")
            title = w.box;
    }
    ASSERT_FALSE(title.isNull());
    const QRect line = QRect(0, int(title.top() * 100 / 72) - 2, page.width(), int(title.height() * 100 / 72) + 4);
    QImage moved = page;
    {
        QPainter painter(&moved);
        painter.fillRect(line, Qt::white);
        painter.drawImage(line.translated(0, 20), page.copy(line));
    }
    EXPECT_GE(largestCellDifference(page, moved), kSameLook);

    // The navy rule under the letterhead, drawn in the rule grey instead.
    QImage recoloured = page;
    int recolouredPixels = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (recoloured.pixelColor(x, y) == documents::colors::navy && page.pixelColor(page.width() / 2, y) ==
                                                                              documents::colors::navy) {
                recoloured.setPixelColor(x, y, documents::colors::rule);
                ++recolouredPixels;
            }
        }
    }
    ASSERT_GT(recolouredPixels, page.width() / 2);
    EXPECT_GE(largestCellDifference(page, recoloured), kSameLook);

    // The footer's half-point grey rule, gone.
    QImage bare = page;
    int erasedRows = 0;
    for (int y = page.height() / 2; y < page.height(); ++y) {
        if (qGray(page.pixel(page.width() / 2, y)) < 250 && qGray(page.pixel(page.width() / 3, y)) < 250) {
            for (int x = 0; x < page.width(); ++x)
                bare.setPixel(x, y, qRgb(255, 255, 255));
            ++erasedRows;
        }
    }
    ASSERT_GT(erasedRows, 0);
    EXPECT_GE(largestBandDifference(page, bare), kSameBands);
}

// A picture of 320 flat colours, too many for indices: a stripe of its own
// colour on each row, which deflates to far less than a JPEG and stays exact.
QByteArray stripesPng()
{
    QImage stripes(160, 160, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, x < 80 ? qRgb(y, 40, 200) : qRgb(200, y, 40));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    stripes.save(&buffer, "PNG");
    return png;
}

// The logo is kept whichever way takes fewest bytes: the drawn default emblem
// as indices into its few colours, a picture of more colours than indices hold
// as its deflated pixels, both exactly; a photograph as a JPEG. Either way the
// card looks as Qt's engine draws it.
TEST_F(PdfOutputTest, TheLogoIsKeptTheSmallestWay)
{
    const QByteArray photo = photographPng();
    const QByteArray stripes = stripesPng();
    DocumentExport::setLogoFetcher([photo, stripes](const QString &url) {
        return QtFuture::makeReadyFuture(url.endsWith(u"stripes") ? stripes : photo);
    });
    const struct {
        const char *look;
        QString logoUrl;
        QString encoding;
        QString colours;
        int bits;
    } cases[] = {
        {"output-logo-emblem", QString(), QStringLiteral("image"), QStringLiteral("index"), 4},
        {"output-logo-stripes", QStringLiteral("gs://bucket/schools/s1/stripes"), QStringLiteral("image"),
         QStringLiteral("rgb"), 8},
        {"output-logo-photograph", QStringLiteral("gs://bucket/schools/s1/logo"), QStringLiteral("jpeg"),
         QStringLiteral("rgb"), 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.look);
        SchoolLetterhead letterhead = akwaaba();
        letterhead.logoUrl = c.logoUrl;
        const Outputs outputs = throughBoth([&letterhead] { return cardFor(10, QStringLiteral("Ama"), letterhead); });
        keepForLooking(QString::fromUtf8(c.look), outputs.standard);
        const QList<PdfImage> images = pdfImages(outputs.standard);
        ASSERT_EQ(images.size(), 1);
        EXPECT_EQ(images[0].encoding, c.encoding);
        EXPECT_EQ(images[0].colours, c.colours);
        EXPECT_EQ(images[0].bits, c.bits);
        if (c.encoding == u"image") {
            const QImage expected = c.logoUrl.isEmpty() ? DocumentExport::defaultLogo() : QImage::fromData(stripes);
            EXPECT_EQ(images[0].pixels.convertToFormat(QImage::Format_RGB32),
                      expected.convertToFormat(QImage::Format_RGB32));
        }
        expectSamePages(outputs);
    }
}

// A letter outside WinAnsi anywhere in a document (a pupil's name in a
// Ghanaian language, the cedi sign in a note) sends the whole document to
// Qt's engine, which embeds the font and shows the letter.
TEST_F(PdfOutputTest, ALetterTheStandardFontsLackSendsTheDocumentToQtsEngine)
{
    const struct {
        const char *look;
        std::function<QFuture<QByteArray>()> build;
        QString shown;
    } cases[] = {
        {"output-fallback-card", [] { return cardFor(10, QStringLiteral("Ɔforiwaa")); }, QStringLiteral("Ɔforiwaa")},
        {"output-fallback-two-pages", [] { return cardFor(45, QStringLiteral("Ɛsi")); }, QStringLiteral("Ɛsi")},
        {"output-fallback-receipt", [] { return receiptWith(QStringLiteral("Paid ₵50 at the window")); },
         QStringLiteral("Paid ₵50 at the window")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.look);
        const QByteArray bytes = finished(c.build(), QString::fromUtf8(c.look));
        const QList<PdfFont> fonts = pdfFonts(bytes);
        ASSERT_FALSE(fonts.isEmpty());
        for (const PdfFont &font : fonts) {
            EXPECT_TRUE(font.embedded) << font.name.toStdString();
            EXPECT_FALSE(font.name.contains(QStringLiteral("Helvetica"))) << font.name.toStdString();
        }
        EXPECT_TRUE(readPdf(bytes).text().contains(c.shown));
    }
}
