/*
 * Shows a form in a bottom sheet that creates a fee template or edits a stored one. The
 * constructor builds the fields and, when a record is given, fills them from it; submit() reads
 * them back, checks them and writes the record through SchoolDataService. Whether editing_ holds a
 * record decides the title, the button text and which write is made. The chosen category lives in
 * category_ rather than in the combo box. A successful write closes the sheet, while a failed one
 * shows its reason in the banner and leaves the form open for another try.
 */
#include "lib/screens/accountant/template_form_sheet.h"

#include "lib/screens/accountant/busy_button.h"
#include "lib/screens/accountant/finance_texts.h"
#include "lib/screens/accountant/form_banner.h"
#include "lib/services/school_data_service.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

namespace {

const QString kTemplateRequired = QStringLiteral("Name and amount required.");

}  // namespace

// QPlainTextEdit has no length limit of its own, so the text is cut back after each change. The
// start of the text is what stays: typing into the middle of a full text pushes out its last
// character. Replacing the text also clears the editor's undo history.
void limitLength(QPlainTextEdit *editor, int maxLength)
{
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, maxLength] {
        const QString text = editor->toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = editor->textCursor();
        // setPlainText() moves the cursor to the start, so its place is kept first and held within
        // the cut text. With a limit of 10, pasting 4 characters after 8 puts the cursor at 12,
        // which becomes 10.
        const int position = std::min(cursor.position(), maxLength);
        // This emits textChanged again; the nested call finds the text within the limit and
        // returns, which ends the recursion.
        editor->setPlainText(text.left(maxLength));
        cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    });
}

TemplateFormSheet *TemplateFormSheet::open(QWidget *anchor, const QString &schoolId,
                                           const std::optional<FirestoreDoc> &feeTemplate)
{
    auto *content = new TemplateFormSheet(schoolId, feeTemplate);
    // close() dismisses the sheet through this handle, so it is stored as soon as the sheet
    // exists.
    content->sheet_ = BottomSheet::open(anchor, content);
    return content;
}

TemplateFormSheet::TemplateFormSheet(const QString &schoolId, const std::optional<FirestoreDoc> &feeTemplate)
    : schoolId_(schoolId), editing_(feeTemplate)
{
    setObjectName(QStringLiteral("TemplateFormSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);

    auto *title = new QLabel(editing_ ? QStringLiteral("Edit Fee Template") : QStringLiteral("New Fee Template"), this);
    title->setObjectName(QStringLiteral("formTitle"));
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);
    banner_ = new FormBanner(this);
    column->addWidget(banner_);

    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setPlaceholderText(QStringLiteral("e.g. Term 2 Tuition"));
    name_->setMaxLength(kMaxNameLength);
    column->addWidget(labelled(QStringLiteral("Template Name *"), name_, this));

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
    for (const auto &[key, label] : templateCategories())
        categoryBox_->addItem(label, key);
    row->addWidget(labelled(QStringLiteral("Category"), categoryBox_, this), 1);
    column->addLayout(row);

    description_ = new QPlainTextEdit;
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(QStringLiteral("Optional description"));
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 3 + 24);
    // Connected before the stored description is filled in below, so a longer stored text is cut
    // to the limit as well.
    limitLength(description_, kMaxDescriptionLength);
    column->addWidget(labelled(QStringLiteral("Description"), description_, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    cancel->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(cancel, &QPushButton::clicked, this, &TemplateFormSheet::close);
    buttons->addWidget(cancel, 1);
    submit_ = new BusyButton(editing_ ? QStringLiteral("Save Changes") : QStringLiteral("Create Template"), this);
    submit_->setObjectName(QStringLiteral("submitButton"));
    connect(submit_, &QPushButton::clicked, this, &TemplateFormSheet::submit);
    buttons->addWidget(submit_, 1);
    column->addLayout(buttons);

    // The category of a new template, and of a stored one whose category is missing or empty.
    category_ = QStringLiteral("tuition");
    if (editing_) {
        name_->setText(editing_->strOr(f::name));
        amount_->setText(plainAmount(editing_->numOr(f::amount)));
        description_->setPlainText(editing_->strOr(f::description));
        const QString stored = editing_->strOr(f::category);
        if (!stored.isEmpty())
            category_ = stored;
    }
    // A stored category outside the list stays the form's until another is chosen.
    categoryBox_->setCurrentIndex(categoryBox_->findData(category_));
    // activated is emitted for a user's choice but not for setCurrentIndex(), so setting the index
    // in code leaves category_ as it was.
    connect(categoryBox_, &QComboBox::activated, this,
            [this](int index) { category_ = categoryBox_->itemData(index).toString(); });
}

QString TemplateFormSheet::error() const
{
    return banner_->message();
}

void TemplateFormSheet::close()
{
    if (sheet_)
        sheet_->dismiss();
}

void TemplateFormSheet::submit()
{
    // A second press during a write would send the record again, and for a new template create it
    // twice.
    if (submit_->isBusy())
        return;
    const QString name = name_->text().trimmed();
    const QString amountText = amount_->text().trimmed();
    // A template may be free (0), but never negative, "1,200" or words.
    const std::optional<double> amount = parseAmount(amountText, AmountRule::ZeroOrAbove);
    // Tested before the parsed amount, so a blank amount is reported as missing rather than as
    // invalid.
    if (name.isEmpty() || amountText.isEmpty()) {
        banner_->setMessage(kTemplateRequired);
        return;
    }
    if (!amount) {
        banner_->setMessage(kInvalidAmount);
        return;
    }
    submit_->setBusy(true);
    banner_->setMessage(std::nullopt);
    const cloud::ValueMap record{{f::name, name},
                                 {f::amount, *amount},
                                 {f::category, category_},
                                 {f::description, description_->toPlainText().trimmed()}};
    // Creating yields a text that is not needed here; the empty continuation drops it so that both
    // branches have the type QFuture<void>.
    QFuture<void> write = editing_ ? SchoolDataService::updateFeeTemplate(schoolId_, editing_->id(), record)
                                   : SchoolDataService::createFeeTemplate(schoolId_, record).then([](const QString &) {});
    // Both continuations are bound to this form, so they run in its thread and do not touch it
    // once it is destroyed. A failed write skips the first and reaches onFailed. The button is
    // freed only there, because success closes the form.
    write.then(this, [this] { close(); }).onFailed(this, [this](const std::exception &e) {
        banner_->setMessage(failureText(e));
        submit_->setBusy(false);
    });
}

}  // namespace lorvane::accountant
