#pragma once

#include <QDialog>
#include <QStringList>

class QStackedWidget;

namespace lorvane {

// The full-screen viewer of an announcement's pictures: one page per picture,
// swiped (or stepped with the arrow keys), zoomed with the wheel and panned by
// dragging; page dots when there are two or more. The cross, Escape or a tap
// anywhere else closes it.
class ImageLightbox : public QDialog {
    Q_OBJECT
public:
    ImageLightbox(const QStringList &urls, int initialIndex, QWidget *parent = nullptr);

    // Opens the viewer over the window of `anchor`.
    static ImageLightbox *showOver(QWidget *anchor, const QStringList &urls, int index);

    int index() const { return index_; }
    int pageCount() const { return int(urls_.size()); }
    void setIndex(int index);
    // The widths of the page dots as they will settle (none with fewer than two pages).
    QList<int> dotWidths() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutOverlay();

    QStringList urls_;
    int index_;
    QStackedWidget *pages_;
    QWidget *closeButton_;
    QWidget *dots_ = nullptr;
};

}  // namespace lorvane
