/*
 * Shows one class's attendance in a tab that rebuilds its body from state on every change. Picking
 * a class subscribes to its attendance documents and its students; a days snapshot is condensed on
 * a worker into a digest, and the digest and the students together are turned on a worker into
 * finished register pages. Two counters, one for digests and one for pages, are raised whenever
 * newer input arrives, so a late result is dropped. Arrivals and clicks change the members first
 * and then call redraw, which picks a spinner, an empty state, the register or the daily list from
 * what is there so far.
 */
#include "lib/screens/admin/academics/attendance_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/scrolling_page.h"
#include "lib/screens/admin/academics/attendance_register.h"
#include "lib/screens/admin/academics/register_table.h"
#include "lib/services/pool_disposal.h"
#include "lib/services/academics_service.h"
#include "lib/services/students_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/class_order.h"
#include "lib/utils/names.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace lorvane {

namespace f = records::field;
namespace reg = attendance_register;
using namespace academics;

namespace {

// Stands wherever there is nothing to count: a day without a mark, a rate without records, a
// running total without days.
const QString kAttendanceDash = QStringLiteral("—");

// Must give the same text as the keys of Marks, since marks are looked up by it. Year first and
// zero-padded, these texts also sort in date order, which lets pagesOf compare days as strings.
QString dayText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QColor shareColor(double share)
{
    if (share >= 0.8)
        return AppColors::green();
    if (share >= 0.6)
        return AppColors::amber();
    return AppColors::red();
}

// Counts records whose status is exactly this text. A record with a missing or non-text status, or
// another word, adds to none of the counts, though the register may still show a mark for it.
int countStatus(const QList<FirestoreDoc> &days, const QString &status)
{
    int count = 0;
    for (const FirestoreDoc &day : days)
        for (const cloud::ValueMap &record : day.listOfMaps(f::records)) {
            const cloud::Value value = record.value(f::status);
            if (value.isString() && value.toString() == status)
                ++count;
        }
    return count;
}

QWidget *countChip(const QString &label, int count, const QColor &color, QWidget *parent)
{
    return tag(label + QStringLiteral(": ") + QString::number(count), color, parent);
}

QWidget *legendItem(const QString &symbol, const QString &label, const QColor &color, QWidget *parent)
{
    auto *item = new QWidget(parent);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel *mark = textLabel(symbol, AppText::bodyMd().withWeight(700), item);
    inkLabel(mark, color, ThemeRole::Scaffold);
    row->addWidget(mark);
    row->addWidget(textLabel(label, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), item));
    return item;
}

// The figures count marks, not calendar days: two students present on the same five days give
// "Days Present = 10". Late students are in the present figure here, because the register marks
// them "/".
QWidget *registerStatsSummary(const reg::Totals &totals, QWidget *parent)
{
    auto *summary = new QWidget(parent);
    summary->setObjectName(QStringLiteral("registerSummary"));
    auto *summaryRow = new FlowLayout(16, 6, summary);
    const auto figure = [&](const QString &text, const QColor &color) {
        QLabel *label = textLabel(text, AppText::bodyMd().withWeight(700), summary);
        label->setObjectName(QStringLiteral("registerSummaryFigure"));
        inkLabel(label, color, ThemeRole::Scaffold);
        summaryRow->addWidget(label);
    };
    figure(QStringLiteral("Days Present = ") + QString::number(totals.present), AppColors::green());
    figure(QStringLiteral("Days Absent = ") + QString::number(totals.absent), AppColors::red());
    // Without a single mark there is no whole to divide by, so the percentage is left out. Days
    // not marked are in neither figure and do not lower it.
    if (totals.present + totals.absent >= 1) {
        const int share = reg::percent(totals.present, totals.present + totals.absent);
        // The colour follows the rounded number on show, so text and colour agree: 159 present of
        // 200 is 79.5, shown as 80% and green, where shareColor would make the bare fraction
        // amber.
        figure(QStringLiteral("Percentage Present = ") + QString::number(share) + QLatin1Char('%'),
               share >= 80 ? AppColors::green() : share >= 60 ? AppColors::amber() : AppColors::red());
    }
    return summary;
}

}  // namespace

