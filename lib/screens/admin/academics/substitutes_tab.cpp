/*
 * Lists recent substitute assignments and lets the administrator make one for the current day or
 * revoke one. Three listeners fill classes_, candidates_ and assignments_: the first two feed the
 * form's selectors, the third the list. The form's state lives in members and refreshForm draws it
 * from them, so a handler changes the members first and then calls it. Choosing a class starts a
 * lookup for an assignment on that day, and one that is found keeps the submit button disabled as
 * long as confirmed_ is false. checkSerial_ numbers the lookups, so that a late answer to an
 * earlier one is dropped.
 */
#include "lib/screens/admin/academics/substitutes_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/services/academics_service.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/class_order.h"
#include "lib/widgets/status_badge.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace lorvane {

namespace f = records::field;
namespace v = records::value;
using namespace academics;

namespace {

// Shown in the teacher selector for a staff member without a display name.
const QString kSubstituteDash = QStringLiteral("—");

// A small filled dot of one colour.
QLabel *dot(const QColor &color, QWidget *parent)
{
    // The radius of 5 is half of the fixed size of 10, which makes the square a circle; the two
    // numbers have to change together.
    auto *label = new QLabel(parent);
    label->setFixedSize(10, 10);
    label->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 5px;").arg(color.name()));
    return label;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return textLabel(text, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), parent);
}

}  // namespace

SubstitutesTab::SubstitutesTab(AcademicsService &academics, PeopleService &people, const QString &schoolId,
                               QWidget *parent)
    : QWidget(parent), academics_(academics), people_(people), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("SubstitutesTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Kept because announceError has to scroll the error line into view.
    scroll_ = scroll;
    // The page follows the width of the viewport. It has to, as the horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    scroll->setWidget(page);

    auto *header = new QHBoxLayout;
    header->addWidget(textLabel(QStringLiteral("Substitute Assignments (last 7 days)"), AppText::bodyLg().withWeight(700),
                                page, true),
                      1);
    toggle_ = new IconBusyButton(QStringLiteral("Assign"), icons::add(), QStringLiteral("text"), page);
    toggle_->setObjectName(QStringLiteral("substituteFormToggle"));
    // The header's button only opens or closes the form; the choices stay.
    connect(toggle_, &QPushButton::clicked, this, [this] {
        formOpen_ = !formOpen_;
        refreshForm();
    });
    header->addWidget(toggle_);
    column->addLayout(header);

    // Sets the pointers that refreshForm and refreshChoices use, so it must run before either of
    // them and before the listeners start.
    buildForm(page);
    column->addWidget(form_);

    auto *holder = new QWidget(page);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    column->addStretch(1);

    // The first drawing, without data: assignments_ is still unset, so the list shows its spinner
    // until the listener answers.
    refreshForm();
    redrawList();
    classesListener_ = academics_.schoolClasses(schoolId_, this, [this](const QStringList &classes) {
        // Each delivery replaces the whole list. refreshChoices then refills the selector and puts
        // the user's choice back.
        classes_ = sortByGesOrder(classes);
        refreshChoices();
    });
    staffListener_ = people_.staff(schoolId_, this, [this](const QList<FirestoreDoc> &staff) {
        // Accountants do not stand in for teachers.
        candidates_.clear();
        for (const FirestoreDoc &user : staff) {
            const QString role = user.strOr(f::role);
            if (role == v::roleTeacher || role == v::roleAdmin)
                candidates_.append(user);
        }
        refreshChoices();
    });
    assignmentsListener_ = academics_.substitutes(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            assignments_ = docs;
            redrawList();
        },
        [this](const Error &) {
            // A failed query is shown as an empty list. The optional has to be set for that: left
            // unset, it would keep the spinner turning.
            assignments_ = QList<FirestoreDoc>();
            redrawList();
        });
}

SubstitutesTab::~SubstitutesTab() = default;

// ISO text starts with the date as YYYY-MM-DD, which is ten characters, so the cut drops the time.
// The day is the local one.
QString SubstitutesTab::todayStr() { return lorvane::clock().localNow().toString(Qt::ISODate).left(10); }

