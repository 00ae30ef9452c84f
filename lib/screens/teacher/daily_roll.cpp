#include "lib/screens/teacher/daily_roll.h"

#include "lib/screens/teacher/attendance_rules.h"
#include "lib/services/cloud_app.h"
#include "lib/services/school_data_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace lorvane::teacher {

namespace f = records::field;

namespace {

constexpr int kMaxNoteLength = 200;
constexpr std::chrono::milliseconds kRelabelSlice{1};
// The property of a roll row naming the student it shows.
constexpr const char *kRowStudentProperty = "lvRollStudent";

struct StatusLook {
    QString status;
    QString label;
    QColor colour;
};

const QList<StatusLook> &statusLooks()
{
    static const QList<StatusLook> looks{
        {kStatusPresent, QStringLiteral("Present"), AppColors::green()},
        {kStatusAbsent, QStringLiteral("Absent"), AppColors::red()},
        {kStatusLate, QStringLiteral("Late"), AppColors::amber()},
    };
    return looks;
}

QString displayName(const FirestoreDoc &student)
{
    return fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames));
}

QLabel *rollText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    QLabel *label = rollText(text, parent);
    QFont font = scaledFont(label->font(), 1.1);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A student's name in a roll row. Rows pass from class to class, and a new
// name makes the list measure the row again: a name that fits on one line
// (nearly every one) is measured from its advance, where a wrapping label
// would lay its text out for each size asked. Longer names wrap as before.
class RollNameLabel : public WrappedLabel {
public:
    using WrappedLabel::WrappedLabel;

    QSize sizeHint() const override
    {
        const Measure &m = measure();
        return m.oneLine ? QSize(m.width, m.height) : WrappedLabel::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        const Measure &m = measure();
        return m.oneLine ? QSize(m.longestWord, m.height) : WrappedLabel::minimumSizeHint();
    }
    int heightForWidth(int width) const override
    {
        const Measure &m = measure();
        return m.oneLine && width >= m.width ? m.height : WrappedLabel::heightForWidth(width);
    }

private:
    struct Measure {
        bool oneLine = false;
        int width = 0;
        int longestWord = 0;
        int height = 0;
    };
    const Measure &measure() const
    {
        if (text() == measuredText_ && font() == measuredFont_)
            return measure_;
        measuredText_ = text();
        measuredFont_ = font();
        measure_ = {};
        if (measuredText_.contains(QLatin1Char('\n')) || margin() != 0 || indent() > 0)
            return measure_;
        const QFontMetrics metrics(measuredFont_);
        const QMargins edges = contentsMargins();
        const int extraWidth = edges.left() + edges.right();
        measure_.width = metrics.horizontalAdvance(measuredText_) + extraWidth;
        for (const QString &word : measuredText_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            measure_.longestWord = std::max(measure_.longestWord, metrics.horizontalAdvance(word) + extraWidth);
        measure_.height = metrics.height() + edges.top() + edges.bottom();
        measure_.oneLine = true;
        return measure_;
    }

    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable Measure measure_;
};

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    return frame;
}

}  // namespace

