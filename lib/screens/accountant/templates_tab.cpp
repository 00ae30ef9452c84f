#include "lib/screens/accountant/templates_tab.h"

#include "lib/screens/accountant/accountant_icons.h"
#include "lib/screens/accountant/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/accountant/finance_texts.h"
#include "lib/screens/accountant/template_form_sheet.h"
#include "lib/services/school_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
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

TemplatesTab::TemplatesTab(const QString &schoolId, QWidget *parent) : QWidget(parent), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("TemplatesTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *heading = new QLabel(QStringLiteral("Fee Templates"), this);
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

    area_ = new QStackedWidget(this);
    area_->addWidget(loadingView(area_));
    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(QStringLiteral("templateList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 16);
    listLayout_->setSpacing(8);
    scroll->setWidget(listHost_);
    area_->addWidget(scroll);
    area_->addWidget(new EmptyStateWidget(ShellIcons::receiptLong(), QStringLiteral("No fee templates yet"),
                                          QStringLiteral("Tap \"New\" to create one"), area_));
    column->addWidget(area_, 1);

    templates_ = FinanceStores::feeTemplates(schoolId_);
    if (templates_)
        connect(templates_, &LiveList::changed, this, &TemplatesTab::refresh);
    refresh();
}

void TemplatesTab::refresh()
{
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!templates_ || !templates_->delivered()) {
        area_->setCurrentIndex(0);
        return;
    }
    if (templates_->docs().isEmpty()) {
        area_->setCurrentIndex(2);
        return;
    }
    for (const FirestoreDoc &doc : templates_->docs()) {
        FinanceCardContent content;
        content.title = doc.strOr(f::name);
        if (const auto category = doc.str(f::category))
            content.caption = categoryLabel(templateCategories(), *category);
        content.description = doc.strOr(f::description);
        content.amount = QStringLiteral("GHS ") + plainAmount(doc.numOr(f::amount));
        content.amountAccent = AppColors::green();
        content.onEdit = [this, doc] { openForm(doc); };
        const QString schoolId = schoolId_;
        // Sent without waiting or asking; the card leaves with the next snapshot.
        content.onDelete = [schoolId, id = doc.id()] { SchoolDataService::deleteFeeTemplate(schoolId, id); };
        listLayout_->addWidget(financeCard(content, listHost_));
    }
    listLayout_->addStretch(1);
    area_->setCurrentIndex(1);
}

void TemplatesTab::openForm(const std::optional<FirestoreDoc> &feeTemplate)
{
    TemplateFormSheet::open(this, schoolId_, feeTemplate);
}

}  // namespace lorvane::accountant
