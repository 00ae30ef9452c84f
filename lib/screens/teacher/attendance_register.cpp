/*
 * Shows one class's attendance as a four-week grid, takes taps on recent days and saves each
 * changed day after a short pause. follow() picks the class and subscribe() listens to its stored
 * days and students; their replies, like every finished save, end in refresh(), which picks
 * between loading, empty and grid and passes the marks on to the model. Taps wait in pending_ and
 * are merged over the stored marks until a snapshot holds their day. A day's key moves through
 * timers_, saving_ and failed_, and while it is in one of them its taps are kept. Replies can come
 * after a change of class or after closing, so they check storedGeneration_, closing_ or a
 * QPointer first.
 */
#include "lib/screens/teacher/attendance_register.h"

#include "lib/screens/teacher/teacher_kit.h"
#include "lib/services/cloud_app.h"
#include "lib/services/students_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/services/pool_disposal.h"
#include "platform/core/futures.h"
#include "platform/core/clock.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <QTimer>
#include <QToolButton>

namespace lorvane::teacher {

namespace f = records::field;

namespace {

// The names take whatever width the day columns leave, so that a wide window
// shows them whole rather than cut beside an empty stretch of table; a narrow
// one keeps the name column's own width and scrolls sideways.
void fitRegisterNameColumn(QTableView *table)
{
    // A table without a model, or a model without columns, has no name column to fit.
    const QAbstractItemModel *model = table->model();
    if (!model || model->columnCount() == 0)
        return;
    int others = 0;
    for (int column = 1; column < model->columnCount(); ++column)
        others += table->columnWidth(column);
    // With a viewport of 900 and day columns adding up to 700, the names get 200; at 800 they
    // would get 100, so a larger columnWidth(0) wins and the table scrolls sideways.
    const int room = table->viewport()->width() - others;
    table->setColumnWidth(0, std::max(RegisterTableModel::columnWidth(0), room));
}

// Fits the name column again whenever the table's visible area changes width.
class RegisterWidthWatch : public QObject {
public:
    explicit RegisterWidthWatch(QTableView *table) : QObject(table), table_(table)
    {
        // The viewport is watched rather than the table, because the room for columns is the
        // viewport's width. The table is also the parent of this object, so the two go together.
        table->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == table_->viewport() && event->type() == QEvent::Resize)
            fitRegisterNameColumn(table_);
        // The event is only observed: the base class lets it through, so the viewport still
        // handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView *table_;
};

// These base tones pass through onPage() when the style sheet is written, so they are not used on
// the page as they stand.
const QColor kRollGreen = AppColors::green();
const QColor kRollRed = AppColors::red();
const QColor kRollAmber = AppColors::amber();

QLabel *rollLabel(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    // Without this, Qt guesses the format and would read a text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Paints the grid's cells itself, as the style draws them: through the style
// each of the few hundred cells on screen laid its text out anew, and a
// repaint of a large class's grid took 8 ms, half a frame. The keyboard's
// current cell, with its focus frame, is still left to the style.
class RegisterCellPainter : public QStyledItemDelegate {
    // Wider than any cell: the text's own width is measured on it.
    static constexpr qreal kUnbounded = 1e9;

public:
    // The margin is the one Qt's common style puts beside an item's text, the focus frame's margin
    // plus one. With another value the text would shift as a cell passes between this painter and
    // the style.
    RegisterCellPainter(const RegisterTableModel *model, QWidget *view)
        : QStyledItemDelegate(view), model_(model),
          margin_(view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Focused, selected and disabled cells need a frame or colours that only the style draws,
        // so they leave here before any of the painting below.
        if (option.state & (QStyle::State_HasFocus | QStyle::State_Selected) || !(option.state & QStyle::State_Enabled)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // One call gives text, tint, ink, weight and alignment together, in place of a data() call
        // for each role.
        const RegisterTableModel::Cell cell = model_->cell(index.row(), index.column());
        // A cell without a tint keeps the row colour that the table has already painted beneath
        // it.
        if (cell.tinted)
            painter->fillRect(option.rect, RegisterTableModel::tint());
        if (cell.text.isEmpty())
            return;
        // The name column keeps the view's own weight; in the day columns the cell decides.
        QFont font = option.font;
        if (index.column() > 0)
            font.setBold(cell.bold);
        // Disabled cells have already gone to the style, so two colour groups are enough here.
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        // The text is laid out and placed as the style places it (its box
        // aligned in the cell, then the margins), so that the letters land on
        // the same pixels.
        const Qt::Alignment alignment = QStyle::visualAlignment(option.direction, cell.alignment);
        QTextLayout layout(cell.text, font);
        QTextOption text(alignment);
        text.setWrapMode(QTextOption::ManualWrap);
        text.setTextDirection(option.direction);
        layout.setTextOption(text);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // The first of two passes: on a line this wide nothing is cut, so the natural width can be
        // read. The real width is set further down, and only then does the alignment take effect.
        line.setLineWidth(kUnbounded);
        const qreal natural = line.naturalTextWidth();
        const int height = qCeil(line.height());
        // A table's text takes the whole cell; otherwise its own box.
        const QSize box = QSize(qCeil(natural) + 2 * margin_, height).boundedTo(option.rect.size());
        // A text 12.3 wide with a margin of 3 gets a box of 13 + 6 = 19; taking the margins off
        // again leaves 13, enough for the text. In a cell narrower than the box, boundedTo() cuts
        // the box to the cell and the text is elided below.
        const QRect area = (option.showDecorationSelected
                                ? option.rect
                                : QStyle::alignedRect(option.direction, cell.alignment, box, option.rect))
                               .adjusted(margin_, 0, -margin_, 0);
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QPointF at =
            QStyle::alignedRect(option.direction, cell.alignment,
                                QSize(std::max(area.width(), qCeil(natural)), height), area)
                .topLeft();
        painter->save();
        // Letters may reach beyond their line box, so painting is held to the cell. The save and
        // restore around it keep the clip and the pen from leaking into the next cell.
        painter->setClipRect(option.rect);
        // A cell without an ink of its own takes the palette's text colour.
        painter->setPen(cell.ink.isValid() ? cell.ink : option.palette.color(group, QPalette::Text));
        // The laid-out line holds the full text, so a text that is too wide is drawn anew in its
        // shortened form. drawText() takes the baseline rather than the top, hence the added
        // ascent.
        if (natural > area.width()) {
            painter->setFont(font);
            painter->drawText(QPointF(at.x() + line.x(), at.y() + line.y() + line.ascent()),
                              QFontMetrics(font).elidedText(cell.text, option.textElideMode, area.width()));
        } else {
            line.draw(painter, at);
        }
        painter->restore();
    }

private:
    const RegisterTableModel *model_;
    int margin_;
};

}  // namespace

// Builds only an empty layout. The widgets come with the first refresh() that has a class, so code
// that can run earlier has to allow for their being null.
AttendanceRegister::AttendanceRegister(StudentsService &students, QWidget *parent)
    : QWidget(parent), studentsService_(students), model_(new RegisterTableModel(this))
{
    setObjectName(QStringLiteral("attendanceRegister"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

AttendanceRegister::~AttendanceRegister()
{
    // Closing first, so that a reply delivered while the listeners let go
    // (which may run at once) finds the register closing and leaves it alone.
    closing_ = true;
    rangeReg_ = {};
    studentsReg_ = {};
    // A mark tapped just before the register closes is written rather than lost.
    const QList<QString> waiting = timers_.keys();
    for (const QString &key : waiting) {
        // The timer is taken out and stopped before the save, so that it cannot fire for the same
        // day again. As closing_ is already set, the save uses the marks handed over here and
        // touches no widget.
        QTimer *timer = timers_.take(key);
        timer->stop();
        const QString className = key.section(QLatin1Char('\n'), 0, 0);
        const QString day = key.section(QLatin1Char('\n'), 1, 1);
        saveRegisterDay(className, day, pending_.value(className).value(day));
    }
}

QString AttendanceRegister::dayKey(const QString &className, const QString &day)
{
    // The key is split again with section(), so neither part may contain a newline.
    return className + QLatin1Char('\n') + day;
}

void AttendanceRegister::ensureWindow()
{
    // An empty start means that no window has been chosen yet. Once set, it stays when the class
    // changes, so the teacher keeps looking at the same weeks.
    if (windowStart_.isEmpty())
        windowStart_ = registerInitialWindowStart(lorvane::clock().today());
}

void AttendanceRegister::follow(const QString &schoolId, const QString &className)
{
    ensureWindow();
    // Following the same class again keeps the running listeners and the marks on show;
    // subscribing anew would go back to the loading state.
    if (schoolId == schoolId_ && className == className_ && rangeReg_.isActive())
        return;
    schoolId_ = schoolId;
    className_ = className;
    subscribe();
}

void AttendanceRegister::subscribe()
{
    // The old class's marks go on a worker: a year of a large class's days
    // takes longer to free than a frame.
    stored_.reset();
    // Any marks still being worked out for the old class or window now carry an outdated number
    // and are dropped on arrival.
    ++storedGeneration_;
    students_.reset();
    // A failed query reads as an empty one.
    rangeReg_ = TeacherDataService::attendanceDateRange(
        schoolId_, className_, QStringLiteral("2020-01-01"), registerWindowEnd(windowStart_), this,
        [this](const QList<FirestoreDoc> &docs) {
            // A year of stored days is worked into marks on a worker; the
            // grid keeps what it shows until they are ready.
            const quint64 generation = ++storedGeneration_;
            // The worker may finish after the register is gone, so its result is guarded by this
            // pointer.
            const QPointer<AttendanceRegister> self(this);
            // Today's date is read before the work leaves for the pool and is stored with the
            // tally, so that updateGrid() can tell when the tally belongs to a day that has
            // passed.
            const QString today = dayText(lorvane::clock().today());
            runInPool([docs, today] {
                StoredDays parsed;
                parsed.marks = storedMarks(docs);
                parsed.tally = tallyMarks(parsed.marks, today);
                parsed.tallyDay = today;
                for (const FirestoreDoc &day : docs)
                    parsed.days.insert(day.strOr(f::date));
                // The parsed days are shared as const: a later snapshot replaces the whole object
                // and never changes it in place.
                return std::shared_ptr<const StoredDays>(freedInPool(std::move(parsed)));
            }).then(this, [self, generation](const std::shared_ptr<const StoredDays> &parsed) {
                // Two snapshots close together may finish in either order. If number 5 has
                // started, the result of number 4 is ignored even when it arrives last.
                if (!self || self->closing_ || generation != self->storedGeneration_)
                    return;
                self->stored_ = parsed;
                self->storedShown_ = generation;
                self->refresh();
            });
        },
        [this](const Error &) {
            // Raising the number discards work still under way, and setting storedShown_ to the
            // same number marks the empty result as the current one.
            storedShown_ = ++storedGeneration_;
            stored_ = std::make_shared<const StoredDays>();
            refresh();
        });
    studentsReg_ = studentsService_.students(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            // An empty list is still a value: students_ without a value means loading, while an
            // empty one means a class without students.
            students_ = docs;
            refresh();
        },
        [this](const Error &) {
            students_ = QList<FirestoreDoc>();
            refresh();
        },
        className_);
    // With stored_ and students_ just reset, this shows the loading state until both have arrived.
    refresh();
}

QString AttendanceRegister::rangeText() const
{
    const QDate start = dayFromText(windowStart_);
    const QDate end = dayFromText(registerWindowEnd(windowStart_));
    return dayMonth(start) + QStringLiteral(" – ") + formats::dayMonthYear(end);
}

void AttendanceRegister::previousWindow()
{
    // There is no lower limit to going back. The start must be set already, which holds because
    // follow() sets it before the button is built.
    windowStart_ = dayText(dayFromText(windowStart_).addDays(-28));
    subscribe();
}

bool AttendanceRegister::canGoNext() const
{
    // A window that started 28 days ago may move on, since the next one starts today; one that
    // started 27 days ago may not, since the next would start tomorrow.
    return dayText(dayFromText(windowStart_).addDays(28)) <= dayText(lorvane::clock().today());
}

void AttendanceRegister::nextWindow()
{
    // Checked again here, because the button's state dates from the last refresh().
    if (!canGoNext())
        return;
    windowStart_ = dayText(dayFromText(windowStart_).addDays(28));
    subscribe();
}

bool AttendanceRegister::isTappable(const QString &day) const
{
    const QString today = dayText(lorvane::clock().today());
    // The days are compared as text, which matches calendar order only while the year comes first
    // and months and days have two digits. Future days fail here, and isEditableDate() limits how
    // far back a tap may go.
    return day <= today && TeacherDataService::isEditableDate(day);
}

// Forgets the taps of each day that the stored days now contain and that is not waiting, saving or
// failed. Returns true when something was dropped, because then rows other than the tapped one may
// change too.
bool AttendanceRegister::dropConfirmedMarks()
{
    // Not while a newer snapshot is still being worked out: the stored days
    // at hand may not show a day's own save yet.
    if (!stored_ || storedShown_ != storedGeneration_)
        return false;
    auto classIt = pending_.find(className_);
    if (classIt == pending_.end())
        return false;
    bool dropped = false;
    const QSet<QString> &storedDays = stored_->days;
    for (auto it = classIt->begin(); it != classIt->end();) {
        const QString key = dayKey(className_, it.key());
        // A failed day keeps its marks for the retry.
        if (!timers_.contains(key) && !saving_.contains(key) && !failed_.contains(key) && storedDays.contains(it.key())) {
            // erase() returns the next entry, so the iterator moves on by itself in this branch.
            it = classIt->erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    return dropped;
}

ClassMarks AttendanceRegister::marks() const
{
    // Merged anew on each call, so code that needs many cells should take the result once, as
    // updateGrid() does.
    return mergedMarks(stored_ ? stored_->marks : ClassMarks(), pending_.value(className_));
}

QString AttendanceRegister::markAt(const QString &studentId, const QString &day) const
{
    // A missing day or student gives an empty text, so nextMark() has to accept that as a starting
    // point.
    return marks().value(day).value(studentId);
}

void AttendanceRegister::toggleRegisterCell(const QString &studentId, const QString &day)
{
    if (className_.isEmpty() || !isTappable(day))
        return;
    // The next mark follows from the merged marks, unsaved taps included, so a second quick tap
    // goes on from the first and not from the stored mark.
    const QString next = nextMark(markAt(studentId, day));
    pending_[className_][day][studentId] = next;

    // The class is copied for the timer, because className_ may name another class by the time it
    // fires.
    const QString className = className_;
    const QString key = dayKey(className, day);
    QTimer *timer = timers_.value(key);
    // There is one timer for each class and day, so taps on several students of the same day end
    // in one save.
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timers_.insert(key, timer);
        connect(timer, &QTimer::timeout, this, [this, key, className, day] {
            // The key leaves timers_ before the save puts it into saving_, and the next tap on
            // that day makes a new timer.
            if (QTimer *t = timers_.take(key))
                t->deleteLater();
            // The marks are read when the timer fires, not when it is made, so later taps on that
            // day are included.
            saveRegisterDay(className, day, pending_.value(className).value(day));
        });
    }
    // Starting a running timer restarts it: the save waits until kSaveDelayMs have passed since
    // the last tap.
    timer->start(kSaveDelayMs);
    if (closing_)
        return;
    // Only the tapped student's row changes, unless a confirmed day's marks
    // gave way to the stored ones as well.
    updateGrid(dropConfirmedMarks() ? QString() : studentId);
}

void AttendanceRegister::retryFailed()
{
    // A copy of the keys, because saveRegisterDay() removes entries from failed_ during the loop.
    const QList<QString> keys = failed_.keys();
    for (const QString &key : keys) {
        const QString className = key.section(QLatin1Char('\n'), 0, 0);
        const QString day = key.section(QLatin1Char('\n'), 1, 1);
        // A day with a waiting timer or a running save is left out, as its marks are on their way
        // already.
        if (!timers_.contains(key) && !saving_.contains(key))
            saveRegisterDay(className, day, pending_.value(className).value(day));
    }
}

// Saves one day in four steps: read the class's students, read the stored day, build the rows from
// both and the taps, then submit them. The fallback marks stand in for pending_ once the register
// is closing or gone.
void AttendanceRegister::saveRegisterDay(const QString &className, const QString &day, const DayMarks &fallback)
{
    const QString key = dayKey(className, day);
    // Set before the first read, so that dropConfirmedMarks() keeps the taps while the save runs.
    // Clearing the old failure also takes its line out of the error box at the refresh below.
    saving_.insert(key);
    failed_.remove(key);
    // School and teacher are copied, so that every step uses the same ones whatever the register
    // shows by then.
    const QString schoolId = schoolId_;
    const SignedInTeacher who = signedInTeacher();
    const QPointer<AttendanceRegister> self(this);
    // The steps run in the service's scope and not in the register's, so a save begun while
    // closing can go on after the widget is gone.
    QObject *scope = CloudApp::serviceScope();

    using Docs = QList<FirestoreDoc>;
    // The students are read afresh rather than taken from students_, which may belong to another
    // class or still be loading.
    auto students = firstResult<Docs>([&service = studentsService_, schoolId, className](
                                          QObject *context, std::function<void(const Docs &)> onData,
                                          cloud::ErrorCallback onError) {
        return service.students(schoolId, context, std::move(onData), std::move(onError), className);
    });
    students
        .then(scope,
              [schoolId, className, day](const Docs &list) {
                  // First and last day of the range are the same, so the reply is either that day
                  // or nothing. A day without a record goes on as an empty optional.
                  return firstResult<Docs>([schoolId, className, day](QObject *context,
                                                                      std::function<void(const Docs &)> onData,
                                                                      cloud::ErrorCallback onError) {
                             return TeacherDataService::attendanceDateRange(schoolId, className, day, day, context,
                                                                            std::move(onData), std::move(onError));
                         })
                      .then([list](const Docs &days) {
                          return std::make_pair(list, days.isEmpty() ? std::optional<FirestoreDoc>()
                                                                     : std::optional<FirestoreDoc>(days.first()));
                      });
              })
        .unwrap()
        .then(scope,
              [self, fallback, schoolId, className, day, who](const std::pair<Docs, std::optional<FirestoreDoc>> &read) {
                  // The marks as they stand now: taps made while the reads ran count.
                  const DayMarks marks = self && !self->closing_ ? self->pending_.value(className).value(day)
                                                                 : fallback;
                  const cloud::ValueList rows = registerDayRecords(read.first, read.second, marks);
                  // The rows are compared with the day as it was stored before, so this has to use
                  // the record read above and not one read after submitting.
                  const QList<AbsenceMessage> messages = newAbsences(rows, read.second, read.first);
                  return TeacherDataService::submitAttendance(schoolId, className, day, rows, who.uid, who.name)
                      .then([messages, day] { return messages; });
              })
        .unwrap()
        .then(scope,
              [self, key, day](const QList<AbsenceMessage> &messages) {
                  // Only parents not yet told of this day's absence are texted.
                  if (day == dayText(lorvane::clock().today()))
                      for (const AbsenceMessage &message : messages)
                          TeacherDataService::smsAbsent(message.studentName, day, message.phone);
                  if (!self || self->closing_)
                      return;
                  // Once the key is out of saving_, the refresh may drop the day's taps, provided
                  // the stored days contain it.
                  self->saving_.remove(key);
                  self->refresh();
              })
        .onFailed(scope, [self, key](const std::exception &e) {
            if (!self || self->closing_)
                return;
            self->saving_.remove(key);
            // The taps stay in pending_, so the grid still shows them and retryFailed() can send
            // them again.
            self->failed_.insert(key, failureText(e));
            self->refresh();
        });
    // Shows the cleared failure at once; when called from the destructor it does nothing, since
    // closing_ is set.
    refresh();
}

// Names everything that decides the grid's rows and columns: window, class, today and the students
// in their order. Names of students are left out on purpose, so that a renamed one does not
// rebuild the grid.
QString AttendanceRegister::gridKey() const
{
    QString key = windowStart_ + QLatin1Char('|') + className_ + QLatin1Char('|')
                  + dayText(lorvane::clock().today()) + QLatin1Char('|');
    if (students_)
        for (const FirestoreDoc &student : *students_)
            key += student.id() + QLatin1Char(';');
    return key;
}

void AttendanceRegister::refresh()
{
    if (closing_)
        return;
    // Comes first, so that everything drawn below already uses the remaining taps.
    dropConfirmedMarks();
    if (className_.isEmpty()) {
        if (content_)
            content_->hide();
        return;
    }
    if (!content_)
        buildFrame();
    range_->setText(rangeText());
    next_->setEnabled(canGoNext());
    showBody();
    content_->show();
}

// Runs once, at the first refresh() with a class. Later changes of class, window or marks only
// update the widgets made here.
void AttendanceRegister::buildFrame()
{
    auto *content = new QWidget(this);
    content_ = content;
    layout_->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // One style sheet colours the legend and the summary by their properties,
    // so a changed figure is restyled without building it again.
    AppTheme::follow(content, [content] {
        const QString muted = AppTheme::color(ThemeRole::OnSurfaceVariant).name();
        const QString green = onPage(kRollGreen).name();
        const QString red = onPage(kRollRed).name();
        const QString amber = onPage(kRollAmber).name();
        // The colours fill %1 to %4 in the order given to arg(): present, absent, unmarked, then
        // fair. A changed order in one place needs the same change in the other.
        content->setStyleSheet(
            QStringLiteral("*[mark=\"/\"], *[share=\"good\"] { color: %1; font-weight: bold; }"
                           "*[mark=\"O\"], *[share=\"poor\"] { color: %2; font-weight: bold; }"
                           "*[mark=\"-\"], *[share=\"none\"] { color: %3; }"
                           "*[share=\"fair\"] { color: %4; font-weight: bold; }")
                .arg(green, red, muted, amber));
    });

    auto *nav = new QHBoxLayout;
    auto *prev = new QPushButton(QStringLiteral("‹"), content);
    prev->setObjectName(QStringLiteral("prevWindow"));
    prev->setProperty("lvVariant", QStringLiteral("text"));
    prev->setFont(scaledFont(prev->font(), 1.8));
    prev->setFixedSize(44, 40);
    prev->setToolTip(QStringLiteral("Prev 4 weeks"));
    prev->setAccessibleName(QStringLiteral("Prev 4 weeks"));
    connect(prev, &QPushButton::clicked, this, &AttendanceRegister::previousWindow);
    QLabel *range = rollLabel(QString(), content);
    range_ = range;
    range->setObjectName(QStringLiteral("windowRange"));
    range->setAlignment(Qt::AlignCenter);
    QFont rangeFont = range->font();
    rangeFont.setBold(true);
    range->setFont(rangeFont);
    auto *next = new QPushButton(QStringLiteral("›"), content);
    next_ = next;
    next->setObjectName(QStringLiteral("nextWindow"));
    next->setProperty("lvVariant", QStringLiteral("text"));
    next->setFont(scaledFont(next->font(), 1.8));
    next->setFixedSize(44, 40);
    next->setToolTip(QStringLiteral("Next 4 weeks"));
    next->setAccessibleName(QStringLiteral("Next 4 weeks"));
    connect(next, &QPushButton::clicked, this, &AttendanceRegister::nextWindow);
    nav->addWidget(prev);
    nav->addWidget(range, 1);
    nav->addWidget(next);
    column->addLayout(nav);

    auto *legend = new QHBoxLayout;
    legend->setSpacing(14);
    const auto legendEntry = [&](const QString &mark, const QString &text) {
        // A mark other than present or absent is shown as a dash, while the property below keeps
        // the mark itself, which the style sheet matches for the muted colour.
        QLabel *sign = rollLabel(mark == kMarkPresent || mark == kMarkAbsent ? mark : QStringLiteral("—"), content);
        sign->setProperty("mark", mark);
        legend->addWidget(sign);
        legend->addWidget(rollLabel(text, content));
    };
    legendEntry(kMarkPresent, QStringLiteral("Present"));
    legendEntry(kMarkAbsent, QStringLiteral("Absent"));
    legendEntry(QStringLiteral("-"), QStringLiteral("Not marked"));
    QLabel *hint = rollLabel(QStringLiteral("Tap cell to toggle (today + yesterday only)"), content);
    // Borrows the amber of a fair percentage; the hint has no figure of its own.
    hint->setProperty("share", QStringLiteral("fair"));
    legend->addWidget(hint);
    legend->addStretch(1);
    column->addLayout(legend);

    // Made empty and hidden, as is the retry button; updateGrid() fills and shows both when a save
    // has failed.
    auto *box = new NoticeBox(NoticeBox::Kind::Error, QString(), content);
    box->setObjectName(QStringLiteral("registerSaveError"));
    box->hide();
    failBox_ = box;
    column->addWidget(box);
    auto *retry = new QPushButton(QStringLiteral("Try again"), content);
    retry->setObjectName(QStringLiteral("retryRegisterSave"));
    retry->hide();
    connect(retry, &QPushButton::clicked, this, &AttendanceRegister::retryFailed);
    retry_ = retry;
    column->addWidget(retry, 0, Qt::AlignLeft);

    progress_ = loadingPage(content);
    column->addWidget(progress_);
    QTableView *table = grid();
    table->setParent(content);
    table->hide();
    column->addWidget(table);
    summaryBox_ = summary();
    summaryBox_->setParent(content);
    summaryBox_->hide();
    column->addWidget(summaryBox_);
}

// Shows one of three states: loading, a class without students, or the grid with its summary.
void AttendanceRegister::showBody()
{
    // Both replies are needed. A failed query leaves an empty value behind, so it ends the loading
    // state too.
    const bool loading = !stored_ || !students_;
    const bool empty = !loading && students_->isEmpty();
    // The notice names the class, so it is built anew only for another class and otherwise shown
    // again.
    if (empty && (!empty_ || emptyClass_ != className_)) {
        delete empty_.data();
        auto *state = new EmptyStateWidget(ShellIcons::groups(),
                                           QStringLiteral("No active students in %1.").arg(className_), std::nullopt,
                                           content_);
        empty_ = state;
        emptyClass_ = className_;
        // Where the grid stands, before the summary.
        column_->insertWidget(column_->indexOf(table_), state);
    }
    if (empty_)
        empty_->setVisible(empty);
    progress_->setVisible(loading);
    const bool ready = !loading && !empty;
    if (!ready) {
        // The rows of a class or window no longer on show are dropped, so
        // none of them shows again before the next one's are set.
        if (!builtKey_.isEmpty())
            model_->reset({}, {}, QString(), {});
        // An empty key means that no grid is built: updateGrid() then stops after the error box,
        // and the next ready state is sure to rebuild the rows.
        builtKey_.clear();
        table_->hide();
        summaryBox_->hide();
        // Still called without a grid, so that a failed save stays visible while another class
        // loads or has no students.
        updateGrid();
        return;
    }
    const QString key = gridKey();
    if (key != builtKey_) {
        // Another class, window, day or list of students: the rows start again.
        const QString today = dayText(lorvane::clock().today());
        const QStringList days = registerWindowDays(windowStart_);
        // The editable days are worked out once for the model. As today is part of gridKey(), a
        // refresh after midnight works them out again.
        QSet<QString> editable;
        for (const QString &day : days)
            if (isTappable(day))
                editable.insert(day);
        model_->reset(*students_, days, today, editable);
        // A reset forgets the header's section sizes.
        for (int column = 0; column < model_->columnCount(); ++column)
            table_->setColumnWidth(column, RegisterTableModel::columnWidth(column));
        fitRegisterNameColumn(table_);
        // The page scrolls down; the table only sideways, so it is as tall as its rows.
        const int scrollBar = table_->horizontalScrollBar()->sizeHint().height();
        // The 44 and 36 are the header and row heights set in grid() and must change together with
        // them. For 30 students the rows and header take 44 + 1080 = 1124, plus frame and scroll
        // bar. The vertical scroll bar is off, so a lower table would hide its last rows.
        table_->setFixedHeight(44 + 36 * int(students_->size()) + 2 * table_->frameWidth() + scrollBar);
        table_->setAccessibleName(QStringLiteral("Register of %1").arg(className_));
        // Has to be set before updateGrid() below, which leaves the marks alone while the key is
        // empty.
        builtKey_ = key;
    } else {
        // The same students in the same order: a renamed one updates its own row.
        model_->renameStudents(*students_);
    }
    // The marks are set before the table is shown, so new rows do not appear blank first.
    updateGrid();
    table_->show();
    summaryBox_->show();
}

namespace {

void setStyleProperty(QWidget *widget, const char *name, const QString &value)
{
    // An unchanged value returns early, which spares a restyle on every tap.
    if (widget->property(name).toString() == value)
        return;
    widget->setProperty(name, value);
    // Qt does not match property selectors again when a property changes, so the widget has to be
    // polished anew to take the new colour.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace

// Brings the error box, the marks and the summary up to date. An empty changedStudent refreshes
// every row, an id only that student's.
void AttendanceRegister::updateGrid(const QString &changedStudent)
{
    if (failBox_) {
        QStringList lines;
        // Failures of every class are listed, not just the one on show, so each line names its
        // class and day.
        for (auto it = failed_.cbegin(); it != failed_.cend(); ++it) {
            const QString day = it.key().section(QLatin1Char('\n'), 1, 1);
            lines.append(QStringLiteral("The register of %1 for %2 could not be saved: %3")
                             .arg(it.key().section(QLatin1Char('\n'), 0, 0), weekdayDate(dayFromText(day)), it.value()));
        }
        static_cast<NoticeBox *>(failBox_.data())->setMessage(lines.join(QLatin1Char('\n')));
        failBox_->setVisible(!lines.isEmpty());
        retry_->setVisible(!lines.isEmpty());
    }
    if (builtKey_.isEmpty() || !students_)
        return;
    const QString today = dayText(lorvane::clock().today());
    const ClassMarks merged = marks();
    // The stored days' tally comes worked out with them, unless the day has
    // turned since.
    const ClassMarks stored = stored_ ? stored_->marks : ClassMarks();
    // A tally made for an earlier today no longer fits, so it is counted again from the stored
    // marks; otherwise the ready one saves counting the whole stored range on each tap.
    const MarkTally tally = mergedTally(stored_ && stored_->tallyDay == today ? stored_->tally : tallyMarks(stored, today),
                                        stored, pending_.value(className_), today);
    if (changedStudent.isEmpty())
        model_->setMarks(merged, tally);
    else
        model_->setStudentMarks(merged, tally, changedStudent);
    int present = 0;
    int absent = 0;
    for (const QString &day : registerWindowDays(windowStart_)) {
        // Future days count neither as present nor as absent.
        if (day > today)
            continue;
        const auto dayMarks = merged.constFind(day);
        if (dayMarks == merged.cend())
            continue;
        // Going through the listed students leaves out marks stored for someone who is no longer
        // in the class. An unmarked student adds to neither figure.
        for (const FirestoreDoc &student : *students_) {
            const auto mark = dayMarks->constFind(student.id());
            if (mark == dayMarks->cend())
                continue;
            present += *mark == kMarkPresent ? 1 : 0;
            absent += *mark == kMarkAbsent ? 1 : 0;
        }
    }
    present_->setText(QStringLiteral("Days Present = %1").arg(present));
    absent_->setText(QStringLiteral("Days Absent = %1").arg(absent));
    // Without a single mark there is nothing to divide by, so the percentage is hidden rather than
    // shown as zero.
    percent_->setVisible(present + absent >= 1);
    if (present + absent >= 1) {
        const qint64 percent = formats::roundToInteger(double(present) / (present + absent) * 100);
        percent_->setText(QStringLiteral("Percentage Present = %1%").arg(percent));
        // The limits apply to the rounded figure, so that colour and text agree: 43 present and 11
        // absent give 79.6, shown as 80% and coloured as good.
        setStyleProperty(percent_, "share", percent >= 80 ? QStringLiteral("good")
                                                          : (percent >= 60 ? QStringLiteral("fair")
                                                                           : QStringLiteral("poor")));
    }
}

QTableView *AttendanceRegister::grid()
{
    // Made without a parent; buildFrame() gives it one.
    auto *view = new QTableView;
    view->setObjectName(QStringLiteral("registerTable"));
    view->setModel(model_);
    view->setItemDelegate(new RegisterCellPainter(model_, view));
    view->verticalHeader()->hide();
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView *header = view->horizontalHeader();
    // Widths are set in code, so users cannot drag them. The last column is not stretched either,
    // as spare width goes to the names.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumHeight(44);
    header->setMinimumSectionSize(24);
    header->setStretchLastSection(false);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(36);
    // Column 0 holds the names and the model knows which days were editable when it was filled;
    // toggleRegisterCell() checks the day against the clock once more.
    const auto act = [this](const QModelIndex &index) {
        if (model_->isTappable(index.column()))
            toggleRegisterCell(model_->studentAt(index.row()), model_->dayAt(index.column()));
    };
    connect(view, &QTableView::clicked, this, act);
    connect(view, &QTableView::activated, this, [act](const QModelIndex &index) { act(index); });
    // Needs no variable, since the view owns it as its child.
    new RegisterWidthWatch(view);
    table_ = view;
    return view;
}

// Gives the text the grid shows for a student and day, or "(none)" when no grid is built or either
// is not in it.
QString AttendanceRegister::cellText(const QString &studentId, const QString &key) const
{
    const int row = model_->rowOf(studentId);
    const int column = model_->columnOf(key);
    if (builtKey_.isEmpty() || row < 0 || column < 0)
        return QStringLiteral("(none)");
    return model_->data(model_->index(row, column)).toString();
}

bool AttendanceRegister::isFadedDay(const QString &day) const
{
    const int column = model_->columnOf(day);
    // A day outside the window has no column and so does not count as faded.
    return column >= 0 && model_->headerKind(column) == RegisterTableModel::HeaderKind::Future;
}

// Builds the summary with empty labels, which updateGrid() fills. Present and absent keep a fixed
// colour, while the percentage gets its own with the first figure.
QWidget *AttendanceRegister::summary()
{
    auto *box = new QFrame;
    box->setProperty("lvCard", true);
    box->setObjectName(QStringLiteral("registerSummary"));
    auto *row = new QHBoxLayout(box);
    present_ = rollLabel(QString(), box);
    present_->setObjectName(QStringLiteral("daysPresent"));
    present_->setProperty("share", QStringLiteral("good"));
    absent_ = rollLabel(QString(), box);
    absent_->setObjectName(QStringLiteral("daysAbsent"));
    absent_->setProperty("share", QStringLiteral("poor"));
    percent_ = rollLabel(QString(), box);
    percent_->setObjectName(QStringLiteral("percentPresent"));
    row->addWidget(present_);
    row->addWidget(absent_);
    row->addWidget(percent_);
    row->addStretch(1);
    return box;
}

}  // namespace lorvane::teacher
