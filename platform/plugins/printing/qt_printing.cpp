/*
 * Takes a PDF made by a builder to paper, to a saved copy or to a preview. Printing does not
 * block: layoutPdf opens the dialog, returns a future at once and completes it from the dialog's
 * signals. The builder runs only after the user accepts, so that it gets the page layout chosen
 * there. Sharing goes through the sharing plug-in, whose result is reduced to a bool.
 */
#include "platform/plugins/printing/qt_printing.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPromise>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/engine/plugin_registrar.h"
#include "platform/plugins/printing/pdf_preview.h"
#include "platform/plugins/printing/pdf_printing.h"
#include "platform/plugins/sharing/desktop_sharing.h"

namespace lorvane::printing {

namespace {

void warn(const QString &message)
{
    std::fprintf(stderr, "lorvane: printing: %s\n", qUtf8Printable(message));
}

}  // namespace

// The sharing object takes this one as its QObject parent, so it is made in the body, after the
// delegated constructor has built the base, and is deleted along with it.
QtPrinting::QtPrinting(QWidget *dialogParent, QObject *parent)
    : QtPrinting(dialogParent, nullptr,
                 [] { return int(QPrinterInfo::availablePrinterNames().size()); }, parent)
{
    auto *sharing = new sharing::DesktopSharing(dialogParent, this);
    m_sharing = sharing;
}

QtPrinting::QtPrinting(QWidget *dialogParent, sharing::SharingPlugin *sharing,
                       PrinterCount printers, QObject *parent)
    : QObject(parent), m_dialogParent(dialogParent), m_sharing(sharing),
      m_printers(std::move(printers))
{
}

PrintingInfo QtPrinting::info() const
{
    PrintingInfo info;
    // Installed printers are counted anew on each call; without a counting function there is no
    // printing.
    info.canPrint = m_printers && m_printers() > 0;
    info.canShare = m_sharing != nullptr;
    info.canPreview = true;
    return info;
}

QFuture<bool> QtPrinting::layoutPdf(DocumentBuilder builder, const QString &jobName)
{
    // QPromise can only be moved, yet both handlers below complete it, so they share one.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(jobName);

    // The dialog keeps a bare pointer to the printer. The copy captured by the finished handler
    // keeps the printer alive after this function returns.
    auto *dialog = new QPrintDialog(printer.get(), m_dialogParent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Print"));
    connect(dialog, &QDialog::finished, dialog, [promise, printer, builder](int result) {
        bool printed = false;
        if (result == QDialog::Accepted) {
            QByteArray bytes;
            try {
                // If the builder throws, bytes stays empty; printPdf then refuses it as no PDF and
                // the future completes with false.
                bytes = builder ? builder(printer->pageLayout()) : QByteArray();
            } catch (const std::exception &e) {
                warn(QString::fromUtf8(e.what()));
            } catch (...) {
            }
            QString error;
            printed = printPdf(bytes, *printer, &error);
            if (!printed)
                warn(error);
        }
        promise->addResult(printed);
        promise->finish();
    });
    // A dialog deleted while open, for instance with its parent, may never emit finished; the
    // future would then end cancelled, without a result. After a normal finish this handler runs
    // too, and the check keeps it from adding a second result.
    connect(dialog, &QObject::destroyed, [promise] {
        if (promise->future().isFinished())
            return;
        promise->addResult(false);
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

QFuture<bool> QtPrinting::sharePdf(const QByteArray &document, const QString &fileName)
{
    if (!m_sharing) {
        QPromise<bool> promise;
        promise.start();
        promise.addResult(false);
        promise.finish();
        return promise.future();
    }
    // A dismissed dialog and a failed write both come out as false.
    return m_sharing->shareData(document, fileName).then([](const sharing::ShareResult &result) {
        return result.status == sharing::ShareStatus::success;
    });
}

QWidget *QtPrinting::createPreview(DocumentBuilder builder, const PreviewOptions &options,
                                   QWidget *parent)
{
    return new PdfPreview(std::move(builder), options, info(), this, parent);
}

void registerPlugin(engine::PluginRegistrar *registrar)
{
    registrar->setInstance(new QtPrinting(registrar->view()));
}

}  // namespace lorvane::printing
