/*
 * Builds the billing form and turns one submission into one fee record write per student.
 * refresh() derives the card counts, summary, total, button and result banner from the chosen
 * category, the live student list, the two required text fields and the busy and outcome state, so
 * selectCategory(), submit() and the change signals all end in it. submit() checks the input,
 * marks the page busy and starts the writes. A shared tally counts their outcomes, and the last
 * one to finish hands the counts back to the page and releases it.
 */
#include "lib/screens/accountant/batch_billing_screen.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

namespace lorvane {

using namespace accountant;
namespace f = records::field;

namespace {

// The value is what student and fee records hold and what is compared; the label is only for
// display.
struct Category {
    const char *value, *label;
};
// The order matters: the cards are created in this order and refresh() pairs card i with entry i.
constexpr Category kCategories[] = {{"pre_school", "Pre-School"}, {"primary", "Primary"}, {"jhs", "JHS"}};

// Falls back to the value itself for a category outside the table, since selectCategory() accepts
// any string. "jhs" gives "JHS".
QString labelOf(const QString &value)
{
    for (const Category &c : kCategories)
        if (value == QLatin1String(c.value))
            return QString::fromLatin1(c.label);
    return value;
}

// Starts hidden, so an untouched form shows no error; showFieldError() reveals it.
QLabel *fieldError(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fieldError"));
    label->setTextFormat(Qt::PlainText);
    AppText::labelSm().withRole(ThemeRole::Error).applyTo(label);
    label->hide();
    return label;
}

// An empty text hides the label, so one call both reports an error and clears an earlier one.
void showFieldError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
    label->setAccessibleName(text);
}

}  // namespace

