/*
 * Paints and handles a small pill-shaped button whose kind decides how it reacts. Choice chips
 * toggle, removable chips emit removeRequested and leave the removal to the listener, and display
 * chips ignore the mouse and take no focus. Size and painting share hasLeading and the same
 * constants, so whatever changes the leading mark must also call updateGeometry.
 */
#include "lib/widgets/chip.h"

#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/paint_utils.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace lorvane {
namespace {

constexpr int kHeight = 32;
constexpr int kChipPadX = 12;
constexpr int kIconSize = 16;
constexpr int kIconGap = 6;

// Moves each channel from base towards over: 1.0 towards 0.0 by 0.14 gives 0.86. Alpha is not
// carried over, so the result is opaque.
QColor mixedColour(const QColor &base, const QColor &over, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

// The corners are fractions of the box, so the tick scales with it.
void drawTick(QPainter &p, const QRectF &box, const QColor &color)
{
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.75);
    tick.lineTo(box.left() + box.width() * 0.84, box.top() + box.height() * 0.28);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

}  // namespace

Chip::Chip(const QString &text, Kind kind, QWidget *parent) : QAbstractButton(parent), kind_(kind)
{
    installAccessibleControls();
    setText(text);
    setAccessibleName(text);
    setFont(AppText::labelSm().withSize(13).font);
    // Display chips are checkable too, so that code can mark the current one with setChecked;
    // hitButton keeps clicks from doing so.
    setCheckable(kind_ == Kind::Choice || kind_ == Kind::Display);
    setCursor(kind_ == Kind::Display ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setFocusPolicy(kind_ == Kind::Display ? Qt::NoFocus : Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (kind_ == Kind::Removable) {
        setAccessibleDescription(QStringLiteral("Press Delete to remove"));
    }
    // A selected chip grows by its tick, as the component set's filter chips do.
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

void Chip::setDone(bool done)
{
    done_ = done;
    updateGeometry();
    update();
}

void Chip::setOneOfSet(bool oneOfSet)
{
    setProperty(kOneOfSet, oneOfSet);
}

void Chip::setLeadingIcon(const QIcon &icon)
{
    leading_ = icon;
    updateGeometry();
    update();
}

// An icon, a selected choice or a finished display step fills the one leading slot. A choice chip
// with an icon therefore keeps its width when selected.
bool Chip::hasLeading() const
{
    return !leading_.isNull() || (kind_ == Kind::Choice && isChecked()) || (kind_ == Kind::Display && done_);
}

// A removable chip with 50 pixels of text and no icon is 50 + 24 + 22 = 96 wide. Rounding up keeps
// a fractional text width from being cut short.
QSize Chip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(text()) + 2 * kChipPadX;
    if (hasLeading()) {
        width += kIconSize + kIconGap;
    }
    if (kind_ == Kind::Removable) {
        width += kIconSize + kIconGap;
    }
    return {int(std::ceil(width)), kHeight};
}

QRectF Chip::removeMarkRect() const
{
    return QRectF(width() - kChipPadX - kIconSize + 2, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
}

// QAbstractButton asks this before reacting to a press, so returning false makes display chips
// inert to the mouse.
bool Chip::hitButton(const QPoint &pos) const
{
    return kind_ != Kind::Display && rect().contains(pos);
}

void Chip::mouseReleaseEvent(QMouseEvent *event)
{
    // isDown() requires the press to have begun on this chip. The 6 pixel margin enlarges the 16
    // pixel mark to a 28 pixel target, nearly the full height of the chip.
    if (kind_ == Kind::Removable && event->button() == Qt::LeftButton && isDown() &&
        removeMarkRect().adjusted(-6, -6, 6, 6).contains(event->position())) {
        // The base handler is skipped so that no click is emitted, which means the pressed state
        // has to be cleared here.
        setDown(false);
        emit removeRequested();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void Chip::keyPressEvent(QKeyEvent *event)
{
    // Gives keyboard users the same removal as the mark; other keys, such as Space, keep their
    // usual button behaviour.
    if (kind_ == Kind::Removable && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        emit removeRequested();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Chip::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Chip::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = pal.color(QPalette::Highlight);
    const QColor surface = pal.color(QPalette::Base);
    const QColor textColour = pal.color(QPalette::WindowText);
    const bool selected = isChecked();
    // The tints stack: selection mixes in 14% of the accent, and hovering adds 6% to whichever
    // background results, so a selected chip still responds to the pointer.
    QColor background = selected ? mixedColour(surface, accent, 0.14) : surface;
    if (hovered_ && isEnabled() && kind_ != Kind::Display) {
        background = mixedColour(background, accent, 0.06);
    }
    const QColor border = selected ? accent : pal.color(QPalette::Mid);
    // Disabled wins over selected. On a dark window, with lightness below 128, selected text keeps
    // the normal text colour instead of the accent.
    const QColor foreground = !isEnabled() ? pal.color(QPalette::Disabled, QPalette::WindowText)
                              : selected  ? (pal.color(QPalette::Window).lightness() < 128 ? textColour : accent)
                                          : textColour;
    // The half-pixel inset centres the 1 pixel border on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(background);
    p.drawRoundedRect(r, 8, 8);
    if (hasFocus()) {
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
    }

    qreal x = kChipPadX;
    const QRectF iconBox(x, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    if (!leading_.isNull()) {
        paintTintedIcon(p, leading_, iconBox, foreground);
        x += kIconSize + kIconGap;
    } else if (hasLeading()) {
        drawTick(p, iconBox, foreground);
        x += kIconSize + kIconGap;
    }
    p.setFont(font());
    p.setPen(foreground);
    // The text ends before the close mark or the right padding. In the 96 pixel example the mark
    // starts at 70, so text has 12 to 64, enough for its 50 pixels.
    const qreal right = kind_ == Kind::Removable ? removeMarkRect().left() - kIconGap : width() - kChipPadX;
    p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (kind_ == Kind::Removable) {
        // Shrinks the 16 pixel box to an 8 pixel cross; the click area is still based on the full
        // box.
        const QRectF m = removeMarkRect().adjusted(4, 4, -4, -4);
        p.setPen(QPen(foreground, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(m.topLeft(), m.bottomRight());
        p.drawLine(m.topRight(), m.bottomLeft());
    }
}

}  // namespace lorvane
