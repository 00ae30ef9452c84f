/*
 * Builds the pieces of the navigation frames: the brand row, the divider and the entry that paints
 * its own icon, label and pill. An entry's look is fixed when it is made; after that setLabelled
 * and setSelected change its state and ask for a repaint. The pill's colour lives in pillColor_,
 * which the animation writes step by step and paintEvent reads. The size hints and paintEvent work
 * from the same look, so a change to the spacing in one has to be checked against the other.
 */
#include "lib/widgets/shell/sidebar_parts.h"

#include "lib/theme/app_colors.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace lorvane::shell_detail {

QWidget *makeBrandRow(bool labelled, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(labelled ? 16 : 0, 20, labelled ? 16 : 0, 16);
    layout->setSpacing(10);
    auto *logo = new QLabel(row);
    logo->setFixedSize(36, 36);
    const QPixmap pixmap(shell::logoPath());
    if (!pixmap.isNull()) {
        // Scaled to 72 pixels at a pixel ratio of 2, the logo covers 36 points and stays sharp on
        // dense screens. When no logo file is found the label stays empty but keeps its 36 × 36
        // place.
        QPixmap scaled = pixmap.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2.0);
        logo->setPixmap(scaled);
    }
    logo->setAccessibleName(QStringLiteral("Lorvane logo"));
    if (!labelled) {
        // A stretch on both sides centres the logo in the narrow rail.
        layout->addStretch();
        layout->addWidget(logo);
        layout->addStretch();
        return row;
    }
    layout->addWidget(logo);
    auto *name = new QLabel(QStringLiteral("Lorvane"), row);
    name->setObjectName(QStringLiteral("brandName"));
    AppText::headlineMd(AppColors::white()).withWeight(700).applyTo(name);
    layout->addWidget(name);
    layout->addStretch();
    return row;
}

QWidget *makeDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget paints no background of its own; with this set Qt fills it with the palette's
    // Window colour chosen below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, AppColors::withOpacity(AppColors::white(), 0.10));
    line->setPalette(palette);
    return line;
}

// A null activeIcon falls back to the plain icon, so paintEvent has an icon to draw in both
// states. Focus comes by Tab only, so a click with the mouse does not leave the dotted focus frame
// on the entry.
NavEntry::NavEntry(const QIcon &icon, const QIcon &activeIcon, const QString &label, Look look, QWidget *parent)
    : QAbstractButton(parent), icon_(icon), activeIcon_(activeIcon.isNull() ? icon : activeIcon), label_(label),
      look_(std::move(look)), animation_(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    animation_->setDuration(look_.pillAnimationMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        pillColor_ = value.value<QColor>();
        update();
    });
    setSizePolicy(look_.shape == Shape::Row ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NavEntry::setLabelled(bool labelled)
{
    if (labelled_ == labelled)
        return;
    labelled_ = labelled;
    // The size hint of a row depends on whether it is labelled, so the layout must ask for it
    // again. A column entry shows its label in either case.
    updateGeometry();
    update();
}

void NavEntry::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    // Which page is current, for those who cannot see the pill.
    setAccessibleDescription(selected ? QStringLiteral("Current page") : QString());
    // Without a pill only the icon and the text colour change, and there is nothing to animate.
    if (!look_.pill)
        return update();
    // The unselected end is orange at zero opacity, not Qt::transparent, which is black at zero
    // opacity: blending towards that would darken the pill as it fades.
    const QColor target = selected ? AppColors::orange() : AppColors::withOpacity(AppColors::orange(), 0.0);
    animation_->stop();
    // A run that is interrupted goes on from the colour last drawn, so quick changes of selection
    // do not jump. A pill with no opacity starts from clear orange for the same reason as the
    // target.
    animation_->setStartValue(pillColor_.alpha() == 0 ? AppColors::withOpacity(AppColors::orange(), 0.0) : pillColor_);
    animation_->setEndValue(target);
    // A hidden entry takes its final colour at once, so it does not appear later in the middle of
    // a fade.
    if (isVisible()) {
        animation_->start();
    } else {
        pillColor_ = target;
    }
    update();
}

