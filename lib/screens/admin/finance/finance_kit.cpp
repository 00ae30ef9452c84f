/*
 * Supplies the small parts the finance tabs are built from: icons, a round avatar, a bar chart, a
 * scrolling page and value labels. The avatar and the chart read their theme colours afresh in
 * paintEvent(), so the update() they register with AppTheme::follow is enough to recolour them.
 * The chart copies its months and works out its scale once, in the constructor, so new figures
 * need a new chart. For a value label the order matters: its text must be set before exposeValue()
 * copies it for screen readers.
 */
#include "lib/screens/admin/finance/finance_kit.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/svg_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace lorvane::finance {

namespace icons {
QIcon checkMark() { return svg_icons::line("<path d='M4.5 12.5l5 5 10-11'/>"); }
QIcon download() { return svg_icons::line("<path d='M12 4v11M7 10.5l5 5 5-5M5 20h14'/>"); }
}  // namespace icons

InitialsAvatar::InitialsAvatar(const QString &text, int diameter, QWidget *parent)
    : QWidget(parent), text_(text), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(text);
    AppTheme::follow(this, [this] { update(); });
}

void InitialsAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = AppTheme::color(ThemeRole::Primary);
    QColor fill = AppTheme::color(ThemeRole::Card);
    // Mixes 85% of the card colour with 15% of the primary one, channel by channel: 1.0 in the
    // card and 0.2 in the primary give 0.88.
    fill = QColor::fromRgbF(fill.redF() * 0.85f + primary.redF() * 0.15f, fill.greenF() * 0.85f + primary.greenF() * 0.15f,
                            fill.blueF() * 0.85f + primary.blueF() * 0.15f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    QFont font = AppText::bodyMd().font;
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(AppTheme::color(ThemeRole::OnSurface));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

CollectionsChart::CollectionsChart(const QList<MonthBucket> &buckets, QWidget *parent)
    : QWidget(parent), buckets_(buckets), scale_(chartScale(buckets))
{
    setObjectName(QStringLiteral("collectionsChart"));
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Painted text is out of a screen reader's reach, so the same months and amounts are joined
    // into one description.
    QStringList spoken;
    for (const MonthBucket &bucket : buckets_)
        spoken << bucket.month + QStringLiteral(": ") + bucket.label;
    setAccessibleName(QStringLiteral("Monthly collections"));
    setAccessibleDescription(spoken.join(QStringLiteral(", ")));
    AppTheme::follow(this, [this] { update(); });
}

// With a scale of 2000, a total of 500 gives 25. The clamp turns a negative total into 0, and an
// index outside the list gives 0 too.
double CollectionsChart::barHeight(int index) const
{
    if (index < 0 || index >= buckets_.size())
        return 0;
    return std::clamp(buckets_.at(index).total / scale_ * 100, 0.0, 100.0);
}

void CollectionsChart::paintEvent(QPaintEvent *)
{
    if (buckets_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont small = AppText::labelSm().font;
    const QFontMetrics metrics(small);
    const qreal columnWidth = qreal(width()) / buckets_.size();
    const qreal monthHeight = metrics.height() + 4;
    const QColor text = AppTheme::color(ThemeRole::OnSurfaceVariant);
    const QColor bar = AppTheme::color(ThemeRole::Primary);
    painter.setFont(small);
    for (int i = 0; i < buckets_.size(); ++i) {
        const MonthBucket &bucket = buckets_.at(i);
        const qreal left = i * columnWidth;
        // In a height of 140 with a text height of 15, the month line takes 19 and the bars stand
        // on 121. A full bar of 100 then starts at 21, and its amount fits above it from 4.
        const qreal bottom = height() - monthHeight;
        painter.setPen(text);
        painter.drawText(QRectF(left, bottom + 2, columnWidth, monthHeight), Qt::AlignHCenter | Qt::AlignTop,
                         bucket.month);
        const qreal h = barHeight(i);
        // A column 30 wide gets a bar of 18 with 6 free on each side; from about 54 up the bar
        // stays at 32.
        const qreal barWidth = std::min<qreal>(32, columnWidth * 0.6);
        const QRectF barRect(left + (columnWidth - barWidth) / 2, bottom - h, barWidth, h);
        if (h > 0) {
            QPainterPath path;
            path.addRoundedRect(barRect, 4, 4);
            painter.fillPath(path, bar);
        }
        if (bucket.total > 0) {
            painter.setPen(text);
            painter.drawText(QRectF(left, barRect.top() - metrics.height() - 2, columnWidth, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignBottom,
                             metrics.elidedText(bucket.label, Qt::ElideRight, int(columnWidth)));
        }
    }
}

QScrollArea *scrollPage(const QString &objectName, QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

QLabel *accentLabel(const QString &text, const TextStyle &style, const QColor &accent, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    finance::setAccentText(label, accent);
    return label;
}

void exposeValue(QLabel *label, const QString &name)
{
    label->setAccessibleName(name);
    // Copies the text as it is now; a later setText() needs another call.
    label->setAccessibleDescription(label->text());
}

}  // namespace lorvane::finance
