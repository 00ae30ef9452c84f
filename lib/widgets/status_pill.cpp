#include "lib/widgets/status_pill.h"

#include "lib/theme/app_colors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace lorvane {
namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 4;
}  // namespace

StatusPill::StatusPill(const QString &text, const QColor &foreground, QWidget *parent)
    : StatusPill(text, foreground, AppColors::withOpacity(foreground, 0.10), parent)
{
}

StatusPill::StatusPill(const QString &text, const QColor &foreground, const QColor &background,
                       QWidget *parent)
    : QWidget(parent), style_(AppText::labelSm().withWeight(700))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setColors(text, foreground, background);
}

void StatusPill::setColors(const QString &text, const QColor &foreground, const QColor &background)
{
    text_ = text;
    foreground_ = foreground;
    background_ = background;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(style_.font);
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 2 * kPadX,
            int(std::ceil(metrics.height())) + 2 * kPadY};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    const QRectF r = QRectF(rect());
    // Corner radius 999: always a full half-circle at each end.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(style_.font);
    p.setPen(foreground_);
    p.drawText(r, Qt::AlignCenter, text_);
}

}  // namespace lorvane