QSize NavEntry::sizeHint() const
{
    if (look_.shape == Shape::Column) {
        const QFontMetrics metrics(look_.labelStyle.font);
        const int width = qMax(look_.iconSize, metrics.horizontalAdvance(label_)) + 24;
        return {width, look_.height};
    }
    if (!labelled_)
        return {look_.iconSize + 24, look_.height};
    // Measured in the selected style whichever state the entry is in, so selecting it does not
    // change the hint and shift the layout.
    const QFontMetrics metrics(look_.selectedLabelStyle.font);
    return {look_.iconSize + 40 + metrics.horizontalAdvance(label_), look_.height};
}

QSize NavEntry::minimumSizeHint() const
{
    // Leaves out the label, so a layout may squeeze the entry below its text; paintEvent then
    // shortens the text with an ellipsis.
    return {look_.iconSize + 16, look_.height};
}

void NavEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = selected_ ? look_.selectedColor : look_.unselectedColor;
    const QIcon &icon = selected_ ? activeIcon_ : icon_;
    const QRectF area = rect();

    if (look_.shape == Shape::Column) {
        const TextStyle &style = look_.labelStyle;
        const QFontMetricsF metrics(style.font);
        const qreal textWidth = metrics.horizontalAdvance(label_);
        const qreal contentHeight = look_.iconSize + 4 + metrics.height();
        // The pill is 24 wider than the wider of icon and label, but stays within the entry less
        // 4. With a 22 icon, a 40 wide label and an entry 100 wide it is min(96, 64) = 64.
        const qreal pillWidth = qMin(area.width() - 4, qMax<qreal>(look_.iconSize, textWidth) + 24);
        const QRectF pill(area.center().x() - pillWidth / 2, area.center().y() - contentHeight / 2 - 6, pillWidth,
                          contentHeight + 12);
        if (look_.pill && pillColor_.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(pillColor_);
            p.drawRoundedRect(pill, 12, 12);
        }
        const QRectF iconRect(area.center().x() - look_.iconSize / 2.0, pill.top() + 6, look_.iconSize,
                              look_.iconSize);
        paintTintedIcon(p, icon, iconRect, fg);
        p.setFont(style.font);
        p.setPen(fg);
        const QRectF textRect(pill.left(), iconRect.bottom() + 4, pill.width(), metrics.height());
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
                   metrics.elidedText(label_, Qt::ElideRight, textRect.width()));
    } else {
        const QRectF pill = area.adjusted(labelled_ ? 12 : 12, 2, labelled_ ? -12 : -12, -2);
        if (look_.pill && pillColor_.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(pillColor_);
            p.drawRoundedRect(pill, 10, 10);
        }
        if (!labelled_) {
            const QRectF iconRect(area.center().x() - look_.iconSize / 2.0, area.center().y() - look_.iconSize / 2.0,
                                  look_.iconSize, look_.iconSize);
            paintTintedIcon(p, icon, iconRect, fg);
        } else {
            const QRectF iconRect(pill.left() + 12, area.center().y() - look_.iconSize / 2.0, look_.iconSize,
                                  look_.iconSize);
            paintTintedIcon(p, icon, iconRect, fg);
            const TextStyle &style = selected_ ? look_.selectedLabelStyle : look_.labelStyle;
            p.setFont(style.font);
            p.setPen(fg);
            // The text starts 12 after the icon and ends 8 before the pill's right edge. In an
            // entry 220 wide with a 22 icon, the pill spans 12 to 208, the icon 24 to 46 and the
            // text 58 to 200.
            const QRectF textRect(iconRect.right() + 12, area.top(), pill.right() - iconRect.right() - 20,
                                  area.height());
            p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(style.font).elidedText(label_, Qt::ElideRight, textRect.width()));
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(AppColors::withOpacity(AppColors::white(), 0.5), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(2, 1, -2, -1), 8, 8);
    }
}

}  // namespace lorvane::shell_detail
