#pragma once

#include <QBuffer>
#include <QPointer>
#include <QWidget>

#include "platform/plugins/printing/printing_plugin.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

namespace lorvane::printing {

// The pages of one generated PDF under an action bar. The document is built
// once the widget is up (so the page appears at once with a "Preparing"
// line), and a failure takes the place of the pages.
class PdfPreview : public QWidget
{
    Q_OBJECT

public:
    // `actions` performs print and share; printing and sharing are offered
    // only when both the options and the machine allow them.
    PdfPreview(DocumentBuilder builder, const PreviewOptions &options, const PrintingInfo &info,
               PrintingPlugin *actions, QWidget *parent = nullptr);
    ~PdfPreview() override;

    bool isReady() const { return m_ready; }
    QByteArray document() const { return m_bytes; }
    int pageCount() const;
    QString message() const;

signals:
    void ready();
    void failed(const QString &message);

private:
    void build();
    void showFailure(const QString &message);
    void print();
    void share();

    DocumentBuilder m_builder;
    PreviewOptions m_options;
    PrintingPlugin *m_actions = nullptr;
    QPointer<QObject> m_actionsObject;
    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfDocument *m_document = nullptr;
    QPdfView *m_view = nullptr;
    QLabel *m_message = nullptr;
    QToolButton *m_printButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    bool m_ready = false;
};

}  // namespace lorvane::printing