namespace attendance_tab_detail {

// The counts of one attendance document, for one card of the daily list. Two documents with the
// same date stay two entries here, while in the marks they share one day.
struct DayCounts {
    QString date;
    int present = 0;
    int absent = 0;
    int late = 0;
};

// What the tab shows of a class's days, worked out from one snapshot.
struct Digest {
    QDate today;
    int present = 0;
    int absent = 0;
    int late = 0;
    QList<DayCounts> days;  // in the order the days came
    reg::Marks marks;
    // Reaches up to the current week even when nothing was recorded lately, so the newest register
    // page can be without marks.
    QList<reg::Week> weeks;
};

// Every page of the register, by offset, for one digest and list of students.
struct Pages {
    // The digest the pages were made from, kept because the tab's own digest may already be newer
    // while these pages are still on show.
    std::shared_ptr<const Digest> digest;
    QList<reg::Page> pages;
    // Indexed by page offset like pages and totals; within a page, one row per student in the
    // order of the student list.
    QList<QList<RegisterTable::Row>> rows;
    QList<reg::Totals> totals;
};

}  // namespace attendance_tab_detail

namespace {

using attendance_tab_detail::DayCounts;
using attendance_tab_detail::Digest;
using attendance_tab_detail::Pages;

// Runs on a worker, so it works from its arguments alone. The day is passed in rather than read
// from the clock, so that weeks, marks and totals all end on the same date.
Digest digestOf(const QList<FirestoreDoc> &days, const QDate &today)
{
    Digest digest;
    digest.today = today;
    digest.days.reserve(days.size());
    for (const FirestoreDoc &day : days) {
        DayCounts counts;
        counts.date = day.strOr(f::date);
        counts.present = countStatus({day}, QStringLiteral("present"));
        counts.absent = countStatus({day}, QStringLiteral("absent"));
        counts.late = countStatus({day}, QStringLiteral("late"));
        digest.present += counts.present;
        digest.absent += counts.absent;
        digest.late += counts.late;
        digest.days.append(counts);
    }
    digest.marks = reg::marksOf(days);
    digest.weeks = reg::weeksOf(digest.marks, today);
    return digest;
}

// Builds every page ahead, so that turning a page later only picks an index. Runs on a worker and
// touches nothing of the tab.
std::shared_ptr<const Pages> pagesOf(const std::shared_ptr<const Digest> &digest, const QList<FirestoreDoc> &students)
{
    Pages out;
    out.digest = digest;
    const QDate today = digest->today;
    const reg::Marks &marks = digest->marks;
    for (int offset = 0;; ++offset) {
        const reg::Page page = reg::pageOf(digest->weeks, offset, today);
        // pageOf holds an offset beyond the oldest page to the last one there is, so a differing
        // offset means the pages have run out. With six weeks, offset 0 has the newest two, offset
        // 1 the oldest four, and asking for 2 gives back 1, which ends the loop.
        if (page.offset != offset)
            break;
        out.pages.append(page);
    }

    // The running totals end with each page: one walk through the days, oldest
    // first, stopping at each page's end (the oldest page has the highest offset).
    struct Running {
        int days = 0;
        QHash<QString, int> present;
    };
    QList<Running> running(out.pages.size());
    const QString todayText = dayText(today);
    // Set up once, outside the loop over pages: the iterator and the sum carry on from page to
    // page. Starting either afresh for a page would count days twice or lose the earlier ones.
    auto day = marks.cbegin();
    Running sum;
    for (qsizetype offset = out.pages.size() - 1; offset >= 0; --offset) {
        // The earlier of today and the page's Friday, so a day recorded ahead of time is not
        // counted. On Wednesday 11 June 2025 the page ending on the 13th stops at "2025-06-11".
        const QString until = std::min(todayText, dayText(out.pages.at(offset).last));
        for (; day != marks.cend() && day.key() <= until; ++day) {
            // Documents without a date share the empty key, which sorts before every date; they
            // belong to no day and must not raise the day count.
            if (day.key().isEmpty())
                continue;
            ++sum.days;
            for (auto mark = day->cbegin(); mark != day->cend(); ++mark)
                if (mark.value() == reg::kPresentMark)
                    ++sum.present[mark.key()];
        }
        // A copy of the sum so far. With 10 recorded days in the oldest page and 5 in the next,
        // the older page keeps 10 while the newer one gets 15.
        running[offset] = sum;
    }

    QStringList ids;
    for (const FirestoreDoc &student : students)
        ids << student.id();
    for (qsizetype offset = 0; offset < out.pages.size(); ++offset) {
        const reg::Page &page = out.pages.at(offset);
        QList<RegisterTable::Row> rows;
        rows.reserve(students.size());
        for (const FirestoreDoc &student : students) {
            RegisterTable::Row row;
            row.name = fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames));
            row.admissionNumber = student.strOr(f::admissionNumber);
            for (const reg::Week &week : page.weeks) {
                for (const QDate &date : week) {
                    // A day still to come is left blank, since the dash would say that the
                    // register was not marked. On a Wednesday, Thursday and Friday of the current
                    // week stay empty.
                    if (date > today) {
                        row.marks << QString();
                        continue;
                    }
                    const QString mark = marks.value(dayText(date)).value(student.id());
                    row.marks << (mark.isEmpty() ? kAttendanceDash : mark);
                }
                row.weekTotals << reg::weekTotal(week, marks, student.id(), today);
            }
            // The divisor is the recorded days of the whole class, not those the student has a
            // mark on: someone present on 12 of 15 recorded days reads "12/15" even if the other
            // three have no mark at all.
            const int days = running.at(offset).days;
            const int presentDays = running.at(offset).present.value(student.id());
            row.cumulative = days == 0 ? kAttendanceDash : QString::number(presentDays) + QLatin1Char('/') + QString::number(days);
            row.cumulativeColor = days == 0 ? AppColors::textMuted() : shareColor(double(presentDays) / days);
            rows << row;
        }
        out.rows.append(rows);
        out.totals.append(reg::pageTotals(page, marks, ids, today));
    }
    return freedInPool(std::move(out));
}

}  // namespace

