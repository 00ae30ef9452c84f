/*
 * Builds the leave form, the notice and the request list once, then drives them from a few fields:
 * the two dates and the open, submitting and submitted flags. User actions change those fields and
 * call the matching refresh method, since no widget watches them by itself. A submission checks
 * the dates, sends a map of the form's values and resets the form only when the call succeeds. The
 * list is fed separately: the subscription opened in the constructor hands each set of requests to
 * showRequests, which draws the rows anew, so a successful submission does not touch the list
 * itself.
 */
#include "lib/screens/teacher/pages/leave_section.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/teacher/pages/class_results.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/status_badge.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QTimer>
#include <QScrollArea>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace lorvane::teacher {

namespace f = records::field;

namespace {

// The stored form of a day, such as "2025-03-09". The rows below show the stored text unchanged,
// so a new pattern here would put two styles side by side in the list.
const QString kDay = QStringLiteral("yyyy-MM-dd");

// Takes a field made without a parent and moves it into a new box under its caption. The box then
// owns both, so callers lay out the box and never the field itself.
QWidget *labelledBox(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = textLabel(caption, AppText::labelSm().withWeight(QFont::DemiBold), box);
    label->setBuddy(field);
    column->addWidget(label);
    field->setParent(box);
    column->addWidget(field);
    return box;
}

}  // namespace

