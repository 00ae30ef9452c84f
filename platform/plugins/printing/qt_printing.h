#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/plugins/printing/printing_plugin.h"

class QWidget;

namespace lorvane::engine {
class PluginRegistrar;
}
namespace lorvane::sharing {
class SharingPlugin;
}

namespace lorvane::printing {

// Qt PrintSupport behind the printing interface: QPrintDialog, the PDF's
// pages rendered onto QPrinter, and sharing through a save dialog.
class QtPrinting final : public QObject, public PrintingPlugin
{
    Q_OBJECT
    Q_INTERFACES(lorvane::printing::PrintingPlugin)

public:
    using PrinterCount = std::function<int()>;

    explicit QtPrinting(QWidget *dialogParent, QObject *parent = nullptr);
    // `sharing` is not owned; `printers` says how many printers are installed.
    QtPrinting(QWidget *dialogParent, sharing::SharingPlugin *sharing, PrinterCount printers,
               QObject *parent = nullptr);

    PrintingInfo info() const override;
    QFuture<bool> layoutPdf(DocumentBuilder builder, const QString &jobName) override;
    QFuture<bool> sharePdf(const QByteArray &document, const QString &fileName) override;
    QWidget *createPreview(DocumentBuilder builder, const PreviewOptions &options,
                           QWidget *parent = nullptr) override;

private:
    QPointer<QWidget> m_dialogParent;
    sharing::SharingPlugin *m_sharing = nullptr;
    PrinterCount m_printers;
};

// The plug-in's registration entry.
void registerPlugin(engine::PluginRegistrar *registrar);

}  // namespace lorvane::printing
