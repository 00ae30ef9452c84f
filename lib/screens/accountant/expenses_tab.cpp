#include "lib/screens/accountant/expenses_tab.h"

#include "lib/screens/accountant/accountant_icons.h"
#include "lib/screens/accountant/expense_form_sheet.h"
#include "lib/screens/accountant/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/accountant/finance_texts.h"
#include "lib/services/school_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "records/school_records.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::accountant {

namespace f = records::field;

ExpensesTab::ExpensesTab(const QString &schoolId, QWidget *parent) : QWidget(parent), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("ExpensesTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *heading = new QLabel(QStringLiteral("Expenses"), this);
    heading->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(heading);
    header->addWidget(heading, 1);
    auto *add = new QPushButton(QStringLiteral("New"), this);
    add->setObjectName(QStringLiteral("newButton"));
    add->setAccessibleName(QStringLiteral("New"));
    add->setCursor(Qt::PointingHandCursor);
    icons::setTintedIcon(add, icons::add(), 18);
    connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    header->addWidget(add);
    column->addLayout(header);

    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("expenseTotal"));
    total_->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(total_);
    setAccentText(total_, AppColors::chartRed());
    column->addWidget(total_);

    area_ = new QStackedWidget(this);
    area_->addWidget(loadingView(area_));
    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(QStringLiteral("expenseList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 16);
    listLayout_->setSpacing(8);
    scroll->setWidget(listHost_);
    area_->addWidget(scroll);
    area_->addWidget(new EmptyStateWidget(ShellIcons::receiptLong(), QStringLiteral("No expenses recorded yet"),
                                          QStringLiteral("Tap \"New\" to record one"), area_));
    column->addWidget(area_, 1);

    expenses_ = FinanceStores::expenses(schoolId_);
    if (expenses_)
        connect(expenses_, &LiveList::changed, this, &ExpensesTab::refresh);
    refresh();
}

QString ExpensesTab::totalText() const
{
    return total_->text();
}

void ExpensesTab::refresh()
{
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    double total = 0;
    const bool delivered = expenses_ && expenses_->delivered();
    if (delivered)
        for (const FirestoreDoc &doc : expenses_->docs())
            total += doc.doubleOr(f::amount);
    total_->setText(QStringLiteral("Total: ") + fmtGhs(total));
    total_->setAccessibleName(total_->text());
    if (!delivered) {
        area_->setCurrentIndex(0);
        return;
    }
    if (expenses_->docs().isEmpty()) {
        area_->setCurrentIndex(2);
        return;
    }
    for (const FirestoreDoc &doc : expenses_->docs()) {
        FinanceCardContent content;
        content.title = doc.str(f::description).value_or(QStringLiteral("Expense"));
        if (const auto category = doc.str(f::category))
            content.caption = categoryLabel(expenseCategories(), *category);
        if (const auto date = doc.dateTime(f::date))
            content.caption += QStringLiteral(" · ") + formats::slashDate(*date);
        content.amount = fmtGhs(doc.doubleOr(f::amount));
        content.amountAccent = AppColors::chartRed();
        content.onEdit = [this, doc] { openForm(doc); };
        const QString schoolId = schoolId_;
        content.onDelete = [schoolId, id = doc.id()] { SchoolDataService::deleteExpense(schoolId, id); };
        listLayout_->addWidget(financeCard(content, listHost_));
    }
    listLayout_->addStretch(1);
    area_->setCurrentIndex(1);
}

void ExpensesTab::openForm(const std::optional<FirestoreDoc> &expense)
{
    ExpenseFormSheet::open(this, schoolId_, expense);
}

}  // namespace lorvane::accountant
