/*
 * Shows a content widget in a panel that slides up over a shade covering the window, and looks
 * after it until it is gone. Opening stacks handle, content and footer in the panel, remembers
 * which widget had the focus and starts the slide. Drags, window resizes and layout changes in the
 * content then go through one height calculation that places the panel. A single animation of the
 * panel's position serves both the opening and the closing slide; the end of the closing one hides
 * the sheet, hands the focus back, emits closed() and deletes it, so nothing may stop that slide
 * midway.
 */
#include "lib/widgets/bottom_sheet.h"

#include "lib/widgets/accessible_controls.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// Height of the handle's strip; panelHeight adds the same value to the content's height, so the
// two must stay in step.
constexpr int kHandleArea = 22;

// Where a content names no title: its heading, the largest text it shows
// (the first of equals); "Sheet" without one.
QString headingOf(QWidget *content)
{
    QString heading;
    qreal largest = 0;
    for (QLabel *label : content->findChildren<QLabel *>()) {
        // Sizes are compared in pixels; a font set in points is converted at 4/3, so 12 pt counts
        // as 16.
        const QFont font = label->font();
        const qreal size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
        const QString text = label->text().trimmed();
        // isHidden, not isVisible: open() asks before the sheet is shown, when no label is visible
        // yet.
        if (text.isEmpty() || label->isHidden() || label->textFormat() == Qt::RichText || text.contains(u'\n'))
            continue;
        if (size > largest) {
            largest = size;
            heading = text;
        }
    }
    return heading.isEmpty() ? QStringLiteral("Sheet") : heading;
}
constexpr qreal kCorner = 28;

// Rounds the top corners only, as the bottom edge sits on the window's edge; the shade shows
// through outside the curve.
class SheetPanel : public QWidget {
public:
    explicit SheetPanel(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r(rect());
        path.moveTo(r.bottomLeft());
        path.lineTo(r.left(), r.top() + kCorner);
        path.arcTo(QRectF(r.left(), r.top(), 2 * kCorner, 2 * kCorner), 180, -90);
        path.lineTo(r.right() - kCorner, r.top());
        path.arcTo(QRectF(r.right() - 2 * kCorner, r.top(), 2 * kCorner, 2 * kCorner), 90, -90);
        path.lineTo(r.bottomRight());
        path.closeSubpath();
        p.fillPath(path, palette().color(QPalette::Window));
    }
};

}  // namespace

