/*
 * Builds the form that bills one fee to a class and runs its two requests, the student count and
 * the billing itself. Choosing a class starts a count, and showPreview turns selectedClass_,
 * counting_ and count_ into the preview line and the button's label. A template merely fills the
 * description and amount fields, which submit reads and checks before calling billClass. Answers
 * arrive later, so the callbacks hold a QPointer to the sheet, and countRequest_ tells the newest
 * count from older ones. A billing that succeeds closes the sheet; one that fails leaves the form
 * filled in.
 */
#include "lib/screens/accountant/bulk_fee_bill_sheet.h"

#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/shared/billing_rows.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/payment_choices.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

// The content widget has to exist before the bottom sheet that shows it, so sheet_ is set only
// after the constructor has run. sheet_ and anchor_ are QPointers and turn null when their widget
// is destroyed, which is why the close handlers test sheet_ first.
BulkFeeBillSheet *BulkFeeBillSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId)
{
    auto *content = new BulkFeeBillSheet(finance, schoolId);
    content->anchor_ = anchor;
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

// Builds the widgets first and connects the data last: fillClasses uses classes_ and the template
// choice uses templates_, so both boxes must exist by then. The preview and the progress bar start
// hidden; showPreview and submit bring them out.
BulkFeeBillSheet::BulkFeeBillSheet(FinanceService &finance, const QString &schoolId)
    : finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("BulkFeeBillSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Create Class Fee Bill"), this);
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    heading->addWidget(title, 1);
    auto *closeIcon = new QPushButton(QStringLiteral("✕"), this);
    closeIcon->setObjectName(QStringLiteral("closeIcon"));
    closeIcon->setAccessibleName(QStringLiteral("Close"));
    closeIcon->setProperty("lvVariant", QStringLiteral("text"));
    connect(closeIcon, &QPushButton::clicked, this, [this] {
        if (sheet_)
            sheet_->dismiss();
    });
    heading->addWidget(closeIcon);
    column->addLayout(heading);
    auto *line = plainLabel(QStringLiteral("Create one fee record per active student in a class."), this);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(line);
    column->addWidget(line);

    error_ = new OutcomeBox(this);
    column->addWidget(error_);

    classes_ = new QComboBox;
    classes_->setObjectName(QStringLiteral("classBox"));
    classes_->setAccessibleName(QStringLiteral("Class"));
    classes_->setPlaceholderText(QStringLiteral("Select class"));
    // activated fires when the user picks an entry, not on setCurrentIndex, so fillClasses and
    // chooseClass can set the index without coming back here and starting another count.
    connect(classes_, &QComboBox::activated, this,
            [this](int index) { chooseClass(classes_->itemData(index).toString()); });
    column->addWidget(finance::labelled(QStringLiteral("Class *"), classes_, this));

    templates_ = new QComboBox;
    templates_->setObjectName(QStringLiteral("templateBox"));
    templates_->setAccessibleName(QStringLiteral("Fee Template"));
    templates_->setPlaceholderText(QStringLiteral("Select template to pre-fill"));
    column->addWidget(finance::labelled(QStringLiteral("Fee Template (optional)"), templates_, this));

    description_ = new QLineEdit;
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(QStringLiteral("e.g. Term 2 School Fees"));
    description_->setAccessibleName(QStringLiteral("Fee Description"));
    // The limit also cuts text set by code, so a template name longer than this is shortened when
    // it is filled in.
    description_->setMaxLength(finance::kMaxNameLength);
    column->addWidget(finance::labelled(QStringLiteral("Fee Description *"), description_, this));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    amount_ = finance::amountInput();
    row->addWidget(finance::labelled(QStringLiteral("Amount (GHS) *"), amount_, this), 1);
    dueButton_ = new QPushButton(QStringLiteral("Tap to pick"), this);
    dueButton_->setObjectName(QStringLiteral("dueDateButton"));
    dueButton_->setAccessibleName(QStringLiteral("Due Date"));
    dueButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(dueButton_, &QPushButton::clicked, this, &BulkFeeBillSheet::openDatePicker);
    row->addWidget(finance::labelled(QStringLiteral("Due Date *"), dueButton_, this), 1);
    column->addLayout(row);

    previewBox_ = new QFrame(this);
    previewBox_->setObjectName(QStringLiteral("classPreview"));
    previewBox_->setProperty("lvCard", true);
    auto *previewRow = new QHBoxLayout(previewBox_);
    previewText_ = plainLabel(QString(), previewBox_);
    previewText_->setObjectName(QStringLiteral("classPreviewText"));
    previewRow->addWidget(previewText_, 1);
    previewBox_->hide();
    column->addWidget(previewBox_);

    progress_ = new QProgressBar(this);
    // A range of 0 to 0 makes the bar move without end, which suits a request that gives one final
    // answer and no steps to count.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    progress_->setAccessibleName(QStringLiteral("Creating fee records"));
    progress_->hide();
    column->addWidget(progress_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    cancel_ = cancelButton(this, [this] {
        if (sheet_)
            sheet_->dismiss();
    });
    buttons->addWidget(cancel_, 1);
    create_ = new BusyButton(QStringLiteral("Create Fee Records"), this);
    create_->setObjectName(QStringLiteral("createButton"));
    create_->setMinimumHeight(48);
    connect(create_, &QPushButton::clicked, this, &BulkFeeBillSheet::submit);
    buttons->addWidget(create_, 1);
    column->addLayout(buttons);

    // students_ may be null, here or later if the list is destroyed; fillClasses then offers no
    // classes.
    students_ = FinanceStores::students(schoolId_);
    if (students_)
        connect(students_, &finance::LiveList::changed, this, &BulkFeeBillSheet::fillClasses);
    // Fills the box from what the list holds now; the connection above covers later changes.
    fillClasses();
    // A chosen template that was deleted leaves the box showing nothing chosen.
    template_ = new finance::RecordChoice(templates_, FinanceStores::feeTemplates(schoolId_),
                                 {.label = [](const FirestoreDoc &doc) {
                                      return doc.strOr(f::name) + QStringLiteral(" · GHS ") +
                                             finance::plainAmount(doc.numOr(f::amount));
                                  },
                                  .noneText = QStringLiteral("— None —"),
                                  .goneShowsNone = false});
    // Picking a template replaces whatever was typed in both fields but leaves them editable. It
    // sets no due date, so that still has to be picked.
    connect(template_, &finance::RecordChoice::picked, this, [this](const FirestoreDoc &doc) {
        description_->setText(doc.strOr(f::name));
        amount_->setText(finance::plainAmount(doc.numOr(f::amount)));
    });
}

