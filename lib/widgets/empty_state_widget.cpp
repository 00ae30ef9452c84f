/*
 * Builds a page once, in its constructor: an icon circle, a title and perhaps a subtitle stacked
 * in a column. Equal stretches above and below hold that column at mid-height.
 */
#include "lib/widgets/empty_state_widget.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/paint_utils.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lorvane {
namespace {

// Draws the icon over a faint disc in the theme's primary colour, which is looked up at each paint
// rather than stored.
class IconCircle : public QWidget {
public:
    IconCircle(const QIcon &icon, QWidget *parent) : QWidget(parent), icon_(icon) { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QColor primary = AppTheme::color(ThemeRole::Primary);
        p.setBrush(AppColors::withOpacity(primary, 0.08));
        p.drawEllipse(QRectF(rect()));
        // The 44-pixel icon is centred in the 96-pixel circle: (96 - 44) / 2 = 26 on each side.
        paintTintedIcon(p, icon_, QRectF(26, 26, 44, 44), AppColors::withOpacity(primary, 0.70));
    }

private:
    QIcon icon_;
};

}  // namespace

EmptyStateWidget::EmptyStateWidget(const QIcon &icon, const QString &title, std::optional<QString> subtitle,
                                   QWidget *parent)
    : QWidget(parent), title_(title), subtitle_(std::move(subtitle))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(new IconCircle(icon, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto *titleView = new QLabel(title_, this);
    titleView->setObjectName(QStringLiteral("emptyTitle"));
    // Plain text keeps markup characters in a caller's title from being read as rich text.
    titleView->setTextFormat(Qt::PlainText);
    AppText::headlineMd().withWeight(600).applyTo(titleView);
    titleView->setAlignment(Qt::AlignHCenter);
    titleView->setWordWrap(true);
    column->addWidget(titleView);

    // Presence decides, not content: an empty string that was passed still adds the gap and a
    // label.
    if (subtitle_) {
        column->addSpacing(8);
        auto *subtitleView = new QLabel(*subtitle_, this);
        subtitleView->setObjectName(QStringLiteral("emptySubtitle"));
        subtitleView->setTextFormat(Qt::PlainText);
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(subtitleView);
        subtitleView->setAlignment(Qt::AlignHCenter);
        subtitleView->setWordWrap(true);
        column->addWidget(subtitleView);
    }
    outer->addLayout(column);
    // Pairs with the stretch added first; without it the column would sink to the bottom.
    outer->addStretch(1);
}

}  // namespace lorvane
