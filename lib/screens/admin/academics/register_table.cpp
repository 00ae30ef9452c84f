/*
 * Draws a whole attendance register as one painted widget, with no child widget per cell. Its size
 * follows from the number of weeks and rows, and painting walks the same column widths from left
 * to right: name, then five days and a total for each week, then the cumulative total. Days and
 * marks share a flat index that runs on across the weeks, five to a week. Colours and fonts are
 * fetched at each paint, so a theme change needs only a repaint.
 */
#include "lib/screens/admin/academics/register_table.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace lorvane {

namespace reg = attendance_register;

namespace {

// Pixel sizes shared by the size hint and the painting; a new column has to be added to both, or
// the last ones are cut off.
constexpr int kNameWidth = 190;
constexpr int kDayWidth = 28;
constexpr int kWeekTotalWidth = 32;
constexpr int kCumulativeWidth = 60;
constexpr int kPadding = 8;
constexpr int kHeaderHeight = 40;
constexpr int kRowHeight = 26;
const char *const kLetters[] = {"M", "T", "W", "T", "F"};

}  // namespace

RegisterTable::RegisterTable(const QList<reg::Week> &weeks, const QDate &today, QList<Row> rows, QWidget *parent)
    : QWidget(parent), weeks_(weeks), today_(today), rows_(std::move(rows))
{
    setObjectName(QStringLiteral("registerTable"));
    setAccessibleName(QStringLiteral("Attendance register"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AppTheme::follow(this, [this] { update(); });
}

// Only the name is shortened, so the admission number stays whole. With 186 pixels of room and a
// suffix 60 wide, the name gets 126; a suffix wider than the room leaves it 0, not a negative
// width.
QString RegisterTable::nameText(int row) const
{
    const Row &shown = rows_.at(row);
    const QFontMetrics metrics(AppText::labelSm().font);
    const int room = kNameWidth - 4;
    const QString number = shown.admissionNumber.trimmed();
    if (number.isEmpty())
        return metrics.elidedText(shown.name, Qt::ElideRight, room);
    const QString suffix = QStringLiteral(" · ") + number;
    return metrics.elidedText(shown.name, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(suffix))) + suffix;
}

QStringList RegisterTable::dayHeaders() const
{
    QStringList headers;
    for (const reg::Week &week : weeks_)
        for (int d = 0; d < week.size(); ++d)
            headers << QString::fromLatin1(kLetters[d % 5]) + QLatin1Char(' ') + QString::number(week.at(d).day());
    return headers;
}

// Splits the flat index by fives: day 7 is week 1, position 2. Today itself does not count as
// coming, nor does an index past the last week.
bool RegisterTable::isComing(int day) const
{
    const int week = day / 5;
    return week < weeks_.size() && weeks_.at(week).value(day % 5) > today_;
}

QSize RegisterTable::sizeHint() const
{
    // Four weeks give 16 + 190 + 4 * 172 + 60 = 954 pixels.
    const int width = kPadding * 2 + kNameWidth + int(weeks_.size()) * (5 * kDayWidth + kWeekTotalWidth) + kCumulativeWidth;
    return {width, kHeaderHeight + int(rows_.size()) * kRowHeight + 2};
}

void RegisterTable::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor card = AppTheme::color(ThemeRole::Card);
    const QColor stripe = AppTheme::color(ThemeRole::SurfaceContainer);
    const QColor border = AppTheme::color(ThemeRole::CardBorder);
    const QColor ink = AppTheme::color(ThemeRole::OnSurface);
    const QColor muted = AppTheme::color(ThemeRole::OnSurfaceVariant);

    p.setPen(QPen(border, 1));
    p.setBrush(card);
    // The half-pixel inset keeps the one-pixel outline inside the widget and sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    QFont head = AppText::labelSm().font;
    head.setWeight(QFont::Bold);
    p.setFont(head);
    p.setPen(muted);
    int x = kPadding;
    p.drawText(QRect(x, 0, kNameWidth, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Student"));
    x += kNameWidth;
    int day = 0;
    for (const reg::Week &week : weeks_) {
        for (int d = 0; d < week.size(); ++d, ++day) {
            // Days still to come are faded.
            p.setOpacity(isComing(day) ? 0.25 : 1.0);
            p.drawText(QRect(x, 0, kDayWidth, kHeaderHeight), Qt::AlignCenter,
                       QString::fromLatin1(kLetters[d % 5]) + QLatin1Char('\n') + QString::number(week.at(d).day()));
            x += kDayWidth;
        }
        // Opacity stays set on the painter, so without this a coming Friday would fade the total
        // too.
        p.setOpacity(1.0);
        p.drawText(QRect(x, 0, kWeekTotalWidth, kHeaderHeight), Qt::AlignCenter, QStringLiteral("Tot"));
        x += kWeekTotalWidth;
    }
    p.drawText(QRect(x, 0, kCumulativeWidth, kHeaderHeight), Qt::AlignCenter, QStringLiteral("Cum Tot"));

    const QFont body = AppText::labelSm().font;
    const QRect dirty = event->rect();
    for (int r = 0; r < rows_.size(); ++r) {
        const int top = kHeaderHeight + r * kRowHeight;
        // Skips rows outside the area to repaint; row 3, for instance, spans 118 to 144.
        if (top > dirty.bottom() || top + kRowHeight < dirty.top())
            continue;
        const Row &row = rows_.at(r);
        const QColor background = r % 2 == 0 ? card : stripe;
        // Leaves a pixel at each side so that the fill does not cover the card's outline.
        p.fillRect(QRect(1, top, width() - 2, kRowHeight), background);
        x = kPadding;
        p.setFont(body);
        p.setPen(ink);
        p.drawText(QRect(x, top, kNameWidth - 4, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, nameText(r));
        x += kNameWidth;
        p.setFont(head);
        int cell = 0;
        for (int w = 0; w < weeks_.size(); ++w) {
            for (int d = 0; d < 5; ++d, ++cell) {
                // A mark missing from the row reads as empty and is not drawn.
                const QString mark = row.marks.value(cell);
                if (!mark.isEmpty()) {
                    const QColor color = mark == reg::kPresentMark  ? AppColors::green()
                                         : mark == reg::kAbsentMark ? AppColors::red()
                                                                    : AppColors::textMuted();
                    p.setPen(academics::readableOn(color, background));
                    p.drawText(QRect(x, top, kDayWidth, kRowHeight), Qt::AlignCenter, mark);
                }
                // Advances for empty cells too, which keeps later marks under their headers.
                x += kDayWidth;
            }
            p.setPen(ink);
            // A week without a stored total shows 0.
            p.drawText(QRect(x, top, kWeekTotalWidth, kRowHeight), Qt::AlignCenter, QString::number(row.weekTotals.value(w)));
            x += kWeekTotalWidth;
        }
        p.setPen(academics::readableOn(row.cumulativeColor, background));
        p.drawText(QRect(x, top, kCumulativeWidth, kRowHeight), Qt::AlignCenter, row.cumulative);
    }
}

}  // namespace lorvane
