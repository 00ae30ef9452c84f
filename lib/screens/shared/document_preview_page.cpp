/*
 * Shows one line of text until the future delivers the PDF's bytes, then swaps it for a widget
 * made by the installed factory. The factory is shared by the whole program and is looked up when
 * the bytes arrive, so it may be installed after a page is created. A failed future, a missing
 * factory or a null widget all leave the line standing with a reason, and built() is emitted just
 * on success.
 */
#include "lib/screens/shared/document_preview_page.h"

#include "lib/utils/file_names.h"

#include "lib/theme/app_text.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/error.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

namespace {

DocumentPreviewPage::PreviewFactory &previewFactory()
{
    // A local static is created on first use, so setting or reading the factory does not depend on
    // the order in which static objects are initialised.
    static DocumentPreviewPage::PreviewFactory factory;
    return factory;
}

const QString kNoPreview = QStringLiteral("Documents cannot be previewed on this computer.");

}  // namespace

void DocumentPreviewPage::setPreviewFactory(PreviewFactory factory)
{
    previewFactory() = std::move(factory);
}

const DocumentPreviewPage::PreviewFactory &DocumentPreviewPage::installedPreviewFactory()
{
    return previewFactory();
}

DocumentPreviewPage::DocumentPreviewPage(const QString &title, QFuture<QByteArray> document, QWidget *parent)
    : DocumentPreviewPage(title, safeFileNamePart(title) + QStringLiteral(".pdf"), std::move(document), parent)
{
}

DocumentPreviewPage::DocumentPreviewPage(const QString &title, const QString &fileName, QFuture<QByteArray> document,
                                         QWidget *parent)
    : QWidget(parent), fileName_(fileName)
{
    setObjectName(QStringLiteral("DocumentPreviewPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.showBack = true;
    column->addWidget(new TopBar(title, options, this));
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);
    message_ = new QLabel(QStringLiteral("Preparing the document…"), this);
    message_->setObjectName(QStringLiteral("documentMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(message_);
    body_->addWidget(message_, 1);

    // The document is laid out off the UI thread; the preview gets the
    // finished bytes, so its own builder never waits.
    document
        .then(this,
              [this, title](const QByteArray &bytes) {
                  // Kept before the factory is checked, so document() returns the bytes even when
                  // no preview can be shown.
                  bytes_ = bytes;
                  if (!previewFactory()) {
                      showMessage(kNoPreview);
                      return;
                  }
                  printing::PreviewOptions preview;
                  // Saved under the page's own name, not a "document.pdf" of every page.
                  preview.jobName = title;
                  preview.fileName = fileName_;
                  // The builder holds its own copy of the bytes and ignores the layout it is
                  // passed, so a change of paper in the preview does not lay the document out
                  // again.
                  preview_ = previewFactory()([bytes](const QPageLayout &) { return bytes; }, preview, this);
                  if (!preview_) {
                      showMessage(kNoPreview);
                      return;
                  }
                  message_->hide();
                  body_->addWidget(preview_, 1);
                  emit built();
              })
        .onFailed(this, [this](const Error &error) {
            // This handler takes failures of type Error and adds their text; the one without an
            // argument after it takes whatever other exception is left, so the two must stay in
            // this order.
            showMessage(QStringLiteral("The document could not be created.\n") + error.message());
        })
        .onFailed(this, [this] { showMessage(QStringLiteral("The document could not be created.")); });
}

QString DocumentPreviewPage::message() const
{
    // isVisibleTo asks whether the label would show if the page did, so the text is also reported
    // before the page is on screen. After a successful build the label is hidden and the result is
    // empty.
    return message_->isVisibleTo(this) ? message_->text() : QString();
}

void DocumentPreviewPage::showMessage(const QString &text)
{
    message_->setText(text);
    message_->show();
}

}  // namespace lorvane