// Rebuilds the box and then puts the choice back by name, because clear() drops the current index
// and a class may have moved to another position. findData gives -1 when nothing matches, as
// before the first choice, and the box then shows its placeholder.
void BulkFeeBillSheet::fillClasses()
{
    classes_->clear();
    for (const QString &name : students_ ? finance::activeClasses(students_->docs()) : QStringList())
        classes_->addItem(name, name);
    classes_->setCurrentIndex(classes_->findData(selectedClass_));
}

// Sets the box's index itself, so it works for callers other than the box too. selectedClass_ must
// be set before loadStudentCount, whose answer is compared with it. An empty name means no class:
// the count is dropped and the preview hidden.
void BulkFeeBillSheet::chooseClass(const QString &className)
{
    selectedClass_ = className;
    classes_->setCurrentIndex(classes_->findData(className));
    count_.reset();
    if (!className.isEmpty()) {
        loadStudentCount(className);
    } else {
        counting_ = false;
        ++countRequest_;  // whatever is still on its way belongs to no class
    }
    showPreview();
}

// Shows the waiting text until the count settles. Raising countRequest_ makes earlier answers
// stale: with class A as request 1 and class B as request 2, A's late answer finds 1 != 2 and is
// ignored. After choosing A, B and A again the current request is 3, so A's first answer is still
// rejected, though its class name matches.
void BulkFeeBillSheet::loadStudentCount(const QString &className)
{
    counting_ = true;
    count_.reset();
    showPreview();
    const int request = ++countRequest_;
    QPointer<BulkFeeBillSheet> self(this);
    // Only the answer for the class still chosen counts: an earlier class's
    // count arriving late must not stand beside the later class's name.
    const auto settle = [self, request, className](std::optional<int> count) {
        if (!self || request != self->countRequest_ || className != self->selectedClass_)
            return;
        self->count_ = count;
        self->counting_ = false;
        self->showPreview();
    };
    // Both outcomes go through settle, so a failure passes the same staleness test as a count and
    // also ends the waiting state.
    finance_.countActiveStudents(schoolId_, className)
        .then(this, [settle](qint64 count) { settle(int(count)); })
        .onFailed(this, [settle] { settle(std::nullopt); });
}

// Derives the preview line and the button's label from the current state, so it has to run after a
// change to selectedClass_, counting_ or count_. counting_ is tested first because count_ is empty
// during a count as well.
void BulkFeeBillSheet::showPreview()
{
    previewBox_->setVisible(!selectedClass_.isEmpty());
    if (counting_)
        previewText_->setText(QStringLiteral("Counting students…"));
    else if (!count_)
        previewText_->setText(QStringLiteral("No active students found in ") + selectedClass_);
    else
        previewText_->setText(QStringLiteral("This will create ") + counted(*count_, QStringLiteral("fee record")) +
                              QStringLiteral(" for ") + selectedClass_);
    if (!create_->isBusy())
        create_->setText(count_ ? QStringLiteral("Create ") + counted(*count_, QStringLiteral("Fee Record"))
                                : QStringLiteral("Create Fee Records"));
    create_->setAccessibleName(create_->text());
}