// Builds the parts that stay, then subscribes to the class list; days and students are subscribed
// to once a class is chosen.
AttendanceTab::AttendanceTab(AcademicsService &academics, StudentsService &students, const QString &schoolId,
                             QWidget *parent)
    : QWidget(parent), academics_(academics), studentsService_(students), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("AttendanceTab"));
    QVBoxLayout *column = scrollingColumn(this);
    QWidget *page = column->parentWidget();

    column->addWidget(textLabel(QStringLiteral("Attendance Overview"), AppText::headlineMd(), page));
    classPicker_ = new QWidget(page);
    auto *pickerLayout = new QVBoxLayout(classPicker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(
        textLabel(QStringLiteral("SELECT CLASS"), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), classPicker_));
    classChipsHolder_ = new QWidget(classPicker_);
    new FlowLayout(8, 8, classChipsHolder_);
    pickerLayout->addWidget(classChipsHolder_);
    column->addWidget(classPicker_);
    // Hidden until setClasses has at least one class to offer.
    classPicker_->hide();

    // The holder and its layout stay for the life of the tab; redraw empties the layout and fills
    // it again, with the holder as parent of the new widgets.
    auto *holder = new QWidget(page);
    body_ = new QVBoxLayout(holder);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);
    column->addWidget(holder);
    column->addStretch(1);

    // Comes before the subscription so that the spinner is up while the classes are awaited. A
    // failed class query then counts as an empty list, which ends the spinner.
    redraw();
    classesListener_ = academics_.schoolClasses(
        schoolId_, this, [this](const QStringList &classes) { setClasses(classes); },
        [this](const Error &) { setClasses({}); });
}

