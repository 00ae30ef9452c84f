#include "lib/widgets/kpi_card.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/share_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace lorvane {
namespace {

constexpr int kPadding = 14;
constexpr qreal kRadius = 14;

class IconBox : public QWidget {
public:
    IconBox(const QIcon &icon, const QColor &accent, QWidget *parent)
        : QWidget(parent), icon_(icon), accent_(accent)
    {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withOpacity(accent_, 0.10));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        // Tinted once per pixel ratio, not at every paint: a dashboard's
        // cards are painted again with each new figure.
        const qreal ratio = devicePixelRatioF();
        if (tinted_.isNull() || tinted_.devicePixelRatio() != ratio)
            tinted_ = tintedPixmap(icon_, kIconSize, accent_, ratio);
        p.drawPixmap(QPointF(8, 8), tinted_);
    }

private:
    static constexpr int kIconSize = 18;
    QIcon icon_;
    QColor accent_;
    QPixmap tinted_;
};

}  // namespace

KpiCard::KpiCard(const QString &label, const QString &value, const QIcon &icon, const QColor &accent,
                 std::optional<QString> caption, std::optional<double> progress, QWidget *parent)
    : QWidget(parent), label_(label), value_(value), caption_(std::move(caption)), progress_(progress),
      accent_(accent)
{
    // A stop of the Tab key read as its label and its value.
    setProperty(kFigure, true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label_);
    setAccessibleDescription(value_);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new IconBox(icon, accent_, this), 0, Qt::AlignVCenter);
    auto *labelView = new ElidedLabel(label_, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), 2, this);
    row->addWidget(labelView, 1, Qt::AlignVCenter);
    column->addLayout(row);
    column->addSpacing(12);

    valueView_ = new QLabel(value_, this);
    valueView_->setObjectName(QStringLiteral("kpiValue"));
    valueView_->setTextFormat(Qt::PlainText);
    AppText::headlineMd().withWeight(700).applyTo(valueView_);
    valueView_->setTextInteractionFlags(Qt::NoTextInteraction);
    // Long money figures on narrow phones wrap rather than run past the card.
    valueView_->setWordWrap(true);
    column->addWidget(valueView_);
    column->addStretch(1);
    column_ = column;
    showCaption();
    showProgress();
}

void KpiCard::setFigures(const QString &value, const std::optional<QString> &caption, std::optional<double> progress)
{
    if (value != value_) {
        value_ = value;
        valueView_->setText(value_);
        setAccessibleDescription(value_);
    }
    caption_ = caption;
    showCaption();
    progress_ = progress;
    showProgress();
}

// The caption and the bar are put in, or taken out, at the places a card made
// with them has them, so that a card gaining or losing one in place looks the
// same as a new card with the same figures, without making the card again.
void KpiCard::showCaption()
{
    if (caption_ && captionView_) {
        captionView_->setText(*caption_);
    } else if (caption_) {
        const int at = column_->indexOf(valueView_) + 1;
        column_->insertSpacing(at, 4);
        captionView_ = new ElidedLabel(*caption_, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), 1, this);
        column_->insertWidget(at + 1, captionView_);
    } else if (captionView_) {
        takeOut(captionView_);
        captionView_ = nullptr;
    }
}

void KpiCard::showProgress()
{
    const std::optional<double> fraction = progressFraction();
    if (fraction && track_) {
        static_cast<ShareBar *>(track_)->setShare(*fraction);
    } else if (fraction) {
        const int at = column_->indexOf(captionView_ ? static_cast<QWidget *>(captionView_) : valueView_) + 1;
        column_->insertSpacing(at, 10);
        track_ = new ShareBar(*fraction, accent_, 6, this);
        column_->insertWidget(at + 1, track_);
    } else if (track_) {
        takeOut(track_);
        track_ = nullptr;
    }
}

// Removes `part` with the spacing above it.
void KpiCard::takeOut(QWidget *part)
{
    const int at = column_->indexOf(part);
    delete column_->takeAt(at);
    delete column_->takeAt(at - 1);
    delete part;
}

std::optional<double> KpiCard::progressFraction() const
{
    if (!progress_) {
        return std::nullopt;
    }
    const double p = *progress_;
    if (std::isnan(p)) {
        return 0.0;
    }
    return std::clamp(p, 0.0, 1.0);
}

void KpiCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Reached by the keyboard, the card shows where the focus is.
    const bool ring = hasFocus();
    p.setPen(QPen(ring ? accent_ : AppTheme::color(ThemeRole::CardBorder), ring ? 2 : 1));
    p.setBrush(AppTheme::color(ThemeRole::Card));
    const qreal inset = ring ? 1 : 0.5;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
}

}  // namespace lorvane
