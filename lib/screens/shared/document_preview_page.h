#pragma once

#include "platform/plugins/printing/printing_plugin.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace lorvane {

// A page pushed over a portal that shows a finished PDF (a term bill, a
// receipt, a report, a statement) through the printing plug-in's preview,
// which offers printing and sharing where the machine has them. The document
// keeps its own page size; until it is built (and when that fails) a line
// says so in place of the pages.
class DocumentPreviewPage : public QWidget {
    Q_OBJECT
public:
    using PreviewFactory =
        std::function<QWidget *(printing::DocumentBuilder, const printing::PreviewOptions &, QWidget *parent)>;
    // The program installs the printing plug-in's preview; without one the
    // page says that previews are not available.
    static void setPreviewFactory(PreviewFactory factory);
    // The installed factory (empty when none); other previews use it too.
    static const PreviewFactory &installedPreviewFactory();

    DocumentPreviewPage(const QString &title, QFuture<QByteArray> document, QWidget *parent = nullptr);
    // Saved as `fileName` (documentFileName: the kind and whom it is for)
    // rather than under the page's title.
    DocumentPreviewPage(const QString &title, const QString &fileName, QFuture<QByteArray> document,
                        QWidget *parent = nullptr);

    // The name the document is saved under.
    QString fileName() const { return fileName_; }

    QWidget *preview() const { return preview_; }
    // The bytes handed to the preview; empty until then.
    QByteArray document() const { return bytes_; }
    QString message() const;

signals:
    void built();

private:
    void showMessage(const QString &text);

    QVBoxLayout *body_;
    QLabel *message_;
    QPointer<QWidget> preview_;
    QByteArray bytes_;
    QString fileName_;
};

}  // namespace lorvane
