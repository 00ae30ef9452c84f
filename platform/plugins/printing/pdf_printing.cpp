/*
 * Prints a finished PDF on a QPrinter. printPdf checks the document, works out the page range, and
 * then either writes the bytes unchanged to a PDF file or renders each chosen page to an image and
 * draws it centred on the paper. Failures return false with a message in `error`, if one was
 * given.
 */
#include "platform/plugins/printing/pdf_printing.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QSaveFile>
#include <QtMath>

namespace lorvane::printing {

namespace {

// Bounds the memory per page: a 612x792 point page takes 2550x3300 pixels at 300 dpi, and sixteen
// times as many at 1200.
constexpr int kMaxRenderDpi = 300;

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

}  // namespace

int renderResolution(const QPrinter &printer)
{
    return qBound(72, printer.resolution(), kMaxRenderDpi);
}

bool printPdf(const QByteArray &document, QPrinter &printer, QString *error)
{
    if (document.isEmpty())
        return fail(error, QStringLiteral("The document is empty."));

    // Declared before the document, so it is destroyed after it: the document reads from this
    // buffer.
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    if (pdf.status() != QPdfDocument::Status::Ready || pdf.pageCount() <= 0)
        return fail(error, QStringLiteral("The document is not a readable PDF."));

    int first = 0;
    int last = pdf.pageCount() - 1;
    // The printer counts pages from 1 and 0 means not set. In a four-page document, 3 to 5 gives
    // first 2 and last 3, so pages 3 and 4; 6 to 8 gives first 5, past the end, and fails.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = qMin(last, printer.toPage() > 0 ? printer.toPage() - 1 : last);
        if (first > last)
            return fail(error, QStringLiteral("The chosen pages are not in the document."));
    }

    // "Print to file" as PDF keeps the document as it is, its text included:
    // drawn page by page it would be pictures of pages.
    const bool wholeDocument = first == 0 && last == pdf.pageCount() - 1;
    if (wholeDocument && printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // QSaveFile replaces the target only on commit(), so a failed write leaves an existing
        // file as it was.
        QSaveFile file(printer.outputFileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit())
            return fail(error, QStringLiteral("The file could not be written."));
        return true;
    }

    QPainter painter;
    if (!painter.begin(&printer))
        return fail(error, QStringLiteral("The printer could not be started."));

    const int dpi = renderResolution(printer);
    // The painter's origin is normally the corner of the printable area, so only the size of the
    // page rectangle is used.
    const QRectF area(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    for (int page = first; page <= last; ++page) {
        // The painter begins on a fresh page, so a new one is needed only from the second onwards.
        if (page > first && !printer.newPage()) {
            painter.end();
            return fail(error, QStringLiteral("The printer refused a new page."));
        }
        const QSizeF points = pdf.pagePointSize(page);
        // A point is 1/72 inch: 595 points at 300 dpi is 2479.2, rounded up to 2480 pixels.
        const QSize pixels(qCeil(points.width() * dpi / 72.0), qCeil(points.height() * dpi / 72.0));
        const QImage image = pdf.render(page, pixels);
        if (image.isNull()) {
            painter.end();
            return fail(error, QStringLiteral("Page %1 could not be drawn.").arg(page + 1));
        }
        QSizeF target = points;
        // Fits the page to the area, enlarging or shrinking it: 600x800 points in 4800x6000 become
        // 4500x6000, placed 150 from the left.
        target.scale(area.size(), Qt::KeepAspectRatio);
        const QRectF placed(area.center() - QPointF(target.width() / 2, target.height() / 2),
                            target);
        painter.drawImage(placed, image);
    }
    if (!painter.end())
        return fail(error, QStringLiteral("The printer could not finish the job."));
    return true;
}

}  // namespace lorvane::printing