BatchBillingScreen::BatchBillingScreen(FinanceService &finance, QWidget *parent) : QWidget(parent), finance_(finance)
{
    setObjectName(QStringLiteral("BatchBillingScreen"));
    const auto profile = shell::currentProfile();
    schoolId_ = profile ? profile->schoolId.value_or(QString()) : QString();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TopBar::Options options;
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    outer->addWidget(new TopBar(QStringLiteral("Batch Billing"), options, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("batchForm"));
    form->setMaximumWidth(760);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(12);

    result_ = new OutcomeBox(form);
    result_->setObjectName(QStringLiteral("batchResult"));
    column->addWidget(result_);
    error_ = new OutcomeBox(form);
    error_->setObjectName(QStringLiteral("batchError"));
    column->addWidget(error_);

    auto *caption = new QLabel(QStringLiteral("Target Category"), form);
    caption->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(caption);
    column->addWidget(caption);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(10);
    for (const Category &c : kCategories) {
        auto *card = new QPushButton(form);
        card->setObjectName(QStringLiteral("categoryCard_") + QString::fromLatin1(c.value));
        card->setCheckable(true);
        card->setProperty("lvVariant", QStringLiteral("outlined"));
        card->setMinimumHeight(64);
        const QString value = QString::fromLatin1(c.value);
        connect(card, &QPushButton::clicked, this, [this, value] { selectCategory(value); });
        // The chosen card: the primary colour on the card, with a thicker border.
        QPointer<QPushButton> guard(card);
        // The colours are looked up each time the callback runs, so a theme change gets the new
        // ones. The guard turns the callback into a no-op once the card is gone.
        AppTheme::follow(card, [guard] {
            if (guard)
                guard->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: %1; color: %2; "
                                                    "border: 2px solid %2; }")
                                         .arg(AppTheme::color(ThemeRole::Card).name(),
                                              AppTheme::color(ThemeRole::Primary).name()));
        });
        cards->addWidget(card, 1);
        cards_.append(card);
    }
    column->addLayout(cards);

    feeName_ = new QLineEdit(form);
    feeName_->setObjectName(QStringLiteral("feeNameField"));
    feeName_->setPlaceholderText(QStringLiteral("e.g. Term 1 School Fees"));
    feeName_->setAccessibleName(QStringLiteral("Fee Name"));
    feeName_->setMaxLength(finance::kMaxNameLength);
    column->addWidget(finance::labelled(QStringLiteral("Fee Name *"), feeName_, form));
    feeNameError_ = fieldError(form);
    column->addWidget(feeNameError_);

    amount_ = new QLineEdit(form);
    amount_->setObjectName(QStringLiteral("amountField"));
    amount_->setPlaceholderText(QStringLiteral("e.g. 850.00"));
    amount_->setAccessibleName(QStringLiteral("Amount (GHS)"));
    amount_->setMaxLength(finance::kMaxAmountLength);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(finance::labelled(QStringLiteral("Amount (GHS) *"), amount_, form));
    amountError_ = fieldError(form);
    column->addWidget(amountError_);

    dueButton_ = new QPushButton(QStringLiteral("Tap to pick a date"), form);
    dueButton_->setObjectName(QStringLiteral("dueDateButton"));
    dueButton_->setAccessibleName(QStringLiteral("Due Date"));
    dueButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(dueButton_, &QPushButton::clicked, this, &BatchBillingScreen::openDatePicker);
    column->addWidget(finance::labelled(QStringLiteral("Due Date *"), dueButton_, form));

    term_ = new QLineEdit(form);
    term_->setObjectName(QStringLiteral("termField"));
    term_->setPlaceholderText(QStringLiteral("e.g. Term 1, 2024/25"));
    term_->setAccessibleName(QStringLiteral("Term"));
    term_->setMaxLength(finance::kMaxNameLength);
    column->addWidget(finance::labelled(QStringLiteral("Term (optional)"), term_, form));

    auto *summaryCard = new QFrame(form);
    summaryCard->setProperty("lvCard", true);
    auto *summaryColumn = new QVBoxLayout(summaryCard);
    summary_ = plainLabel(QString(), summaryCard);
    summary_->setObjectName(QStringLiteral("batchSummary"));
    AppText::bodyLg().withWeight(QFont::DemiBold).applyTo(summary_);
    summaryColumn->addWidget(summary_);
    total_ = plainLabel(QString(), summaryCard);
    total_->setObjectName(QStringLiteral("batchTotal"));
    summaryColumn->addWidget(total_);
    column->addWidget(summaryCard);

    submit_ = new lorvane::BusyButton(QString(), form);
    submit_->setObjectName(QStringLiteral("assignButton"));
    submit_->setMinimumHeight(48);
    connect(submit_, &QPushButton::clicked, this, &BatchBillingScreen::submit);
    column->addWidget(submit_);

    auto *info = new QFrame(form);
    info->setProperty("lvCard", true);
    auto *infoColumn = new QVBoxLayout(info);
    auto *infoTitle = new QLabel(QStringLiteral("HOW BATCH BILLING WORKS"), info);
    infoTitle->setTextFormat(Qt::PlainText);
    AppText::labelCaps().withRole(ThemeRole::Primary).applyTo(infoTitle);
    infoColumn->addWidget(infoTitle);
    for (const char *line : {"Select the student category.", "Enter fee name, amount, and due date.",
                             "One fee record is created per active student.",
                             "Parents on the portal will see the new fee."})
        infoColumn->addWidget(plainLabel(QString::fromUtf8(line), info));
    column->addWidget(info);
    column->addStretch(1);

    scroll->setWidget(form);
    scroll->widget()->setMaximumWidth(QWIDGETSIZE_MAX);
    outer->addWidget(scroll, 1);

    // Connected only now because refresh() touches the cards, the summary, the total, the button
    // and the result box, all of which must exist before the first signal.
    connect(feeName_, &QLineEdit::textChanged, this, &BatchBillingScreen::refresh);
    connect(amount_, &QLineEdit::textChanged, this, &BatchBillingScreen::refresh);
    // The list is held by a guarded pointer and may be null. Counts are then zero, which keeps the
    // button disabled.
    students_ = FinanceStores::students(schoolId_);
    if (students_)
        connect(students_, &finance::LiveList::changed, this, &BatchBillingScreen::refresh);
    refresh();
}

// A student record without an active flag counts as active; only an explicit false leaves the
// student out. Both the counts on screen and the batch itself come from here, so they follow the
// same rule.
QList<FirestoreDoc> BatchBillingScreen::studentsOf(const QString &category) const
{
    QList<FirestoreDoc> kept;
    if (students_)
        for (const FirestoreDoc &student : students_->docs())
            if (student.strOr(f::category) == category && student.boolOr(f::active, true))
                kept.append(student);
    return kept;
}

// Finds the card by the object name given in the constructor, so the two prefixes must stay the
// same. Returns null for an unknown category.
QPushButton *BatchBillingScreen::categoryCard(const QString &category) const
{
    for (QPushButton *card : cards_)
        if (card->objectName() == QStringLiteral("categoryCard_") + category)
            return card;
    return nullptr;
}