QString BulkFeeBillSheet::preview() const
{
    // isVisibleTo asks whether the box would show along with this sheet, so the answer holds even
    // while the sheet itself is not on screen.
    return previewBox_->isVisibleTo(this) ? previewText_->text() : QString();
}

QString BulkFeeBillSheet::error() const
{
    return error_->message();
}

void BulkFeeBillSheet::setError(const std::optional<QString> &error)
{
    error_->setMessage(error, false);
}

// Offers the days from today to 365 days ahead: on 16 September 2026 the last one is 16 September
// 2027. The sheet may be gone by the time a day is picked, hence the QPointer.
void BulkFeeBillSheet::openDatePicker()
{
    const QDateTime now = clock().localNow();
    QPointer<BulkFeeBillSheet> self(this);
    // The days before today are greyed out and take no click: the picker says why.
    openDayPicker(
        this, now.date(), now.addDays(365).date(), now.addDays(14).date(),
        [self](const QDate &day) {
            if (self)
                self->pickDueDate(day);
        },
        QStringLiteral("A fee falls due today or later, up to a year ahead; earlier days cannot be chosen."));
}

// Keeps the day for submit and shows it on the button. The accessible name stays "Due Date", so
// the chosen day is passed to screen readers as the description.
void BulkFeeBillSheet::pickDueDate(const QDate &day)
{
    dueDate_ = day;
    dueButton_->setText(day.toString(QStringLiteral("yyyy-MM-dd")));
    dueButton_->setAccessibleDescription(dueButton_->text());
}

// Checks the fields in the order they stand on the form and stops at the first that fails, so one
// message shows at a time. Nothing is locked until all checks have passed.
void BulkFeeBillSheet::submit()
{
    if (create_->isBusy())
        return;
    const QString description = description_->text().trimmed();
    // No value stands for text that is not an acceptable amount, so the check below must come
    // before the amount is read for billClass.
    const std::optional<double> amount = finance::parseAmount(amount_->text(), finance::AmountRule::AboveZero);
    if (selectedClass_.isEmpty())
        return setError(QStringLiteral("Please select a class."));
    if (description.isEmpty())
        return setError(QStringLiteral("Please enter a fee description."));
    if (!amount || *amount <= 0)
        return setError(QStringLiteral("Please enter a valid amount."));
    if (!dueDate_)
        return setError(QStringLiteral("Please select a due date."));

    // From here until the answer comes, the busy state turns away a second submit, which would
    // send the same bill again.
    create_->setBusy(true);
    cancel_->setEnabled(false);
    progress_->show();
    setError(std::nullopt);
    // Copied because the class box stays usable during the request: the success message must name
    // the class that was billed, not one chosen since.
    const QString className = selectedClass_;
    QPointer<BulkFeeBillSheet> self(this);
    // The success message appears on the anchor, since this sheet is dismissed right after it.
    QPointer<QWidget> anchor = anchor_;
    finance_.billClass(schoolId_, className, description, QDateTime(*dueDate_, QTime(0, 0)), *amount)
        .then(this,
              [self, anchor, className](const FinanceService::ClassBilling &billing) {
                  if (!self)
                      return;
                  if (anchor) {
                      SnackBar::Options options;
                      options.kind = SnackBar::Kind::Success;
                      QString text = counted(billing.created, QStringLiteral("fee record")) +
                                     QStringLiteral(" created for ") + className + u'.';
                      // Naming the skipped entries explains a created count lower than the one the
                      // preview promised.
                      if (!billing.skipped.isEmpty())
                          text += QStringLiteral(" Skipped, already billed for this fee this term: ") +
                                  billing.skipped.join(QStringLiteral(", ")) + u'.';
                      SnackBar::showMessage(anchor, text, options);
                  }
                  if (self->sheet_)
                      self->sheet_->dismiss();
              })
        .onFailed(this, [self](const std::exception &e) {
            if (!self)
                return;
            // Undoes each lock set before the request, while the fields keep their text for
            // another try. showPreview comes after setBusy(false) because it does not touch the
            // label of a busy button.
            self->setError(finance::failureText(e));
            self->create_->setBusy(false);
            self->cancel_->setEnabled(true);
            self->progress_->hide();
            self->showPreview();
        });
}

}  // namespace lorvane::accountant
