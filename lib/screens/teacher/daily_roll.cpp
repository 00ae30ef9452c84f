#include "lib/screens/teacher/daily_roll.h"

#include "lib/screens/teacher/attendance_rules.h"
#include "lib/services/server_link.h"
#include "lib/screens/teacher/daily_roll_parts.h"
#include "lib/services/cloud_app.h"
#include "lib/services/students_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/core/clock.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace lorvane::teacher {

namespace f = records::field;

namespace rollparts {

const QList<StatusLook> &statusLooks()
{
    static const QList<StatusLook> looks{
        {kStatusPresent, QStringLiteral("Present"), AppColors::green()},
        {kStatusAbsent, QStringLiteral("Absent"), AppColors::red()},
        {kStatusLate, QStringLiteral("Late"), AppColors::amber()},
    };
    return looks;
}

QLabel *rollText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace rollparts

using namespace rollparts;

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *label = rollText(text, parent);
    QFont font = scaledFont(label->font(), 1.1);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Where the texts wait: a school server, or this computer when the school
// keeps its records on one.
QString queuedTextsNote()
{
    const QString where = ServerLink::address().isEmpty() ? QStringLiteral("on this computer")
                                                          : QStringLiteral("for this school's server");
    return QStringLiteral("Absence texts are queued, not sent: no SMS gateway is set up %1.").arg(where);
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    return frame;
}

}  // namespace

