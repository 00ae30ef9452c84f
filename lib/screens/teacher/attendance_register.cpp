#include "lib/screens/teacher/attendance_register.h"

#include "lib/screens/teacher/teacher_kit.h"
#include "lib/services/cloud_app.h"
#include "lib/services/school_data_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace lorvane::teacher {

namespace f = records::field;

namespace {

const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kRed(0xBA, 0x1A, 0x1A);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kDarkBlue(0x1E, 0x3A, 0x8A);

QLabel *plain(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *cellLabel(const QString &text, int width, int height = 36)
{
    QLabel *label = plain(text);
    label->setFixedSize(width, height);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

AttendanceRegister::AttendanceRegister(QWidget *parent) : QWidget(parent)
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
        QTimer *timer = timers_.take(key);
        timer->stop();
        const QString className = key.section(QLatin1Char('\n'), 0, 0);
        const QString day = key.section(QLatin1Char('\n'), 1, 1);
        saveDay(className, day, pending_.value(className).value(day));
    }
}

QString AttendanceRegister::dayKey(const QString &className, const QString &day)
{
    return className + QLatin1Char('\n') + day;
}

void AttendanceRegister::ensureWindow()
{
    if (windowStart_.isEmpty())
        windowStart_ = registerInitialWindowStart(lorvane::clock().today());
}

void AttendanceRegister::follow(const QString &schoolId, const QString &className)
{
    ensureWindow();
    if (schoolId == schoolId_ && className == className_ && rangeReg_.isActive())
        return;
    schoolId_ = schoolId;
    className_ = className;
    subscribe();
}

void AttendanceRegister::subscribe()
{
    stored_.reset();
    students_.reset();
    // A failed query reads as an empty one.
    rangeReg_ = TeacherDataService::attendanceDateRange(
        schoolId_, className_, QStringLiteral("2020-01-01"), registerWindowEnd(windowStart_), this,
        [this](const QList<FirestoreDoc> &docs) {
            stored_ = docs;
            refresh();
        },
        [this](const Error &) {
            stored_ = QList<FirestoreDoc>();
            refresh();
        });
    studentsReg_ = SchoolDataService::students(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            students_ = docs;
            refresh();
        },
        [this](const Error &) {
            students_ = QList<FirestoreDoc>();
            refresh();
        },
        className_);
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
    windowStart_ = dayText(dayFromText(windowStart_).addDays(-28));
    subscribe();
}

bool AttendanceRegister::canGoNext() const
{
    return dayText(dayFromText(windowStart_).addDays(28)) <= dayText(lorvane::clock().today());
}

void AttendanceRegister::nextWindow()
{
    if (!canGoNext())
        return;
    windowStart_ = dayText(dayFromText(windowStart_).addDays(28));
    subscribe();
}

bool AttendanceRegister::isTappable(const QString &day) const
{
    const QString today = dayText(lorvane::clock().today());
    return day <= today && TeacherDataService::isEditableDate(day);
}

void AttendanceRegister::dropConfirmedMarks()
{
    if (!stored_)
        return;
    auto classIt = pending_.find(className_);
    if (classIt == pending_.end())
        return;
    QSet<QString> storedDays;
    for (const FirestoreDoc &day : *stored_)
        storedDays.insert(day.strOr(f::date));
    for (auto it = classIt->begin(); it != classIt->end();) {
        const QString key = dayKey(className_, it.key());
        // A failed day keeps its marks for the retry.
        if (!timers_.contains(key) && !saving_.contains(key) && !failed_.contains(key) && storedDays.contains(it.key()))
            it = classIt->erase(it);
        else
            ++it;
    }
}

ClassMarks AttendanceRegister::marks() const
{
    return mergedMarks(storedMarks(stored_.value_or(QList<FirestoreDoc>())), pending_.value(className_));
}

QString AttendanceRegister::markAt(const QString &studentId, const QString &day) const
{
    return marks().value(day).value(studentId);
}

