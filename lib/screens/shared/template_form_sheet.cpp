/*
 * Builds the fee template form on top of AmountFormSheet and writes the result through the finance
 * service. The constructor adds the fields in the order they appear, and submit gathers them into
 * one record. Whether a template is passed in decides the title, the button text, the prefilled
 * values and, through editing(), whether submit updates or creates. The service is held by
 * reference, so it must outlive the sheet.
 */
#include "lib/screens/shared/template_form_sheet.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/services/finance_service.h"
#include "records/school_records.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace lorvane::finance {

namespace f = records::field;

void limitLength(QPlainTextEdit *editor, int maxLength)
{
    // QPlainTextEdit has no maximum length of its own, so the cap is applied after each change.
    // The setPlainText below fires textChanged again, but the text then fits and the nested call
    // returns at the size check.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, maxLength] {
        const QString text = editor->toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = editor->textCursor();
        // Replacing the text sends the cursor to the start, so its position is taken first and put
        // back after. With a cap of 5, a sixth character typed at the end leaves the cursor at 6,
        // which becomes 5, the end of the cut text.
        const int position = std::min(cursor.position(), maxLength);
        editor->setPlainText(text.left(maxLength));
        cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    });
}

TemplateFormSheet *TemplateFormSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId,
                                           const std::optional<FirestoreDoc> &feeTemplate)
{
    return openIn(anchor, new TemplateFormSheet(finance, schoolId, feeTemplate));
}

TemplateFormSheet::TemplateFormSheet(FinanceService &finance, const QString &schoolId,
                                     const std::optional<FirestoreDoc> &feeTemplate)
    : AmountFormSheet(schoolId, feeTemplate,
                      feeTemplate ? QStringLiteral("Edit Fee Template") : QStringLiteral("New Fee Template")),
      finance_(finance)
{
    setObjectName(QStringLiteral("TemplateFormSheet"));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setPlaceholderText(QStringLiteral("e.g. Term 2 Tuition"));
    name_->setMaxLength(kMaxNameLength);
    addField(QStringLiteral("Template Name *"), name_);

    addAmountAndCategory(templateCategories(), QStringLiteral("tuition"));

    description_ = new QPlainTextEdit;
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(QStringLiteral("Optional description"));
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 3 + 24);
    // Connected before the stored description is set below, so a stored text over the limit is cut
    // on loading too.
    limitLength(description_, kMaxDescriptionLength);
    addField(QStringLiteral("Description"), description_);

    addButtons(feeTemplate ? QStringLiteral("Save Changes") : QStringLiteral("Create Template"));

    if (feeTemplate) {
        name_->setText(feeTemplate->strOr(f::name));
        description_->setPlainText(feeTemplate->strOr(f::description));
    }
}

void TemplateFormSheet::submit()
{
    const QString name = name_->text().trimmed();
    save(name, QStringLiteral("Name and amount required."), [this, name](double amount) {
        const cloud::ValueMap record{{f::name, name},
                                     {f::amount, amount},
                                     {f::category, category()},
                                     {f::description, description_->toPlainText().trimmed()}};
        // Creating yields a string the form has no use for. The empty continuation drops it, so
        // that both branches have the same future type.
        return editing() ? finance_.updateFeeTemplate(schoolId(), editing()->id(), record)
                         : finance_.createFeeTemplate(schoolId(), record).then([](const QString &) {});
    });
}

}  // namespace lorvane::finance