// The day is fixed at the first call and then kept, so the lookup, the notice and the saved record
// name the same date even if midnight passes while the form is open. resetForm sets it to the
// current day again.
QString SubstitutesTab::formDate()
{
    if (!date_)
        date_ = todayStr();
    return *date_;
}

void SubstitutesTab::buildForm(QWidget *page)
{
    form_ = card(page, 16, 10);
    form_->setObjectName(QStringLiteral("substituteForm"));
    // Unchecked cast: card() has to give its frame a QVBoxLayout, here and in redrawList.
    auto *layout = static_cast<QVBoxLayout *>(form_->layout());
    dateLine_ = textLabel(QString(), AppText::bodyMd().withWeight(600), form_);
    dateLine_->setObjectName(QStringLiteral("substituteDate"));
    layout->addWidget(dateLine_);

    // Takes the member pointer by reference, so the lambda both creates the combo box and stores
    // it. The placeholder text shows while the index is -1, that is, before anything is chosen.
    const auto dropDown = [&](const QString &label, QComboBox *&box) {
        QLabel *title = fieldLabel(label, form_);
        box = new QComboBox(form_);
        box->setAccessibleName(label);
        box->setPlaceholderText(QStringLiteral("Choose…"));
        title->setBuddy(box);
        layout->addWidget(title);
        layout->addWidget(box);
    };
    dropDown(QStringLiteral("Class"), classBox_);
    dropDown(QStringLiteral("Substitute Teacher"), teacherBox_);
    // activated fires only when the user picks an entry, not when code sets the index.
    // refreshChoices and resetForm do set it, and with currentIndexChanged they would start
    // lookups of their own. Picking the same class again does fire it and looks it up anew.
    connect(classBox_, &QComboBox::activated, this, [this](int index) { chooseClass(classBox_->itemData(index).toString()); });
    // Choosing a teacher runs no check.
    connect(teacherBox_, &QComboBox::activated, this, [this](int index) {
        teacherId_ = teacherBox_->itemData(index).toString();
    });

    checkingRow_ = new QWidget(form_);
    auto *checkingLayout = new QHBoxLayout(checkingRow_);
    checkingLayout->setContentsMargins(0, 0, 0, 0);
    checkingLayout->addWidget(new LoadingRing(16, checkingRow_));
    checkingLayout->addWidget(textLabel(QStringLiteral("Checking for existing assignment…"),
                                        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), checkingRow_),
                              1);
    layout->addWidget(checkingRow_);

    notice_ = new QFrame(form_);
    notice_->setObjectName(QStringLiteral("substituteNotice"));
    AppTheme::follow(notice_, [this] {
        const QColor amber = AppColors::amber();
        // The rule names the frame by its object name. QLabel derives from QFrame, so a plain
        // QFrame rule would draw the border around the labels inside as well.
        notice_->setStyleSheet(QStringLiteral("QFrame#substituteNotice { background-color: %1; border: 1px solid %2; "
                                              "border-radius: 8px; }")
                                   .arg(blended(AppTheme::color(ThemeRole::Card), amber, 0.12).name(), amber.name()));
    });
    auto *noticeLayout = new QVBoxLayout(notice_);
    noticeLayout->setContentsMargins(12, 10, 12, 10);
    noticeText_ = textLabel(QString(), AppText::bodyMd().withWeight(600), notice_, true);
    noticeText_->setObjectName(QStringLiteral("substituteNoticeText"));
    noticeLayout->addWidget(noticeText_);
    confirmLine_ = textLabel(QStringLiteral("Revoke existing assignment and assign the selected teacher instead?"),
                             AppText::bodyMd(), notice_, true);
    noticeLayout->addWidget(confirmLine_);
    noticeButtons_ = new QWidget(notice_);
    auto *noticeRow = new QHBoxLayout(noticeButtons_);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    auto *reassign = new IconBusyButton(QStringLiteral("Re-assign"), QIcon(), QStringLiteral("outlined"), noticeButtons_);
    // Saves nothing yet. With confirmed_ set, refreshForm replaces these buttons by the question
    // above them and enables the submit button under the label "Confirm Re-assign"; only that
    // button writes.
    connect(reassign, &QPushButton::clicked, this, [this] {
        confirmed_ = true;
        refreshForm();
    });
    auto *cancel = new IconBusyButton(QStringLiteral("Cancel"), QIcon(), QStringLiteral("text"), noticeButtons_);
    // Unlike the header's "Cancel", which keeps the choices, this one clears the whole form and
    // closes it.
    connect(cancel, &QPushButton::clicked, this, &SubstitutesTab::resetForm);
    noticeRow->addWidget(reassign);
    noticeRow->addWidget(cancel);
    noticeRow->addStretch(1);
    noticeLayout->addWidget(noticeButtons_);
    layout->addWidget(notice_);

    errorLine_ = textLabel(QString(), AppText::bodyMd().withRole(ThemeRole::Error), form_, true);
    errorLine_->setObjectName(QStringLiteral("substituteError"));
    errorLine_->setAccessibleName(QStringLiteral("Error"));
    layout->addWidget(errorLine_);

    submit_ = new IconBusyButton(QStringLiteral("Assign"), QIcon(), {}, form_);
    submit_->setObjectName(QStringLiteral("substituteSubmit"));
    connect(submit_, &QPushButton::clicked, this, &SubstitutesTab::assign);
    layout->addWidget(submit_, 0, Qt::AlignRight);
}

