/*
 * Builds the form that moves a student, staff member or admin from one school of an organisation
 * to another, and sends it to the transfer service. A listener on the organisation's schools feeds
 * both school boxes through refreshSchools(), while the choices themselves live in fromId_ and
 * toId_, so they outlast a refill. submit() checks the inputs, sends them and records the outcome
 * in error_, success_ and submitting_; showStatus() then carries these three to the widgets. After
 * a success, nameTransfer() watches the new record to put the moved person's name into the
 * message.
 */
#include "lib/screens/central_admin/central_admin_initiate_transfer_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/org_service.h"
#include "lib/services/transfer_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// One row of the entity type choice: `value` is what submit() sends, `label` is shown in the box,
// and `idLabel` titles the id field while the row is chosen.
struct EntityType {
    const char *value;
    const char *label;
    const char *idLabel;
};

// Students move most, and are found by the admission number the school uses.
constexpr EntityType kEntityTypes[] = {{"student", "Student", "Admission Number"},
                                       {"staff", "Staff / Teacher", "User UID"},
                                       {"admin", "School Admin", "User UID"}};

// The object name is the key: setMessage() and fieldMessage() look the label up as "message:" plus
// the field, so the names used here and in submit() must agree. The label starts hidden, which
// counts as having no message.
QLabel *fieldMessageLabel(const QString &field, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("message:") + field);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(field + QStringLiteral(" error"));
    AppText::bodyMd().withRole(ThemeRole::Error).applyTo(label);
    label->hide();
    return label;
}

// The accent is adjusted for legibility against the scaffold colour inside the callback, not once
// up front, so it is worked out anew for the theme in force whenever the callback runs.
QLabel *colouredLabel(const QColor &accent, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPointer<QLabel> guard(label);
    AppTheme::follow(label, [guard, accent] {
        if (guard)
            AppText::bodyMd(screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Scaffold))).applyTo(guard);
    });
    label->hide();
    return label;
}

}  // namespace

