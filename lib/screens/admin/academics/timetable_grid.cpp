/*
 * Draws one class's saved timetable as a grid with days down and teaching periods across. The grid
 * builder walks days and teaching slots, looks each pair up in the stored nested maps, and hands
 * the outcome to a cell widget, which shows the lesson or "Free". Stored data is checked for its
 * type at every level, so a missing or misshapen entry reads as a free period. Colours come from
 * the subject's name, and the row shading is fetched while painting, so it follows the current
 * theme.
 */
#include "lib/screens/admin/academics/timetable_grid.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/timetable_generator.h"
#include "lib/widgets/elided_label.h"
#include "records/school_records.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::academics {

namespace {

constexpr int kDayColumnWidth = 56;
constexpr int kCellWidth = 112;
constexpr int kCellHeight = 64;

// fromRgb ignores the alpha bits and makes the colour opaque, which is why the values below can be
// written with six digits.
QColor rgb(quint32 value) { return QColor::fromRgb(value); }

// Tuesday's and Thursday's rows: a step off the card in either theme.
QColor rowShade()
{
    return AppTheme::color(AppTheme::current().isDark() ? ThemeRole::SurfaceContainerHigh : ThemeRole::SurfaceContainer);
}

// One period of the saved grid: tinted by its subject's family, with the
// accent bar on its left edge; "Free" in a faint style when nothing is there.
class SlotCell : public QWidget {
public:
    SlotCell(const std::optional<cloud::ValueMap> &cell, bool shaded, QWidget *parent)
        : QWidget(parent), shaded_(shaded)
    {
        setMinimumSize(kCellWidth, kCellHeight);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 6, 6, 6);
        layout->setSpacing(2);
        // For a free period the constructor ends here and colors_ stays empty, which paintEvent
        // takes as the sign to draw no tint or bar.
        if (!cell) {
            auto *free = textLabel(QStringLiteral("Free"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), this);
            free->setObjectName(QStringLiteral("freeCell"));
            free->setAlignment(Qt::AlignCenter);
            layout->addWidget(free);
            return;
        }
        const cloud::Value subject = cell->value(QStringLiteral("subject"));
        const cloud::Value teacher = cell->value(QStringLiteral("teacherName"));
        // A lesson whose subject is missing or not text still counts as a lesson: the name is
        // empty and the cell gets the default colours, not "Free".
        const QString subjectName = subject.isString() ? subject.toString() : QString();
        // This must be set before the theme callback below, which dereferences colors_.
        colors_ = subjectColor(subjectName);
        auto *name = new ElidedLabel(subjectName, AppText::labelSm().withWeight(700), 2, this);
        name->setObjectName(QStringLiteral("cellSubject"));
        layout->addWidget(name);
        const QString teacherName = teacher.isString() ? teacher.toString() : QString();
        if (!teacherName.isEmpty()) {
            auto *who = new ElidedLabel(teacherName, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), 1, this);
            who->setObjectName(QStringLiteral("cellTeacher"));
            layout->addWidget(who);
        }
        layout->addStretch(1);
        // The family's dark text suits the light page; on the dark one the
        // theme's text colour stays readable over the faint tint.
        AppTheme::follow(name, [this, name] {
            name->setStyle(AppTheme::current().isDark() ? AppText::labelSm().withWeight(700)
                                                        : AppText::labelSm(colors_->text).withWeight(700));
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A 112 by 64 cell gets a tinted box of 108 by 60. The row shade fills the whole cell, so
        // it shows around the box and through the tint, which is only 15 percent opaque.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (shaded_)
            p.fillRect(rect(), rowShade());
        if (!colors_)
            return;
        p.fillRect(box, AppColors::withOpacity(colors_->background, 0.15));
        p.fillRect(QRectF(box.left(), box.top(), 2, box.height()), colors_->accent);
    }

private:
    bool shaded_;
    std::optional<SubjectColors> colors_;
};

QWidget *headerCell(const QString &text, const QString &time, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    layout->addWidget(textLabel(text, AppText::labelSm().withWeight(700), cell), 0, Qt::AlignCenter);
    // The corner cell passes an empty time and so gets its text alone.
    if (!time.isEmpty())
        layout->addWidget(textLabel(time, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), cell), 0,
                          Qt::AlignCenter);
    return cell;
}

