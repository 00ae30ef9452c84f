/*
 * Shows pictures in a dark modal dialog, one stacked page per address, with the cross and the dots
 * laid over them by hand. Each page fetches its own picture and reads the mouse itself: it keeps
 * zoom and pan to itself, but calls back into the dialog to close it or to change page. Swipes and
 * arrow keys both go through setIndex(), which checks the range and moves the stack and the dots
 * together. resizeEvent() places the overlay, since no layout manages it.
 */
#include "lib/screens/shared/image_lightbox.h"

#include "lib/theme/app_colors.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace lorvane {

namespace {

// Zoom is relative to the fitted size, so 1.0 is the whole picture. The code compares with
// kMinZoom exactly, which works because qBound returns that very value at the lower end.
constexpr qreal kMinZoom = 1.0;
constexpr qreal kMaxZoom = 4.0;

// One picture, fitted inside the page; the wheel zooms, a drag pans a zoomed
// picture and swipes an unzoomed one; a click without a drag closes the viewer.
class ImagePage : public QWidget {
public:
    ImagePage(const QString &url, ImageLightbox *box, QWidget *parent) : QWidget(parent), box_(box)
    {
        // The page can be deleted while its picture is still loading, so the callback checks the
        // pointer first. Bytes that cannot be decoded leave the pixmap null, and paintEvent() then
        // draws nothing.
        QPointer<ImagePage> self(this);
        shell::ImageSource::fetch(url).then(this, [self](const QByteArray &bytes) {
            if (!self)
                return;
            self->pixmap_.loadFromData(bytes);
            self->update();
        }).onFailed(this, [] {});  // the page stays empty
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (pixmap_.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 2000x1000 picture in an 800x600 page fits as 800x400; at zoom 1.5 it becomes 1200x600,
        // and with no pan its left edge lies at 400 - 600 = -200.
        const QSizeF fitted = QSizeF(pixmap_.size()).scaled(size(), Qt::KeepAspectRatio) * zoom_;
        const QRectF target(width() / 2.0 - fitted.width() / 2 + pan_.x(), height() / 2.0 - fitted.height() / 2 + pan_.y(),
                            fitted.width(), fitted.height());
        p.drawPixmap(target, pixmap_, QRectF(pixmap_.rect()));
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // Only the direction of the wheel counts, not its amount. From the fitted size the tenth
        // step up would give about 4.05 and is held at 4.
        const qreal step = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        zoom_ = qBound(kMinZoom, zoom_ * step, kMaxZoom);
        // Back at the fitted size the pan is dropped; dragging no longer pans there, so a leftover
        // offset would leave the picture off centre.
        if (zoom_ == kMinZoom)
            pan_ = {};
        update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        pressAt_ = event->position();
        lastAt_ = pressAt_;
        dragged_ = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPointF delta = event->position() - lastAt_;
        lastAt_ = event->position();
        // Once set, this stays until the next press, so dragging away and back is not taken for a
        // click, while a jitter of up to 8 pixels still is.
        if ((event->position() - pressAt_).manhattanLength() > 8)
            dragged_ = true;
        if (zoom_ > kMinZoom) {
            pan_ += delta;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPointF total = event->position() - pressAt_;
        if (!dragged_) {
            box_->reject();
            return;
        }
        // A swipe must pass 60 pixels and be more sideways than vertical: (-80, 20) asks for the
        // next page, (80, 20) for the previous one. At either end setIndex() refuses the step.
        if (zoom_ == kMinZoom && qAbs(total.x()) > 60 && qAbs(total.x()) > qAbs(total.y()))
            box_->setIndex(box_->index() + (total.x() < 0 ? 1 : -1));
    }

private:
    ImageLightbox *box_;
    QPixmap pixmap_;
    qreal zoom_ = 1.0;
    QPointF pan_;
    QPointF pressAt_, lastAt_;
    bool dragged_ = false;
};

// The row of page dots; the current one is wide and white.
class PageDots : public QWidget {
public:
    // `current` must be a valid index below `count`, as it is used to index the widths at once.
    PageDots(int count, int current, QWidget *parent) : QWidget(parent), widths_(count, 8.0), current_(current)
    {
        widths_[current] = 20;
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(200);
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // from_ is filled by setCurrent() before the animation starts. Halfway, the dot being
            // left and the one being entered are both 14 wide.
            const qreal t = v.toReal();
            for (int i = 0; i < widths_.size(); ++i)
                widths_[i] = from_[i] + (target(i) - from_[i]) * t;
            update();
        });
        setFixedHeight(8);
        // One wide dot, the narrow ones and the gaps: three dots take 20 + 16 + 12 = 48. The sum
        // stays the same during the animation, as one dot shrinks by what the other grows.
        setFixedWidth(20 + (count - 1) * 8 + (count - 1) * 6);
    }
    void setCurrent(int current)
    {
        current_ = current;
        // Starting from the widths as drawn now lets a change in mid-animation go on without a
        // jump.
        from_ = widths_;
        animation_->stop();
        animation_->start();
    }
    int target(int i) const { return i == current_ ? 20 : 8; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        for (int i = 0; i < widths_.size(); ++i) {
            p.setBrush(i == current_ ? AppColors::white() : AppColors::withOpacity(AppColors::white(), 0.54));
            p.drawRoundedRect(QRectF(x, 0, widths_[i], 8), 4, 4);
            x += widths_[i] + 6;
        }
    }

private:
    QList<qreal> widths_;
    QList<qreal> from_;
    int current_;
    QVariantAnimation *animation_;
};

class CloseButton : public QToolButton {
public:
    explicit CloseButton(QWidget *parent) : QToolButton(parent)
    {
        setAccessibleName(QStringLiteral("Close"));
        setToolTip(QStringLiteral("Close"));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // This paints without the base class, so the disc is also the only sign of keyboard focus.
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::withOpacity(AppColors::white(), 0.15));
            p.drawEllipse(QRectF(rect()));
        }
        paintTintedIcon(p, ShellIcons::close(), QRectF(rect()).adjusted(10, 10, -10, -10), AppColors::white());
    }
};

}  // namespace