CentralAdminInitiateTransferScreen::CentralAdminInitiateTransferScreen(const QString &orgId, QWidget *parent)
    : QWidget(parent), orgId_(orgId)
{
    setObjectName(QStringLiteral("CentralAdminInitiateTransferScreen"));
    TopBar::Options options;
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    auto *top = new TopBar(QStringLiteral("Initiate Transfer"), options, this);
    QVBoxLayout *form = scrollingPage(this, top, {16, 16, 16, 16}, 8);
    QWidget *body = form->parentWidget();

    auto *heading = new QLabel(QStringLiteral("Transfer Details"), body);
    QPointer<QLabel> headingGuard(heading);
    AppTheme::follow(heading, [headingGuard] {
        if (headingGuard)
            AppText::headlineMd(screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Scaffold)))
                .applyTo(headingGuard);
    });
    form->addWidget(heading);

    const auto label = [body](const QString &text) {
        return group_kit::themedLabel(text, AppText::bodyMd().withWeight(600), body);
    };
    form->addWidget(label(QStringLiteral("Entity Type")));
    entityType_ = new QComboBox(body);
    entityType_->setAccessibleName(QStringLiteral("Entity Type"));
    // Items go in table order, so a box index is also an index into kEntityTypes; the handler
    // below relies on that. The value travels as item data, where submit() reads it.
    for (const EntityType &type : kEntityTypes)
        entityType_->addItem(QString::fromLatin1(type.label), QString::fromLatin1(type.value));
    entityType_->setCurrentIndex(0);  // student
    form->addWidget(entityType_);

    // Row 0 is written out by hand here, as is its placeholder below, because the index handler is
    // connected only after the box has been filled and set.
    entityIdLabel_ = label(QString::fromLatin1(kEntityTypes[0].idLabel));
    form->addWidget(entityIdLabel_);
    entityId_ = new QLineEdit(body);
    entityId_->setAccessibleName(entityIdLabel_->text());
    entityId_->setMaxLength(kMaxIdLength);
    // The server finds a student by the admission number or by the record's id.
    entityId_->setPlaceholderText(QStringLiteral("Admission number or student ID"));
    form->addWidget(entityId_);
    form->addWidget(fieldMessageLabel(QStringLiteral("entityId"), body));
    connect(entityType_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An emptied box reports -1, which must not index the table. The 3 is the table's length,
        // so it has to grow with any row added there.
        if (index >= 0 && index < 3) {
            entityIdLabel_->setText(QString::fromLatin1(kEntityTypes[index].idLabel));
            entityId_->setAccessibleName(entityIdLabel_->text());
            // The server finds a student by the record's id or by the admission number.
            entityId_->setPlaceholderText(index == 0 ? QStringLiteral("Admission number or student ID") : QString());
        }
    });

    form->addWidget(label(QStringLiteral("From School")));
    from_ = new QComboBox(body);
    from_->setAccessibleName(QStringLiteral("From School"));
    form->addWidget(from_);
    form->addWidget(fieldMessageLabel(QStringLiteral("from"), body));
    form->addWidget(label(QStringLiteral("To School")));
    to_ = new QComboBox(body);
    to_->setAccessibleName(QStringLiteral("To School"));
    form->addWidget(to_);
    form->addWidget(fieldMessageLabel(QStringLiteral("to"), body));
    // activated comes only from a user's choice, not from setCurrentIndex(), so a refill cannot
    // overwrite fromId_. The id is read first because refreshSchools() clears this very box.
    connect(from_, &QComboBox::activated, this, [this](int index) {
        fromId_ = from_->itemData(index).toString();
        refreshSchools();
    });
    // The index counts the entries of this box, which leaves out the origin, so it does not match
    // a position in schools_. The id is therefore taken from the item data.
    connect(to_, &QComboBox::activated, this, [this](int index) {
        toId_ = to_->itemData(index).toString();
        refreshSchools();
    });

    form->addWidget(label(QStringLiteral("Reason")));
    reason_ = new QLineEdit(body);
    reason_->setAccessibleName(QStringLiteral("Reason"));
    reason_->setMaxLength(kMaxReasonLength);
    form->addWidget(reason_);
    form->addWidget(fieldMessageLabel(QStringLiteral("reason"), body));
    form->addWidget(label(QStringLiteral("Additional Note (optional)")));
    note_ = people_kit::textArea(QStringLiteral("Additional Note (optional)"), kMaxNoteLength, 2, body);
    form->addWidget(note_);

    auto *dateRow = new QHBoxLayout;
    date_ = group_kit::themedLabel(QStringLiteral("Effective Date (optional)"), AppText::bodyMd(), body);
    date_->setObjectName(QStringLiteral("effectiveDate"));
    dateRow->addWidget(date_, 1);
    dateButton_ = new QPushButton(body);
    group_kit::setTintedIcon(dateButton_, group_kit::icons::calendar(), group_kit::primaryInk);
    dateButton_->setObjectName(QStringLiteral("pickDate"));
    dateButton_->setAccessibleName(QStringLiteral("Choose effective date"));
    dateButton_->setToolTip(QStringLiteral("Choose effective date"));
    dateButton_->setProperty("lvVariant", QStringLiteral("text"));
    connect(dateButton_, &QPushButton::clicked, this, &CentralAdminInitiateTransferScreen::pickDate);
    dateRow->addWidget(dateButton_);
    form->addLayout(dateRow);

    errorLabel_ = colouredLabel(AppColors::chartRed(), body);
    errorLabel_->setObjectName(QStringLiteral("initiateError"));
    errorLabel_->setAccessibleName(QStringLiteral("Error"));
    form->addWidget(errorLabel_);
    successLabel_ = colouredLabel(AppColors::green(), body);
    successLabel_->setObjectName(QStringLiteral("initiateSuccess"));
    form->addWidget(successLabel_);

    // showStatus() casts submit_ back to BusyButton without a check, so the object made here must
    // stay of that type.
    submit_ = new lorvane::BusyButton(QStringLiteral("Initiate Transfer"), body, lorvane::BusyButton::Look::Muted);
    submit_->setObjectName(QStringLiteral("initiateTransfer"));
    submit_->setMinimumHeight(44);
    connect(submit_, &QPushButton::clicked, this, &CentralAdminInitiateTransferScreen::submit);
    form->addWidget(submit_);
    form->addStretch(1);

    // Opened only once both school boxes exist, since its callbacks refill them. A failure empties
    // the list, which leaves both boxes without entries.
    listener_ = OrgService::instance().watchOrgSchools(
        orgId_, this,
        [this](const QList<SchoolSummary> &schools) {
            schools_ = schools;
            refreshSchools();
        },
        [this](const Error &) {
            schools_.clear();
            refreshSchools();
        });
    refreshSchools();
}