DailyRoll::DailyRoll(StudentsService &students, QWidget *parent) : QWidget(parent), studentsService_(students)
{
    setObjectName(QStringLiteral("dailyRoll"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

DailyRoll::~DailyRoll()
{
    // Replies delivered while the listeners let go find the roll closing.
    closing_ = true;
    studentsReg_ = {};
    recordReg_ = {};
    historyReg_ = {};
}

void DailyRoll::follow(const SignedInTeacher &teacher, const QString &className, const QString &day)
{
    const bool sameTarget = teacher.schoolId == teacher_.schoolId && className == className_ && day == day_;
    teacher_ = teacher;
    if (sameTarget && studentsReg_.isActive())
        return;
    className_ = className;
    day_ = day;
    openNotes_.clear();
    students_.reset();
    recordDelivered_ = false;
    record_.reset();
    history_.clear();
    // A failed query reads as an empty one: the screen's own empty states stand in.
    studentsReg_ = studentsService_.students(
        teacher.schoolId, this, [this](const QList<FirestoreDoc> &docs) { studentsArrived(docs); },
        [this](const Error &) { studentsArrived({}); }, className);
    recordReg_ = TeacherDataService::attendanceRecord(
        teacher.schoolId, className, day, this, [this](const std::optional<FirestoreDoc> &doc) { recordArrived(doc); },
        [this](const Error &) { recordArrived(std::nullopt); });
    historyReg_ = TeacherDataService::classAttendanceHistory(
        teacher.schoolId, className, this,
        [this](const QList<FirestoreDoc> &docs) {
            history_ = docs;
            refreshHistory();
        },
        [this](const Error &) {
            history_.clear();
            refreshHistory();
        });
    refresh();
}

void DailyRoll::clearOutcome()
{
    saved_ = false;
    error_.clear();
    updateStates();
}

void DailyRoll::studentsArrived(const QList<FirestoreDoc> &students)
{
    students_ = students;
    syncRows();
    refresh();
}

void DailyRoll::recordArrived(const std::optional<FirestoreDoc> &record)
{
    recordDelivered_ = true;
    record_ = record;
    syncRows();
    refresh();
}

void DailyRoll::syncRows()
{
    if (!students_ || !recordDelivered_)
        return;
    const QString key = QStringList{className_, day_, QString::number(students_->size()),
                                    record_ ? record_->id() : QString()}
                            .join(QLatin1Char('|'));
    QHash<QString, Row> stored;
    if (record_) {
        for (const cloud::ValueMap &entry : record_->listOfMaps(f::records)) {
            const QString status = entry.value(f::status).toString();
            stored.insert(entry.value(f::studentId).toString(),
                          {status.isEmpty() ? kStatusPresent : status, entry.value(f::note).toString()});
        }
    }
    QSet<QString> listed;
    for (const FirestoreDoc &student : *students_)
        listed.insert(student.id());
    if (!rows_.isEmpty() && key == rowsKey_) {
        // The same class, day and size: the rows and their unsaved changes
        // stay, but a pupil who took another's place gets a row of his own.
        for (auto it = rows_.begin(); it != rows_.end();)
            it = listed.contains(it.key()) ? std::next(it) : rows_.erase(it);
        for (const QString &id : listed) {
            if (rows_.contains(id))
                continue;
            rows_.insert(id, stored.value(id, Row{kStatusPresent, QString()}));
            if (!rows_.value(id).note.isEmpty())
                openNotes_.insert(id);
        }
        return;
    }
    // The day record that this roll's own save just created: the rows start
    // again from what was written, and the roll still reads as saved.
    const bool ownSave = (saving_ || saved_) && !rowsKey_.isEmpty()
                         && key.section(QLatin1Char('|'), 0, 2) == rowsKey_.section(QLatin1Char('|'), 0, 2);
    // A new class, day, class size or a day record that appeared or went away:
    // the rows start again from what is stored. Notes left open stay open.
    rows_.clear();
    openNotes_.intersect(listed);
    for (const FirestoreDoc &student : *students_) {
        const Row row = stored.value(student.id(), Row{kStatusPresent, QString()});
        rows_.insert(student.id(), row);
        // A stored note shows: hidden, it would read as no note at all.
        if (!row.note.isEmpty())
            openNotes_.insert(student.id());
    }
    rowsKey_ = key;
    saved_ = saved_ && ownSave;
}

void DailyRoll::setStatus(const QString &studentId, const QString &status)
{
    if (parked_ || !rows_.contains(studentId))
        return;
    rows_[studentId].status = status;
    saved_ = false;
    updateStates();
}

void DailyRoll::markAll(const QString &status)
{
    if (parked_)
        return;
    for (Row &row : rows_)
        row.status = status;
    saved_ = false;
    updateStates();
}

void DailyRoll::save()
{
    // Not while the rows on show still belong to the class or day left.
    if (className_.isEmpty() || rows_.isEmpty() || saving_ || !students_ || parked_ || phase() != Phase::Ready)
        return;
    saving_ = true;
    error_.clear();
    textsQueued_ = false;
    textsRefused_.clear();
    updateStates();

    cloud::ValueList written;
    for (const FirestoreDoc &student : *students_) {
        const Row row = rows_.value(student.id(), Row{kStatusPresent, QString()});
        written.append(cloud::ValueMap{{f::studentId, student.id()},
                                       {f::studentName, recordName(student)},
                                       {f::status, row.status},
                                       {f::note, row.note}});
    }
    // Parents already told of an absence on this day are not texted again.
    const QList<AbsenceMessage> messages = newAbsences(written, record_, *students_);
    const QString day = day_;
    const QPointer<DailyRoll> self(this);
    // The messages go out even when the roll closes while the write runs.
    TeacherDataService::submitAttendance(teacher_.schoolId, className_, day, written, teacher_.uid, teacher_.name)
        .then(CloudApp::serviceScope(),
              [self, messages, day] {
                  if (day == dayText(lorvane::clock().today()))
                      for (const AbsenceMessage &message : messages)
                          TeacherDataService::smsAbsent(message.studentName, day, message.phone)
                              .then(CloudApp::serviceScope(), [self](const TeacherDataService::AbsenceText &text) {
                                  if (!self || self->closing_)
                                      return;
                                  self->textsQueued_ |= text.queuedWithoutGateway;
                                  self->textsRefused_ = text.notSent.isEmpty() ? self->textsRefused_ : text.notSent;
                                  self->updateStates();
                              });
                  if (!self || self->closing_)
                      return;
                  self->saving_ = false;
                  self->saved_ = true;
                  self->updateStates();
                  announce(self, QStringLiteral("Saved"));
              })
        .onFailed(CloudApp::serviceScope(), [self](const std::exception &e) {
            if (!self || self->closing_)
                return;
            self->saving_ = false;
            self->error_ = failureText(e);
            self->updateStates();
            if (self->saveButton_)
                announceAtField(self->saveButton_, self->error_);
        });
}

DailyRoll::Phase DailyRoll::phase() const
{
    if (!students_)
        return Phase::Loading;
    if (students_->isEmpty())
        return Phase::Empty;
    return recordDelivered_ ? Phase::Ready : Phase::Loading;
}

void DailyRoll::refresh()
{
    const Phase now = phase();
    if (now == Phase::Loading && builtPhase_ == Phase::Ready && content_) {
        // Another class or day on its way: the built roll stays, still and
        // under the waiting ring, to be relabelled for it rather than being
        // taken down and made again. Hiding and showing every row would
        // cost more than a frame.
        setParked(true);
        return;
    }
    if (now != builtPhase_ || !content_) {
        buildFrame(now);
        return;
    }
    if (now == Phase::Ready) {
        // The ring goes and the notices follow the new day before any row is
        // relabelled: a widget shown lays the page out at once, which costs
        // little while the list stands as last laid out, and a frame's worth
        // once its rows have new names to measure.
        setParked(false);
        syncRowWidgets();
        updateStates();
    }
}

void DailyRoll::setParked(bool parked)
{
    if (parked == parked_)
        return;
    parked_ = parked;
    // The rows of the class left take nothing while the next one comes: a
    // note typed now would be lost with them.
    if (listBox_)
        listBox_->setEnabled(!parked);
    if (parked) {
        // Rows of the old class still to come are not made.
        if (listBox_)
            fillInSlices(listBox_, 0, {});
        if (!waiting_) {
            waiting_ = loadingPage(this);
            layout_->insertWidget(0, waiting_);
        }
        waiting_->show();
        updateStates();
        return;
    }
    if (waiting_)
        waiting_->hide();
    // The rows may still be those of the class left: their chips follow once
    // they are relabelled.
    updateFrameStates();
}

void DailyRoll::buildFrame(Phase phase)
{
    builtPhase_ = phase;
    // A roll waiting hidden is taken down as it is.
    parked_ = false;
    if (waiting_)
        waiting_->hide();
    saveButton_ = nullptr;
    rowWidgets_.clear();
    spareRows_.clear();
    rowOrder_.clear();
    counts_.clear();
    if (content_) {
        // The old list's rows go a slice at a time, and rows of it still to
        // come are not made.
        layout_->removeWidget(content_);
        retireInSlices(content_, listBox_);
    }
    listBox_ = nullptr;
    listColumn_ = nullptr;
    auto *content = new QWidget(this);
    content_ = content;
    layout_->addWidget(content);
    auto *column = new QVBoxLayout(content);
    contentColumn_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (phase == Phase::Loading) {
        column->addWidget(loadingPage(content));
        return;
    }
    if (phase == Phase::Empty) {
        auto *empty = new EmptyStateWidget(ShellIcons::groups(),
                                           QStringLiteral("No active students in %1.").arg(className_), std::nullopt,
                                           content);
        column->addWidget(empty);
        return;
    }

    auto *banner = new NoticeBox(NoticeBox::Kind::Info,
                                 QStringLiteral("Attendance already saved for this date. You can update it below."),
                                 content);
    banner->setObjectName(QStringLiteral("alreadySavedBanner"));
    banner_ = banner;
    column->addWidget(banner);

    // Counts by status.
    auto *summary = new QHBoxLayout;
    summary->setSpacing(16);
    for (const StatusLook &look : statusLooks()) {
        QLabel *count = rollText(QString(), content);
        count->setObjectName(QStringLiteral("summary_") + look.status);
        QFont font = count->font();
        font.setBold(true);
        count->setFont(font);
        paintText(count, look.colour);
        counts_.insert(look.status, count);
        summary->addWidget(count);
    }
    summary->addStretch(1);
    column->addLayout(summary);

    auto *markAllRow = new QHBoxLayout;
    markAllRow->addWidget(rollText(QStringLiteral("Mark all:"), content));
    for (const StatusLook &look : statusLooks()) {
        auto *button = new QPushButton(look.label, content);
        button->setProperty("lvVariant", QStringLiteral("outlined"));
        button->setAccessibleName(QStringLiteral("Mark all ") + look.label);
        button->setObjectName(QStringLiteral("markAll_") + look.status);
        const QString status = look.status;
        connect(button, &QPushButton::clicked, this, [this, status] { markAll(status); });
        markAllRow->addWidget(button);
    }
    markAllRow->addStretch(1);
    column->addLayout(markAllRow);

    auto *list = card(content);
    list->setObjectName(QStringLiteral("rollList"));
    listBox_ = list;
    listColumn_ = new QVBoxLayout(list);
    listColumn_->setContentsMargins(8, 8, 8, 8);
    listColumn_->setSpacing(4);
    column->addWidget(list);

    errorBox_ = new NoticeBox(NoticeBox::Kind::Error, QString(), content);
    errorBox_->setObjectName(QStringLiteral("rollError"));
    column->addWidget(errorBox_);
    queuedNote_ = new NoticeBox(NoticeBox::Kind::Info, queuedTextsNote(), content);
    queuedNote_->setObjectName(QStringLiteral("textsQueuedNote"));
    column->addWidget(queuedNote_);

    auto *saveRow = new QHBoxLayout;
    saveButton_ = new QPushButton(content);
    saveButton_->setObjectName(QStringLiteral("saveAttendance"));
    connect(saveButton_, &QPushButton::clicked, this, &DailyRoll::save);
    saveRow->addWidget(saveButton_);
    savedMark_ = rollText(QStringLiteral("✓ Saved"), content);
    savedMark_->setObjectName(QStringLiteral("savedMark"));
    paintText(savedMark_, AppColors::green());
    saveRow->addWidget(savedMark_);
    saveRow->addStretch(1);
    column->addLayout(saveRow);

    column->addWidget(heading(QStringLiteral("Recent History"), content));
    syncRowWidgets();
    refreshHistory();
    content->show();
    updateStates();
}


void DailyRoll::refreshHistory()
{
    if (builtPhase_ != Phase::Ready || !contentColumn_)
        return;
    if (historyBox_) {
        contentColumn_->removeWidget(historyBox_);
        historyBox_->hide();
        historyBox_->deleteLater();
    }
    QWidget *box = history();
    historyBox_ = box;
    contentColumn_->addWidget(box);
    box->show();
}

void DailyRoll::updateStates()
{
    if (!saveButton_)
        return;
    updateFrameStates();
    for (auto it = rowWidgets_.cbegin(); it != rowWidgets_.cend(); ++it)
        checkChips(*it, rows_.value(it.key()).status);
}

void DailyRoll::updateFrameStates()
{
    if (!saveButton_)
        return;
    banner_->setVisible(record_ && !saved_);
    for (const StatusLook &look : statusLooks()) {
        int n = 0;
        for (const Row &row : rows_)
            n += row.status == look.status ? 1 : 0;
        counts_.value(look.status)->setText(QStringLiteral("%1 %2").arg(n).arg(look.label));
    }
    errorBox_->setMessage(error_);
    errorBox_->setVisible(!error_.isEmpty());
    queuedNote_->setMessage(textsRefused_.isEmpty() ? queuedTextsNote()
                                                    : QStringLiteral("Absence texts were not sent: ") + textsRefused_);
    queuedNote_->setVisible(textsQueued_ || !textsRefused_.isEmpty());
    const QString label = saving_ ? QStringLiteral("Saving…")
                                  : (record_ ? QStringLiteral("Update Attendance") : QStringLiteral("Save Attendance"));
    saveButton_->setText(label);
    saveButton_->setAccessibleName(label);
    // Pressed from the keyboard, the button keeps the focus while it saves
    // (a second press is refused by save()): disabled, it would send the
    // focus on to whatever follows it.
    saveButton_->setEnabled(!parked_ && (!saving_ || saveButton_->hasFocus()));
    savedMark_->setVisible(saved_);
}

QWidget *DailyRoll::history()
{
    if (history_.isEmpty()) {
        QLabel *none = rollText(QStringLiteral("No attendance history yet for %1.").arg(className_), nullptr);
        none->setObjectName(QStringLiteral("noHistory"));
        return none;
    }
    auto *box = card(nullptr);
    box->setObjectName(QStringLiteral("historyBox"));
    auto *column = new QVBoxLayout(box);
    for (qsizetype i = 0; i < std::min<qsizetype>(10, history_.size()); ++i) {
        const FirestoreDoc &day = history_[i];
        int counts[3] = {0, 0, 0};
        for (const cloud::ValueMap &entry : day.listOfMaps(f::records)) {
            const QString status = entry.value(f::status).toString();
            for (int s = 0; s < 3; ++s)
                counts[s] += status == statusLooks()[s].status ? 1 : 0;
        }
        auto *line = new QHBoxLayout;
        QLabel *date = rollText(day.strOr(f::date), box);
        date->setObjectName(QStringLiteral("historyDate"));
        line->addWidget(date);
        line->addStretch(1);
        line->addWidget(rollText(QStringLiteral("%1 P · %2 A · %3 L").arg(counts[0]).arg(counts[1]).arg(counts[2]), box));
        column->addLayout(line);
    }
    return box;
}

}  // namespace lorvane::teacher