// The start index is clamped: 7 with three pictures becomes 2, and an empty list gives 0. All
// pages are built here, so every picture starts loading when the viewer is made.
ImageLightbox::ImageLightbox(const QStringList &urls, int initialIndex, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint), urls_(urls), index_(qBound(0, initialIndex, qMax(0, int(urls.size()) - 1)))
{
    setObjectName(QStringLiteral("imageLightbox"));
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    pages_ = new QStackedWidget(this);
    for (const QString &url : urls_)
        pages_->addWidget(new ImagePage(url, this, pages_));
    if (!urls_.isEmpty())
        pages_->setCurrentIndex(index_);
    auto *close = new CloseButton(this);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    closeButton_ = close;
    if (urls_.size() >= 2)
        dots_ = new PageDots(int(urls_.size()), index_, this);
}

ImageLightbox *ImageLightbox::showOver(QWidget *anchor, const QStringList &urls, int index)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    auto *box = new ImageLightbox(urls, index, window);
    // The box deletes itself on closing, so the returned pointer must not be used after that.
    // open() does not wait for the user.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (window)
        box->setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    box->open();
    return box;
}

void ImageLightbox::setIndex(int index)
{
    // Callers pass index plus or minus one unchecked and rely on this refusal at the ends; there
    // is no wrapping round.
    if (index < 0 || index >= urls_.size() || index == index_)
        return;
    index_ = index;
    pages_->setCurrentIndex(index);
    if (dots_)
        static_cast<PageDots *>(dots_)->setCurrent(index);
}

QList<int> ImageLightbox::dotWidths() const
{
    QList<int> widths;
    if (urls_.size() < 2)
        return widths;
    for (int i = 0; i < urls_.size(); ++i)
        widths << (i == index_ ? 20 : 8);
    return widths;
}

void ImageLightbox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::withOpacity(QColor(Qt::black), 0.87));
}

void ImageLightbox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Right)
        return setIndex(index_ + 1);
    if (event->key() == Qt::Key_Left)
        return setIndex(index_ - 1);
    // Escape closes the viewer through the base class, so unhandled keys must be passed on.
    QDialog::keyPressEvent(event);
}

void ImageLightbox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutOverlay();
}

void ImageLightbox::layoutOverlay()
{
    // The pages fill the whole dialog, so the cross and the dots must be raised above them to be
    // seen and clicked.
    pages_->setGeometry(rect());
    closeButton_->move(width() - closeButton_->width() - 16, 16);
    closeButton_->raise();
    if (dots_) {
        dots_->move((width() - dots_->width()) / 2, height() - 40);
        dots_->raise();
    }
}

}  // namespace lorvane