// Refills both boxes from schools_ and puts the remembered choices back by id. With schools A, B
// and C and origin A, the To box offers B and C. Had A been the destination already, the To box
// shows nothing while toId_ still holds A; changing the origin to B makes A appear there again.
void CentralAdminInitiateTransferScreen::refreshSchools()
{
    const auto fill = [](QComboBox *box, const QList<SchoolSummary> &schools, const std::optional<QString> &chosen) {
        // clear() and addItem() both move the current index; the blocker keeps those moves from
        // reaching whatever is connected to the box.
        const QSignalBlocker block(box);
        box->clear();
        for (const SchoolSummary &school : schools)
            box->addItem(school.name(), school.id());
        // Adding to an empty box selects its first entry by itself, so -1 must be set explicitly
        // to show that nothing is chosen. findData() also gives -1 for an id that is not in the
        // list.
        box->setCurrentIndex(chosen ? box->findData(*chosen) : -1);
    };
    fill(from_, schools_, fromId_);
    QList<SchoolSummary> destinations;
    for (const SchoolSummary &school : schools_) {
        if (!fromId_ || school.id() != *fromId_)
            destinations.append(school);
    }
    fill(to_, destinations, toId_);
}

QString CentralAdminInitiateTransferScreen::dateText() const
{
    return date_->text();
}

QString CentralAdminInitiateTransferScreen::fieldMessage(const QString &field) const
{
    auto *label = findChild<QLabel *>(QStringLiteral("message:") + field);
    // isHidden() rather than !isVisible(): a label counts as invisible while its window is not
    // shown, even when a message is set on it.
    return label && !label->isHidden() ? label->text() : QString();
}

QString CentralAdminInitiateTransferScreen::errorText() const
{
    return error_.value_or(QString());
}

QString CentralAdminInitiateTransferScreen::successText() const
{
    return success_.value_or(QString());
}

// Both ends are included. From 2025-03-01 the last day is 2026-03-01; across a leap day it falls
// one calendar day earlier, so 2024-01-10 gives 2025-01-09.
std::pair<QDate, QDate> CentralAdminInitiateTransferScreen::effectiveDateRange(const QDate &today)
{
    return {today, today.addDays(365)};
}

void CentralAdminInitiateTransferScreen::chooseEffectiveDate(const QDate &date)
{
    if (!date.isValid())
        return;
    effective_ = date;
    date_->setText(QStringLiteral("Effective: ") + date.toString(QStringLiteral("yyyy-MM-dd")));
}

// open() returns at once, so the date arrives later through accepted. OK and activating a day in
// the calendar both end in accept(); Cancel leaves effective_ as it was.
void CentralAdminInitiateTransferScreen::pickDate()
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("effectiveDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Effective Date"));
    dialog->setModal(true);
    auto *column = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    const auto [first, last] = effectiveDateRange(QDate::currentDate());
    calendar->setDateRange(first, last);
    // Reopening starts from the date chosen before, or from today when there is none.
    calendar->setSelectedDate(effective_.value_or(first));
    column->addWidget(calendar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    QPointer<CentralAdminInitiateTransferScreen> self(this);
    // The calendar belongs to the dialog, which deletes itself on close. That deletion is deferred
    // to the event loop, so the calendar can still be read here.
    connect(dialog, &QDialog::accepted, this, [self, calendar] {
        if (self)
            self->chooseEffectiveDate(calendar->selectedDate());
    });
    dialog->open();
}

// An empty text hides the label, so passing QString() is how a message is taken away. A field
// without a label is ignored.
void CentralAdminInitiateTransferScreen::setMessage(const QString &field, const QString &text)
{
    if (auto *label = findChild<QLabel *>(QStringLiteral("message:") + field)) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
}

// Has to be called after each change to error_, success_ or submitting_, as nothing else brings
// these to the labels and the button.
void CentralAdminInitiateTransferScreen::showStatus()
{
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    successLabel_->setText(success_.value_or(QString()));
    successLabel_->setVisible(success_.has_value());
    static_cast<lorvane::BusyButton *>(submit_)->setBusy(submitting_);
}

