#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/utils/document_export/document_export.h"
#include "platform/plugins/printing/printing_plugin.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace lorvane::accountant {

// The page pushed over the portal that shows one payment's receipt through
// the printing plug-in's preview, with print and share actions when the
// machine offers them. The receipt is built once the page is up; until then
// (and when it fails) a line says so in place of the pages.
class ReceiptPreviewPage : public QWidget {
    Q_OBJECT
public:
    // Makes the plug-in's preview widget for a built document.
    using PreviewFactory = DocumentPreviewPage::PreviewFactory;
    // The program installs the printing plug-in's preview; without one the
    // page says that previews are not available. Receipts and the other
    // documents share the one factory.
    static void setPreviewFactory(PreviewFactory factory);
    static const PreviewFactory &installedPreviewFactory();

    ReceiptPreviewPage(const FirestoreDoc &payment, const SchoolLetterhead &letterhead, QWidget *parent = nullptr);

    QString receiptNumber() const { return number_; }
    // The plug-in's preview once the receipt is built, else nullptr.
    QWidget *preview() const { return preview_; }
    QString message() const;

signals:
    // The receipt's bytes were handed to the preview.
    void built();

private:
    void showMessage(const QString &text);

    QString number_;
    QVBoxLayout *body_;
    QLabel *message_;
    QPointer<QWidget> preview_;
};

}  // namespace lorvane::accountant
