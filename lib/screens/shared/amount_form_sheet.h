#pragma once

#include "lib/widgets/busy_button.h"

#include "lib/models/firestore_doc.h"
#include "lib/widgets/bottom_sheet.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace lorvane {
class FormBanner;
}

namespace lorvane::finance {

// What the expense and fee template forms have in common: a title over the
// message banner, the form's own first field, the amount beside a category,
// the form's own further fields, then "Cancel" and the submit button. A
// record being edited fills the amount and category; saving checks the
// required texts and the amount, then writes and closes, or shows why not.
class AmountFormSheet : public QWidget {
    Q_OBJECT
public:
    QLineEdit *amountField() const { return amount_; }
    QComboBox *categoryBox() const { return categoryBox_; }
    BusyButton *submitButton() const { return submit_; }
    QString category() const { return category_; }
    QString error() const;
    BottomSheet *sheet() const { return sheet_; }

    virtual void submit() = 0;

protected:
    AmountFormSheet(const QString &schoolId, const std::optional<FirestoreDoc> &editing, const QString &title);

    // Shows the form in a bottom sheet over `anchor`.
    template <typename Form>
    static Form *openIn(QWidget *anchor, Form *form)
    {
        form->sheet_ = BottomSheet::open(anchor, form);
        return form;
    }

    // Adds a labelled field under what is there already. The first one
    // added holds the text save() requires.
    void addField(const QString &label, QWidget *field);
    // The amount and the category box, side by side. The category starts as
    // the edited record's when it has one (even outside `categories`, where
    // it stays the form's until another is chosen), else `fallback`.
    void addAmountAndCategory(const QList<std::pair<QString, QString>> &categories, const QString &fallback);
    void addButtons(const QString &submitText);

    // Refuses a form whose `required` text or amount is empty (saying
    // `requiredMessage`) or whose amount is not 0 or more; otherwise writes
    // what `write` makes of the amount and closes on success.
    void save(const QString &required, const QString &requiredMessage,
              const std::function<QFuture<void>(double amount)> &write);

    const QString &schoolId() const { return schoolId_; }
    const std::optional<FirestoreDoc> &editing() const { return editing_; }

private:
    void close();

    QString schoolId_;
    std::optional<FirestoreDoc> editing_;
    QString category_;
    QPointer<BottomSheet> sheet_;
    QVBoxLayout *column_;
    FormBanner *banner_;
    QPointer<QWidget> firstField_;
    QLineEdit *amount_ = nullptr;
    QComboBox *categoryBox_ = nullptr;
    BusyButton *submit_ = nullptr;
};

}  // namespace lorvane::finance
