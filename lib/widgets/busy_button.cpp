#include "lib/widgets/busy_button.h"

#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/loading_ring.h"

#include <QAccessible>
#include "lib/theme/app_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace lorvane {

BusyButton::BusyButton(const QString &label, QWidget *parent, Look look)
    : QPushButton(label, parent), label_(label), look_(look), timer_(new QTimer(this))
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    if (look_ == Look::Inline)
        setIconSize(QSize(18, 18));
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = LoadingRing::nextAngle(angle_, look_ == Look::Ring ? 8 : 12);
        update();
    });
}

void BusyButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!busy_)
        return;
    QPainter p(this);
    if (look_ == Look::Inline) {
        // Where the style put the icon: left of the centred label.
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int total = iconSize().width() + 8 + textWidth;
        const QRectF arc((width() - total) / 2.0 + 2, (height() - iconSize().height()) / 2.0 + 2,
                         iconSize().width() - 4, iconSize().height() - 4);
        LoadingRing::paintArc(p, arc, angle_, palette().color(QPalette::Disabled, QPalette::ButtonText), 2);
        return;
    }
    const bool muted = look_ == Look::Muted;
    // The muted ring sits inside an 18-pixel square, as a spinner of that size.
    const qreal d = muted ? 14 : 16;
    const QRectF ring(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
    LoadingRing::paintArc(p, ring, angle_,
                          muted ? AppTheme::color(ThemeRole::OnSurfaceVariant) : palette().color(QPalette::ButtonText), 2);
}

QString BusyButton::workingName(const QString &label)
{
    return label + QStringLiteral(", working…");
}

void BusyButton::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    // The focused button stays enabled so the focus stays where the user
    // pressed; presses are refused while busy_ is set.
    if (busy && !hasFocus())
        setEnabled(false);
    if (!busy)
        setEnabled(true);
    if (look_ == Look::Inline) {
        // A blank icon of the same size keeps the label where it was.
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        setIcon(busy ? QIcon(blank) : icon_);
    } else {
        setText(busy ? QString() : label_);
    }
    // A button named apart from its label (an icon-only one) keeps that name.
    if (busy)
        idleName_ = accessibleName();
    setAccessibleName(busy ? workingName(idleName_) : idleName_);
    announceBusy();
    busy ? timer_->start() : timer_->stop();
    update();
}

void BusyButton::announceBusy()
{
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.busy = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // Orca speaks neither a new name of the control it is on as Qt reports it
    // (the event carries the control, not the text) nor that control taking
    // the focus again, but it speaks a notice as it appears. The window's
    // notice outlives the button: a sign-in that succeeds at once takes the
    // page away before Orca has asked what the notice said ("notification.").
    if (busy_)
        announce(this, accessibleName());
}

void BusyButton::setLabel(const QString &label)
{
    label_ = label;
    idleName_ = label;
    setAccessibleName(busy_ ? workingName(label) : label);
    if (!busy_ || look_ == Look::Inline)
        setText(label);
}

void BusyButton::setIdleIcon(const QIcon &icon)
{
    icon_ = icon;
    if (!busy_)
        setIcon(icon);
}

bool BusyButton::hitButton(const QPoint &pos) const
{
    return !busy_ && QPushButton::hitButton(pos);
}

bool BusyButton::event(QEvent *event)
{
    if (busy_ && event->type() == QEvent::Shortcut)
        return true;
    return QPushButton::event(event);
}

namespace {
bool pressesButton(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        return true;
    default:
        return false;
    }
}
}  // namespace

void BusyButton::keyPressEvent(QKeyEvent *event)
{
    if (busy_ && pressesButton(event)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void BusyButton::keyReleaseEvent(QKeyEvent *event)
{
    if (busy_ && pressesButton(event)) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void BusyButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    // Once the user has moved on, a busy button is just unavailable (another
    // window or a popup taking the keyboard for a while is no moving on).
    if (busy_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        setEnabled(false);
}

}  // namespace lorvane
