#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lorvane::teacher {

// A page pushed over the portal that shows one document through the printing
// plug-in's preview, offering print and share where the machine can. The
// document is built once, off the UI thread; a line says so until it is
// shown, and says why when it cannot be.
class PdfPreviewPage : public QWidget {
    Q_OBJECT
public:
    PdfPreviewPage(const QString &title, QFuture<QByteArray> document, QWidget *parent = nullptr);

    QWidget *preview() const { return preview_; }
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
};

}  // namespace lorvane::teacher
