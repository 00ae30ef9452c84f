/*
 * Exercises PDF printing, printer availability and the preview widget without a real printer or
 * save dialog. Sample documents are generated in memory, sent through printPdf into PDF files in a
 * temporary folder and read back with QPdfDocument. The preview tests go through QtPrinting with a
 * fixed printer count and sharing callbacks that answer at once, then run the event loop until the
 * widget reports that it is ready or has failed.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QPromise>
#include <QTemporaryDir>
#include <QToolButton>
#include <stdexcept>

#include "platform/plugins/printing/pdf_preview.h"
#include "platform/plugins/printing/pdf_printing.h"
#include "platform/plugins/printing/qt_printing.h"
#include "platform/plugins/sharing/desktop_sharing.h"
#include "support/test_support.h"

using lorvane::printing::DocumentBuilder;
using lorvane::printing::PdfPreview;
using lorvane::printing::PreviewOptions;
using lorvane::printing::printPdf;
using lorvane::printing::QtPrinting;
using lorvane::test::waitUntil;

namespace {

// A small A5 document, one large black block per page.
QByteArray samplePdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // At 72 dots per inch one unit is one point. A5 is about 420 by 595 points, so the block from
    // 50 to 250 and the text at 300 fit on the page.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The first page is already open when painting starts, so a new page is asked for only
        // from the second round on.
        if (page > 0)
            writer.newPage();
        painter.fillRect(QRect(50, 50, 200, 200), Qt::black);
        painter.drawText(QPoint(50, 300), QStringLiteral("Page %1").arg(page + 1));
    }
    // Ending the painter writes the closing parts of the PDF. The bytes are not a complete
    // document before this.
    painter.end();
    return bytes;
}

struct PrintedFile {
    int pages = 0;
    bool inked = false;  // the first page carries something dark
};

PrintedFile readPrinted(const QString &path)
{
    QPdfDocument pdf;
    PrintedFile result;
    // A file that cannot be loaded counts as zero pages without ink, which fails the callers'
    // expectations.
    if (pdf.load(path) != QPdfDocument::Error::None)
        return result;
    result.pages = pdf.pageCount();
    const QImage image = pdf.render(0, QSize(200, 280));
    for (int y = 0; y < image.height() && !result.inked; ++y)
        for (int x = 0; x < image.width() && !result.inked; ++x)
            result.inked = qGray(image.pixel(x, y)) < 64;
    return result;
}

// The promise is finished before it goes out of scope, because destroying an unfinished one would
// cancel its future. The future keeps the shared result alive after that.
QFuture<QString> answer(const QString &value)
{
    QPromise<QString> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

}  // namespace

TEST(PdfPrinting, EveryPageOrTheChosenRangeReachesThePrinter)
{
    QTemporaryDir dir;
    const QByteArray document = samplePdf(3);
    // A start of 0 leaves the print range unset, so all three pages are printed. The range 2 to 9
    // is cut at the last page, which leaves pages 2 and 3 and so two pages.
    const struct {
        int from;
        int to;
        int expectedPages;
    } cases[] = {{0, 0, 3}, {2, 3, 2}, {3, 3, 1}, {2, 9, 2}};
    for (const auto &c : cases) {
        const QString out = dir.filePath(QStringLiteral("out-%1-%2.pdf").arg(c.from).arg(c.to));
        // A new printer for each case keeps the range of one case from carrying over into the
        // next.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            // QPrinter counts pages from 1, so 3 to 3 means the last page alone.
            printer.setFromTo(c.from, c.to);
        }
        QString error;
        ASSERT_TRUE(printPdf(document, printer, &error)) << qPrintable(error);
        const PrintedFile printed = readPrinted(out);
        EXPECT_EQ(printed.pages, c.expectedPages) << c.from << "-" << c.to;
        EXPECT_TRUE(printed.inked) << "pages must carry the document, not blank paper";
    }
}

// Printed to a PDF file, the whole document keeps its text: it is the
// document itself, not pictures of its pages. A range of pages is drawn.
TEST(PdfPrinting, APdfFileOfTheWholeDocumentKeepsItsText)
{
    QTemporaryDir dir;
    const QByteArray document = samplePdf(2);
    // The second case prints page 2 alone. It becomes the only page of the output, so index 0
    // below is the right page to search in both cases.
    const struct {
        int from;
        bool text;
    } cases[] = {{0, true}, {2, false}};
    for (const auto &c : cases) {
        const QString out = dir.filePath(QStringLiteral("text-%1.pdf").arg(c.from));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.from);
        }
        QString error;
        ASSERT_TRUE(printPdf(document, printer, &error)) << qPrintable(error);
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(out), QPdfDocument::Error::None);
        EXPECT_EQ(pdf.getAllText(0).text().contains(QStringLiteral("Page")), c.text) << c.from;
        EXPECT_TRUE(readPrinted(out).inked);
    }
}

TEST(PdfPrinting, RefusesWhatIsNoPrintableDocument)
{
    QTemporaryDir dir;
    // Cutting the sample to 40 bytes keeps its PDF header but loses the rest, so looking at the
    // header alone would not be enough to refuse it. Page 5 of a two-page document leaves nothing
    // to print, unlike a range that merely runs past the end.
    const struct {
        const char *what;
        QByteArray bytes;
        int from;
    } cases[] = {
        {"empty", QByteArray(), 0},
        {"not a PDF", QByteArray("hello, printer"), 0},
        {"truncated PDF", samplePdf(1).left(40), 0},
        {"range past the end", samplePdf(2), 5},
    };
    for (const auto &c : cases) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("refused.pdf")));
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.from);
        }
        QString error;
        EXPECT_FALSE(printPdf(c.bytes, printer, &error)) << c.what;
        // A refusal must also give a reason that can be shown, not just return false.
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(PdfPrinting, HighResolutionPrintersAreRenderedAtACappedResolution)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(1200);
    EXPECT_EQ(lorvane::printing::renderResolution(printer), 300);
    // A resolution below the cap is kept as it is, not raised to 300.
    printer.setResolution(150);
    EXPECT_EQ(lorvane::printing::renderResolution(printer), 150);
}

TEST(Printing, AvailabilityFollowsTheMachine)
{
    lorvane::sharing::DesktopSharing sharing([](const QString &) { return answer({}); },
                                             [] { return answer({}); },
                                             [](const QUrl &) { return true; });
    // The two abilities are independent. canPrint follows the injected printer count, and canShare
    // follows whether a sharing object was given, so no printers still allows sharing and a
    // printer does not make up for a null sharing pointer.
    EXPECT_FALSE(QtPrinting(nullptr, &sharing, [] { return 0; }).info().canPrint);
    EXPECT_TRUE(QtPrinting(nullptr, &sharing, [] { return 2; }).info().canPrint);
    EXPECT_TRUE(QtPrinting(nullptr, &sharing, [] { return 0; }).info().canShare);
    EXPECT_FALSE(QtPrinting(nullptr, nullptr, [] { return 1; }).info().canShare);
}

class PrintingPreviewTest : public ::testing::Test
{
protected:
    // The folder and savedTo are declared before sharing, whose callbacks use both through the
    // captured fixture, so they are built before it and outlive it.
    QTemporaryDir dir;
    QString savedTo;
    std::unique_ptr<QtPrinting> printing;
    // The file callback accepts the offered name inside the temporary folder, as a user would who
    // just confirms the dialog. The last callback records what it was asked to show instead of
    // opening it.
    lorvane::sharing::DesktopSharing sharing{
        [this](const QString &name) { return answer(dir.filePath(name)); },
        [] { return answer({}); }, [this](const QUrl &url) {
            savedTo = url.toLocalFile();
            return true;
        }};

    // Each call replaces the plug-in and destroys the one before, so a widget from an earlier call
    // must already be gone. The loops below ensure this by letting their widget go out of scope at
    // the end of each round. The caller owns the returned widget.
    std::unique_ptr<PdfPreview> preview(DocumentBuilder builder, int printers,
                                        PreviewOptions options = {})
    {
        // The plug-in outlives its previews, as it does in the engine.
        printing = std::make_unique<QtPrinting>(nullptr, &sharing, [printers] { return printers; });
        auto *widget = printing->createPreview(std::move(builder), options);
        return std::unique_ptr<PdfPreview>(qobject_cast<PdfPreview *>(widget));
    }

    // Buttons are found by their accessible name, so renaming "Print" or "Share" in the preview
    // must be followed here. The result is null if no button matches.
    static QToolButton *button(QWidget *preview, const char *name)
    {
        for (auto *b : preview->findChildren<QToolButton *>()) {
            if (b->accessibleName() == QLatin1String(name))
                return b;
        }
        return nullptr;
    }
};

TEST_F(PrintingPreviewTest, ShowsThePagesWithTheActionsTheMachineAllows)
{
    const QByteArray document = samplePdf(2);
    int builds = 0;
    QPageLayout offered;
    auto builder = [&](const QPageLayout &format) {
        ++builds;
        offered = format;
        return document;
    };
    // The Print button needs both a printer and the option: with either one missing it is hidden,
    // while Share is shown in all three cases.
    const struct {
        int printers;
        bool allowPrinting;
        bool printShown;
    } cases[] = {{0, true, false}, {1, true, true}, {1, false, false}};
    for (const auto &c : cases) {
        PreviewOptions options;
        options.allowPrinting = c.allowPrinting;
        auto widget = preview(builder, c.printers, options);
        ASSERT_TRUE(widget);
        widget->show();
        ASSERT_TRUE(waitUntil([&] { return widget->isReady(); }));
        EXPECT_EQ(widget->pageCount(), 2);
        EXPECT_EQ(widget->document(), document);
        EXPECT_EQ(button(widget.get(), "Print")->isVisible(), c.printShown) << c.printers;
        EXPECT_TRUE(button(widget.get(), "Share")->isVisible());
        EXPECT_TRUE(button(widget.get(), "Share")->isEnabled());
    }
    // Three previews give three builds, so waiting, showing and reading the document must not call
    // the builder again.
    EXPECT_EQ(builds, 3);
    // The builder is offered A4 by default, although the sample it returns is A5.
    EXPECT_EQ(offered.pageSize().id(), QPageSize::A4);
}

TEST_F(PrintingPreviewTest, AFailedBuildTakesThePlaceOfThePages)
{
    const struct {
        const char *what;
        DocumentBuilder builder;
        const char *detail;
    } cases[] = {
        {"throws", [](const QPageLayout &) -> QByteArray { throw std::runtime_error("no letterhead"); },
         "no letterhead"},
        {"empty", [](const QPageLayout &) { return QByteArray(); }, ""},
        {"garbage", [](const QPageLayout &) { return QByteArray("not a pdf"); }, "not a readable PDF"},
    };
    for (const auto &c : cases) {
        // One printer is present, so it is the failed build that disables Print, not a lack of
        // printers.
        auto widget = preview(c.builder, 1);
        widget->show();
        bool failed = false;
        // Connecting after show() works because the failure is reported later, from the event
        // loop. A signal sent during show() itself would be missed and the wait would run out.
        QObject::connect(widget.get(), &PdfPreview::failed, [&] { failed = true; });
        ASSERT_TRUE(waitUntil([&] { return failed; })) << c.what;
        EXPECT_FALSE(widget->isReady());
        EXPECT_TRUE(widget->message().contains(QLatin1String("could not be created"))) << c.what;
        EXPECT_TRUE(widget->message().contains(QLatin1String(c.detail))) << c.what;
        EXPECT_FALSE(button(widget.get(), "Share")->isEnabled()) << c.what;
        EXPECT_FALSE(button(widget.get(), "Print")->isEnabled()) << c.what;
    }
}

TEST_F(PrintingPreviewTest, ShareSavesTheShownDocumentUnderItsFileName)
{
    const QByteArray document = samplePdf(1);
    auto widget = preview([&](const QPageLayout &) { return document; }, 0);
    widget->show();
    ASSERT_TRUE(waitUntil([&] { return widget->isReady(); }));
    button(widget.get(), "Share")->click();
    // The path is recorded when the saved result is shown, which comes after the write, so the
    // file can be read from here on.
    ASSERT_TRUE(waitUntil([&] { return !savedTo.isEmpty(); }));
    // With default options the offered name is document.pdf, which the file callback places in the
    // temporary folder.
    QFile saved(dir.filePath(QStringLiteral("document.pdf")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), document);
}