// The previous outcome is dropped because the banner is worded with the current category's label;
// a result for Primary would otherwise read as one for JHS.
void BatchBillingScreen::selectCategory(const QString &category)
{
    category_ = category;
    created_.reset();
    failed_.reset();
    refresh();
}

void BatchBillingScreen::refresh()
{
    for (int i = 0; i < cards_.size(); ++i) {
        const QString value = QString::fromLatin1(kCategories[i].value);
        const QString count = formats::integerText(studentsOf(value).size());
        cards_[i]->setText(QString::fromLatin1(kCategories[i].label) + u'\n' + count);
        cards_[i]->setAccessibleName(QString::fromLatin1(kCategories[i].label) + QStringLiteral(", ") + count +
                                     QStringLiteral(" students"));
        // A click toggles a checkable button by itself, so clicking the chosen card would uncheck
        // it. Setting the state from category_ keeps exactly the matching card checked, and
        // setChecked() does not emit clicked, so this does not loop back into selectCategory().
        cards_[i]->setChecked(value == category_);
    }
    const qsizetype count = studentsOf(category_).size();
    const QString label = labelOf(category_);
    summary_->setText(formats::integerText(count) + u' ' + label + QStringLiteral(" student") +
                      (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" will receive this fee"));
    // The total stays hidden until both fields have text, though that text need not be valid yet.
    const bool filled = !feeName_->text().isEmpty() && !amount_->text().isEmpty();
    total_->setVisible(filled);
    // More lenient than submit(): zero is accepted and unreadable text counts as 0, so the preview
    // never blocks typing. An amount of 850 for 3 students gives 850 * 3 = 2550.00.
    const double each = finance::parseAmount(amount_->text(), finance::AmountRule::ZeroOrAbove).value_or(0.0);
    total_->setText(QStringLiteral("Total billed: GHS ") + formats::fixed(each * double(count), 2));
    submit_->setText(busy_ ? QStringLiteral("Creating ") + counted(count, QStringLiteral("fee record")) +
                                 QStringLiteral("…")
                           : QStringLiteral("Assign Fee to All ") + label + QStringLiteral(" Students"));
    submit_->setAccessibleName(submit_->text());
    // An empty category cannot be submitted from the button, and neither can a second batch while
    // one is running.
    submit_->setEnabled(!busy_ && count > 0);

    // created_ is set only after a finished batch, so it decides whether there is an outcome to
    // show. With 30 created and 0 failed the banner is a success; with 28 and 2 it reports both
    // numbers as a failure.
    if (created_) {
        if (failed_.value_or(0) == 0)
            result_->setMessage(counted(*created_, QStringLiteral("fee record")) + QStringLiteral(" created for all ") +
                                    label + QStringLiteral(" students."),
                                true);
        else
            result_->setMessage(formats::integerText(*created_) + QStringLiteral(" created, ") +
                                    formats::integerText(*failed_) + QStringLiteral(" failed. Check student data."),
                                false);
    } else {
        result_->setMessage(std::nullopt, true);
    }
}

// isVisibleTo(this) asks whether the total is hidden within the page, so the answer also holds
// while the page itself is not on screen.
QString BatchBillingScreen::summary() const
{
    return summary_->text() + (total_->isVisibleTo(this) ? u'\n' + total_->text() : QString());
}

QString BatchBillingScreen::banner() const
{
    return result_->message();
}

QString BatchBillingScreen::error() const
{
    return error_->message();
}

QString BatchBillingScreen::feeNameError() const
{
    return feeNameError_->isVisibleTo(this) ? feeNameError_->text() : QString();
}

QString BatchBillingScreen::amountError() const
{
    return amountError_->isVisibleTo(this) ? amountError_->text() : QString();
}

void BatchBillingScreen::openDatePicker()
{
    // The picker's callback may come after the page is gone, so it goes through a guarded pointer.
    QPointer<BatchBillingScreen> self(this);
    // The third date is two weeks ahead: 14 * 86400 = 1209600 seconds, so on 10 March it is 24
    // March.
    openDayPicker(this, QDate(2020, 1, 1), QDate(2030, 1, 1), clock().localNow().addSecs(1209600).date(),
                  [self](const QDate &day) {
                      if (self)
                          self->pickDueDate(day);
                  });
}