void SubstitutesTab::refreshChoices()
{
    // Clearing a box also drops its selection, so the index is looked up again from className_ or
    // teacherId_ after refilling. Without that, each delivery from a listener would undo what the
    // user had picked. An entry that is not found gives -1, which shows the placeholder.
    classBox_->clear();
    for (const QString &name : classes_)
        classBox_->addItem(name, name);
    classBox_->setCurrentIndex(className_ ? classBox_->findData(*className_) : -1);
    teacherBox_->clear();
    // The name is only the label; the user id is the item's data, so two people of the same name
    // stay apart.
    for (const FirestoreDoc &user : candidates_)
        teacherBox_->addItem(user.strOr(f::displayName, kSubstituteDash), user.id());
    teacherBox_->setCurrentIndex(teacherId_ ? teacherBox_->findData(*teacherId_) : -1);
}

void SubstitutesTab::refreshForm()
{
    toggle_->setLabel(formOpen_ ? QStringLiteral("Cancel") : QStringLiteral("Assign"));
    toggle_->setSourceIcon(formOpen_ ? icons::minus() : icons::add());
    form_->setVisible(formOpen_);
    // A closed form is not kept up to date. The header's button calls this method again on
    // opening, which draws everything from the members.
    if (!formOpen_)
        return;
    dateLine_->setText(QStringLiteral("Date: ") + formDate() + QStringLiteral(" (today only)"));
    checkingRow_->setVisible(checking_);
    // While a new lookup runs, existing_ still holds the result for the class chosen before, so it
    // must not be shown until checking_ is false.
    const bool known = !checking_ && existing_.has_value();
    notice_->setVisible(known);
    if (known) {
        noticeText_->setText(existing_->strOr(f::substituteName, QStringLiteral("Someone")) +
                             QStringLiteral(" is already assigned to ") + className_.value_or(QString()) +
                             QStringLiteral(" on ") + formDate() + QLatin1Char('.'));
        confirmLine_->setVisible(confirmed_);
        noticeButtons_->setVisible(!confirmed_);
    }
    errorLine_->setText(error_);
    errorLine_->setVisible(!error_.isEmpty());
    submit_->setLabel(confirmed_ ? QStringLiteral("Confirm Re-assign") : QStringLiteral("Assign"));
    submit_->setBusy(saving_);
    // Enabled when neither a save nor a lookup is running and there is either no assignment or a
    // confirmation: one found with confirmed_ false gives !(true && true), so the button is off. A
    // missing class or teacher does not disable it, because assign answers that with a message.
    submit_->setEnabled(!saving_ && !checking_ && !(existing_ && !confirmed_));
}

