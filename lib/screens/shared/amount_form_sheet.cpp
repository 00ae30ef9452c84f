/*
 * Lays out a form for a record with an amount and a category, and runs its save. Rows appear in
 * the order the add methods are called, below the title and the banner. save reads the amount
 * field, the submit button and the banner, so the amount row and the buttons must be added before
 * it can run. Errors go to the banner, which error() reads back.
 */
#include "lib/screens/shared/amount_form_sheet.h"

#include "lib/widgets/busy_button.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::finance {

AmountFormSheet::AmountFormSheet(const QString &schoolId, const std::optional<FirestoreDoc> &editing,
                                 const QString &title)
    : schoolId_(schoolId), editing_(editing)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 8, 24, 24);
    column_->setSpacing(14);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("formTitle"));
    heading->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(heading);
    column_->addWidget(heading);
    banner_ = new FormBanner(this);
    column_->addWidget(banner_);
}

// The first field added is remembered, and save sends the user there when the required text is
// missing, so the field holding that text must be added first.
void AmountFormSheet::addField(const QString &label, QWidget *field)
{
    if (!firstField_)
        firstField_ = field;
    column_->addWidget(labelled(label, field, this));
}

void AmountFormSheet::addAmountAndCategory(const QList<std::pair<QString, QString>> &categories,
                                           const QString &fallback)
{
    namespace f = records::field;
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    amount_ = amountInput();
    row->addWidget(labelled(QStringLiteral("Amount (GHS) *"), amount_, this), 1);
    categoryBox_ = new QComboBox;
    categoryBox_->setObjectName(QStringLiteral("categoryBox"));
    for (const auto &[key, label] : categories)
        categoryBox_->addItem(label, key);
    row->addWidget(labelled(QStringLiteral("Category"), categoryBox_, this), 1);
    column_->addLayout(row);

    // The fallback serves new records and edited ones with no stored category.
    category_ = fallback;
    if (editing_) {
        amount_->setText(plainAmount(editing_->numOr(f::amount)));
        const QString stored = editing_->strOr(f::category);
        if (!stored.isEmpty())
            category_ = stored;
    }
    // A stored category missing from the list gives index -1: the box shows no choice, but
    // category_ keeps the stored value until the user picks another.
    categoryBox_->setCurrentIndex(categoryBox_->findData(category_));
    // activated fires on a user's choice only, so setting the index in code never overwrites
    // category_.
    connect(categoryBox_, &QComboBox::activated, this,
            [this](int index) { category_ = categoryBox_->itemData(index).toString(); });
}

void AmountFormSheet::addButtons(const QString &submitText)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    cancel->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(cancel, &QPushButton::clicked, this, &AmountFormSheet::close);
    buttons->addWidget(cancel, 1);
    submit_ = new BusyButton(submitText, this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QPushButton::clicked, this, &AmountFormSheet::submit);
    buttons->addWidget(submit_, 1);
    column_->addLayout(buttons);
}

QString AmountFormSheet::error() const
{
    return banner_->message();
}

void AmountFormSheet::close()
{
    if (sheet_)
        sheet_->dismiss();
}

// With no required text and "50" the first field is announced; with the text but no amount, the
// amount field. "1,200" gets the invalid amount message, and "0" goes on to the write.
void AmountFormSheet::save(const QString &required, const QString &requiredMessage,
                           const std::function<QFuture<void>(double amount)> &write)
{
    // A second submit while a write is running is dropped, so one form can't write twice at once.
    if (submit_->isBusy())
        return;
    const QString amountText = amount_->text().trimmed();
    // 0 is allowed (a waived bill, a free template), but never a negative
    // amount, "1,200" or words.
    const std::optional<double> amount = parseAmount(amountText, AmountRule::ZeroOrAbove);
    // Said at the field to mend: the form's own first field holds the
    // required text.
    if (required.isEmpty() || amountText.isEmpty()) {
        banner_->setMessage(requiredMessage);
        announceAtField(required.isEmpty() && firstField_ ? firstField_.data() : amount_, requiredMessage);
        return;
    }
    if (!amount) {
        banner_->setMessage(kInvalidAmount);
        announceAtField(amount_, kInvalidAmount);
        return;
    }
    // Busy before the write starts. Success closes the form with the button still busy; a failure
    // shows its text and frees the button, with the entries still in place for another try.
    submit_->setBusy(true);
    banner_->setMessage(std::nullopt);
    write(*amount).then(this, [this] { close(); }).onFailed(this, [this](const std::exception &e) {
        banner_->setMessage(failureText(e));
        submit_->setBusy(false);
    });
}

}  // namespace lorvane::finance
