/*
 * Ranks subjects by average score over the school's published grades and shows them as bars, with
 * JHS classes apart from the others. Each snapshot from the grades listener goes to arrived, which
 * has aggregate do the sums on a pool thread and hands the result to display. display clears the
 * page and queues its headings and bars to be made in slices. A generation counter ties a result
 * to its snapshot, so that a late ranking cannot replace newer data.
 */
#include "lib/screens/admin/academics/subject_analytics_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/growing_column.h"
#include "lib/services/academics_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/share_bar.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

namespace lorvane {

namespace f = records::field;
using namespace academics;

namespace {

// The lower bounds are inclusive and tested on the unrounded average: 75 is green, 74.96 is amber,
// 50 is amber and 49.9 is red.
QColor barColor(double average)
{
    if (average >= 75)
        return AppColors::green();
    if (average >= 50)
        return AppColors::amber();
    return AppColors::red();
}

QWidget *subjectBar(int rank, const SubjectAnalyticsTab::SubjectAgg &agg, QWidget *parent)
{
    QFrame *frame = card(parent, 12, 8);
    frame->setObjectName(QStringLiteral("subjectBar"));
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    const double average = agg.average();
    const QColor color = barColor(average);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    QLabel *badge = textLabel(QStringLiteral("#") + QString::number(rank), AppText::labelSm().withWeight(700), frame);
    badge->setObjectName(QStringLiteral("subjectRank"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(34, 34);
    // The radius of 17 is half the badge's fixed 34 pixels, which makes it a circle; change the
    // two together.
    AppTheme::follow(badge, [badge, color] {
        const QColor fill = blended(AppTheme::color(ThemeRole::Card), color, 0.15);
        badge->setStyleSheet(QStringLiteral("QLabel#subjectRank { background-color: %1; color: %2; border-radius: 17px; }")
                                 .arg(fill.name(), readableOn(color, fill).name()));
    });
    head->addWidget(badge);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel *subject = textLabel(agg.subject, AppText::bodyMd().withWeight(600), frame, true);
    subject->setObjectName(QStringLiteral("subjectName"));
    names->addWidget(subject);
    QLabel *count = textLabel(QString::number(agg.count) + QStringLiteral(" score record") +
                                  (agg.count == 1 ? QString() : QStringLiteral("s")),
                              AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), frame);
    count->setObjectName(QStringLiteral("subjectCount"));
    names->addWidget(count);
    head->addLayout(names, 1);
    QLabel *value = textLabel(formats::fixed(average, 1) + QLatin1Char('%'), AppText::bodyLg().withWeight(700), frame);
    value->setObjectName(QStringLiteral("subjectAverage"));
    inkLabel(value, color);
    head->addWidget(value);
    layout->addLayout(head);
    // The bar takes a share of one, so an average of 62.5 is passed as 0.625. It shows no figure
    // itself, so the percentage is also given as its accessible description.
    auto *bar = new ShareBar(average / 100.0, color, 6, frame);
    bar->setObjectName(QStringLiteral("subjectScoreBar"));
    bar->setAccessibleName(QStringLiteral("Average"));
    bar->setAccessibleDescription(formats::fixed(average, 1) + QLatin1Char('%'));
    bar->setProperty("fraction", bar->share());
    layout->addWidget(bar);
    return frame;
}

}  // namespace

// Works on its argument alone and touches no widget, which lets arrived run it off the interface
// thread. Scores of 80, blank and 70 add 150 to the sum and 2 to the count: a blank is left out,
// not taken as 0.
QList<SubjectAnalyticsTab::SubjectAgg> SubjectAnalyticsTab::aggregate(const QList<FirestoreDoc> &publishedSubmissions)
{
    QList<SubjectAgg> aggs;
    for (const FirestoreDoc &submission : publishedSubmissions) {
        const QString subject = submission.strOr(f::subject);
        if (subject.isEmpty())
            continue;
        // The class decides the cluster, so a subject taught in two clusters gets an entry, and
        // later a bar, for each.
        const GradeCluster cluster = detectCluster(submission.strOr(f::className));
        auto it = std::find_if(aggs.begin(), aggs.end(), [&](const SubjectAgg &a) {
            return a.subject == subject && a.cluster == cluster;
        });
        if (it == aggs.end()) {
            aggs.append(SubjectAgg{subject, cluster, 0, 0});
            // Appending may move the list's storage, so the iterator is taken afresh. The entry
            // exists before any score is read and stays, with a count of 0, if none is usable.
            it = aggs.end() - 1;
        }
        for (const cloud::ValueMap &record : submission.listOfMaps(f::records)) {
            const auto score = record.constFind(f::score);
            if (score == record.cend() || score->isNull())
                continue;
            bool ok = false;
            const double number = valueText(*score).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(number))
                continue;
            it->sum += number;
            ++it->count;
        }
    }
    // Stable, so subjects with equal averages keep the order in which they were first met.
    std::stable_sort(aggs.begin(), aggs.end(),
                     [](const SubjectAgg &a, const SubjectAgg &b) { return a.average() > b.average(); });
    return aggs;
}

SubjectAnalyticsTab::SubjectAnalyticsTab(AcademicsService &academics, const QString &schoolId, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SubjectAnalyticsTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    // The ranking grows at its foot a slice at a time: growing, the page
    // repaints only the strip it gains, not every bar already on screen.
    page->setAttribute(Qt::WA_StaticContents);
    body_ = new GrowingColumn(page);
    body_->setContentsMargins(16, 16, 16, 24);
    body_->setSpacing(10);
    scroll->setWidget(page);

    display(std::nullopt);
    // A query that fails reads as no published grades.
    listener_ = academics.grades(
        schoolId, this, [this](const QList<FirestoreDoc> &docs) { arrived(docs); },
        [this](const Error &) { arrived({}); }, records::value::gradePublished);
}

SubjectAnalyticsTab::~SubjectAnalyticsTab() = default;

void SubjectAnalyticsTab::arrived(const QList<FirestoreDoc> &submissions)
{
    // Raised before the empty check, so that an empty snapshot also outdates a ranking still being
    // worked out. If snapshot 5 arrives while 4 is in the pool, the result of 4 no longer matches
    // and is dropped.
    const quint64 generation = ++generation_;
    if (submissions.isEmpty()) {
        display(QList<SubjectAgg>(), false);
        return;
    }
    // The task captures its own copy of the list and not the tab. The tab is the context of the
    // step after it, which reads generation_ and builds widgets.
    runInPool([submissions] { return aggregate(submissions); })
        .then(this, [this, generation](const QList<SubjectAgg> &ranking) {
            if (generation == generation_)
                display(ranking);
        });
}

// An unset ranking means still waiting and shows the ring; a ranking without submissions shows the
// message. Stretches above and below centre either one.
void SubjectAnalyticsTab::display(const std::optional<QList<SubjectAgg>> &ranking, bool anySubmissions)
{
    clearLayout(body_);
    QWidget *page = body_->parentWidget();
    // Whatever the last ranking had still to make is not wanted any more.
    fillInSlices(page, 0, {});
    if (!ranking || !anySubmissions) {
        body_->addStretch(1);
        if (!ranking) {
            body_->addWidget(new LoadingRing(32, page), 0, Qt::AlignCenter);
        } else {
            QLabel *title = textLabel(QStringLiteral("No published grades yet."), AppText::bodyLg().withWeight(600), page, true);
            title->setAlignment(Qt::AlignCenter);
            body_->addWidget(title);
            QLabel *hint = textLabel(QStringLiteral("Approve grade submissions to see subject performance analytics."),
                                     AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), page, true);
            hint->setAlignment(Qt::AlignCenter);
            body_->addWidget(hint);
        }
        body_->addStretch(1);
        return;
    }
    // Any cluster other than jhs goes under the primary heading. Both lists keep the descending
    // order of the ranking, and ranks start again at 1 in each.
    QList<SubjectAgg> jhs, primary;
    for (const SubjectAgg &agg : *ranking)
        (agg.cluster == GradeCluster::jhs ? jhs : primary).append(agg);
    // Each part of the page in reading order: a section's heading and note
    // (with the gap above it after the first), then its bars.
    QList<std::function<void()>> parts;
    // Inserts just above the last item, which must be the closing stretch, so that stretch has to
    // be added before any part runs.
    const auto add = [this](QWidget *part) { addShown(body_, part, body_->count() - 1); };
    const auto section = [&](const QString &heading, const QList<SubjectAgg> &aggs) {
        if (aggs.isEmpty())
            return;
        // Settled while the queue is built, not when the part runs: by then parts is no longer
        // empty, and the first heading would get a gap too.
        const bool first = parts.isEmpty();
        parts.append([this, page, heading, first, add] {
            if (!first)
                body_->insertSpacing(body_->count() - 1, 12);
            QLabel *title = textLabel(heading, AppText::headlineMd(), page);
            title->setObjectName(QStringLiteral("analyticsHeading"));
            add(title);
            add(textLabel(QStringLiteral("Ranked by class average across all published grades"),
                          AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), page, true));
        });
        for (int i = 0; i < aggs.size(); ++i)
            parts.append([page, add, rank = i + 1, agg = aggs.at(i)] { add(subjectBar(rank, agg, page)); });
    };
    section(QStringLiteral("JHS Subject Performance"), jhs);
    section(QStringLiteral("Primary Subject Performance"), primary);
    // The parts go in above the stretch; a bar takes about a millisecond to
    // make and show, and a school's levels and subjects make dozens of them.
    body_->addStretch(1);
    // The parts may run after display has returned, so the queue is copied into the callback and
    // the parts hold their data by value.
    fillInSlices(page, int(parts.size()), [parts](int i) { parts.at(i)(); });
}

}  // namespace lorvane
