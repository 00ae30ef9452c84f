#pragma once

#include "lib/screens/shared/amount_form_sheet.h"

class QPlainTextEdit;

namespace lorvane {
class FinanceService;
}

namespace lorvane::finance {

// The form that creates a fee template or edits one: name, amount, category
// and description.
class TemplateFormSheet : public AmountFormSheet {
    Q_OBJECT
public:
    static TemplateFormSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId,
                                   const std::optional<FirestoreDoc> &feeTemplate);

    QLineEdit *nameField() const { return name_; }
    QPlainTextEdit *descriptionField() const { return description_; }

    void submit() override;

private:
    TemplateFormSheet(FinanceService &finance, const QString &schoolId, const std::optional<FirestoreDoc> &feeTemplate);

    FinanceService &finance_;
    QLineEdit *name_;
    QPlainTextEdit *description_;
};

// Caps what a plain text editor takes at `maxLength` characters.
void limitLength(QPlainTextEdit *editor, int maxLength);

}  // namespace lorvane::finance
