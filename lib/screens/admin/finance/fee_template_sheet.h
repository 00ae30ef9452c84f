/*
 * Declares the form that creates or edits a fee template inside a bottom sheet. The constructor is
 * private, so a form comes from open(), and the optional record given there settles for the form's
 * lifetime whether submit() updates or creates.
 */
#pragma once

#include "lib/widgets/busy_button.h"

#include "lib/models/firestore_doc.h"
#include "lib/widgets/bottom_sheet.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace lorvane {
class FormBanner;
class FinanceService;
}  // namespace lorvane

namespace lorvane::finance {

// The administrator's form for a new fee template or an edit of one: name,
// amount, category and description.
class FeeTemplateSheet : public QWidget {
    Q_OBJECT
public:
    static FeeTemplateSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId,
                                  const std::optional<FirestoreDoc> &feeTemplate);

    QLineEdit *nameField() const { return name_; }
    QLineEdit *amountField() const { return amount_; }
    QComboBox *categoryBox() const { return categoryBox_; }
    QPlainTextEdit *descriptionField() const { return description_; }
    lorvane::BusyButton *submitButton() const { return submit_; }
    QString category() const { return category_; }
    QString error() const;
    BottomSheet *sheet() const { return sheet_; }

    void submit();

private:
    FeeTemplateSheet(FinanceService &finance, const QString &schoolId, const std::optional<FirestoreDoc> &feeTemplate);
    void close();

    // Held by reference, so the service must outlive the form.
    FinanceService &finance_;
    QString schoolId_;
    // Empty for a new template; otherwise its id names the record to update.
    std::optional<FirestoreDoc> editing_;
    // The key that is saved, not the text shown in the box.
    QString category_;
    // Null until open() has made the sheet, and again once the sheet is destroyed.
    QPointer<BottomSheet> sheet_;
    FormBanner *banner_;
    QLineEdit *name_;
    QLineEdit *amount_;
    QComboBox *categoryBox_;
    QPlainTextEdit *description_;
    lorvane::BusyButton *submit_;
};

}  // namespace lorvane::finance
