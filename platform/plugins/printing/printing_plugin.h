#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QtPlugin>
#include <functional>

class QWidget;

namespace lorvane::printing {

// What this machine can do with a PDF.
struct PrintingInfo {
    bool canPrint = false;    // a printer is installed
    bool canShare = false;    // a copy can be handed on (saved)
    bool canPreview = false;  // pages can be shown on screen
};

// Builds the bytes of a PDF when the plug-in needs them. The page format is
// what the dialog or preview offers; builders may ignore it and keep the
// document's own page size. An empty result or an exception means the
// document could not be made.
using DocumentBuilder = std::function<QByteArray(const QPageLayout &format)>;

struct PreviewOptions {
    bool allowPrinting = true;  // offered only when the machine can print as well
    bool allowSharing = true;   // offered only when the machine can share as well
    QString jobName = QStringLiteral("Document");
    QString fileName = QStringLiteral("document.pdf");
    QPageLayout format{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
};

class PrintingPlugin
{
public:
    static constexpr char registrationName[] = "printing";

    virtual ~PrintingPlugin() = default;

    virtual PrintingInfo info() const = 0;

    // The system print dialog, then the document printed on the chosen
    // printer. Completes with true once the job is sent, false when the user
    // cancelled or the document could not be built or printed.
    virtual QFuture<bool> layoutPdf(DocumentBuilder builder, const QString &jobName) = 0;

    // Hands finished PDF bytes on under a file name (the sharing dialog).
    virtual QFuture<bool> sharePdf(const QByteArray &document, const QString &fileName) = 0;

    // A widget that shows the document's pages with an action bar (print,
    // share) as options and availability allow, or a message in place of the
    // pages when the document cannot be built. The caller owns it.
    virtual QWidget *createPreview(DocumentBuilder builder, const PreviewOptions &options,
                                   QWidget *parent = nullptr) = 0;
};

}  // namespace lorvane::printing

Q_DECLARE_INTERFACE(lorvane::printing::PrintingPlugin, "org.lorvane.plugins.Printing/1")
