/*
 * Supplies windows, seed data and label reading to tests of the billing page. A test usually
 * writes students and bills, signs in, and then calls openBilling(), which builds the whole layout
 * and hands back the billing screen inside it. Windows collect in windows_, window() means the
 * newest of them, and TearDown() closes them before the accountant fixture is taken down.
 */
#pragma once

// The billing screen and its sheets, opened in a window of their own, over the
// accountant fixture's store.
#include "accountant_fixture.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include "lib/screens/accountant/accountant_billing_screen.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/accountant_mini_statement_screen.h"
#include "lib/screens/accountant/batch_billing_screen.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/cash_excel_upload_sheet.h"
#include "lib/screens/accountant/bulk_fee_bill_sheet.h"
#include "lib/screens/accountant/new_invoice_sheet.h"
#include "lib/screens/accountant/send_payment_link_sheet.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/services/cloud_functions.h"
#include "lib/utils/document_export/xlsx_book.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace lorvane::test {

class BillingTest : public AccountantFixture {
protected:
    // The order matters: the replaced cloud and file services are reset first, then the windows
    // go, and the base fixture is torn down last, so no screen outlives the fixture it was opened
    // over.
    void TearDown() override
    {
        CloudFunctions::setInvoker({});
        setFileServices({});
        windows_.clear();
        AccountantFixture::TearDown();
    }

    AccountantBillingScreen *openBilling()
    {
        auto *layout = new AccountantLayout;
        windows_.push_back(std::make_unique<TestWindow>(layout));
        EXPECT_TRUE(waitUntil([&] { return layout->findChild<AccountantBillingScreen *>() != nullptr; }));
        auto *screen = layout->findChild<AccountantBillingScreen *>();
        // A row or the pager counts as ready, so a school without bills does not hold the test up.
        // Rows may still be arriving at this point, so tests that need an exact number wait for it
        // themselves.
        EXPECT_TRUE(waitUntil([&] { return !screen->findChildren<QWidget *>(QStringLiteral("billingRow")).isEmpty() ||
                                           screen->findChild<QWidget *>(QStringLiteral("billingPager")) != nullptr; }));
        return screen;
    }
    // Needs at least one window in windows_, since back() on an empty vector is undefined.
    QWidget *window() const { return &windows_.back()->window; }

    // Writes under a fixed id, so calling it again for the same id is how a test moves a pupil to
    // another class.
    void setStudent(const QString &id, const QString &first, const QString &last, const QString &className,
                    const QString &category = QStringLiteral("primary"), bool active = true)
    {
        await(db_->set(records::schoolRecord(kSchool, QStringLiteral("students"), id),
                       {{QStringLiteral("firstName"), first},
                        {QStringLiteral("lastName"), last},
                        {QStringLiteral("className"), className},
                        {QStringLiteral("category"), category},
                        {QStringLiteral("active"), active}}));
    }
    // The stored status is only partial or unpaid: a bill of 200 with 200 paid is stored as
    // partial, yet the page must show it as Paid from the amounts. A smaller minutesAgo makes a
    // newer bill, which the page lists earlier.
    QString addBill(const QString &studentId, const QString &name, double amount, double paid, int minutesAgo)
    {
        return await(db_->add(collection(QStringLiteral("feeRecords")),
                              {{QStringLiteral("studentId"), studentId},
                               {QStringLiteral("studentName"), name},
                               {QStringLiteral("className"), QStringLiteral("JHS 1")},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("paid"), paid},
                               {QStringLiteral("status"), paid > 0 ? QStringLiteral("partial") : QStringLiteral("unpaid")},
                               {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo)}}));
    }
    // Hidden labels are left out because the page keeps cards it is not using; isVisibleTo asks
    // about visibility relative to root, whatever the state of the window around it.
    static QStringList visibleTexts(QWidget *root, const QString &name)
    {
        QStringList texts;
        for (auto *label : root->findChildren<QLabel *>(name))
            if (label->isVisibleTo(root))
                texts.append(label->text());
        return texts;
    }

    std::vector<std::unique_ptr<TestWindow>> windows_;
};

}  // namespace lorvane::test
