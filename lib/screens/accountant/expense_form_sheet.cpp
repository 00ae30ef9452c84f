#include "lib/screens/accountant/expense_form_sheet.h"

#include "lib/screens/accountant/busy_button.h"
#include "lib/screens/accountant/finance_texts.h"
#include "lib/screens/accountant/form_banner.h"
#include "lib/services/school_data_service.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

namespace {

const QString kExpenseRequired = QStringLiteral("Description and amount required.");

}  // namespace

ExpenseFormSheet *ExpenseFormSheet::open(QWidget *anchor, const QString &schoolId,
                                         const std::optional<FirestoreDoc> &expense)
{
    auto *content = new ExpenseFormSheet(schoolId, expense);
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

ExpenseFormSheet::ExpenseFormSheet(const QString &schoolId, const std::optional<FirestoreDoc> &expense)
    : schoolId_(schoolId), editing_(expense)
{
    setObjectName(QStringLiteral("ExpenseFormSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);

    auto *title = new QLabel(editing_ ? QStringLiteral("Edit Expense") : QStringLiteral("New Expense"), this);
    title->setObjectName(QStringLiteral("formTitle"));
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);
    banner_ = new FormBanner(this);
    column->addWidget(banner_);

    description_ = new QLineEdit;
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(QStringLiteral("e.g. Electricity bill — June"));
    description_->setMaxLength(kMaxDescriptionLength);
    column->addWidget(labelled(QStringLiteral("Description *"), description_, this));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    amount_ = new QLineEdit;
    amount_->setObjectName(QStringLiteral("amountField"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setMaxLength(kMaxAmountLength);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->setAccessibleName(QStringLiteral("Amount (GHS)"));
    row->addWidget(labelled(QStringLiteral("Amount (GHS) *"), amount_, this), 1);
    categoryBox_ = new QComboBox;
    categoryBox_->setObjectName(QStringLiteral("categoryBox"));
    for (const auto &[key, label] : expenseCategories())
        categoryBox_->addItem(label, key);
    row->addWidget(labelled(QStringLiteral("Category"), categoryBox_, this), 1);
    column->addLayout(row);

    dateButton_ = new QPushButton;
    dateButton_->setObjectName(QStringLiteral("dateButton"));
    dateButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    dateButton_->setCursor(Qt::PointingHandCursor);
    dateButton_->setAccessibleName(QStringLiteral("Date"));
    connect(dateButton_, &QPushButton::clicked, this, &ExpenseFormSheet::openDatePicker);
    column->addWidget(labelled(QStringLiteral("Date"), dateButton_, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    cancel->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(cancel, &QPushButton::clicked, this, &ExpenseFormSheet::close);
    buttons->addWidget(cancel, 1);
    submit_ = new BusyButton(editing_ ? QStringLiteral("Save Changes") : QStringLiteral("Add Expense"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QPushButton::clicked, this, &ExpenseFormSheet::submit);
    buttons->addWidget(submit_, 1);
    column->addLayout(buttons);

    category_ = QStringLiteral("other");
    date_ = clock().localNow();
    if (editing_) {
        description_->setText(editing_->strOr(f::description));
        amount_->setText(plainAmount(editing_->numOr(f::amount)));
        const QString stored = editing_->strOr(f::category);
        if (!stored.isEmpty())
            category_ = stored;
        if (const auto stored = editing_->dateTime(f::date))
            date_ = *stored;
    }
    categoryBox_->setCurrentIndex(categoryBox_->findData(category_));
    connect(categoryBox_, &QComboBox::activated, this,
            [this](int index) { category_ = categoryBox_->itemData(index).toString(); });
    showDate();
}

void ExpenseFormSheet::showDate()
{
    dateButton_->setText(formats::slashDate(date_));
    dateButton_->setAccessibleDescription(dateButton_->text());
}

void ExpenseFormSheet::openDatePicker()
{
    if (picker_)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("expenseDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Date"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("expenseCalendar"));
    calendar->setMinimumDate(QDate(2020, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(date_.date());
    calendar->setAccessibleName(QStringLiteral("Date"));
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, dialog, [this, dialog](const QDate &day) {
        pickDay(day);
        dialog->accept();
    });
    connect(calendar, &QCalendarWidget::activated, dialog, [this, dialog](const QDate &day) {
        pickDay(day);
        dialog->accept();
    });
    picker_ = dialog;
    dialog->open();
}

void ExpenseFormSheet::pickDay(const QDate &day)
{
    if (!day.isValid())
        return;
    date_ = QDateTime(day, QTime(0, 0));
    showDate();
}

QString ExpenseFormSheet::error() const
{
    return banner_->message();
}

void ExpenseFormSheet::close()
{
    if (sheet_)
        sheet_->dismiss();
}

void ExpenseFormSheet::submit()
{
    if (submit_->isBusy())
        return;
    const QString description = description_->text().trimmed();
    const QString amountText = amount_->text().trimmed();
    // An expense may be 0 (a waived bill), but never negative, "1,200" or words.
    const std::optional<double> amount = parseAmount(amountText, AmountRule::ZeroOrAbove);
    if (description.isEmpty() || amountText.isEmpty()) {
        banner_->setMessage(kExpenseRequired);
        return;
    }
    if (!amount) {
        banner_->setMessage(kInvalidAmount);
        return;
    }
    submit_->setBusy(true);
    banner_->setMessage(std::nullopt);
    const cloud::ValueMap record{{f::description, description},
                                 {f::amount, *amount},
                                 {f::category, category_},
                                 {f::date, date_}};
    QFuture<void> write = editing_ ? SchoolDataService::updateExpense(schoolId_, editing_->id(), record)
                                   : SchoolDataService::addExpense(schoolId_, record).then([](const QString &) {});
    write.then(this, [this] { close(); }).onFailed(this, [this](const std::exception &e) {
        banner_->setMessage(failureText(e));
        submit_->setBusy(false);
    });
}

}  // namespace lorvane::accountant
