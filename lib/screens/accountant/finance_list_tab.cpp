#include "lib/screens/accountant/finance_list_tab.h"

#include "lib/screens/accountant/accountant_icons.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::accountant {

FinanceListTab::FinanceListTab(const QString &schoolId, const Texts &texts, QWidget *parent)
    : QWidget(parent), schoolId_(schoolId)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 0);
    column_->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *heading = new QLabel(texts.heading, this);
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
    column_->addLayout(header);

    area_ = new QStackedWidget(this);
    area_->addWidget(loadingView(area_));
    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(texts.listName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 16);
    listLayout_->setSpacing(8);
    scroll->setWidget(listHost_);
    area_->addWidget(scroll);
    area_->addWidget(new EmptyStateWidget(ShellIcons::receiptLong(), texts.emptyTitle, texts.emptyHint, area_));
    column_->addWidget(area_, 1);
}

void FinanceListTab::addAboveList(QWidget *widget)
{
    column_->insertWidget(column_->indexOf(area_), widget);
}

void FinanceListTab::follow(QPointer<LiveList> list)
{
    list_ = list;
    if (list_)
        connect(list_, &LiveList::changed, this, &FinanceListTab::refresh);
    refresh();
}

void FinanceListTab::refresh()
{
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    listChanged(list_);
    if (!list_ || !list_->delivered()) {
        area_->setCurrentIndex(0);
        return;
    }
    if (list_->docs().isEmpty()) {
        area_->setCurrentIndex(2);
        return;
    }
    for (const FirestoreDoc &doc : list_->docs()) {
        FinanceCardContent content = cardFor(doc);
        content.onEdit = [this, doc] { openForm(doc); };
        listLayout_->addWidget(financeCard(content, listHost_));
    }
    listLayout_->addStretch(1);
    area_->setCurrentIndex(1);
}

}  // namespace lorvane::accountant