void BatchBillingScreen::pickDueDate(const QDate &day)
{
    // This text goes into the fee records unchanged, and an empty dueDate_ means that no day has
    // been picked.
    dueDate_ = day.toString(QStringLiteral("yyyy-MM-dd"));
    dueButton_->setText(dueDate_);
    dueButton_->setAccessibleDescription(dueDate_);
}

void BatchBillingScreen::submit()
{
    // Stops a repeated call from billing the same students twice while the first batch is still
    // being written.
    if (busy_)
        return;
    const QString feeName = feeName_->text().trimmed();
    const QString amountText = amount_->text().trimmed();
    const std::optional<double> amount = finance::parseAmount(amountText, finance::AmountRule::AboveZero);
    // Both field errors are set before anything returns, so a form with two mistakes shows both at
    // once, and a corrected field loses its old message.
    showFieldError(feeNameError_, feeName.isEmpty() ? QStringLiteral("Required") : QString());
    // Blank input reads "Required", while text that is no amount, or is zero, reads "Enter a valid
    // amount".
    showFieldError(amountError_, amountText.isEmpty()         ? QStringLiteral("Required")
                                 : (!amount || *amount <= 0) ? QStringLiteral("Enter a valid amount")
                                                             : QString());
    if (feeName.isEmpty() || !amount || *amount <= 0)
        return;
    if (dueDate_.isEmpty()) {
        error_->setMessage(QStringLiteral("Please select a due date."), false);
        return;
    }
    // Takes a snapshot of the students. The live list may change during the writes, but the batch
    // and its expected total stay with this one.
    const QList<FirestoreDoc> students = studentsOf(category_);
    if (students.isEmpty()) {
        error_->setMessage(QStringLiteral("No active students found in this category."), false);
        return;
    }
    // Set before refresh(), so the button already shows the "Creating" text and is disabled when
    // the writes start.
    busy_ = true;
    error_->setMessage(std::nullopt, false);
    created_.reset();
    failed_.reset();
    submit_->setBusy(true);
    refresh();

    struct Tally {
        int created = 0;
        int failed = 0;
        int total = 0;
    };
    auto tally = std::make_shared<Tally>();
    // Fixed before the first write. Counting up inside the loop could let an early result look
    // like the end of the batch.
    tally->total = int(students.size());
    const QString term = term_->text().trimmed();
    QPointer<BatchBillingScreen> self(this);
    // Runs after each outcome but acts only on the last. With 30 students, 28 created and 1 failed
    // still waits; the 30th outcome releases the page.
    const auto settle = [self, tally] {
        if (tally->created + tally->failed < tally->total || !self)
            return;
        self->busy_ = false;
        self->submit_->setBusy(false);
        self->created_ = tally->created;
        self->failed_ = tally->failed;
        // If nothing was created, the entries stay so that the user can try again without
        // retyping. Once at least one record exists, the form is emptied.
        if (tally->created > 0) {
            self->feeName_->clear();
            self->amount_->clear();
            self->term_->clear();
            self->dueDate_.clear();
            self->dueButton_->setText(QStringLiteral("Tap to pick a date"));
        }
        self->refresh();
    };
    // The writes start one after another without waiting for results, and a failed one does not
    // stop the rest.
    for (const FirestoreDoc &student : students) {
        // Names and class are copied from the student as they are now. Trimming removes the stray
        // space when the first or last name is empty, and a blank term is stored as a null value
        // instead of an empty string.
        const cloud::ValueMap record{
            {f::studentId, student.id()},
            {f::studentName, (student.strOr(f::firstName) + u' ' + student.strOr(f::lastName)).trimmed()},
            {f::className, student.strOr(f::className)},
            {f::category, category_},
            {f::feeName, feeName},
            {f::amount, *amount},
            {f::dueDate, dueDate_},
            {f::term, term.isEmpty() ? cloud::Value() : cloud::Value(term)},
            {f::status, records::value::feeUnpaid},
        };
        // The tallies live beyond the page, so writes that end after it
        // closed still count without touching it.
        finance_.createFeeRecord(schoolId_, record)
            .then(&finance_,
                  [tally, settle](const cloud::DocumentPath &) {
                      ++tally->created;
                      settle();
                  })
            .onFailed(&finance_, [tally, settle] {
                // Only the number of failures is kept, not which student or why, so the banner can
                // report no more than a count.
                ++tally->failed;
                settle();
            });
    }
}

}  // namespace lorvane
