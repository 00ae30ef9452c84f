/*
 * Ranks subjects by submissions and paints them as labelled horizontal bars. The card picks at
 * most six rows, adapts its subtitle and height to them and passes them to the view. The view
 * turns counts into shares of the top count and animates from the shares on screen to the new
 * ones.
 */
#include "lib/widgets/charts/subject_submissions_bar.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/charts/chart_painting.h"

#include <QFontMetricsF>
#include <QPainter>

namespace lorvane {

// The height of 80 is provisional; setSubmissions replaces it straight away to suit the number of
// rows.
SubjectSubmissionsBar::SubjectSubmissionsBar(const QList<FirestoreDoc> &submissions, QWidget *parent)
    : ChartCard(QStringLiteral("Submissions by Subject"), std::nullopt, new charts::SubjectBarsView, {}, 80,
                parent),
      view_(static_cast<charts::SubjectBarsView *>(chart()))
{
    setSubmissions(submissions);
}

void SubjectSubmissionsBar::setSubmissions(const QList<FirestoreDoc> &submissions)
{
    rows_ = charts::topSubjects(submissions, 6);
    setSubtitle(rows_.isEmpty() ? std::nullopt
                                : std::optional<QString>(QStringLiteral("Grade batches submitted per subject")));
    setChartHeight(charts::subjectChartHeight(int(rows_.size())));
    view_->setRows(rows_);
}

namespace charts {

SubjectBarsView::SubjectBarsView(QWidget *parent) : QWidget(parent), motion_(this, 700, QEasingCurve::OutCubic) {}

double SubjectBarsView::fillOf(int index) const { return index >= 0 && index < to_.size() ? to_[index] : 0.0; }

// Expects the largest count first, because the first row is the measure for the rest: counts of 8
// and 4 fill 1.0 and 0.5 of the track. In another order a share could exceed 1 and overrun the
// track.
void SubjectBarsView::setRows(const QList<SubjectCount> &rows)
{
    QList<double> current;
    QList<double> target;
    const double top = rows.isEmpty() ? 0 : rows.first().count;
    for (int i = 0; i < rows.size(); ++i) {
        target.append(top > 0 ? rows[i].count / top : 0);
        // Rows are matched by position, not by subject, so a bar starts from the share last shown
        // in its row even if another subject held it. The shares must be sampled before from_ and
        // to_ are replaced.
        const double from = i < from_.size() ? from_[i] : 0.0;
        const double to = i < to_.size() ? to_[i] : 0.0;
        current.append(motion_.between(from, to));
    }
    const bool first = to_.isEmpty();
    rows_ = rows;
    from_ = current;
    to_ = target;
    motion_.restart(first);
}

void SubjectBarsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rows_.isEmpty()) {
        paintEmptyText(p, QRectF(rect()), emptyText());
        return;
    }
    // The widget's height is split evenly, so bars keep their 22 pixels while the spacing follows
    // the height. The empty check above also prevents a division by zero here.
    const qreal rowHeight = qreal(height()) / rows_.size();
    const QFont nameFont = chartFont(12, 600);
    const QFont countFont = chartFont(12, 700);
    for (int i = 0; i < rows_.size(); ++i) {
        const QRectF row(0, i * rowHeight + 4, width(), rowHeight - 8);
        const qreal barTop = row.center().y() - 11;
        p.setFont(nameFont);
        p.setPen(AppTheme::color(ThemeRole::OnSurface));
        const QRectF nameBox(row.left(), row.top(), 88, row.height());
        p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(rows_[i].subject, Qt::ElideRight, nameBox.width()));
        // The track takes what the 88 pixel name, the 22 pixel count and the 8 pixel gaps leave.
        // At a width of 300 it spans 96 to 270, and the count runs from 278 to 300.
        const QRectF track(nameBox.right() + 8, barTop, qMax(0.0, row.width() - 88 - 8 - 8 - 22), 22);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ThemeRole::SurfaceContainerHigh));
        p.drawRoundedRect(track, 4, 4);
        const double from = i < from_.size() ? from_[i] : 0.0;
        const double fill = motion_.between(from, to_[i]);
        if (fill > 0) {
            p.setBrush(AppColors::orange());
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fill, track.height()), 4, 4);
        }
        p.setFont(countFont);
        p.setPen(AppTheme::color(ThemeRole::OnSurface));
        p.drawText(QRectF(track.right() + 8, row.top(), 22, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                   formats::integerText(rows_[i].count));
    }
}

}  // namespace charts
}  // namespace lorvane
