#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/bottom_sheet.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
#include <QDialog>
class QLabel;
class QPushButton;
class QStackedWidget;

namespace lorvane {
class FormBanner;
}

namespace lorvane::academics {
class IconBusyButton;
}

namespace lorvane {
class AcademicsService;
class FinanceService;
}

namespace lorvane::finance {

// Bills one fee template to every active student of a class: one unpaid fee
// record each, named after the template, for its amount, due on the chosen day.
class AssignToClassSheet : public QWidget {
    Q_OBJECT
public:
    static AssignToClassSheet *open(QWidget *anchor, FinanceService &finance, AcademicsService &academics,
                                    const QString &schoolId, const FirestoreDoc &feeTemplate);

    bool isLoading() const { return loading_; }
    QStringList classes() const { return classes_; }
    QComboBox *classBox() const { return classBox_; }
    QPushButton *dueDateButton() const { return dueButton_; }
    academics::IconBusyButton *submitButton() const { return submit_; }
    QDateTime dueDate() const { return dueDate_; }
    QString error() const;
    BottomSheet *sheet() const { return sheet_; }
    // The date picker on show, if any.
    QDialog *datePicker() const { return picker_; }

    void pickDate();
    // Takes `day`, at the start of the day, as the due date.
    void setDueDay(const QDate &day);
    void submit();

private:
    AssignToClassSheet(FinanceService &finance, AcademicsService &academics, const QString &schoolId,
                       const FirestoreDoc &feeTemplate);
    void loadClasses();
    void showClasses();
    void updateButton();
    void close();

    FinanceService &finance_;
    AcademicsService &academics_;
    QString schoolId_;
    FirestoreDoc template_;
    std::optional<QString> chosenClass_;
    QDateTime dueDate_;
    bool loading_ = true;
    bool busy_ = false;
    QStringList classes_;
    QPointer<BottomSheet> sheet_;
    QPointer<QDialog> picker_;
    FormBanner *banner_;
    QStackedWidget *classArea_;
    QComboBox *classBox_;
    QPushButton *dueButton_;
    academics::IconBusyButton *submit_;
};

}  // namespace lorvane::finance