// The grip at the top of the panel. It turns mouse events into drags of the sheet, whose private
// drag state it writes as a friend; without a starting height it is mere decoration.
class SheetHandle : public QWidget {
public:
    SheetHandle(BottomSheet *sheet, QWidget *parent) : QWidget(parent), sheet_(sheet)
    {
        setFixedHeight(kHandleArea);
        setAccessibleName(QStringLiteral("Drag handle"));
        if (sheet_->options_.initialHeightFraction) {
            setCursor(Qt::SizeVerCursor);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.4f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (sheet_->options_.initialHeightFraction) {
            // Global coordinates, because the handle moves with the panel during the drag and a
            // local position would shift under the pointer.
            sheet_->dragStartY_ = qRound(event->globalPosition().y());
            sheet_->dragStartHeight_ = sheet_->panel_->height();
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (sheet_->options_.initialHeightFraction && (event->buttons() & Qt::LeftButton)) {
            sheet_->dragTo(qRound(event->globalPosition().y()));
        }
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (sheet_->options_.initialHeightFraction) {
            sheet_->finishDrag();
        }
    }

private:
    // Not owned: the handle is a descendant of the sheet and goes with it.
    BottomSheet *sheet_;
};

BottomSheet *BottomSheet::open(QWidget *anchor, QWidget *content, const Options &options)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    auto *sheet = new BottomSheet(window, content, options);
    // Read before the sheet takes the focus below, or there would be nothing to return to on
    // closing.
    sheet->opener_ = QApplication::focusWidget();
    if (content->property(kTitle).toString().isEmpty())
        sheet->setAccessibleName(headingOf(content));
    sheet->show();
    sheet->raise();
    sheet->layoutPanel(true);
    sheet->setFocus();
    // The sheet's first control takes the focus: a screen reader says the
    // sheet's title (the group the focus enters) with it.
    QPointer<BottomSheet> opened(sheet);
    // Runs once control is back in the event loop. A control inside the sheet that has taken the
    // focus by then keeps it.
    QTimer::singleShot(0, sheet, [opened] {
        QWidget *focus = QApplication::focusWidget();
        if (opened && !opened->closing_ && (!focus || focus == opened.data() || !opened->isAncestorOf(focus)))
            focusFirstControl(opened->panel_);
    });
    return sheet;
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, const Options &options)
    : QWidget(window), options_(options), window_(window), panel_(new SheetPanel(this)), content_(content),
      slide_(new QPropertyAnimation(panel_, "pos", this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Named by its content's title where the content has one.
    const QString title = content->property(kTitle).toString();
    setAccessibleName(title.isEmpty() ? QStringLiteral("Sheet") : title);
    if (window_) {
        setGeometry(window_->rect());
        window_->installEventFilter(this);
    }
    auto *column = new QVBoxLayout(panel_);
    // The 16 pixels that stand in for a missing handle are counted again in panelHeight.
    column->setContentsMargins(0, options_.showHandle ? 0 : 16, 0, 0);
    column->setSpacing(0);
    if (options_.showHandle) {
        handle_ = new SheetHandle(this, panel_);
        column->addWidget(handle_);
    }
    if (options_.scrollable) {
        auto *scroll = new QScrollArea(panel_);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(content_);
        // The content's controls are the stops of the Tab key; the area
        // scrolls to each as it takes the focus.
        scroll->setFocusPolicy(Qt::NoFocus);
        column->addWidget(scroll, 1);
    } else {
        content_->setParent(panel_);
        column->addWidget(content_, 1);
    }
    if (options_.footer) {
        footer_ = options_.footer;
        footer_->setParent(panel_);
        column->addWidget(footer_);
    }
    // Content that grows once the sheet is open (rows and buttons added after,
    // a preview that arrives) makes the sheet grow with it.
    content_->installEventFilter(this);
    if (footer_)
        footer_->installEventFilter(this);
    slide_->setDuration(250);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
}

// A dragged height wins over the starting share, which wins over the content's own height; the
// maximum caps all three. In a window 1000 high with the default 0.92, content of 400 with a
// handle gives 422, and content of 1200 gives 920.
int BottomSheet::panelHeight() const
{
    const int windowHeight = height();
    const int maxHeight = qRound(windowHeight * options_.maxHeightFraction);
    if (draggedHeight_) {
        return qMin(*draggedHeight_, maxHeight);
    }
    if (options_.initialHeightFraction) {
        return qMin(qRound(windowHeight * *options_.initialHeightFraction), maxHeight);
    }
    const int width = panelGeometry(0).width();
    const int contentHeight =
        content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    int chrome = options_.showHandle ? kHandleArea : 16;
    // A hidden footer takes no room in the layout, so it adds nothing here.
    if (footer_ && !footer_->isHidden())
        chrome += footer_->hasHeightForWidth() ? footer_->heightForWidth(width) : footer_->sizeHint().height();
    return qMin(contentHeight + chrome, maxHeight);
}

QRect BottomSheet::panelGeometry(int height) const
{
    // Centred and resting on the bottom edge: a 1000 wide sheet with a maximum of 720 puts the
    // panel at x = 140.
    const int width = qMin(this->width(), options_.maxWidth);
    return QRect((this->width() - width) / 2, this->height() - height, width, height);
}

void BottomSheet::layoutPanel(bool animate)
{
    const QRect target = panelGeometry(panelHeight());
    // A slide still running would go on moving the panel away from the place set here.
    slide_->stop();
    panel_->resize(target.size());
    if (animate) {
        slide_->setStartValue(QPoint(target.x(), height()));
        slide_->setEndValue(target.topLeft());
        slide_->start();
    } else {
        panel_->move(target.topLeft());
    }
}

void BottomSheet::dragTo(int globalY)
{
    // The drag may go down to 0.6 of the minimum height, which leaves room to pull the sheet below
    // it and let go. With a height of 1000 and a minimum share of 0.5 that is 300, while
    // finishDrag dismisses below 500.
    const int minHeight = qRound(height() * options_.minHeightFraction * 0.6);
    const int maxHeight = qRound(height() * options_.maxHeightFraction);
    draggedHeight_ = qBound(minHeight, dragStartHeight_ + (dragStartY_ - globalY), maxHeight);
    layoutPanel(false);
}

void BottomSheet::finishDrag()
{
    // Pulled well below its smallest size: the user is throwing the sheet away.
    if (draggedHeight_ && *draggedHeight_ < qRound(height() * options_.minHeightFraction) &&
        options_.dismissible) {
        dismiss();
        return;
    }
    // A sheet that can't be dismissed springs back to its minimum. A press without a move leaves
    // no dragged height, so nothing changes.
    if (draggedHeight_) {
        draggedHeight_ = qMax(*draggedHeight_, qRound(height() * options_.minHeightFraction));
        layoutPanel(false);
    }
}

void BottomSheet::dismiss()
{
    // A second call during the slide would connect the closing steps twice and emit closed()
    // twice.
    if (closing_) {
        return;
    }
    closing_ = true;
    slide_->stop();
    // Starts from where the panel is now, so closing during the opening slide doesn't jump.
    slide_->setStartValue(panel_->pos());
    slide_->setEndValue(QPoint(panel_->x(), height()));
    slide_->setDuration(200);
    // Connected here and not in the constructor, or the end of the opening slide would close the
    // sheet.
    connect(slide_, &QPropertyAnimation::finished, this, [this] {
        QWidget *focus = QApplication::focusWidget();
        // Worked out before hide(), which moves the focus itself. A focus that has gone outside
        // the sheet is left alone.
        const bool focusInside = !focus || focus == this || isAncestorOf(focus);
        hide();
        // Back where the user was, told what the sheet did.
        if (focusInside && opener_ && opener_->isVisible() && opener_->isEnabled()) {
            if (outcome_.isEmpty())
                opener_->setFocus(Qt::OtherFocusReason);
            else
                announceAtField(opener_, outcome_);
        }
        // Receivers can still use the sheet and its content, as deleteLater waits for the event
        // loop.
        emit closed();
        deleteLater();
    });
    slide_->start();
}

void BottomSheet::followContent()
{
    // A dragged or starting height doesn't depend on the content, and a closing slide must keep
    // its target.
    if (closing_ || draggedHeight_ || options_.initialHeightFraction || !isVisible())
        return;
    const QRect target = panelGeometry(panelHeight());
    if (target.size() == panel_->size())
        return;
    panel_->resize(target.size());
    // During the opening slide only the target changes: content growing from 400 to 500 in a 1000
    // high sheet with a handle moves the end from y = 578 to 478.
    if (slide_->state() == QAbstractAnimation::Running)
        slide_->setEndValue(target.topLeft());
    else
        panel_->move(target.topLeft());
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == content_ || (footer_ && watched == footer_)) && event->type() == QEvent::LayoutRequest) {
        // After the content's layout has taken the change in.
        QTimer::singleShot(0, this, [this] { followContent(); });
    }
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        // layoutPanel stops the animation, and a stopped closing slide would never finish and
        // delete the sheet.
        if (!closing_) {
            layoutPanel(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 82));
}

// The sheet shows no focus of its own, and it covers the whole window:
// repainting it as it takes or gives up the focus (what QWidget does) would
// repaint the page under its shade on the first click into the sheet.
void BottomSheet::focusInEvent(QFocusEvent *) {}

void BottomSheet::focusOutEvent(QFocusEvent *) {}

// QWidget passes Tab from a child up to its parent, so presses made in the panel's controls arrive
// here too.
bool BottomSheet::focusNextPrevChild(bool next) { return moveFocusWithin(panel_, next); }

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    // Clicks that the panel's widgets ignore also arrive here, hence the check. The event stays
    // accepted, so it doesn't travel on to the window.
    if (options_.dismissible && !panel_->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && options_.dismissible) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lorvane