void AttendanceRegister::tap(const QString &studentId, const QString &day)
{
    if (className_.isEmpty() || !isTappable(day))
        return;
    const QString next = nextMark(markAt(studentId, day));
    pending_[className_][day][studentId] = next;

    const QString className = className_;
    const QString key = dayKey(className, day);
    QTimer *timer = timers_.value(key);
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timers_.insert(key, timer);
        connect(timer, &QTimer::timeout, this, [this, key, className, day] {
            if (QTimer *t = timers_.take(key))
                t->deleteLater();
            saveDay(className, day, pending_.value(className).value(day));
        });
    }
    timer->start(kSaveDelayMs);
    refresh();
}

void AttendanceRegister::retryFailed()
{
    const QList<QString> keys = failed_.keys();
    for (const QString &key : keys) {
        const QString className = key.section(QLatin1Char('\n'), 0, 0);
        const QString day = key.section(QLatin1Char('\n'), 1, 1);
        if (!timers_.contains(key) && !saving_.contains(key))
            saveDay(className, day, pending_.value(className).value(day));
    }
}

void AttendanceRegister::saveDay(const QString &className, const QString &day, const DayMarks &fallback)
{
    const QString key = dayKey(className, day);
    saving_.insert(key);
    failed_.remove(key);
    const QString schoolId = schoolId_;
    const SignedInTeacher who = signedInTeacher();
    const QPointer<AttendanceRegister> self(this);
    QObject *scope = CloudApp::serviceScope();

    using Docs = QList<FirestoreDoc>;
    auto students = firstResult<Docs>([schoolId, className](QObject *context, std::function<void(const Docs &)> onData,
                                                                  cloud::ErrorCallback onError) {
        return SchoolDataService::students(schoolId, context, std::move(onData), std::move(onError), className);
    });
    students
        .then(scope,
              [schoolId, className, day](const Docs &list) {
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
                  self->saving_.remove(key);
                  self->refresh();
              })
        .onFailed(scope, [self, key](const std::exception &e) {
            if (!self || self->closing_)
                return;
            self->saving_.remove(key);
            self->failed_.insert(key, failureText(e));
            self->refresh();
        });
    refresh();
}

QString AttendanceRegister::gridKey() const
{
    QString key = windowStart_ + QLatin1Char('|') + className_ + QLatin1Char('|')
                  + dayText(lorvane::clock().today()) + QLatin1Char('|');
    if (!stored_ || !students_)
        return key + QStringLiteral("loading");
    for (const FirestoreDoc &student : *students_)
        key += student.id() + QLatin1Char(',') + student.strOr(f::firstName) + QLatin1Char(',')
               + student.strOr(f::lastName) + QLatin1Char(',') + student.strOr(f::otherNames) + QLatin1Char(';');
    return key;
}

