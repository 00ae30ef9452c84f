#pragma once

// The blocks every document shares (letterhead, footer, summary rows, stat boxes,
// signature lines) and the one way a PDF is produced: logo first, then the
// layout on a worker thread.

#include "lib/utils/document_export/document_export.h"
#include "lib/utils/document_export/pdf_layout.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <functional>

namespace lorvane::documents {

Item letterheadItem(const Canvas &canvas, double width, const SchoolLetterhead &letterhead, const QImage &logo,
                    const QString &title);
Item footerItem(const Canvas &canvas, const QDateTime &generatedAt);

// One right-aligned total line: label box 140 wide, 16 gap, value box 80 wide.
Item summaryRowItem(const Canvas &canvas, const QString &label, const QString &value, bool bold = false);
// Two plain rows, a 4-point gap, a grey rule 200 wide and the bold last row.
Items summaryBlock(const Canvas &canvas, const std::pair<QString, QString> &first,
                   const std::pair<QString, QString> &second, const std::pair<QString, QString> &last);

struct StatBox {
    QString label;
    QString value;
    QColor color;
};
// Boxes sharing the row's width equally, `spacing` apart.
Item statBoxRowItem(const Canvas &canvas, const QList<StatBox> &boxes, double spacing);

// The head of every page after the first: the document's identity at the left
// and right edges over a thin rule, so that loose pages find their way back.
Item continuationItem(const Canvas &canvas, const QString &left, const QString &right);

// Signature captions under lines `lineLength` long, one at each edge.
Item signatureRowItem(const Canvas &canvas, const QString &left, const QString &right, double lineLength);

struct ColumnLine {
    QString text;
    TextStyle style;
};
// A column of lines at the left edge beside a right-aligned column at the right.
Item twoColumnRowItem(const Canvas &canvas, double width, const QList<ColumnLine> &left,
                      const QList<ColumnLine> &right);

// What a document draws once the logo and the generation time are known.
struct PdfContext {
    Canvas &canvas;
    QImage logo;
    QDateTime generatedAt;
};
using PdfRenderer = std::function<void(PdfContext &)>;

// Awaits the letterhead's logo, takes the generation time once, then lays the
// document out on a worker thread and returns the file's bytes, in a future
// finished on the calling thread.
QFuture<QByteArray> buildPdf(const SchoolLetterhead &letterhead, const PageFrame &frame, const QString &title,
                             PdfRenderer render);

// Which output writes a document: the standard PDF fonts whenever they can
// show every letter of it (the default), or Qt's engine for every document, so
// that the two can be compared.
enum class PdfOutput { StandardFontsWhenPossible, QtEngineOnly };
void setPdfOutput(PdfOutput output);

// Renders one document synchronously (the worker-thread half of buildPdf).
QByteArray renderPdf(const PageFrame &frame, const QString &title, const QImage &logo, const QDateTime &generatedAt,
                     const PdfRenderer &render);

// Flowing pages with the letterhead on page 1 and the footer on every page.
void paintFlowingDocument(PdfContext &ctx, const PageFrame &frame, const SchoolLetterhead &letterhead,
                          const QString &title, const Items &body, const Item &continued = {});

}  // namespace lorvane::documents