// The shading of Tuesday's and Thursday's rows behind their day label.
class DayLabel : public QLabel {
public:
    DayLabel(const QString &text, bool shaded, QWidget *parent) : QLabel(text, parent), shaded_(shaded)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setFixedWidth(kDayColumnWidth);
        AppText::labelSm().withWeight(700).applyTo(this);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The braces end this painter before QLabel opens its own, since a widget can have only
        // one active painter at a time. The shade goes first so that the text lands on top of it.
        if (shaded_) {
            QPainter p(this);
            p.fillRect(rect(), rowShade());
        }
        QLabel::paintEvent(event);
    }

private:
    bool shaded_;
};

}  // namespace

// Matches parts of the name regardless of case, and the first hit wins, so the order of the tests
// matters: "Computer Science" and "Science and ICT" both take the science colours. A name that
// matches nothing, an empty one included, gets the last set.
SubjectColors subjectColor(const QString &subjectName)
{
    const QString lower = subjectName.toLower();
    if (lower.contains(QStringLiteral("math")))
        return {rgb(0xFFFBEB), rgb(0xFCD34D), rgb(0x78350F)};
    if (lower.contains(QStringLiteral("english")))
        return {rgb(0xEFF6FF), rgb(0x93C5FD), rgb(0x1E40AF)};
    if (lower.contains(QStringLiteral("science")))
        return {rgb(0xF0FDF4), rgb(0x86EFAC), rgb(0x14532D)};
    if (lower.contains(QStringLiteral("french")))
        return {rgb(0xEEF2FF), rgb(0xA5B4FC), rgb(0x3730A3)};
    if (lower.contains(QStringLiteral("ict")) || lower.contains(QStringLiteral("computing")))
        return {rgb(0xFAF5FF), rgb(0xD8B4FE), rgb(0x581C87)};
    return {rgb(0xF3F4F5), rgb(0xE5E7EB), rgb(0x191C1D)};
}

// Follows the stored path day, slot, class name, and gives up with nullopt at the first level that
// is not a map. The slot is the index in the full day plan, not the column on screen.
std::optional<cloud::ValueMap> savedCell(const cloud::ValueMap &schedule, const QString &day, int slot,
                                         const QString &className)
{
    const cloud::Value dayValue = schedule.value(day);
    if (!dayValue.isMap())
        return std::nullopt;
    // Slot keys are stored as text, so slot 3 is looked up as "3".
    const cloud::Value slotValue = dayValue.toMap().value(QString::number(slot));
    if (!slotValue.isMap())
        return std::nullopt;
    const cloud::Value cell = slotValue.toMap().value(className);
    if (!cell.isMap())
        return std::nullopt;
    return cell.toMap();
}

// Returns null when the saved record has no schedule map, before creating a widget, so callers
// must check the result. A class name absent from the schedule still yields a grid, with every
// period free.
QWidget *buildSavedGrid(const cloud::ValueMap &saved, const QString &className, QWidget *parent)
{
    const cloud::Value schedule = saved.value(records::field::schedule);
    if (!schedule.isMap())
        return nullptr;
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("savedTimetableGrid"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *table = new QWidget;
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    // Without gaps between cells the shading of a row runs on as one unbroken band.
    grid->setSpacing(0);
    grid->addWidget(headerCell(QStringLiteral("DAY"), QString(), table), 0, 0);
    // Only teaching slots get a column. Each entry is an index into the day plan: were the list to
    // begin 1, 2, 4, the third column would show plan slot 4 and read its cells under "4".
    const QList<int> &teaching = timetable::teachingSlots();
    for (int column = 0; column < teaching.size(); ++column) {
        const timetable::DaySlot &slot = timetable::dayPlan().at(teaching.at(column));
        grid->addWidget(headerCell(slot.name, slot.time, table), 0, column + 1);
        grid->setColumnStretch(column + 1, 1);
    }
    for (int row = 0; row < timetable::days().size(); ++row) {
        // Rows count from 0, so the odd ones, 1 and 3, are Tuesday and Thursday.
        const bool shaded = row % 2 == 1;
        grid->addWidget(new DayLabel(timetable::shortDays().at(row), shaded, table), row + 1, 0);
        for (int column = 0; column < teaching.size(); ++column)
            grid->addWidget(new SlotCell(savedCell(schedule.toMap(), timetable::days().at(row), teaching.at(column), className),
                                         shaded, table),
                            row + 1, column + 1);
    }
    // The table was made without a parent; setWidget hands it to the scroll area, which deletes it
    // along with itself.
    scroll->setWidget(table);
    // Measured once all rows are in, because the vertical bar is off and rows beyond this height
    // could not be reached. The 16 extra pixels leave space for a horizontal bar.
    scroll->setMinimumHeight(table->sizeHint().height() + 16);
    return scroll;
}

}  // namespace lorvane::academics