// Improves on the plain success text once the record supplies a name. The registration is kept in
// a member so that the watch outlives this call, and the next transfer's registration takes its
// place.
void CentralAdminInitiateTransferScreen::nameTransfer(const QString &transferId)
{
    QPointer<CentralAdminInitiateTransferScreen> self(this);
    namedListener_ = TransferService::instance().watchTransfer(
        transferId, this, [self](const std::optional<TransferModel> &transfer) {
            // A record that is absent or has no name yet leaves "Transfer initiated." standing; a
            // later delivery with a name can still replace it.
            if (!self || !transfer || transfer->entityName().isEmpty())
                return;
            self->success_ = QStringLiteral("Transfer of ") + transfer->entityName() + QStringLiteral(" initiated.");
            self->showStatus();
        });
}

// Runs in stages: required fields, then differing schools, then the request. Nothing is sent and
// submitting_ stays false until both checks pass.
void CentralAdminInitiateTransferScreen::submit()
{
    // Keeps a second click from starting another transfer while the first is unanswered; both
    // reply handlers set the flag back.
    if (submitting_)
        return;
    const QString required = QStringLiteral("Required");
    const bool idOk = !entityId_->text().trimmed().isEmpty();
    const bool fromOk = fromId_.has_value();
    const bool toOk = toId_.has_value();
    const bool reasonOk = !reason_->text().trimmed().isEmpty();
    // All four messages are set before any return, so the user sees every missing field at once
    // and fields filled in since the last try lose theirs. Text made only of spaces counts as
    // missing.
    setMessage(QStringLiteral("entityId"), idOk ? QString() : required);
    setMessage(QStringLiteral("from"), fromOk ? QString() : required);
    setMessage(QStringLiteral("to"), toOk ? QString() : required);
    setMessage(QStringLiteral("reason"), reasonOk ? QString() : required);
    if (!idOk || !fromOk || !toOk || !reasonOk)
        return;
    // The To box leaves out the origin, yet a destination picked before the origin can still equal
    // it, since refreshSchools() does not touch toId_.
    if (*fromId_ == *toId_) {
        error_ = QStringLiteral("Origin and destination must differ.");
        showStatus();
        errorLabel_->setFocus();
        return;
    }
    // The old outcome is cleared together with raising the flag, so the busy button never stands
    // beside the result of an earlier attempt.
    submitting_ = true;
    error_.reset();
    success_.reset();
    showStatus();
    // The chosen day becomes its midnight in local time, for example 2025-03-01 00:00. Without a
    // choice the service receives nullopt rather than a made-up date.
    const std::optional<QDateTime> effective =
        effective_ ? std::optional<QDateTime>(QDateTime(*effective_, QTime(0, 0))) : std::nullopt;
    QPointer<CentralAdminInitiateTransferScreen> self(this);
    // The argument order matters: origin, reason, note and destination are all strings, so a
    // swapped pair would still compile.
    TransferService::instance()
        .initiateTransfer(effective, entityId_->text().trimmed(), entityType_->currentData().toString(), *fromId_,
                          reason_->text().trimmed(), note_->toPlainText().trimmed(), *toId_)
        .then(this,
              [self](const QString &transferId) {
                  if (!self)
                      return;
                  self->submitting_ = false;
                  // Named as people know the student or staff member; the
                  // record gives the name the server found.
                  self->success_ = QStringLiteral("Transfer initiated.");
                  // Called after the plain text is set, so that a name delivered by the watch
                  // replaces that text and not the other way round.
                  self->nameTransfer(transferId);
                  // The typed texts and the schools stay for a further
                  // transfer (a family's children often move the same way);
                  // the date starts again.
                  for (const QString &field : {QStringLiteral("entityId"), QStringLiteral("from"), QStringLiteral("to"),
                                               QStringLiteral("reason")})
                      self->setMessage(field, QString());
                  // The date is held twice, as effective_ for the request and as the label's text,
                  // and both must go back together or the form would show a date it does not send.
                  self->effective_.reset();
                  self->date_->setText(QStringLiteral("Effective Date (optional)"));
                  self->refreshSchools();
                  self->showStatus();
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            // Only the flag and the error change here; every input, the date included, stays in
            // place so that the user can submit again.
            self->submitting_ = false;
            self->error_ = e.message();
            self->showStatus();
        });
}

}  // namespace lorvane