AttendanceTab::~AttendanceTab() = default;

// Replaces the chips on every class snapshot but keeps the chosen class, so an update does not
// throw the user back to the first one. A chosen class that is no longer listed stays on show with
// no chip checked.
void AttendanceTab::setClasses(const QStringList &classes)
{
    classes_ = sortByGesOrder(classes);
    QWidget *chips = classChipsHolder_;
    clearLayout(chips->layout());
    // redraw walks this list, so it must not keep pointers to the chips just cleared away.
    classChips_.clear();
    for (const QString &name : *classes_) {
        auto *chip = new Chip(name, Chip::Kind::Choice, chips);
        chip->setOneOfSet(true);
        connect(chip, &Chip::clicked, this, [this, name] { chooseClass(name); });
        chips->layout()->addWidget(chip);
        classChips_.append(chip);
    }
    classPicker_->setVisible(!classes_->isEmpty());
    if (!chosen_ && !classes_->isEmpty())
        chooseClass(classes_->first());
    else
        redraw();
}

// Choosing the current class again goes back to the newest page and keeps its data and
// subscriptions.
void AttendanceTab::chooseClass(const QString &className)
{
    offset_ = 0;
    if (chosen_ == className) {
        redraw();
        return;
    }
    chosen_ = className;
    // Both counters go up before the old results are cleared: work still running for the previous
    // class would otherwise arrive later and be shown under the new name.
    ++generation_;
    ++pagesGeneration_;
    digest_.reset();
    pages_.reset();
    students_.reset();
    // A failed query counts as an empty result, so the tab ends in an empty state instead of a
    // spinner that never stops.
    daysListener_ = academics_.attendance(
        schoolId_, className, this, [this](const QList<FirestoreDoc> &docs) { daysArrived(docs); },
        [this](const Error &) { daysArrived({}); });
    studentsListener_ = studentsService_.students(
        schoolId_, this, [this](const QList<FirestoreDoc> &docs) { studentsArrived(docs); },
        [this](const Error &) { studentsArrived({}); }, className);
    redraw();
}

// Starts a digest for this snapshot. The worker gets copies of the days and the date, and the old
// digest stays on show until the new one is in.
void AttendanceTab::daysArrived(const QList<FirestoreDoc> &days)
{
    const quint64 generation = ++generation_;
    const QDate today = lorvane::clock().today();
    runInPool([days, today] { return std::shared_ptr<const Digest>(freedInPool(digestOf(days, today))); })
        .then(this, [this, generation](const std::shared_ptr<const Digest> &digest) {
            // Snapshots can overtake one another on the workers; only the result of the latest one
            // is taken.
            if (generation != generation_)
                return;
            digest_ = digest;
            preparePages();
            redraw();
        });
}

void AttendanceTab::studentsArrived(const QList<FirestoreDoc> &students)
{
    students_ = students;
    preparePages();
    redraw();
}

// Called when either input changes, and does nothing until both are there, so whichever arrives
// second starts the first run. It has its own counter because a change of students makes the pages
// stale without a new digest.
void AttendanceTab::preparePages()
{
    if (!digest_ || !students_)
        return;
    const quint64 generation = ++pagesGeneration_;
    // The worker holds its own reference to the digest and its own list of students, so either
    // member can be replaced while it runs.
    runInPool([digest = digest_, students = *students_] { return pagesOf(digest, students); })
        .then(this, [this, generation](const std::shared_ptr<const Pages> &pages) {
            if (generation != pagesGeneration_)
                return;
            pages_ = pages;
            redraw();
        });
}

