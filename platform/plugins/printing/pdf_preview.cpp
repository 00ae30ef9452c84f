/*
 * Shows a generated PDF with print and share buttons. The constructor lays out the widgets and
 * queues build(), which calls the builder once, loads the bytes through m_buffer and either
 * reveals the pages and emits ready(), or calls showFailure and emits failed(). m_ready marks the
 * success and gates the page count and both actions, which work on the very bytes being shown.
 */
#include "platform/plugins/printing/pdf_preview.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace lorvane::printing {

namespace {

QToolButton *actionButton(const QString &text, const QString &iconName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setIcon(QIcon::fromTheme(iconName));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setEnabled(false);  // until the document is there
    return button;
}

}  // namespace

PdfPreview::PdfPreview(DocumentBuilder builder, const PreviewOptions &options,
                       const PrintingInfo &info, PrintingPlugin *actions, QWidget *parent)
    : QWidget(parent),
      m_builder(std::move(builder)),
      m_options(options),
      m_actions(actions),
      m_actionsObject(dynamic_cast<QObject *>(actions))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    bar->addStretch();
    m_printButton = actionButton(tr("Print"), QStringLiteral("document-print"), this);
    m_shareButton = actionButton(tr("Share"), QStringLiteral("document-send"), this);
    m_printButton->setVisible(options.allowPrinting && info.canPrint);
    m_shareButton->setVisible(options.allowSharing && info.canShare);
    bar->addWidget(m_printButton);
    bar->addWidget(m_shareButton);
    layout->addLayout(bar);

    m_message = new QLabel(tr("Preparing document…"), this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message, 1);

    m_document = new QPdfDocument(this);
    m_view = new QPdfView(this);
    m_view->setDocument(m_document);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // The message and the pages take turns in the same space, as a hidden widget takes no room in
    // a layout.
    m_view->setVisible(false);
    layout->addWidget(m_view, 1);

    connect(m_printButton, &QToolButton::clicked, this, &PdfPreview::print);
    connect(m_shareButton, &QToolButton::clicked, this, &PdfPreview::share);
    // Queued, so the creator can connect to ready() and failed() before either is emitted.
    QTimer::singleShot(0, this, &PdfPreview::build);
}

PdfPreview::~PdfPreview()
{
    // The document reads from the buffer; close it before the buffer goes.
    m_document->close();
}

int PdfPreview::pageCount() const
{
    return m_ready ? m_document->pageCount() : 0;
}

QString PdfPreview::message() const
{
    // Readiness is tested too, because isVisible() is false for the label while the preview itself
    // is not shown.
    return m_message->isVisible() || !m_ready ? m_message->text() : QString();
}

void PdfPreview::build()
{
    QByteArray bytes;
    QString detail;
    try {
        bytes = m_builder ? m_builder(m_options.format) : QByteArray();
    } catch (const std::exception &e) {
        detail = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // A missing builder, an empty result and an exception all end here; only a std::exception adds
    // a detail line.
    if (bytes.isEmpty()) {
        showFailure(detail);
        return;
    }

    m_bytes = bytes;
    // QBuffer accepts new data only while closed, so this comes before open().
    m_buffer.setData(m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    m_document->load(&m_buffer);
    // A buffer is random-access, so load() has finished by now and the status is final.
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() <= 0) {
        showFailure(tr("The document is not a readable PDF."));
        return;
    }

    m_ready = true;
    m_message->setVisible(false);
    m_view->setVisible(true);
    m_printButton->setEnabled(true);
    m_shareButton->setEnabled(true);
    emit ready();
}

// The detail goes on a second line under the general text. The buttons stay disabled, since only a
// successful build() enables them.
void PdfPreview::showFailure(const QString &detail)
{
    QString text = tr("The document could not be created.");
    if (!detail.isEmpty())
        text += u'\n' + detail;
    m_message->setText(text);
    m_message->setVisible(true);
    m_view->setVisible(false);
    emit failed(text);
}

void PdfPreview::print()
{
    if (!m_ready || !m_actionsObject)
        return;
    const QByteArray bytes = m_bytes;
    // The page layout is ignored: the document is already made and is printed as shown. The lambda
    // holds its own reference to the bytes, so it does not depend on this widget.
    m_actions->layoutPdf([bytes](const QPageLayout &) { return bytes; }, m_options.jobName);
}

void PdfPreview::share()
{
    if (!m_ready || !m_actionsObject)
        return;
    m_actions->sharePdf(m_bytes, m_options.fileName);
}

}  // namespace lorvane::printing