void SubstitutesTab::chooseClass(const QString &className)
{
    className_ = className;
    checkConflict();
}

void SubstitutesTab::checkConflict()
{
    // The number goes up even when no class is set, so an answer still on its way is outdated in
    // that case too. Example: the first class chosen gets 1, the second 2; the late answer for the
    // first compares 1 with 2 and returns without touching the second one's state.
    const int serial = ++checkSerial_;
    if (!className_ || className_->isEmpty()) {
        existing_.reset();
        confirmed_ = false;
        checking_ = false;
        refreshForm();
        return;
    }
    // Drawn before the request goes out, which keeps the submit button off until the answer is in.
    checking_ = true;
    refreshForm();
    academics_.getSubstituteForClassDate(schoolId_, *className_, formDate())
        .then(this,
              [this, serial](const std::optional<FirestoreDoc> &found) {
                  if (serial != checkSerial_)
                      return;
                  // The whole document is kept, not just the fact that there is one: the notice
                  // needs its name, and assign passes on its id as the assignment to replace.
                  existing_ = found;
                  // With nothing to replace there is nothing to confirm, and the submit button
                  // goes back to "Assign".
                  if (!found)
                      confirmed_ = false;
                  checking_ = false;
                  refreshForm();
              })
        .onFailed(this, [this, serial] {
            // A lookup that fails counts as no assignment, without a message.
            if (serial != checkSerial_)
                return;
            existing_.reset();
            checking_ = false;
            refreshForm();
        });
}

void SubstitutesTab::assign()
{
    // Ignores a further click while a save is running, which would otherwise send the same
    // assignment twice.
    if (saving_)
        return;
    if (!className_ || !teacherId_) {
        // The order matters: refreshForm turns error_ into a visible line, and only then can
        // announceError scroll to it.
        error_ = QStringLiteral("All fields required.");
        refreshForm();
        announceError();
        return;
    }
    saving_ = true;
    error_.clear();
    refreshForm();

    // The name is stored beside the id because the list and the notice read it from the assignment
    // and do not look up the person. A teacher who is no longer among the candidates, or has no
    // display name, is stored as "Unknown".
    QString name = QStringLiteral("Unknown");
    for (const FirestoreDoc &user : candidates_)
        if (user.id() == *teacherId_)
            name = user.strOr(f::displayName, name);
    const cloud::ValueMap fields{
        {f::className, *className_},         {f::date, formDate()},
        {f::substituteId, *teacherId_},      {f::substituteName, name},
        {f::assignedByUid, QString()},       {f::assignedByRole, v::roleAdmin},
    };
    // A confirmed re-assignment removes the old assignment in the same write as
    // the new one is added, so a failure never leaves the class without one.
    const QString replaces = confirmed_ && existing_ ? existing_->id() : QString();
    // Two failure handlers follow each other: the first takes an Error and shows its message, and
    // any other exception passes it by and reaches the second with its fixed text. The general one
    // has to stay last, or it would catch the Error too.
    academics_.assignSubstitute(schoolId_, fields, replaces)
        .then(this,
              [this](const QString &) {
                  // Cleared here because resetForm leaves saving_ alone; otherwise the form would
                  // open busy the next time and assign would return at once.
                  saving_ = false;
                  resetForm();
              })
        .onFailed(this, [this](const Error &e) {
            // The choices and the confirmation are left as they were, so the user can submit again
            // straight away.
            saving_ = false;
            error_ = e.message();
            refreshForm();
            announceError();
        })
        .onFailed(this, [this] {
            saving_ = false;
            error_ = QStringLiteral("The assignment could not be saved.");
            refreshForm();
            announceError();
        });
}