// The order of the checks matters: past the first two, a class is chosen and its digest is there,
// which addFigures, addDailyList and addRegister rely on without checking.
void AttendanceTab::redraw()
{
    for (Chip *chip : classChips_)
        chip->setChecked(chosen_ && chip->text() == *chosen_);
    clearLayout(body_);
    QWidget *holder = body_->parentWidget();
    if (!classes_ || (chosen_ && !digest_)) {
        auto *row = new QHBoxLayout;
        row->addWidget(new LoadingRing(32, holder), 0, Qt::AlignCenter);
        body_->addLayout(row);
        return;
    }
    if (!chosen_) {
        body_->addWidget(emptyState(icons::people(), QStringLiteral("No classes found yet"), holder));
        return;
    }
    addFigures(holder);

    auto *switcher = new QWidget(holder);
    auto *switchRow = new QHBoxLayout(switcher);
    switchRow->setContentsMargins(0, 0, 0, 0);
    const auto viewButton = [&](bool registerView, const QString &label, const QIcon &icon) {
        auto *chip = new Chip(label, Chip::Kind::Choice, switcher);
        chip->setOneOfSet(true);
        chip->setLeadingIcon(icon);
        chip->setChecked(registerView_ == registerView);
        connect(chip, &Chip::clicked, this, [this, registerView] {
            // The choice of view is a member and is not reset by chooseClass, so it carries over
            // to the next class.
            registerView_ = registerView;
            redraw();
        });
        switchRow->addWidget(chip);
    };
    viewButton(true, QStringLiteral("Register"), icons::list());
    viewButton(false, QStringLiteral("Daily"), icons::calendar());
    switchRow->addStretch(1);
    body_->addWidget(switcher);

    if (digest_->days.isEmpty()) {
        body_->addWidget(emptyState(icons::calendar(), QStringLiteral("No attendance records yet"), holder));
        return;
    }
    if (registerView_)
        addRegister(holder);
    else
        addDailyList(holder);
}

// Late has its own figure here and counts in the whole but not as present: 8 present, 1 absent and
// 1 late give a rate of 80%, while the register, marking late as "/", comes to 90%.
void AttendanceTab::addFigures(QWidget *parent)
{
    const int present = digest_->present;
    const int absent = digest_->absent;
    const int late = digest_->late;
    const int all = present + absent + late;
    const QString rate = all >= 1 ? QString::number(reg::percent(present, all)) + QLatin1Char('%') : kAttendanceDash;
    auto *figures = new QWidget(parent);
    auto *grid = new QGridLayout(figures);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    grid->addWidget(kpiCard(QStringLiteral("Attendance Rate"), rate, AppColors::navy(), figures), 0, 0);
    grid->addWidget(kpiCard(QStringLiteral("Total Present"), QString::number(present), AppColors::green(), figures), 0, 1);
    grid->addWidget(kpiCard(QStringLiteral("Total Absent"), QString::number(absent), AppColors::red(), figures), 1, 0);
    grid->addWidget(kpiCard(QStringLiteral("Total Late"), QString::number(late), AppColors::amber(), figures), 1, 1);
    body_->addWidget(figures);
}

void AttendanceTab::addDailyList(QWidget *parent)
{
    for (const DayCounts &day : digest_->days) {
        QFrame *frame = card(parent, 12, 8);
        frame->setObjectName(QStringLiteral("attendanceDay"));
        // Relies on card() giving its frame a vertical box layout; with another kind of layout
        // this unchecked cast would be wrong.
        auto *layout = static_cast<QVBoxLayout *>(frame->layout());
        QLabel *date = textLabel(day.date, AppText::bodyMd().withWeight(700), frame);
        date->setObjectName(QStringLiteral("attendanceDate"));
        layout->addWidget(date);
        auto *counts = new QWidget(frame);
        auto *row = new FlowLayout(8, 6, counts);
        row->addWidget(countChip(QStringLiteral("Present"), day.present, AppColors::green(), counts));
        row->addWidget(countChip(QStringLiteral("Absent"), day.absent, AppColors::red(), counts));
        row->addWidget(countChip(QStringLiteral("Late"), day.late, AppColors::amber(), counts));
        layout->addWidget(counts);
        body_->addWidget(frame);
    }
}