void AttendanceRegister::refresh()
{
    if (closing_)
        return;
    dropConfirmedMarks();
    const QString key = gridKey();
    if (content_ && key == builtKey_ && !className_.isEmpty()) {
        updateGrid();
        return;
    }
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    cells_.clear();
    weekTotals_.clear();
    cumTotals_.clear();
    builtKey_ = key;
    if (className_.isEmpty())
        return;

    auto *content = new QWidget(this);
    content_ = content;
    layout_->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // One style sheet colours every mark, total and header by its properties,
    // so a tap restyles a cell without building it again.
    AppTheme::follow(content, [content] {
        const QString muted = AppTheme::color(ThemeRole::OnSurfaceVariant).name();
        const QString green = onPage(kGreen).name();
        const QString red = onPage(kRed).name();
        const QString amber = onPage(kAmber).name();
        QColor tint = kAmber;
        tint.setAlphaF(0.15);
        const QString tinted = QStringLiteral("rgba(%1,%2,%3,0.15)").arg(tint.red()).arg(tint.green()).arg(tint.blue());
        content->setStyleSheet(
            QStringLiteral("*[mark=\"/\"], *[share=\"good\"] { color: %1; font-weight: bold; }"
                           "*[mark=\"O\"], *[share=\"poor\"] { color: %2; font-weight: bold; }"
                           "*[mark=\"-\"], *[share=\"none\"] { color: %3; }"
                           "*[share=\"fair\"], *[head=\"editable\"] { color: %4; font-weight: bold; }"
                           "*[head=\"past\"] { color: %5; font-weight: bold; }"
                           "QPushButton[cell=\"true\"] { background: %6; border: none; border-radius: 0; padding: 0;"
                           " min-width: 0; min-height: 0; }"
                           "QPushButton[cell=\"true\"][mark=\"/\"] { color: %1; }"
                           "QPushButton[cell=\"true\"][mark=\"O\"] { color: %2; }"
                           "QPushButton[cell=\"true\"][mark=\"-\"] { color: %3; }")
                .arg(green, red, muted, amber, onPage(kDarkBlue).name(), tinted));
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
    QLabel *range = plain(rangeText(), content);
    range->setObjectName(QStringLiteral("windowRange"));
    range->setAlignment(Qt::AlignCenter);
    QFont rangeFont = range->font();
    rangeFont.setBold(true);
    range->setFont(rangeFont);
    auto *next = new QPushButton(QStringLiteral("›"), content);
    next->setObjectName(QStringLiteral("nextWindow"));
    next->setProperty("lvVariant", QStringLiteral("text"));
    next->setFont(scaledFont(next->font(), 1.8));
    next->setFixedSize(44, 40);
    next->setToolTip(QStringLiteral("Next 4 weeks"));
    next->setAccessibleName(QStringLiteral("Next 4 weeks"));
    next->setEnabled(canGoNext());
    connect(next, &QPushButton::clicked, this, &AttendanceRegister::nextWindow);
    nav->addWidget(prev);
    nav->addWidget(range, 1);
    nav->addWidget(next);
    column->addLayout(nav);

    auto *legend = new QHBoxLayout;
    legend->setSpacing(14);
    const auto legendEntry = [&](const QString &mark, const QString &text) {
        QLabel *sign = plain(mark == kMarkPresent || mark == kMarkAbsent ? mark : QStringLiteral("—"), content);
        sign->setProperty("mark", mark);
        legend->addWidget(sign);
        legend->addWidget(plain(text, content));
    };
    legendEntry(kMarkPresent, QStringLiteral("Present"));
    legendEntry(kMarkAbsent, QStringLiteral("Absent"));
    legendEntry(QStringLiteral("-"), QStringLiteral("Not marked"));
    QLabel *hint = plain(QStringLiteral("Tap cell to toggle (today + yesterday only)"), content);
    hint->setProperty("share", QStringLiteral("fair"));
    legend->addWidget(hint);
    legend->addStretch(1);
    column->addLayout(legend);

    auto *box = new NoticeBox(NoticeBox::Kind::Error, QString(), content);
    box->setObjectName(QStringLiteral("registerSaveError"));
    failBox_ = box;
    column->addWidget(box);
    auto *retry = new QPushButton(QStringLiteral("Try again"), content);
    retry->setObjectName(QStringLiteral("retryRegisterSave"));
    connect(retry, &QPushButton::clicked, this, &AttendanceRegister::retryFailed);
    retry_ = retry;
    column->addWidget(retry, 0, Qt::AlignLeft);

    if (!stored_ || !students_) {
        column->addWidget(progressIndicator(content));
    } else if (students_->isEmpty()) {
        column->addWidget(new EmptyStateWidget(ShellIcons::groups(),
                                               QStringLiteral("No active students in %1.").arg(className_),
                                               std::nullopt, content));
    } else {
        column->addWidget(grid());
        column->addWidget(summary());
    }
    updateGrid();
    // Shown now rather than on the next pass of the event loop, so that the
    // grid is there for the next tap.
    content->show();
}

namespace {

void setStyleProperty(QWidget *widget, const char *name, const QString &value)
{
    if (widget->property(name).toString() == value)
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

QString shareOf(int present, int days)
{
    if (days == 0)
        return QStringLiteral("none");
    const double share = double(present) / days;
    return share >= 0.8 ? QStringLiteral("good") : (share >= 0.6 ? QStringLiteral("fair") : QStringLiteral("poor"));
}

}  // namespace

void AttendanceRegister::updateGrid()
{
    if (failBox_) {
        QStringList lines;
        for (auto it = failed_.cbegin(); it != failed_.cend(); ++it) {
            const QString day = it.key().section(QLatin1Char('\n'), 1, 1);
            lines.append(QStringLiteral("The register of %1 for %2 could not be saved: %3")
                             .arg(it.key().section(QLatin1Char('\n'), 0, 0), weekdayDate(dayFromText(day)), it.value()));
        }
        static_cast<NoticeBox *>(failBox_.data())->setMessage(lines.join(QLatin1Char('\n')));
        failBox_->setVisible(!lines.isEmpty());
        retry_->setVisible(!lines.isEmpty());
    }
    if (cells_.isEmpty() || !students_)
        return;
    const QString today = dayText(lorvane::clock().today());
    const ClassMarks merged = marks();
    for (const Cell &cell : cells_) {
        const QString mark = merged.value(cell.day).value(cell.studentId);
        const QString shown = cell.day > today ? QString() : (mark.isEmpty() ? QStringLiteral("—") : mark);
        const QString spoken = mark == kMarkPresent ? QStringLiteral("Present")
                                                    : (mark == kMarkAbsent ? QStringLiteral("Absent")
                                                                           : QStringLiteral("Not marked"));
        if (auto *button = qobject_cast<QPushButton *>(cell.widget))
            button->setText(shown);
        else if (auto *label = qobject_cast<QLabel *>(cell.widget))
            label->setText(shown);
        setStyleProperty(cell.widget, "mark", mark.isEmpty() ? QStringLiteral("-") : mark);
        cell.widget->setAccessibleName(QStringLiteral("%1, %2: %3").arg(cell.name, cell.day, spoken));
    }
    const QStringList days = registerWindowDays(windowStart_);
    int present = 0;
    int absent = 0;
    for (const FirestoreDoc &student : *students_) {
        const QString id = student.id();
        const QList<QLabel *> weeks = weekTotals_.value(id);
        for (int week = 0; week < weeks.size(); ++week)
            weeks[week]->setText(QString::number(weekTotal(merged, days.mid(5 * week, 5), id, today)));
        const CumulativeTotal cum = cumulativeTotal(merged, id, today);
        if (QLabel *label = cumTotals_.value(id)) {
            label->setText(cum.days == 0 ? QStringLiteral("—") : QStringLiteral("%1/%2").arg(cum.present).arg(cum.days));
            setStyleProperty(label, "share", shareOf(cum.present, cum.days));
        }
        for (const QString &day : days) {
            if (day > today)
                continue;
            const QString mark = merged.value(day).value(id);
            present += mark == kMarkPresent ? 1 : 0;
            absent += mark == kMarkAbsent ? 1 : 0;
        }
    }
    if (!present_)
        return;
    present_->setText(QStringLiteral("Days Present = %1").arg(present));
    absent_->setText(QStringLiteral("Days Absent = %1").arg(absent));
    percent_->setVisible(present + absent >= 1);
    if (present + absent >= 1) {
        const qint64 percent = formats::roundToInteger(double(present) / (present + absent) * 100);
        percent_->setText(QStringLiteral("Percentage Present = %1%").arg(percent));
        setStyleProperty(percent_, "share", percent >= 80 ? QStringLiteral("good")
                                                          : (percent >= 60 ? QStringLiteral("fair")
                                                                           : QStringLiteral("poor")));
    }
}

QWidget *AttendanceRegister::grid()
{
    const QString today = dayText(lorvane::clock().today());
    const QStringList days = registerWindowDays(windowStart_);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("registerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("registerTable"));
    auto *cells = new QGridLayout(table);
    cells->setSpacing(0);
    cells->setContentsMargins(0, 0, 0, 0);

    QFont bold = table->font();
    bold.setBold(true);
    int col = 0;
    QLabel *studentHead = cellLabel(QStringLiteral("Student"), 140);
    studentHead->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cells->addWidget(studentHead, 0, col++);
    for (int week = 0; week < 4; ++week) {
        for (int d = 0; d < 5; ++d) {
            const QString day = days[5 * week + d];
            const QDate date = dayFromText(day);
            QLabel *head = cellLabel(QLocale::c().dayName(date.dayOfWeek(), QLocale::ShortFormat).left(1)
                                         + QLatin1Char('\n') + QString::number(date.day()),
                                     32, 40);
            head->setObjectName(QStringLiteral("dayHead_") + day);
            if (day > today)
                head->setEnabled(false);  // faded: a day still to come
            else
                head->setProperty("head", isTappable(day) ? QStringLiteral("editable") : QStringLiteral("past"));
            cells->addWidget(head, 0, col++);
        }
        cells->addWidget(cellLabel(QStringLiteral("Tot"), 36, 40), 0, col++);
    }
    cells->addWidget(cellLabel(QStringLiteral("Cum Tot"), 64, 40), 0, col++);

    int rowIndex = 1;
    for (const FirestoreDoc &student : *students_) {
        const QString id = student.id();
        col = 0;
        const QString name = fmtName(student.strOr(f::firstName), student.strOr(f::lastName),
                                     student.strOr(f::otherNames));
        QLabel *nameLabel = cellLabel(QString(), 140);
        nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 134));
        nameLabel->setToolTip(name);
        nameLabel->setAccessibleName(name);
        cells->addWidget(nameLabel, rowIndex, col++);
        QList<QLabel *> weeks;
        for (int week = 0; week < 4; ++week) {
            for (int d = 0; d < 5; ++d) {
                const QString day = days[5 * week + d];
                QWidget *cell;
                if (isTappable(day)) {
                    auto *button = new QPushButton;
                    button->setFixedSize(32, 36);
                    button->setFlat(true);
                    button->setProperty("cell", QStringLiteral("true"));
                    button->setFont(bold);
                    connect(button, &QPushButton::clicked, this, [this, id, day] { tap(id, day); });
                    cell = button;
                } else {
                    cell = cellLabel(QString(), 32);
                }
                cell->setObjectName(QStringLiteral("cell_%1_%2").arg(id, day));
                cells_.append({id, name, day, cell});
                cells->addWidget(cell, rowIndex, col++);
            }
            QLabel *total = cellLabel(QString(), 36);
            total->setObjectName(QStringLiteral("weekTotal_%1_%2").arg(id).arg(week));
            total->setFont(bold);
            weeks.append(total);
            cells->addWidget(total, rowIndex, col++);
        }
        weekTotals_.insert(id, weeks);
        QLabel *cumLabel = cellLabel(QString(), 64);
        cumLabel->setObjectName(QStringLiteral("cumTotal_") + id);
        cumTotals_.insert(id, cumLabel);
        cells->addWidget(cumLabel, rowIndex, col++);
        ++rowIndex;
    }
    cells->setColumnStretch(col, 1);
    scroll->setWidget(table);
    scroll->setMinimumHeight(std::min(600, 44 + 36 * int(students_->size()) + 24));
    return scroll;
}

QWidget *AttendanceRegister::summary()
{
    auto *box = new QFrame;
    box->setProperty("lvCard", true);
    box->setObjectName(QStringLiteral("registerSummary"));
    auto *row = new QHBoxLayout(box);
    present_ = plain(QString());
    present_->setObjectName(QStringLiteral("daysPresent"));
    present_->setProperty("share", QStringLiteral("good"));
    absent_ = plain(QString());
    absent_->setObjectName(QStringLiteral("daysAbsent"));
    absent_->setProperty("share", QStringLiteral("poor"));
    percent_ = plain(QString());
    percent_->setObjectName(QStringLiteral("percentPresent"));
    row->addWidget(present_);
    row->addWidget(absent_);
    row->addWidget(percent_);
    row->addStretch(1);
    return box;
}

}  // namespace lorvane::teacher