// To be called after refreshForm, which has made the line visible. The layout is activated at once
// instead of waiting for the event loop, so that ensureWidgetVisible works with the line's new
// position and not with the one before the text appeared.
void SubstitutesTab::announceError()
{
    // Into view where the user is looking, and read out by screen readers.
    if (QLayout *layout = scroll_->widget()->layout())
        layout->activate();
    scroll_->ensureWidgetVisible(errorLine_, 0, 16);
    QAccessibleEvent alert(errorLine_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void SubstitutesTab::resetForm()
{
    // Makes a lookup still under way outdated, so that its answer cannot put a notice into the
    // cleared form.
    ++checkSerial_;
    formOpen_ = false;
    className_.reset();
    teacherId_.reset();
    date_ = todayStr();
    existing_.reset();
    checking_ = false;
    confirmed_ = false;
    error_.clear();
    // refreshForm does not touch the selectors, so they are cleared here along with the members.
    // Setting the index by code does not fire activated and starts no lookup.
    classBox_->setCurrentIndex(-1);
    teacherBox_->setCurrentIndex(-1);
    refreshForm();
}

void SubstitutesTab::redrawList()
{
    clearLayout(list_);
    QWidget *holder = list_->parentWidget();
    // Unset means that no answer has come yet and shows the spinner; an empty list is an answer
    // and gets a sentence of its own.
    if (!assignments_) {
        auto *row = new QHBoxLayout;
        row->addWidget(new LoadingRing(32, holder), 0, Qt::AlignCenter);
        list_->addLayout(row);
        return;
    }
    if (assignments_->isEmpty()) {
        list_->addWidget(textLabel(QStringLiteral("No substitute assignments in the last 7 days."),
                                   AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), holder, true));
        return;
    }
    QFrame *box = card(holder, 4, 0);
    auto *lines = static_cast<QVBoxLayout *>(box->layout());
    for (const FirestoreDoc &assignment : *assignments_) {
        auto *line = new QWidget(box);
        line->setObjectName(QStringLiteral("substituteLine"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(10, 6, 6, 6);
        row->setSpacing(10);
        // A missing status counts as pending. Only the confirmed status gives a green dot, any
        // other value an amber one, while the badge is given the status itself.
        const QString status = assignment.strOr(f::status, v::substitutePending);
        row->addWidget(dot(status == v::substituteConfirmed ? AppColors::green() : AppColors::amber(), line));
        const QString className = assignment.strOr(f::className);
        const QString date = assignment.strOr(f::date);
        QLabel *classText = textLabel(className, AppText::bodyMd().withWeight(700), line);
        classText->setObjectName(QStringLiteral("substituteClass"));
        row->addWidget(classText);
        QLabel *text = lineLabel(date + QStringLiteral("  → ") + assignment.strOr(f::substituteName), AppText::bodyMd(),
                                 line);
        text->setObjectName(QStringLiteral("substituteText"));
        row->addWidget(text, 1);
        row->addWidget(new StatusBadge(status, line));
        auto *remove = new IconBusyButton(QString(), icons::remove(), QStringLiteral("outlined"), line);
        remove->setAccent(AppColors::red());
        remove->setFixedWidth(44);
        const QString tip = QStringLiteral("Revoke ") + className + QStringLiteral(" on ") + date;
        remove->setToolTip(tip);
        remove->setAccessibleName(tip);
        // The busy state is set only when the line is built, which is why revoke redraws the list
        // both before and after its request.
        remove->setBusy(revokingId_ == assignment.id());
        // The handler keeps its own copy of the id, as the document belongs to assignments_, which
        // the next delivery replaces.
        const QString id = assignment.id();
        connect(remove, &QPushButton::clicked, this, [this, id] { revoke(id); });
        row->addWidget(remove);
        lines->addWidget(line);
    }
    list_->addWidget(box);
}

void SubstitutesTab::revoke(const QString &assignmentId)
{
    revokingId_ = assignmentId;
    redrawList();
    // A failed revoke shows only as the line that stays.
    academics_.revokeSubstitute(schoolId_, assignmentId)
        .then(this, [] {})
        .onFailed(this, [] {})
        .then(this, [this] {
            // Reached after success and failure alike, since the handler before it turns a failure
            // into a normal result. The line is not removed here: it goes when the listener
            // delivers a list without it.
            revokingId_.reset();
            redrawList();
        });
}

}  // namespace lorvane
