/*
 * Lists a school's fee templates as cards. The constructor gives the base tab its texts and makes
 * it follow the school's template store; cardFor() then turns a record into card content, and
 * openForm() opens the form for a new or an existing template. Deleting goes straight to the
 * finance service, and the list changes through the store.
 */
#include "lib/screens/accountant/templates_tab.h"

#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/template_form_sheet.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_colors.h"
#include "records/school_records.h"

namespace lorvane::accountant {

namespace f = records::field;

TemplatesTab::TemplatesTab(FinanceService &finance, const QString &schoolId, QWidget *parent)
    : FinanceListTab(schoolId,
                     {QStringLiteral("Fee Templates"), QStringLiteral("templateList"),
                      QStringLiteral("No fee templates yet"), QStringLiteral("Tap \"New\" to create one")},
                     parent),
      finance_(finance)
{
    setObjectName(QStringLiteral("TemplatesTab"));
    follow(FinanceStores::feeTemplates(schoolId));
}

finance::FinanceCardContent TemplatesTab::cardFor(const FirestoreDoc &feeTemplate)
{
    finance::FinanceCardContent content;
    content.title = feeTemplate.strOr(f::name);
    if (const auto category = feeTemplate.str(f::category))
        content.caption = finance::categoryLabel(finance::templateCategories(), *category);
    content.description = feeTemplate.strOr(f::description);
    content.amount = QStringLiteral("GHS ") + finance::plainAmount(feeTemplate.numOr(f::amount));
    content.amountAccent = AppColors::green();
    // Sent without waiting or asking; the card leaves with the next snapshot.
    content.onDelete = [&finance = finance_, schoolId = schoolId(), id = feeTemplate.id()] {
        finance.deleteFeeTemplate(schoolId, id);
    };
    return content;
}

void TemplatesTab::openForm(const std::optional<FirestoreDoc> &feeTemplate)
{
    // Without a record the form creates a template; with one it edits it.
    finance::TemplateFormSheet::open(this, finance_, schoolId(), feeTemplate);
}

}  // namespace lorvane::accountant