// end_ copies start_, which works because start_ is declared first in the class and is therefore
// initialised first. Both begin at the same moment, so the untouched form covers a single day,
// today.
LeaveSection::LeaveSection(Host host, const QString &schoolId, const QString &uid, const QString &teacherName,
                           QWidget *parent)
    : QWidget(parent), host_(host), schoolId_(schoolId), uid_(uid), teacherName_(teacherName),
      start_(lorvane::clock().localNow()), end_(start_)
{
    setObjectName(QStringLiteral("LeaveSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("leaveToggle"));
    toggle_->setProperty("lvVariant", QStringLiteral("text"));
    // The error is cleared on opening as well as on closing. The form's own Cancel button only
    // closes it, so a message left from an earlier attempt is removed here when the form is opened
    // again.
    connect(toggle_, &QPushButton::clicked, this, [this] {
        setFormOpen(!formOpen_);
        setError(QString());
    });
    auto *top = new QHBoxLayout;
    if (host_ == Host::Settings) {
        auto *heading = textLabel(QStringLiteral("My Leave"), AppText::headlineMd(), this);
        heading->setObjectName(QStringLiteral("leaveHeading"));
        top->addWidget(heading, 1);
    } else {
        top->addStretch(1);
    }
    top->addWidget(toggle_);
    column->addLayout(top);

    column->addWidget(buildLeaveForm());

    notice_ = new QWidget(this);
    notice_->setObjectName(QStringLiteral("leaveNotice"));
    auto *noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->addWidget(screen_kit::iconLabel(teacher_icons::check(), 18, [] { return AppColors::green(); }, notice_));
    auto *noticeText = textLabel(QStringLiteral("Leave request submitted."), AppText::bodyMd(), notice_);
    finance::setAccentText(noticeText, AppColors::green());
    noticeRow->addWidget(noticeText, 1);
    column->addWidget(notice_);

    auto *listBox = new QWidget(this);
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(listBox);

    // These calls come after all widgets exist, because they write to the date tiles, the toggle,
    // the form, the notice and the list. The empty list puts the "No leave requests yet." line in
    // place until the first requests arrive.
    refreshDates();
    setFormOpen(false);
    showRequests({});
    // Subscribed last, since the callbacks draw into list_.
    requestsSub_ = TeacherDataService::myLeaveRequests(
        schoolId_, uid_, this, [this](const QList<FirestoreDoc> &docs) { showRequests(docs); },
        [this](const Error &) { showRequests({}); });
}

QWidget *LeaveSection::buildLeaveForm()
{
    form_ = card(this);
    form_->setObjectName(QStringLiteral("leaveForm"));
    auto *formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(16, 14, 16, 14);
    formColumn->setSpacing(10);
    // The fields are created without a parent on purpose: labelledBox gives each one its place in
    // the widget tree.
    type_ = new QComboBox;
    type_->setAccessibleName(QStringLiteral("Leave Type"));
    // Each entry shows the label and carries the stored value as its data. submitLeave reads the
    // data, so a label can be reworded without changing what is saved.
    for (const LeaveType &t : leaveTypes())
        type_->addItem(t.label, t.value);
    formColumn->addWidget(labelledBox(QStringLiteral("Leave Type"), type_, form_));
    auto *dates = new QHBoxLayout;
    dates->setSpacing(12);
    startTile_ = new QPushButton;
    startTile_->setObjectName(QStringLiteral("startDate"));
    startTile_->setProperty("lvVariant", QStringLiteral("outlined"));
    finance::icons::setTintedIcon(startTile_, school_icons::calendar(), 18);
    connect(startTile_, &QPushButton::clicked, this, [this] { openPicker(true); });
    endTile_ = new QPushButton;
    endTile_->setObjectName(QStringLiteral("endDate"));
    endTile_->setProperty("lvVariant", QStringLiteral("outlined"));
    finance::icons::setTintedIcon(endTile_, school_icons::calendar(), 18);
    connect(endTile_, &QPushButton::clicked, this, [this] { openPicker(false); });
    dates->addWidget(labelledBox(QStringLiteral("Start Date"), startTile_, form_), 1);
    dates->addWidget(labelledBox(QStringLiteral("End Date"), endTile_, form_), 1);
    formColumn->addLayout(dates);
    reason_ = new QPlainTextEdit;
    reason_->setObjectName(QStringLiteral("leaveReason"));
    reason_->setAccessibleName(QStringLiteral("Reason (optional)"));
    reason_->setPlaceholderText(QStringLiteral("Brief description of reason for leave…"));
    // Room for two lines of text plus 24 pixels for the frame and margins: with a line spacing of
    // 17 the field is 58 pixels high.
    reason_->setFixedHeight(reason_->fontMetrics().lineSpacing() * 2 + 24);
    // Cuts typed or pasted text down to kMaxRemarkLength; text of exactly that length stays.
    // setPlainText fires textChanged again, but the nested call finds the text within the limit
    // and stops there. The cursor is moved because setPlainText puts it back at the start, which
    // would make further typing land before the existing text.
    connect(reason_, &QPlainTextEdit::textChanged, reason_, [edit = reason_] {
        if (edit->toPlainText().size() > kMaxRemarkLength) {
            edit->setPlainText(edit->toPlainText().left(kMaxRemarkLength));
            edit->moveCursor(QTextCursor::End);
        }
    });
    formColumn->addWidget(labelledBox(QStringLiteral("Reason (optional)"), reason_, form_));
    errorBox_ = new FormBanner(form_);
    formColumn->addWidget(errorBox_);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), form_);
    cancel->setObjectName(QStringLiteral("leaveCancel"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { setFormOpen(false); });
    actions->addWidget(cancel);
    submit_ = new QPushButton(QStringLiteral("Submit Request"), form_);
    submit_->setObjectName(QStringLiteral("leaveSubmit"));
    submit_->setAccessibleName(QStringLiteral("Submit Request"));
    finance::icons::setTintedIcon(submit_, teacher_icons::send(), 18);
    connect(submit_, &QPushButton::clicked, this, &LeaveSection::submitLeave);
    actions->addWidget(submit_);
    formColumn->addLayout(actions);
    return form_;
}

// isHidden reports only whether the banner itself was hidden, not whether its parents are on
// screen. The message can therefore be read before the page is shown, and also while the form is
// closed.
QString LeaveSection::errorText() const
{
    return errorBox_->isHidden() ? QString() : errorBox_->message();
}

bool LeaveSection::noticeShown() const
{
    return !notice_->isHidden();
}

// The one place that changes formOpen_, so the flag, the toggle's text and icon, and the form's
// visibility stay in step. The notice and the form are never shown together: the notice needs a
// closed form and a request that went through.
void LeaveSection::setFormOpen(bool open)
{
    formOpen_ = open;
    toggle_->setText(open ? QStringLiteral("Cancel") : QStringLiteral("Request Leave"));
    toggle_->setAccessibleName(toggle_->text());
    finance::icons::setTintedIcon(toggle_, open ? teacher_icons::remove() : teacher_icons::add(), 18);
    form_->setVisible(open);
    notice_->setVisible(!open && submitted_);
    if (open)
        revealForm();
}

void LeaveSection::revealForm()
{
    // The section sits low on its page: the form it opens is brought into
    // view, its buttons too, once the page has made room for it.
    QTimer::singleShot(0, this, [this] {
        // The form may have been closed again between the click and this delayed call.
        if (!formOpen_)
            return;
        QScrollArea *scroll = nullptr;
        // Climbs to the nearest scroll area around the section. Without one there is nothing to
        // scroll, and the method ends quietly.
        for (QWidget *w = parentWidget(); w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea *>(w);
        if (!scroll || !scroll->widget())
            return;
        // Applies the pending layout now, so that the positions used for scrolling already include
        // the opened form.
        if (QLayout *layout = scroll->widget()->layout())
            layout->activate();
        // The submit button sits at the bottom of the form, so this reaches the lower edge first.
        // The second call then brings in the rest when the form fits the viewport. Both keep 16
        // pixels of space above and below.
        scroll->ensureWidgetVisible(submit_, 0, 16);
        scroll->ensureWidgetVisible(form_, 0, 16);
    });
}

// An empty text stands for "no message" and reaches the banner as an empty optional.
void LeaveSection::setError(const QString &text)
{
    errorBox_->setMessage(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

// Must follow every change to start_ or end_, as the tiles hold only copies of the dates as text.
// The accessible name repeats the caption because the visible text is just a date.
void LeaveSection::refreshDates()
{
    startTile_->setText(formats::dayMonthYear(start_.date()));
    startTile_->setAccessibleName(QStringLiteral("Start Date: ") + startTile_->text());
    endTile_->setText(formats::dayMonthYear(end_.date()));
    endTile_->setAccessibleName(QStringLiteral("End Date: ") + endTile_->text());
}

// With leave from 10 to 12 March, picking 14 March as the start moves the end to 14 March, while
// picking 11 March leaves the end at 12 March.
void LeaveSection::pickStartDate(const QDate &day)
{
    start_ = QDateTime(day, QTime(0, 0));
    if (end_ < start_)
        end_ = start_;
    refreshDates();
}

// The new end is stored at midnight and may lie before the start. The tile shows it as picked, and
// submitLeave makes the check.
void LeaveSection::pickEndDate(const QDate &day)
{
    end_ = QDateTime(day, QTime(0, 0));
    refreshDates();
}

// One dialog serves both tiles; `start` selects the title, the day marked at first and the method
// that receives the result.
void LeaveSection::openPicker(bool start)
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(start ? QStringLiteral("Start Date") : QStringLiteral("End Date"));
    auto *column = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setMinimumDate(QDate(2020, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(start ? start_.date() : end_.date());
    calendar->setLocale(QLocale(QLocale::English));
    column->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    // The calendar belongs to the dialog and is still alive here, because deletion on close is
    // deferred until control returns to the event loop. Cancelling emits no accepted signal, so
    // the dates stay as they were.
    connect(dialog, &QDialog::accepted, this, [this, calendar, start] {
        if (start)
            pickStartDate(calendar->selectedDate());
        else
            pickEndDate(calendar->selectedDate());
    });
    // open() returns at once instead of waiting for an answer; the chosen day arrives through the
    // accepted signal above.
    dialog->open();
}

// The flag stops a second submission and the disabled button shows it. Each way out of a
// submission has to call this with false, or the form could not be sent again.
void LeaveSection::setSubmitting(bool submitting)
{
    submitting_ = submitting;
    submit_->setEnabled(!submitting);
    submit_->setText(submitting ? QStringLiteral("Submitting…") : QStringLiteral("Submit Request"));
}

void LeaveSection::submitLeave()
{
    // Guards against a second request while one is still under way, even if the call does not come
    // from the button.
    if (submitting_)
        return;
    // Only the days are compared. start_ may still hold the time of day it was created with, say
    // 14:30, while an end picked for the same day is at midnight; as full date-times that end
    // would come first, as days they are equal.
    if (const auto error = leaveDatesError(start_.date(), end_.date())) {
        setError(*error);
        return;
    }
    setSubmitting(true);
    setError(QString());
    const QString type = type_->currentData().toString();
    // The values are copied before the call starts, so later edits in the form do not change the
    // request being sent. The type falls back to "sick" if the picker has no current entry. No
    // status is among these fields.
    cloud::ValueMap fields{
        {f::teacherId, uid_},
        {f::teacherName, teacherName_},
        {f::type, type.isEmpty() ? QStringLiteral("sick") : type},
        {f::startDate, start_.date().toString(kDay)},
        {f::endDate, end_.date().toString(kDay)},
        {f::reason, reason_->toPlainText().trimmed()},
    };
    // `this` is the context of all three handlers: they run on the section's thread and are
    // dropped if the section is destroyed before the answer arrives.
    TeacherDataService::submitLeaveRequest(schoolId_, fields)
        .then(this,
              [this](const cloud::DocumentPath &) {
                  // Has to be set before setFormOpen(false), which reads it to decide whether the
                  // notice appears. The fields are reset as well, so the next opening starts with
                  // the first type, today's date and no reason.
                  submitted_ = true;
                  type_->setCurrentIndex(0);
                  start_ = lorvane::clock().localNow();
                  end_ = start_;
                  reason_->clear();
                  refreshDates();
                  setSubmitting(false);
                  setFormOpen(false);
              })
        .onFailed(this,
                  [this](const Error &e) {
                      // The form stays open with everything that was entered, so the teacher can
                      // send it again.
                      setError(e.message());
                      setSubmitting(false);
                  })
        .onFailed(this, [this] {
            // Reached for failures of any type other than Error, which offer no message to show; a
            // fixed sentence stands in.
            setError(QStringLiteral("The request could not be sent."));
            setSubmitting(false);
        });
}

// Draws the whole list again on each call instead of comparing it with the previous one, so no row
// keeps state between updates.
void LeaveSection::showRequests(const QList<FirestoreDoc> &requests)
{
    clearLayout(list_);
    QWidget *host = list_->parentWidget();
    if (requests.isEmpty()) {
        auto *none = textLabel(QStringLiteral("No leave requests yet."),
                               AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), host);
        none->setObjectName(QStringLiteral("noLeave"));
        list_->addWidget(none);
        return;
    }
    auto *frame = card(host);
    frame->setObjectName(QStringLiteral("leaveList"));
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(12, 4, 12, 4);
    rows->setSpacing(0);
    // The dashboard shows at most the first five in the order delivered, the settings screen all
    // of them: of eight requests, five and eight rows.
    const int shown = host_ == Host::Dashboard ? std::min<int>(5, int(requests.size())) : int(requests.size());
    for (int i = 0; i < shown; ++i) {
        const FirestoreDoc &r = requests.at(i);
        // A rule goes before every row but the first, so three rows have two rules and none at the
        // outer edges.
        if (i > 0) {
            auto *rule = thinRule(frame);
            rows->addWidget(rule);
        }
        // A request stored without a status counts as pending, both for the icon and for the
        // badge.
        const QString status = r.str(f::status).value_or(QStringLiteral("pending"));
        auto *line = new QWidget(frame);
        line->setObjectName(QStringLiteral("leaveRow"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(10);
        // Only the dashboard rows carry an icon. The hourglass is the starting choice, so pending
        // and any unknown status keep it.
        if (host_ == Host::Dashboard) {
            QIcon icon = teacher_icons::hourglass();
            QColor colour = AppColors::amber();
            if (status == QLatin1String("approved")) {
                icon = teacher_icons::check();
                colour = AppColors::green();
            } else if (status == QLatin1String("rejected")) {
                icon = teacher_icons::cancel();
                colour = AppColors::red();
            }
            row->addWidget(screen_kit::iconLabel(icon, 20, [colour] { return colour; }, line));
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *type = textLabel(leaveLabel(r.strOr(f::type)), AppText::bodyMd().withWeight(QFont::Bold), line, true);
        type->setObjectName(QStringLiteral("leaveType"));
        texts->addWidget(type);
        // The dates are joined as stored, and a note is added in quotes only if there is one:
        // 2025-03-10 – 2025-03-12 · "Get well soon".
        QString dates = r.strOr(f::startDate) + QStringLiteral(" – ") + r.strOr(f::endDate);
        const QString note = r.strOr(f::adminNote);
        if (!note.isEmpty())
            dates += QStringLiteral(" · \"") + note + QStringLiteral("\"");
        auto *detail = textLabel(dates, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), line, true);
        detail->setObjectName(QStringLiteral("leaveDates"));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        row->addWidget(new StatusBadge(status, line), 0, Qt::AlignVCenter);
        rows->addWidget(line);
    }
    list_->addWidget(frame);
}

}  // namespace lorvane::teacher
