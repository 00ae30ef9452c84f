#include "accountant_fixture.h"

#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/busy_button.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "readable_text.h"

#include <QDir>
#include <QLabel>
#include <QTabBar>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

class FinanceLooks : public AccountantFixture {
protected:
    // `checked`: what the readability check walks (a sheet, not the dimmed page under it).
    void save(QWidget &w, const QString &name, QWidget *checked = nullptr)
    {
        processEvents();
        QTest::qWait(300);  // sheets slide in
        expectReadableText(checked ? checked : &w, name);
        if (!looksDir().isEmpty()) {
            QDir().mkpath(looksDir());
            w.grab().save(QDir(looksDir()).filePath(name + QStringLiteral(".png")));
        }
    }
};

// Every finance view reads in both themes, wide and narrow.
TEST_F(FinanceLooks, FinanceViewsReadInBothThemes)
{
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    const auto now = QDateTime::currentDateTimeUtc();
    const std::pair<const char *, const char *> kinds[] = {{"verified", "cash"}, {"pending", "mobile_money"}, {"failed", "cheque"}};
    for (const auto &[status, method] : kinds)
        await(db_->add(collection(QStringLiteral("payments")),
                       {{QStringLiteral("studentId"), ama},
                        {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                        {QStringLiteral("className"), QStringLiteral("JHS 1")},
                        {QStringLiteral("method"), QString::fromUtf8(method)},
                        {QStringLiteral("reference"), QStringLiteral("TXN-1")},
                        {QStringLiteral("amount"), 1250.5},
                        {QStringLiteral("status"), QString::fromUtf8(status)},
                        {QStringLiteral("createdAt"), now}}));
    await(db_->add(collection(QStringLiteral("feeTemplates")),
                   {{QStringLiteral("name"), QStringLiteral("PTA Dues")},
                    {QStringLiteral("amount"), 30.0},
                    {QStringLiteral("category"), QStringLiteral("pta")},
                    {QStringLiteral("description"), QStringLiteral("Parent-Teacher Association levy per term.")},
                    {QStringLiteral("createdAt"), now}}));
    await(db_->add(collection(QStringLiteral("expenses")),
                   {{QStringLiteral("description"), QStringLiteral("Electricity bill")},
                    {QStringLiteral("amount"), 420.0},
                    {QStringLiteral("category"), QStringLiteral("utilities")},
                    {QStringLiteral("date"), now}}));
    signInAccountant();

    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            auto *layout = new AccountantLayout;
            TestWindow window(layout, width, 720);
            ASSERT_TRUE(waitUntil([&] { return layout->shell() != nullptr; }));
            const QString suffix = QStringLiteral("_%1_%2").arg(width).arg(dark ? "dark" : "light");
            save(window.window, QStringLiteral("accountant_home") + suffix);
            layout->selectTab(1);
            auto *finance = qobject_cast<AccountantFinanceScreen *>(layout->currentScreen());
            ASSERT_TRUE(finance);
            const char *names[] = {"payments", "templates", "expenses"};
            const char *filled[] = {"paymentStudent", "cardTitle", "cardTitle"};
            for (int tab = 0; tab < 3; ++tab) {
                finance->tabBar()->setCurrentIndex(tab);
                ASSERT_TRUE(waitUntil([&] {
                    return finance->currentView()->findChild<QLabel *>(QString::fromLatin1(filled[tab])) != nullptr;
                }));
                save(window.window, QStringLiteral("accountant_") + QLatin1String(names[tab]) + suffix);
            }
            finance->tabBar()->setCurrentIndex(0);
            auto *sheet = RecordPaymentSheet::open(finance, kSchool);
            QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);  // shows the error banner
            save(window.window, QStringLiteral("accountant_record_payment") + suffix, sheet->sheet());
            QPointer<RecordPaymentSheet> open(sheet);
            sheet->sheet()->dismiss();
            ASSERT_TRUE(waitUntil([&] { return !open; }));
        }
    }
}

}  // namespace
}  // namespace lorvane::test
