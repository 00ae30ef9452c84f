/*
 * Shows a message line first and replaces it with a preview widget once the future delivers the
 * document's bytes. If no preview can be made or the future fails, the line stays and gives the
 * reason. The page ends in one of these two states, and built() is emitted only for the first.
 */
#include "lib/screens/teacher/pages/pdf_preview_page.h"

#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/error.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lorvane::teacher {

PdfPreviewPage::PdfPreviewPage(const QString &title, QFuture<QByteArray> document, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PdfPreviewPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.showBack = true;
    column->addWidget(new TopBar(title, options, this));
    body_ = new QVBoxLayout;
    column->addLayout(body_, 1);
    message_ = textLabel(QStringLiteral("Preparing the document…"),
                         AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this, true);
    message_->setObjectName(QStringLiteral("previewMessage"));
    message_->setAlignment(Qt::AlignCenter);
    body_->addWidget(message_, 1);

    const QString unavailable = QStringLiteral("Documents cannot be previewed on this computer.");
    // Without a preview function the page stops here and attaches no handlers, so document() stays
    // empty.
    if (!printServices().preview) {
        showMessage(unavailable);
        return;
    }
    document
        .then(this,
              [this, unavailable](const QByteArray &bytes) {
                  // Kept before the preview is attempted, so document() returns the bytes even if
                  // no widget can be made.
                  bytes_ = bytes;
                  // Looked up again, because the check above ran before the document was ready.
                  const auto &makePreview = printServices().preview;
                  printing::PreviewOptions preview;
                  preview.jobName = QStringLiteral("Document");
                  preview.fileName = QStringLiteral("document.pdf");
                  // The document keeps its own page size whatever format the
                  // preview offers.
                  preview_ = makePreview ? makePreview([bytes](const QPageLayout &) { return bytes; }, preview, this)
                                         : nullptr;
                  if (!preview_) {
                      showMessage(unavailable);
                      return;
                  }
                  message_->hide();
                  body_->addWidget(preview_, 1);
                  // Emitted last, so receivers already find preview() set and the widget in the
                  // layout.
                  emit built();
              })
        .onFailed(this,
                  [this](const Error &error) {
                      showMessage(QStringLiteral("The document could not be created.\n") + error.message());
                  })
        .onFailed(this, [this] { showMessage(QStringLiteral("The document could not be created.")); });
}

// Asks whether the line would be visible if the page were, so the answer is right before the page
// is shown. It is empty once the preview has taken over.
QString PdfPreviewPage::message() const
{
    return message_->isVisibleTo(const_cast<PdfPreviewPage *>(this)) ? message_->text() : QString();
}

void PdfPreviewPage::showMessage(const QString &text)
{
    message_->setText(text);
    message_->show();
}

}  // namespace lorvane::teacher
