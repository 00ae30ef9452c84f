/*
 * Shows one payment's receipt as a PDF preview, starting with a line of text and swapping it for
 * the preview once the bytes are ready. The constructor starts the build and returns without
 * waiting; the continuations run with the page as their context, so they are dropped if the page
 * is destroyed first. A failure puts its text in the same label, and message() and preview() tell
 * callers how far the page has got.
 */
#include "lib/screens/accountant/receipt_preview_page.h"

#include "lib/models/payment.h"
#include "lib/utils/file_names.h"

#include "lib/theme/app_text.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lorvane::accountant {

void ReceiptPreviewPage::setPreviewFactory(PreviewFactory factory)
{
    DocumentPreviewPage::setPreviewFactory(std::move(factory));
}

const ReceiptPreviewPage::PreviewFactory &ReceiptPreviewPage::installedPreviewFactory()
{
    return DocumentPreviewPage::installedPreviewFactory();
}

ReceiptPreviewPage::ReceiptPreviewPage(const FirestoreDoc &payment, const SchoolLetterhead &letterhead,
                                       QWidget *parent)
    : QWidget(parent), number_(DocumentExport::receiptNumberFor(payment))
{
    setObjectName(QStringLiteral("ReceiptPreviewPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.showBack = true;
    column->addWidget(new TopBar(QStringLiteral("Receipt Preview"), options, this));
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);
    message_ = new QLabel(QStringLiteral("Preparing the receipt…"), this);
    message_->setObjectName(QStringLiteral("receiptMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(message_);
    body_->addWidget(message_, 1);

    // Checked before the build, so no PDF is made that could not be shown.
    if (!installedPreviewFactory()) {
        showMessage(QStringLiteral("Receipts cannot be previewed on this computer."));
        return;
    }
    const Payment paid = Payment::from(payment);
    const QString className = paid.className.value_or(QStringLiteral("—"));
    const QString studentName = paid.studentName.value_or(QStringLiteral("—"));
    // The receipt is laid out off the UI thread; the preview gets the finished
    // bytes, so its own builder never waits.
    DocumentExport::receiptPdf(className, payment, number_, letterhead, studentName)
        .then(this,
              [this](const QByteArray &bytes) {
                  // The factory is shared and can be replaced while the PDF is being made, so the
                  // check made before the build no longer settles it.
                  if (!installedPreviewFactory()) {
                      showMessage(QStringLiteral("Receipts cannot be previewed on this computer."));
                      return;
                  }
                  printing::PreviewOptions preview;
                  preview.jobName = QStringLiteral("Receipt ") + number_;
                  preview.fileName = safeFileNamePart(QStringLiteral("Receipt ") + number_) + QStringLiteral(".pdf");
                  // The builder holds its own copy of the bytes and ignores the page layout, so
                  // another paper choice gets the same document.
                  preview_ = installedPreviewFactory()([bytes](const QPageLayout &) { return bytes; }, preview, this);
                  if (!preview_) {
                      showMessage(QStringLiteral("Receipts cannot be previewed on this computer."));
                      return;
                  }
                  message_->hide();
                  body_->addWidget(preview_, 1);
                  emit built();
              })
        .onFailed(this, [this](const Error &error) {
            // This handler has to stay ahead of the one without an argument, which takes any
            // failure and would lose the error's own text.
            showMessage(QStringLiteral("The receipt could not be created.\n") + error.message());
        })
        .onFailed(this, [this] { showMessage(QStringLiteral("The receipt could not be created.")); });
}

// A label also counts as not visible while the page itself is not shown, so the preview is tested
// too: until there is one, the text comes back either way.
QString ReceiptPreviewPage::message() const
{
    return message_->isVisible() || !preview_ ? message_->text() : QString();
}

void ReceiptPreviewPage::showMessage(const QString &text)
{
    message_->setText(text);
    message_->show();
}

}  // namespace lorvane::accountant