DailyRoll::DailyRoll(QWidget *parent) : QWidget(parent)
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
    studentsReg_ = SchoolDataService::students(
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
        for (const QString &id : listed)
            if (!rows_.contains(id))
                rows_.insert(id, stored.value(id, Row{kStatusPresent, QString()}));
        return;
    }
    // The day record that this roll's own save just created: the rows start
    // again from what was written, and the roll still reads as saved.
    const bool ownSave = (saving_ || saved_) && !rowsKey_.isEmpty()
                         && key.section(QLatin1Char('|'), 0, 2) == rowsKey_.section(QLatin1Char('|'), 0, 2);
    // A new class, day, class size or a day record that appeared or went away:
    // the rows start again from what is stored. Notes left open stay open.
    rows_.clear();
    for (const FirestoreDoc &student : *students_)
        rows_.insert(student.id(), stored.value(student.id(), Row{kStatusPresent, QString()}));
    openNotes_.intersect(listed);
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
              })
        .onFailed(CloudApp::serviceScope(), [self](const std::exception &e) {
            if (!self || self->closing_)
                return;
            self->saving_ = false;
            self->error_ = failureText(e);
            self->updateStates();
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
    if (parked) {
        // Rows of the old class still to come are not made.
        if (listBox_)
            fillInSlices(listBox_, 0, {});
        if (!waiting_) {
            waiting_ = progressIndicator(this);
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
        column->addWidget(progressIndicator(content));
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

void DailyRoll::syncRowWidgets()
{
    if (!listColumn_ || !students_)
        return;
    QStringList order;
    for (const FirestoreDoc &student : *students_)
        order.append(student.id());
    const QSet<QString> listed(order.cbegin(), order.cend());
    // The rows of pupils no longer listed become spare, in the list's order,
    // ahead of those shelved before: the newcomers take them over where they stand.
    // Rows already spare (a fill cut short by another class) stay where they are.
    QList<RowWidgets> freed;
    for (int i = 0; i < listColumn_->count(); ++i) {
        QWidget *box = listColumn_->itemAt(i)->widget();
        const QString id = box ? rowStudent(box) : QString();
        if (!box || listed.contains(id) || !rowWidgets_.contains(id))
            continue;
        RowWidgets widgets = rowWidgets_.take(id);
        // A spare row acts on nobody until a newcomer takes it over.
        widgets.id.clear();
        box->setProperty(kRowStudentProperty, QString());
        freed.append(widgets);
    }
    spareRows_ = freed + spareRows_;
    bool missing = false;
    for (const FirestoreDoc &student : *students_) {
        auto it = rowWidgets_.find(student.id());
        if (it == rowWidgets_.end()) {
            // Taken over or made in its turn below.
            missing = true;
            continue;
        }
        labelRow(*it, student);
        showNote(student.id());
    }
    if (missing || isFilling(listBox_)) {
        // The rows still to make or relabel come a slice at a time, so that
        // a large class does not hold the window still while they are built;
        // rows already made are only moved into place. Spare rows left over
        // leave the list once every student has one. A relabelled row is
        // measured and laid out again with the list on the next turn, before
        // the paint: relabelling (another class of the same size) goes in
        // slices of a millisecond, so that the three together stay well
        // inside a frame.
        const std::chrono::milliseconds slice = spareRows_.isEmpty() ? kShortSlice : kRelabelSlice;
        const QList<FirestoreDoc> students = *students_;
        fillInSlices(
            listBox_, int(students.size()), [this, students](int i) { placeRow(students.at(i), i); },
            [this, order] {
                rowOrder_ = order;
                shelveSpareRows();
            },
            slice);
        return;
    }
    shelveSpareRows();
    if (order != rowOrder_) {
        // Moved, not rebuilt: a row keeps its widgets (and a focused note) in its new place.
        for (qsizetype i = 0; i < order.size(); ++i)
            placeRow(students_->at(i), int(i));
        rowOrder_ = order;
    }
}

bool DailyRoll::takeSpareRow(const FirestoreDoc &student)
{
    if (spareRows_.isEmpty())
        return false;
    RowWidgets widgets = spareRows_.takeFirst();
    // A note typed for the pupil who left is not carried over to the newcomer.
    if (widgets.note && widgets.note->hasFocus())
        widgets.note->clearFocus();
    const QString id = student.id();
    auto it = rowWidgets_.insert(id, widgets);
    labelRow(*it, student);
    showNote(id);
    checkChips(*it, rows_.value(id).status);
    return true;
}

void DailyRoll::shelveSpareRows()
{
    for (RowWidgets &widgets : spareRows_) {
        if (listColumn_->indexOf(widgets.box) < 0)
            continue;
        listColumn_->removeWidget(widgets.box);
        widgets.box->hide();
        // Named after nobody while shelved, so that no search for a pupil's
        // row or chips finds a stale one.
        widgets.id.clear();
        widgets.box->setProperty(kRowStudentProperty, QString());
        widgets.box->setObjectName(QString());
        for (QAbstractButton *chip : std::as_const(widgets.chips))
            chip->setObjectName(QString());
        if (widgets.note)
            widgets.note->setObjectName(QString());
    }
}

void DailyRoll::placeRow(const FirestoreDoc &student, int position)
{
    const QString id = student.id();
    auto it = rowWidgets_.find(id);
    if (it == rowWidgets_.end() && takeSpareRow(student))
        it = rowWidgets_.find(id);
    if (it == rowWidgets_.end()) {
        it = rowWidgets_.insert(id, makeRow());
        labelRow(*it, student);
        showNote(id);
        checkChips(*it, rows_.value(id).status);
    }
    // Laid out once on the next turn rather than on each show: a shown row
    // lays the whole list out at once while its layout is on.
    listColumn_->setEnabled(false);
    if (listColumn_->indexOf(it->box) != position) {
        listColumn_->removeWidget(it->box);
        listColumn_->insertWidget(position, it->box);
    }
    it->box->show();
    listColumn_->setEnabled(true);
}

void DailyRoll::checkChips(const RowWidgets &widgets, const QString &status)
{
    for (int i = 0; i < widgets.chips.size(); ++i)
        widgets.chips.at(i)->setChecked(statusLooks()[i].status == status);
}

QString DailyRoll::rowStudent(const QWidget *widget) const
{
    for (; widget; widget = widget->parentWidget())
        if (widget->property(kRowStudentProperty).isValid())
            return widget->property(kRowStudentProperty).toString();
    return {};
}

DailyRoll::RowWidgets DailyRoll::makeRow()
{
    RowWidgets widgets;
    auto *box = new QWidget;
    widgets.box = box;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    auto *line = new FlowLayout(8, 6);
    auto *top = new QHBoxLayout;

    QLabel *avatar = rollText(QString(), box);
    widgets.avatar = avatar;
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    AppTheme::follow(avatar, [avatar] {
        avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px; font-weight: bold;")
                                  .arg(AppTheme::color(ThemeRole::Primary).name(),
                                       AppTheme::color(ThemeRole::OnPrimary).name()));
    });
    top->addWidget(avatar);
    widgets.name = new RollNameLabel(QString(), box);
    top->addWidget(widgets.name, 1);

    // A row passes from pupil to pupil: what its buttons act on is read when pressed.
    widgets.noteButton = new QToolButton(box);
    connect(widgets.noteButton, &QToolButton::clicked, this, [this, box] { toggleNote(rowStudent(box)); });
    top->addWidget(widgets.noteButton);
    column->addLayout(top);

    for (const StatusLook &look : statusLooks()) {
        auto *chip = new Chip(look.label, Chip::Kind::Choice, box);
        widgets.chips.append(chip);
        const QString status = look.status;
        connect(chip, &Chip::clicked, this, [this, box, status] { setStatus(rowStudent(box), status); });
        line->addWidget(chip);
    }
    column->addLayout(line);
    return widgets;
}

void DailyRoll::labelRow(RowWidgets &widgets, const FirestoreDoc &student)
{
    const QString id = student.id();
    if (widgets.id != id) {
        widgets.id = id;
        widgets.box->setProperty(kRowStudentProperty, id);
        widgets.box->setObjectName(QStringLiteral("rollRow_") + id);
        for (int i = 0; i < widgets.chips.size(); ++i)
            widgets.chips[i]->setObjectName(id + QLatin1Char('_') + statusLooks()[i].status);
        if (widgets.note)
            widgets.note->setObjectName(QStringLiteral("note_") + id);
    }
    const QString name = displayName(student);
    if (widgets.name->text() == name)
        return;
    widgets.name->setText(name);
    widgets.avatar->setText(name.left(1));
    for (int i = 0; i < widgets.chips.size(); ++i)
        widgets.chips[i]->setAccessibleName(name + QStringLiteral(": ") + statusLooks()[i].label);
    if (widgets.note)
        widgets.note->setAccessibleName(QStringLiteral("Note for ") + name);
}

void DailyRoll::showNote(const QString &id)
{
    const auto it = rowWidgets_.find(id);
    if (it == rowWidgets_.end())
        return;
    RowWidgets &widgets = *it;
    const bool open = openNotes_.contains(id);
    const QString name = widgets.name->text();
    widgets.noteButton->setText(open ? QStringLiteral("▴") : QStringLiteral("✎"));
    widgets.noteButton->setAccessibleName((open ? QStringLiteral("Hide note for ") : QStringLiteral("Add note for "))
                                          + name);
    widgets.noteButton->setToolTip(widgets.noteButton->accessibleName());
    if (open && !widgets.note) {
        auto *note = new QLineEdit(widgets.box);
        widgets.note = note;
        note->setObjectName(QStringLiteral("note_") + id);
        note->setPlaceholderText(QStringLiteral("Add a note (e.g. sick, parent informed…)"));
        note->setAccessibleName(QStringLiteral("Note for ") + name);
        note->setMaxLength(kMaxNoteLength);
        // Written into the row at once; the saved flag stays as it is.
        QWidget *box = widgets.box;
        connect(note, &QLineEdit::textChanged, this, [this, box](const QString &text) {
            const QString student = rowStudent(box);
            if (rows_.contains(student))
                rows_[student].note = text;
        });
        widgets.box->layout()->addWidget(note);
    }
    if (!widgets.note)
        return;
    // Only a note that differs from the row is rewritten, so the cursor stays put while typing.
    const QString text = rows_.value(id).note;
    if (widgets.note->text() != text)
        widgets.note->setText(text);
    widgets.note->setVisible(open);
}

void DailyRoll::toggleNote(const QString &id)
{
    if (parked_)
        return;
    if (openNotes_.contains(id))
        openNotes_.remove(id);
    else
        openNotes_.insert(id);
    showNote(id);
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
    saveButton_->setEnabled(!saving_ && !parked_);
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
