/*
 * Builds the fee template form and carries it from opening to a finished save. The form is made
 * first and then handed to a bottom sheet; for an edit, its inputs start from the stored record.
 * Saving checks the text, marks the button busy and sends the fields to the finance service, whose
 * answer either closes the sheet or puts the failure in the banner and frees the button for
 * another try.
 */
#include "lib/screens/admin/finance/fee_template_sheet.h"

#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/sheet_parts.h"
#include "lib/services/finance_service.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lorvane::finance {

namespace f = records::field;

FeeTemplateSheet *FeeTemplateSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId,
                                         const std::optional<FirestoreDoc> &feeTemplate)
{
    auto *content = new FeeTemplateSheet(finance, schoolId, feeTemplate);
    // The sheet is made around the finished form, so sheet_ is still null while the constructor
    // runs. The header's close handler reads it only when clicked.
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

FeeTemplateSheet::FeeTemplateSheet(FinanceService &finance, const QString &schoolId,
                                   const std::optional<FirestoreDoc> &feeTemplate)
    : finance_(finance), schoolId_(schoolId), editing_(feeTemplate), category_(QStringLiteral("tuition"))
{
    setObjectName(QStringLiteral("FeeTemplateSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);
    column->addLayout(sheetHeader(editing_ ? QStringLiteral("Edit Fee Template") : QStringLiteral("New Fee Template"),
                                  this, [this] { close(); }));
    banner_ = new FormBanner(this);
    column->addWidget(banner_);

    name_ = textInput(QStringLiteral("nameField"), QStringLiteral("e.g. Term 2 Tuition"), finance::kMaxNameLength);
    column->addWidget(labelled(QStringLiteral("Template Name *"), name_, this));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    amount_ = textInput(QStringLiteral("amountField"), QStringLiteral("0.00"), finance::kMaxAmountLength);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    row->addWidget(labelled(QStringLiteral("Amount (₵) *"), amount_, this), 1);
    categoryBox_ = keyedChoices(QStringLiteral("categoryBox"), finance::templateCategories());
    row->addWidget(labelled(QStringLiteral("Category"), categoryBox_, this), 1);
    column->addLayout(row);

    description_ = notesInput(QStringLiteral("descriptionField"), QStringLiteral("Optional description"), 3,
                              finance::kMaxDescriptionLength);
    column->addWidget(labelled(QStringLiteral("Description"), description_, this));

    submit_ = new lorvane::BusyButton(editing_ ? QStringLiteral("Save Changes") : QStringLiteral("Create Template"),
                                         this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    submit_->setMinimumHeight(48);
    connect(submit_, &QPushButton::clicked, this, &FeeTemplateSheet::submit);
    column->addWidget(submit_);

    // Filling happens before the combo box is set below, because the stored category may replace
    // the "tuition" that the constructor starts with.
    if (editing_) {
        name_->setText(editing_->strOr(f::name));
        amount_->setText(finance::plainAmount(editing_->numOr(f::amount)));
        description_->setPlainText(editing_->strOr(f::description));
        // A category outside the eight opens as tuition and is saved so.
        const QString stored = editing_->strOr(f::category);
        // findData gives -1 for a key the box does not hold, so category_ and the selected item
        // cannot drift apart here.
        if (categoryBox_->findData(stored) >= 0)
            category_ = stored;
    }
    categoryBox_->setCurrentIndex(categoryBox_->findData(category_));
    // activated fires only on a user's choice, not on the setCurrentIndex above; category_
    // therefore changes only when someone picks an item.
    connect(categoryBox_, &QComboBox::activated, this,
            [this](int index) { category_ = categoryBox_->itemData(index).toString(); });
}

QString FeeTemplateSheet::error() const
{
    return banner_->message();
}

void FeeTemplateSheet::close()
{
    // The pointer turns null once the sheet is destroyed, so a late call does nothing.
    if (sheet_)
        sheet_->dismiss();
}

void FeeTemplateSheet::submit()
{
    // submit() is public and can be called without the button, so the busy state is checked here
    // too; otherwise a second call during a save could create the template twice.
    if (submit_->isBusy())
        return;
    const QString name = name_->text().trimmed();
    const QString amountText = amount_->text().trimmed();
    // Both texts are already trimmed, so a field of blanks counts as empty. If both are missing,
    // the announcement goes to the name.
    if (name.isEmpty() || amountText.isEmpty()) {
        banner_->setMessage(QStringLiteral("Name and amount are required."));
        announceAtField(name.isEmpty() ? static_cast<QWidget *>(name_) : amount_, banner_->message());
        return;
    }
    // A template may be free, never negative: a negative charge would bill a
    // whole class a credit.
    const std::optional<double> amount = finance::parseAmount(amountText, finance::AmountRule::ZeroOrAbove);
    if (!amount) {
        banner_->setMessage(QStringLiteral("Enter a valid amount."));
        announceAtField(amount_, banner_->message());
        return;
    }
    // Set only after the checks have passed, so a rejected entry leaves the button usable. Success
    // does not reset it, since the sheet closes.
    submit_->setBusy(true);
    banner_->setMessage(std::nullopt);
    cloud::ValueMap fields;
    fields.insert(f::name, name);
    // The typed text goes along with the parsed number because it decides the stored type: "350"
    // is saved as an integer, "350.5" as floating point.
    fields.insert(f::amount, storedAmount(amountText, *amount));
    fields.insert(f::category, category_);
    fields.insert(f::description, description_->toPlainText().trimmed());
    const auto saved = [this] { close(); };
    // The inputs are left as typed, so the same entry can be sent again.
    const auto failed = [this](const std::exception &e) {
        banner_->setMessage(failureText(e));
        submit_->setBusy(false);
    };
    // Passing this as context runs the handlers in the form's thread and drops them if the form is
    // destroyed first, which the captured pointer depends on.
    if (editing_)
        finance_.updateFeeTemplate(schoolId_, editing_->id(), fields).then(this, saved).onFailed(this, failed);
    else
        finance_.createFeeTemplate(schoolId_, fields)
            .then(this, [saved](const QString &) { saved(); })
            .onFailed(this, failed);
}

}  // namespace lorvane::finance
