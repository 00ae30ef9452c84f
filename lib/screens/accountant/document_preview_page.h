#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace lorvane::accountant {

// A page pushed over the portal that previews one PDF document through the
// printing plug-in, with print and share actions when the machine offers them.
// The document is built once the page is up; until then (and when it fails) a
// line says so in place of the pages.
class DocumentPreviewPage : public QWidget {
    Q_OBJECT
public:
    DocumentPreviewPage(const QString &title, QFuture<QByteArray> document, QWidget *parent = nullptr);

    QWidget *preview() const { return preview_; }
    QString message() const;

signals:
    void built();

private:
    void showMessage(const QString &text);

    QVBoxLayout *body_;
    QLabel *message_;
    QPointer<QWidget> preview_;
};

}  // namespace lorvane::accountant
