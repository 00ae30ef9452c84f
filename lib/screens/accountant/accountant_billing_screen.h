#pragma once

#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/shared/billing_rows.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lorvane::finance {
class LiveList;
}  // namespace lorvane::finance

namespace lorvane {

namespace accountant {
class BillingRowCard;
}

// The accountant's "Statements" tab: the school's newest fee records with their
// balances, filtered by name and class, ten to a page under four totals, and
// the four billing actions (cash upload, category bill, class bill, student
// bill). A row opens the student's actions: the mini statement and, while
// something is owed, a payment link for the parent.
class AccountantBillingScreen : public accountant::AccountantTab {
    Q_OBJECT
public:
    explicit AccountantBillingScreen(QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    QComboBox *classBox() const { return classes_; }
    // The rows after the filters, every page.
    const QList<finance::BillingRow> &filteredRows() const { return filtered_; }
    finance::BillingPage page() const;
    QToolButton *previousButton() const { return previous_; }
    QToolButton *nextButton() const { return next_; }
    // The action buttons, in their order; empty while the school is unknown.
    QList<QPushButton *> actionButtons() const;

    // What a tap on a row does.
    void showStudentActions(const finance::BillingRow &row);

private:
    QString barTitle() const override;
    QString barSubtitle() const override;
    void buildBody() override;
    void makeRows();
    void refresh();
    void fillClasses();
    void showPage();
    void openCashUpload();
    void openBatchBilling();
    void openClassBill();
    void openNewBill();

    QPointer<QWidget> actions_;
    QString searchText_;
    QString selectedClass_;
    int page_ = 1;

    QPointer<finance::LiveList> feeRecords_;
    QPointer<finance::LiveList> students_;
    QList<finance::BillingRow> allRows_;  // every record's row, before the filters
    finance::BillingSummary allSummary_;  // the totals of every row
    QList<finance::BillingRow> filtered_;
    quint64 rowsGeneration_ = 0;  // the newest rows asked of the pool
    bool rowsReady_ = false;      // rows made from the delivered records are in

    QLineEdit *search_ = nullptr;
    QComboBox *classes_ = nullptr;
    QList<QLabel *> cardValues_;
    QWidget *listArea_ = nullptr;
    QVBoxLayout *rowsLayout_ = nullptr;
    QList<accountant::BillingRowCard *> rowCards_;  // the page's cards, made once, hidden past its last row
    QWidget *rowsScroll_ = nullptr;
    QWidget *spinner_ = nullptr;
    QWidget *empty_ = nullptr;
    QWidget *pager_ = nullptr;
    QLabel *showing_ = nullptr;
    QLabel *pageLabel_ = nullptr;
    QToolButton *previous_ = nullptr;
    QToolButton *next_ = nullptr;
};

}  // namespace lorvane