void AttendanceTab::addRegister(QWidget *parent)
{
    // The pages on show are those of the last students and days worked out;
    // until the first are, the newest page's bar stands over the spinner.
    const int shownPage = pages_ ? std::clamp(offset_, 0, int(pages_->pages.size()) - 1) : 0;
    // The clamp before this needs at least one page in pages_, and holds an offset that newer data
    // no longer reaches. The stored page matches the rows and totals at the same index, even if
    // digest_ has moved on.
    const reg::Page page = pages_ ? pages_->pages.at(shownPage) : reg::pageOf(digest_->weeks, offset_, digest_->today);

    auto *bar = new QWidget(parent);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    const auto pageButton = [&](const QIcon &icon, const QString &tip, bool enabled, int step) {
        auto *button = new IconBusyButton(QString(), icon, QStringLiteral("text"), bar);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setFixedWidth(44);
        button->setEnabled(enabled);
        // The offset moves from the page shown, which may have been held to fewer pages.
        const int shown = page.offset;
        connect(button, &QPushButton::clicked, this, [this, shown, step] {
            // Older pages have higher offsets, so "Prev" steps by 1 and "Next" by -1. If offset_
            // is 3 but page 1 is the last there is, "Next" goes to 0; counted from offset_ it
            // would go to 2 and show page 1 again.
            offset_ = shown + step;
            redraw();
        });
        return button;
    };
    barRow->addWidget(pageButton(icons::chevronLeft(), QStringLiteral("Prev 4 weeks"), page.hasOlder, 1));
    QLabel *range = textLabel(reg::rangeText(page), AppText::bodyMd().withWeight(600), bar);
    range->setObjectName(QStringLiteral("registerRange"));
    range->setAlignment(Qt::AlignCenter);
    barRow->addWidget(range, 1);
    barRow->addWidget(pageButton(icons::chevronRight(), QStringLiteral("Next 4 weeks"), page.hasNewer, -1));
    body_->addWidget(bar);

    auto *legend = new QWidget(parent);
    auto *legendRow = new FlowLayout(16, 6, legend);
    legendRow->addWidget(legendItem(reg::kPresentMark, QStringLiteral("Present"), AppColors::green(), legend));
    legendRow->addWidget(legendItem(reg::kAbsentMark, QStringLiteral("Absent"), AppColors::red(), legend));
    legendRow->addWidget(legendItem(kAttendanceDash, QStringLiteral("Not marked"), AppColors::textSecondary(), legend));
    body_->addWidget(legend);

    // Asked before the spinner below: an empty class needs no pages to be waited for, and pages
    // from an earlier list of students are not shown for it.
    if (students_ && students_->isEmpty()) {
        body_->addWidget(emptyState(icons::people(), QStringLiteral("No students in this class"), parent));
        return;
    }
    if (!students_ || !pages_) {
        auto *row = new QHBoxLayout;
        row->addWidget(new LoadingRing(32, parent), 0, Qt::AlignCenter);
        body_->addLayout(row);
        return;
    }

    // The table scrolls sideways inside the page.
    auto *scroller = new QScrollArea(parent);
    scroller->setObjectName(QStringLiteral("registerScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Takes its date from the digest behind these pages, not from digest_, so that the table and
    // its rows agree on which days are still to come. The scroll area takes ownership in
    // setWidget, hence no parent here.
    auto *table = new RegisterTable(page.weeks, pages_->digest->today, pages_->rows.at(shownPage));
    // The scroll area does not resize its widget by default, so the table is given its full size
    // here; what does not fit in the width is reached by scrolling.
    table->resize(table->sizeHint());
    scroller->setWidget(table);
    // Room for the whole table and the sideways scroll bar: with the vertical bar switched off,
    // rows beyond this height would have no bar to reach them by.
    scroller->setFixedHeight(table->sizeHint().height() + scroller->horizontalScrollBar()->sizeHint().height() + 2);
    body_->addWidget(scroller);

    body_->addWidget(registerStatsSummary(pages_->totals.at(shownPage), parent));
}

}  // namespace lorvane
