/*
 * Stacks title, subtitle, chart and legend in one column and paints the rounded card behind them.
 * The constructor creates the widgets for all rows, whether or not there is a subtitle or legend
 * to show, and then lets setSubtitle and setLegend fill them. Subclasses use the same setters
 * later, so a change of data leaves the column itself as built.
 */
#include "lib/widgets/charts/chart_card.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lorvane {
namespace {

constexpr int kPadding = 16;

// One coloured square with its label. It takes its content at construction only, so setLegend
// replaces the items instead of updating them.
class LegendItem : public QWidget {
public:
    LegendItem(const ChartLegendItem &item, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto *swatch = new Swatch(item.color, this);
        row->addWidget(swatch, 0, Qt::AlignVCenter);
        auto *label = new QLabel(item.label, this);
        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
        row->addWidget(label, 0, Qt::AlignVCenter);
    }

private:
    class Swatch : public QWidget {
    public:
        Swatch(const QColor &color, QWidget *parent) : QWidget(parent), color_(color) { setFixedSize(10, 10); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color_);
            p.drawRoundedRect(QRectF(rect()), 3, 3);
        }

    private:
        QColor color_;
    };
};

// A widget and not a layout spacing, because a gap can then be hidden along with the row it
// belongs to: a box layout gives hidden widgets no room.
QWidget *spacer(int height, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(height);
    return w;
}

}  // namespace

ChartCard::ChartCard(const QString &title, std::optional<QString> subtitle, QWidget *chart,
                     const QList<ChartLegendItem> &legend, int chartHeight, QWidget *parent)
    : QWidget(parent), title_(title), chartHeight_(chartHeight), chart_(chart)
{
    setAccessibleName(title_);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    auto *titleView = new QLabel(title_, this);
    titleView->setObjectName(QStringLiteral("chartTitle"));
    AppText::bodyLg().withWeight(700).withRole(ThemeRole::OnSurface).applyTo(titleView);
    column->addWidget(titleView);

    subtitleGap_ = spacer(2, this);
    column->addWidget(subtitleGap_);
    auto *subtitleLabel = new QLabel(this);
    subtitleLabel->setObjectName(QStringLiteral("chartSubtitle"));
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(subtitleLabel);
    subtitleView_ = subtitleLabel;
    column->addWidget(subtitleView_);

    column->addWidget(spacer(16, this));
    if (!chart_) {
        chart_ = new QWidget(this);
    }
    // The card becomes the parent and with that the owner of the chart, which is deleted with it.
    chart_->setParent(this);
    chart_->setFixedHeight(chartHeight_);
    column->addWidget(chart_);

    legendGap_ = spacer(12, this);
    column->addWidget(legendGap_);
    legendView_ = new QWidget(this);
    legendLayout_ = new FlowLayout(16, 6, legendView_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A wrapping legend needs more height the narrower it gets.
    policy.setHeightForWidth(true);
    legendView_->setSizePolicy(policy);
    column->addWidget(legendView_);

    // Both setters use the row widgets without a check, so they can run only once these exist.
    setSubtitle(std::move(subtitle));
    setLegend(legend);
}

void ChartCard::setSubtitle(std::optional<QString> subtitle)
{
    subtitle_ = std::move(subtitle);
    // The cast relies on the constructor having put a QLabel here. An absent subtitle hides the
    // row and its gap, while a present but empty one keeps both.
    static_cast<QLabel *>(subtitleView_)->setText(subtitle_.value_or(QString()));
    subtitleView_->setVisible(subtitle_.has_value());
    subtitleGap_->setVisible(subtitle_.has_value());
}

void ChartCard::setLegend(const QList<ChartLegendItem> &legend)
{
    if (legend == legend_ && legendLayout_->count() == legend.size()) {
        return;
    }
    legend_ = legend;
    // takeAt hands the item over to the caller, and a layout item does not own its widget, so both
    // are deleted here.
    while (QLayoutItem *item = legendLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ChartLegendItem &entry : legend_) {
        legendLayout_->addWidget(new LegendItem(entry, legendView_));
    }
    legendView_->setVisible(!legend_.isEmpty());
    legendGap_->setVisible(!legend_.isEmpty());
}

void ChartCard::setChartHeight(int height)
{
    chartHeight_ = height;
    chart_->setFixedHeight(height);
}

void ChartCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The theme's card colours, so the panel darkens with the dark theme.
    p.setPen(QPen(AppTheme::color(ThemeRole::CardBorder), 1));
    p.setBrush(AppTheme::color(ThemeRole::Card));
    // A pen one pixel wide is centred on its path. The inset of half a pixel puts the straight
    // edges on whole pixels and keeps the border from being cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace lorvane
