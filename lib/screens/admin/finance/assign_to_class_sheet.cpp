/*
 * Lets the administrator pick a class and a due date and then has the finance service create the
 * fee records for one template. The constructor builds the form and starts loadClasses();
 * showClasses() then switches the class area from the loading page to the choice box or to a note.
 * submit() needs a class picked by the user, holds the form busy while billClass() runs, and ends
 * by closing the sheet with a message or by showing the failure in the banner. The flags loading_
 * and busy_ together with classes_ decide, in updateButton(), whether the button can be pressed.
 */
#include "lib/screens/admin/finance/assign_to_class_sheet.h"

#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/screens/admin/finance/sheet_parts.h"
#include "lib/services/finance_service.h"
#include "lib/services/academics_service.h"
#include "lib/utils/class_order.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane::finance {

namespace f = records::field;
using academics::textLabel;

AssignToClassSheet *AssignToClassSheet::open(QWidget *anchor, FinanceService &finance, AcademicsService &academics,
                                             const QString &schoolId, const FirestoreDoc &feeTemplate)
{
    auto *content = new AssignToClassSheet(finance, academics, schoolId, feeTemplate);
    // The sheet exists only after its content, so sheet_ is still null throughout the constructor;
    // close() checks for that.
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

// The template is kept as a member of its own, so the form does not depend on the caller's
// document staying alive. The due date starts 30 days from now: opened on 1 June, it proposes 1
// July.
AssignToClassSheet::AssignToClassSheet(FinanceService &finance, AcademicsService &academics, const QString &schoolId,
                                       const FirestoreDoc &feeTemplate)
    : finance_(finance), academics_(academics), schoolId_(schoolId), template_(feeTemplate), dueDate_(clock().localNow().addDays(30))
{
    setObjectName(QStringLiteral("AssignToClassSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);
    column->addLayout(sheetHeader(QStringLiteral("Assign to Class"), this, [this] { close(); }));
    auto *what = textLabel(template_.strOr(f::name) + QStringLiteral("  ·  ") + cedis(template_.doubleOr(f::amount)),
                           AppText::bodyLg().withWeight(QFont::DemiBold), this, true);
    what->setObjectName(QStringLiteral("templateSummary"));
    column->addWidget(what);
    banner_ = new FormBanner(this);
    column->addWidget(banner_);

    // The order in which the pages are added fixes the indexes showClasses() uses: 0 is loading, 1
    // is the note about no classes, 2 is the choice box.
    classArea_ = new QStackedWidget;
    classArea_->addWidget(loadingPage(classArea_));
    auto *none = textLabel(QStringLiteral("No active classes found."),
                           AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), classArea_);
    none->setObjectName(QStringLiteral("noClasses"));
    classArea_->addWidget(none);
    classBox_ = choiceBox(QStringLiteral("classBox"), QStringLiteral("Select a class"));
    classBox_->setAccessibleName(QStringLiteral("Class"));
    classArea_->addWidget(classBox_);
    // Keeps the stack at its natural height, so that spare room goes to the stretch at the end of
    // the column.
    classArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex(), so
    // chosenClass_ stays unset until someone really picks a class.
    connect(classBox_, &QComboBox::activated, this,
            [this](int index) { chosenClass_ = classBox_->itemText(index); });
    column->addWidget(finance::labelled(QStringLiteral("Class *"), classArea_, this));

    dueButton_ = new QPushButton;
    dueButton_->setObjectName(QStringLiteral("dueDateButton"));
    dueButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    dueButton_->setCursor(Qt::PointingHandCursor);
    dueButton_->setAccessibleName(QStringLiteral("Due Date"));
    connect(dueButton_, &QPushButton::clicked, this, &AssignToClassSheet::pickDate);
    column->addWidget(finance::labelled(QStringLiteral("Due Date *"), dueButton_, this));

    submit_ = new academics::IconBusyButton(QStringLiteral("Create Fee Records"), icons::checkMark(), {}, this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setMinimumHeight(48);
    connect(submit_, &QPushButton::clicked, this, &AssignToClassSheet::submit);
    column->addWidget(submit_);
    column->addStretch(1);

    // An invalid day keeps the default date and only writes it on the button.
    setDueDay({});
    updateButton();
    loadClasses();
}

void AssignToClassSheet::loadClasses()
{
    academics_.schoolClassesOnce(schoolId_)
        .then(this,
              [this](const QStringList &classes) {
                  // The service's order is not relied on; the list is sorted once here, and the
                  // box shows it as it stands in classes_.
                  classes_ = sortByGesOrder(classes);
                  loading_ = false;
                  showClasses();
              })
        // A failed read shows as a school without classes.
        .onFailed(this, [this] {
            loading_ = false;
            showClasses();
        });
}

void AssignToClassSheet::showClasses()
{
    classBox_->clear();
    classBox_->addItems(classes_);
    // Nothing is preselected, in step with the unset chosenClass_; a class that merely appeared
    // selected would still be refused by submit().
    classBox_->setCurrentIndex(-1);
    classArea_->setCurrentIndex(loading_ ? 0 : classes_.isEmpty() ? 1 : 2);
    updateButton();
}

void AssignToClassSheet::updateButton()
{
    // The three conditions are the same as the guard at the top of submit(); change them together.
    submit_->setEnabled(!busy_ && !loading_ && !classes_.isEmpty());
}

void AssignToClassSheet::setDueDay(const QDate &day)
{
    if (day.isValid())
        dueDate_ = QDateTime(day, QTime(0, 0));
    dueButton_->setText(formats::slashDate(dueDate_));
    dueButton_->setAccessibleDescription(dueButton_->text());
}

void AssignToClassSheet::pickDate()
{
    // Only one picker at a time. The dialog deletes itself on closing, which clears the QPointer
    // and allows the next one.
    if (picker_)
        return;
    const QDateTime now = clock().localNow();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dueDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Due Date"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("dueDateCalendar"));
    calendar->setAccessibleName(QStringLiteral("Due Date"));
    // The range runs from today to 730 days ahead, both included. It binds the calendar only:
    // setDueDay() accepts whatever valid day it is given.
    calendar->setDateRange(now.date(), now.addDays(730).date());
    calendar->setSelectedDate(dueDate_.date());
    layout->addWidget(calendar);
    // The days before today are greyed out and take no click: the picker says why.
    auto *hint = new QLabel(QStringLiteral("A fee falls due today or later, up to two years ahead; earlier days "
                                           "cannot be chosen."),
                            dialog);
    hint->setObjectName(QStringLiteral("dueDateHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    calendar->setAccessibleDescription(hint->text());
    layout->addWidget(hint);
    const auto take = [this, dialog](const QDate &day) {
        setDueDay(day);
        dialog->accept();
    };
    // A mouse click gives clicked, while Enter gives activated; both are connected so that the
    // keyboard can choose a day too. A double click may give both, which sets the same day again.
    connect(calendar, &QCalendarWidget::clicked, dialog, take);
    connect(calendar, &QCalendarWidget::activated, dialog, take);
    picker_ = dialog;
    dialog->open();
}

QString AssignToClassSheet::error() const
{
    return banner_->message();
}

void AssignToClassSheet::close()
{
    if (sheet_)
        sheet_->dismiss();
}

void AssignToClassSheet::submit()
{
    // submit() is public and can be called without the button, so it checks for itself. This also
    // keeps a second call from billing the class while the first is still running.
    if (busy_ || loading_ || classes_.isEmpty())
        return;
    if (!chosenClass_) {
        banner_->setMessage(QStringLiteral("Please select a class."));
        announceAtField(classBox_, banner_->message());
        return;
    }
    busy_ = true;
    submit_->setLabel(QStringLiteral("Creating…"));
    submit_->setBusy(true);
    updateButton();
    // Clears the message of an earlier attempt, so that an old failure does not stand beside a
    // running request.
    banner_->setMessage(std::nullopt);
    // Copied into the continuation, so the success message names the class that was billed even if
    // the box is changed meanwhile.
    const QString className = *chosenClass_;
    finance_.billClass(schoolId_, className, template_.strOr(f::name), dueDate_,
                                 template_.doubleOr(f::amount), template_.id())
        .then(this,
              [this, className](const FinanceService::ClassBilling &billing) {
                  // The message outlives the sheet: it belongs to the window.
                  QWidget *anchor = window();
                  // busy_ is left true on success, so the form cannot be submitted again while the
                  // sheet is going away.
                  close();
                  SnackBar::Options options;
                  options.kind = SnackBar::Kind::Success;
                  QString text = QStringLiteral("Created ") + QString::number(billing.created) +
                                 (billing.created == 1 ? QStringLiteral(" fee record for ")
                                                       : QStringLiteral(" fee records for ")) +
                                 className;
                  // Students already billed are named, not counted as created. With one record
                  // made and A and B skipped, the text reads "Created 1 fee record for" the class,
                  // followed by ". Skipped, already billed for this template this term: A, B".
                  if (!billing.skipped.isEmpty())
                      text += QStringLiteral(". Skipped, already billed for this template this term: ") +
                              billing.skipped.join(QStringLiteral(", "));
                  SnackBar::showMessage(anchor, text, options);
              })
        .onFailed(this, [this](const std::exception &e) {
            banner_->setMessage(failureText(e));
            // Undoes each step taken before the call, so that the user can try again with the same
            // class and date. updateButton() comes last because it reads busy_.
            busy_ = false;
            submit_->setLabel(QStringLiteral("Create Fee Records"));
            submit_->setBusy(false);
            updateButton();
        });
}

}  // namespace lorvane::finance
