/*
 * A checkable button drawn by hand, with a thumb that slides when the state changes. Both ways of
 * changing state end in animateThumb, which runs position_ to 0 or 1; each animation value
 * repaints the widget. Track colours follow isChecked and switch at once, while the thumb's place
 * and size follow position_.
 */
#include "lib/widgets/toggle_switch.h"

#include <QPainter>
#include <QVariantAnimation>

namespace lorvane {

ToggleSwitch::ToggleSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent), animation_(new QVariantAnimation(this))
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_->setDuration(150);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        position_ = value.toReal();
        update();
    });
}

void ToggleSwitch::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateThumb();
}

// QAbstractButton does not call checkStateSet for a change made from within nextCheckState, so a
// click needs its own start of the slide.
void ToggleSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    animateThumb();
}

void ToggleSwitch::animateThumb()
{
    const qreal target = isChecked() ? 1.0 : 0.0;
    animation_->stop();
    if (!isVisible()) {
        position_ = target;
        update();
        return;
    }
    // Starts from where the thumb is now, so a reversal at 0.6 slides back from 0.6 without a
    // jump.
    animation_->setStartValue(position_);
    animation_->setEndValue(target);
    animation_->start();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const bool on = isChecked();
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
    QColor trackColour = on ? pal.color(QPalette::Highlight) : pal.color(QPalette::Midlight);
    QColor outline = pal.color(QPalette::Dark);
    QColor thumb = on ? pal.color(QPalette::HighlightedText) : outline;
    if (!isEnabled()) {
        trackColour.setAlphaF(0.12f);
        outline.setAlphaF(0.12f);
        thumb.setAlphaF(0.38f);
    }
    p.setPen(on ? Qt::NoPen : QPen(outline, 2));
    p.setBrush(trackColour);
    // The 2-wide pen straddles its path, so the inset of 1 keeps the outline inside the 52 by 32
    // track.
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);
    // The thumb grows from 16 to 24 as it slides on, as the component set draws it.
    const qreal diameter = 16 + 8 * position_ + (isDown() ? 4 : 0);
    // The centre runs from 16 to 36 within the track: at 0.5 it is at 26, with a diameter of 20,
    // or 24 while pressed.
    const qreal centreX = track.left() + 16 + (track.width() - 32) * position_;
    p.setPen(Qt::NoPen);
    p.setBrush(thumb);
    p.drawEllipse(QPointF(centreX, track.center().y()), diameter / 2, diameter / 2);
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 18, 18);
    }
}

}  // namespace lorvane
