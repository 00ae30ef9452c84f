/*
 * Turns a school's saved timetable into the week of one class. rebuild() first keeps the listener
 * on the subject's school, then decides between progress, notice and content. buildBody() reads
 * the cells once into `rows`, and table() or periodCards() lays those same rows out depending on
 * the role. `rows` has one entry for each position in dayPlan(), and the entry of a fixed slot is
 * an empty list, so both layouts must test isFixed before they ask for a weekday.
 */
#include "lib/screens/shared/family/timetable_view.h"

#include "lib/screens/shared/family/family_icons.h"
#include "lib/services/student_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/timetable_generator.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/error.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

using namespace family;
using timetable::DaySlot;
using timetable::dayPlan;

namespace {

// These names are the keys looked up in the saved schedule as well as the labels on the parent's
// cards. Their order sets the column of each day, so the short heads in table() must follow the
// same order.
const QStringList kWeekdays{QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                            QStringLiteral("Thursday"), QStringLiteral("Friday")};

// A filled cell: the subject in its colour on a tint of it, the teacher under it.
QFrame *filledCell(const TimetableView::Cell &cell, QWidget *parent)
{
    // The subject's text alone picks the colour, so the cell and the pill in the legend match. The
    // 0.10 passed on with each text is the opacity of the background below; change them together.
    const QColor color = subjectColor(cell.subject);
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("timetableCell"));
    frame->setStyleSheet(QStringLiteral("#timetableCell { background: %1; border-left: 2px solid %2; border-radius: 4px; }")
                             .arg(AppColors::withOpacity(color, 0.10).name(QColor::HexArgb),
                                  AppColors::withOpacity(color, 0.40).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(0);
    auto *subject = accentText(cell.subject, AppText::labelSm().withWeight(700), color, frame, true, 0.10);
    column->addWidget(subject);
    // A cell without a teacher gets no second label, which would otherwise take up an empty line.
    if (!cell.teacherName.isEmpty()) {
        auto *teacher = accentText(cell.teacherName, AppText::labelSm().withSize(10), color, frame, false, 0.10);
        column->addWidget(teacher);
    }
    return frame;
}

QLabel *dash(QWidget *parent)
{
    auto *label = text(QStringLiteral("—"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// Walks down three nested maps: weekday, slot position as decimal text, class name. For "Tuesday",
// 2 and "Basic 4" it reads schedule["Tuesday"]["2"]["Basic 4"]. A missing key fails the same
// isMap() test as a value of the wrong kind and ends the walk with none.
std::optional<TimetableView::Cell> TimetableView::cellOf(const cloud::ValueMap &schedule, const QString &weekday,
                                                         int slot, const QString &className)
{
    const cloud::Value day = schedule.value(weekday);
    if (!day.isMap())
        return std::nullopt;
    const cloud::Value period = day.toMap().value(QString::number(slot));
    if (!period.isMap())
        return std::nullopt;
    const cloud::Value cell = period.toMap().value(className);
    if (!cell.isMap())
        return std::nullopt;
    const cloud::ValueMap map = cell.toMap();
    // A missing or non-text field becomes an empty string, so a stored map still counts as a cell
    // even when it has no usable subject.
    const auto textOf = [&map](const QString &key) {
        const cloud::Value v = map.value(key);
        return v.isString() ? v.toString() : QString();
    };
    return Cell{textOf(QStringLiteral("subject")), textOf(QStringLiteral("teacherName"))};
}

// The base class is initialised before config_, so config.texts is read before `config` is moved
// from.
TimetableView::TimetableView(FamilyRole role, Config config, bool asPage, QWidget *parent)
    : PhasedScreen(role, config.texts, asPage, parent), config_(std::move(config))
{
    showLoading();
    scheduleRebuild();
}

void TimetableView::rebuild()
{
    const FamilySubject &subject = source()->subject();
    // A subject that is not ready counts as having no school, which makes the block below let go
    // of the listener and the document.
    const QString school = subject.phase == FamilySubject::Phase::Ready ? subject.schoolId : QString();
    // Runs only when the school changes. Two children at the same school share one listener and
    // one document; switching between them only changes the class that buildBody() looks up.
    if (school != schoolId_) {
        schoolId_ = school;
        listener_ = {};
        // Without this, the former school's timetable would be shown for the new subject until the
        // new school's document arrives.
        timetable_.reset();
        if (!school.isEmpty()) {
            listener_ = StudentDataService::savedTimetable(
                school, this,
                [this](const std::optional<FirestoreDoc> &doc) {
                    // The rebuild this asks for finds schoolId_ unchanged, so it draws the new
                    // document without starting another listener.
                    timetable_ = doc;
                    scheduleRebuild();
                },
                [](const Error &) {});
        }
    }
    // Placed after the listener's block, because returning earlier would leave the old school's
    // listener running for a subject that is no longer ready.
    if (showUnready(subject, config_.notLinked, face_))
        return;
    // A school that never saved a timetable keeps the progress indicator.
    if (!timetable_) {
        face_ = Face::Loading;
        showLoading();
        return;
    }
    buildBody(*timetable_);
}

// Expects a ready subject, as rebuild() ensures. The cells are read before the body is cleared,
// since whether any were found decides between the empty card and the week.
void TimetableView::buildBody(const FirestoreDoc &timetable)
{
    const FamilySubject &subject = source()->subject();
    const cloud::Value stored = timetable.data().value(QStringLiteral("schedule"));
    // A schedule of the wrong kind is treated as an empty one: each lookup then gives none and the
    // page ends on the empty card.
    const cloud::ValueMap schedule = stored.isMap() ? stored.toMap() : cloud::ValueMap();
    const QList<DaySlot> &plan = dayPlan();
    QList<QList<std::optional<Cell>>> rows;
    QStringList subjects;
    bool any = false;
    // The slot number is the position in the whole plan, breaks included. If position 2 is a
    // break, the lesson after it is looked up under "3", not "2".
    for (int p = 0; p < plan.size(); ++p) {
        QList<std::optional<Cell>> cells;
        if (!plan.at(p).isFixed) {
            for (const QString &day : kWeekdays) {
                const std::optional<Cell> cell = cellOf(schedule, day, p, subject.className);
                // A cell with only a teacher is enough to show the week, but it adds nothing to
                // the legend, which takes each non-empty subject once.
                any = any || cell.has_value();
                if (cell && !cell->subject.isEmpty() && !subjects.contains(cell->subject))
                    subjects.append(cell->subject);
                cells.append(cell);
            }
        }
        rows.append(cells);
    }

    clearBody();
    addSwitcherIfMany();
    // A parent may follow several children, so the first name is added, as in "Basic 4 · Ama"; a
    // student sees the class alone.
    const QString chipText = role() == FamilyRole::Parent
                                 ? subject.className + QStringLiteral(" · ") + subject.firstName()
                                 : subject.className;
    auto *chipHolder = new QWidget;
    auto *chipRow = new QHBoxLayout(chipHolder);
    chipRow->setContentsMargins(0, 0, 0, 0);
    auto *classChip = new StatusPill(chipText, AppColors::navy(), chipHolder);
    classChip->setObjectName(QStringLiteral("classChip"));
    chipRow->addWidget(classChip);
    chipRow->addStretch(1);
    addToBody(chipHolder);

    // The switcher and the class chip are already in place, so a parent can still change child
    // from the empty page.
    if (!any) {
        face_ = Face::Empty;
        addToBody(emptyCard(family_icons::eventNoteFilled(), QStringLiteral("No timetable published yet"),
                            config_.emptyHint));
        addStretch();
        return;
    }
    face_ = Face::Week;
    addToBody(role() == FamilyRole::Student ? table(rows) : periodCards(rows));
    if (!subjects.isEmpty()) {
        // By the texts' character codes, upper case before lower case.
        std::sort(subjects.begin(), subjects.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
        auto *legend = new QWidget;
        legend->setObjectName(QStringLiteral("subjectLegend"));
        auto *flow = new FlowLayout(8, 8, legend);
        for (const QString &name : std::as_const(subjects))
            flow->addWidget(new StatusPill(name, subjectColor(name), legend));
        addToBody(legend);
    }
    addStretch();
}

// Grid row 0 holds the heads and column 0 the slot names, so a cell sits one further each way:
// position 3 on Tuesday (d = 1) goes to row 4, column 2.
QWidget *TimetableView::table(const QList<QList<std::optional<Cell>>> &rows)
{
    const QList<DaySlot> &plan = dayPlan();
    QFrame *frame = card(nullptr, 0, 0);
    auto *scroll = new QScrollArea(frame);
    scroll->setFrameShape(QFrame::NoFrame);
    // The table keeps its own width and scrolls sideways when the page is narrower.
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *grid = new QWidget;
    grid->setObjectName(QStringLiteral("timetableTable"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QFrame(grid);
    header->setObjectName(QStringLiteral("tableHeader"));
    header->setStyleSheet(QStringLiteral("#tableHeader { background: %1; }").arg(AppColors::navy().name()));
    // Spans the six columns behind the heads. It is created before them, and later siblings are
    // stacked on top, so their texts stay visible.
    layout->addWidget(header, 0, 0, 1, 6);
    const QStringList heads{QStringLiteral("SLOT"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                            QStringLiteral("Thu"), QStringLiteral("Fri")};
    for (int c = 0; c < heads.size(); ++c) {
        auto *head = text(heads.at(c), AppText::labelSm(AppColors::white()).withWeight(700), grid);
        head->setContentsMargins(8, 10, 8, 10);
        // The cells below use the same widths, 110 for the slot and 100 for a day, which makes the
        // table 110 + 5 × 100 = 610 wide and keeps heads and cells in line.
        head->setFixedWidth(c == 0 ? 110 : 100);
        layout->addWidget(head, 0, c);
    }
    for (int p = 0; p < plan.size(); ++p) {
        const bool isBreak = plan.at(p).isFixed;
        auto *label = text(plan.at(p).name,
                           isBreak ? AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant)
                                   : AppText::labelSm().withWeight(600).withRole(ThemeRole::Primary),
                           grid, true);
        if (isBreak) {
            QFont font = label->font();
            font.setItalic(true);
            label->setFont(font);
        }
        label->setContentsMargins(8, 6, 8, 6);
        label->setFixedWidth(110);
        layout->addWidget(label, p + 1, 0);
        for (int d = 0; d < kWeekdays.size(); ++d) {
            QWidget *cell;
            // Tested first because a break's row in `rows` is empty, and at(d) on it would be out
            // of range.
            if (isBreak) {
                cell = new QWidget(grid);
                cell->setFixedHeight(32);
            } else if (const std::optional<Cell> &found = rows.at(p).at(d)) {
                cell = filledCell(*found, grid);
            } else {
                cell = dash(grid);
            }
            cell->setFixedWidth(100);
            layout->addWidget(cell, p + 1, d + 1);
        }
    }
    // The scroll area does not resize its widget, so the grid must be given its full size here.
    grid->adjustSize();
    scroll->setWidget(grid);
    // setWidget() switches the widget's background filling on, so it can only be turned off
    // afterwards; the card then shows through.
    grid->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // With the vertical bar off, rows below the edge could not be reached, so the area asks for at
    // least the grid's full height.
    scroll->setMinimumHeight(grid->sizeHint().height() + 16);
    frame->layout()->addWidget(scroll);
    return frame;
}

// Shows the same rows as table(), grouped by slot: a lesson becomes a card with five weekday
// lines, a break a narrow strip.
QWidget *TimetableView::periodCards(const QList<QList<std::optional<Cell>>> &rows)
{
    const QList<DaySlot> &plan = dayPlan();
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int p = 0; p < plan.size(); ++p) {
        if (plan.at(p).isFixed) {
            auto *strip = new QFrame(holder);
            strip->setObjectName(QStringLiteral("breakStrip"));
            // The style sheet holds the colour as a fixed value, so it has to be written again
            // when the theme changes.
            AppTheme::follow(strip, [strip] {
                strip->setStyleSheet(QStringLiteral("#breakStrip { background: %1; border-radius: 8px; }")
                                         .arg(AppTheme::color(ThemeRole::SurfaceContainer).name()));
            });
            auto *row = new QHBoxLayout(strip);
            row->setContentsMargins(12, 8, 12, 8);
            auto *label = text(plan.at(p).name, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), strip);
            QFont font = label->font();
            font.setItalic(true);
            label->setFont(font);
            row->addWidget(label);
            column->addWidget(strip);
            // Skips the weekday loop, which would index into the break's empty row.
            continue;
        }
        QFrame *slot = card(holder, 12, 6);
        // The cast is unchecked and relies on card() giving its frame a QVBoxLayout; another kind
        // of layout there would break this line.
        auto *slotColumn = static_cast<QVBoxLayout *>(slot->layout());
        slotColumn->addWidget(text(plan.at(p).name.toUpper(), AppText::labelCaps().withRole(ThemeRole::Primary), slot));
        for (int d = 0; d < kWeekdays.size(); ++d) {
            auto *line = new QHBoxLayout;
            auto *day = text(kWeekdays.at(d), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), slot);
            // One width for the five day names makes the cells beside them start at the same
            // place.
            day->setFixedWidth(88);
            line->addWidget(day);
            if (const std::optional<Cell> &found = rows.at(p).at(d)) {
                line->addWidget(filledCell(*found, slot), 1);
            } else {
                auto *none = dash(slot);
                // dash() centres its text for the table; here it moves to the left edge, where the
                // filled cells of the other days begin.
                none->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                line->addWidget(none, 1);
            }
            slotColumn->addLayout(line);
        }
        column->addWidget(slot);
    }
    return holder;
}

}  // namespace lorvane
