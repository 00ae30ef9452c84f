/*
 * Gives accountant screen tests a light theme, a print preview that needs no printer and one
 * school whose records they can seed and read back. A test calls signInAccountant first, which
 * signs the user in, stores the tab privileges and then rebuilds the provider container so that
 * they are read. The record helpers share the store behind db_ and wait for their futures, so a
 * write has finished when its helper returns.
 */
#pragma once

// A signed-in accountant of "school-1" over a fresh embedded store, with
// helpers that seed the school's students, fee records and templates.

#include "lib/screens/accountant/receipt_preview_page.h"
#include "lib/services/finance_service.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "platform/plugins/printing/qt_printing.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace lorvane::test {

class AccountantFixture : public ShellFixture {
protected:
    static inline const QString kSchool = QStringLiteral("school-1");

    void SetUp() override
    {
        ShellFixture::SetUp();
        AppTheme::light().apply(*qApp);
        // The real Qt printing plug-in, on a machine without printers.
        printing_ = std::make_unique<printing::QtPrinting>(nullptr, nullptr, [] { return 0; });
        // The factory is set on the class, not on a page, and its lambda captures this fixture, so
        // TearDown has to clear it before printing_ is destroyed.
        accountant::ReceiptPreviewPage::setPreviewFactory(
            [this](printing::DocumentBuilder builder, const printing::PreviewOptions &options, QWidget *parent) {
                return printing_->createPreview(std::move(builder), options, parent);
            });
    }
    void TearDown() override
    {
        // The service was built over the store in db_, so it goes before the base TearDown runs.
        finance_.reset();
        accountant::ReceiptPreviewPage::setPreviewFactory({});
        printing_.reset();
        // The theme belongs to the whole application, so a test that switched it would otherwise
        // pass its choice on to the next one.
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
    }

    QString signInAccountant(const QStringList &allowedTabs = {})
    {
        const QString uid = signInAs(QStringLiteral("accountant"), kSchool);
        setAllowedTabs(uid, allowedTabs);
        return uid;
    }

    // Writes the tab privileges and starts the stores afresh, so that they are read anew.
    void setAllowedTabs(const QString &uid, const QStringList &allowedTabs)
    {
        const cloud::DocumentPath path({QStringLiteral("schools"), kSchool, QStringLiteral("userPrivileges"), uid});
        // An empty list leaves no privileges document at all, rather than one holding an empty
        // allowedTabs.
        if (allowedTabs.isEmpty()) {
            await(db_->remove(path));
        } else {
            cloud::ValueList tabs;
            for (const QString &t : allowedTabs)
                tabs.append(t);
            await(db_->set(path, {{QStringLiteral("allowedTabs"), tabs}}));
        }
        ProviderContainer::Options options;
        options.platformIsDark = [] { return false; };
        // Assigning the new container directly would build it while the old one still lived; the
        // reset makes sure the two never overlap.
        container_.reset();
        container_ = std::make_unique<ProviderContainer>(options);
        EXPECT_TRUE(waitUntil([] { return userProfileProvider().profile().has_value(); }));
    }

    // The finance reads over this test's store, for the sheets a test opens itself.
    FinanceService &finance()
    {
        // Built on first use and then kept, so repeated calls within a test get the same service.
        if (!finance_)
            finance_ = std::make_unique<FinanceService>(*db_);
        return *finance_;
    }

    cloud::CollectionPath collection(const QString &name) const
    {
        return records::schoolCollection(kSchool, name);
    }

    QString addStudent(const QString &first, const QString &last, const QString &className, bool active = true)
    {
        return await(db_->add(collection(QStringLiteral("students")),
                              {{QStringLiteral("firstName"), first},
                               {QStringLiteral("lastName"), last},
                               {QStringLiteral("className"), className},
                               {QStringLiteral("active"), active}}));
    }

    // The status is stored as given and not worked out from the amounts, so a part payment needs
    // both arguments, such as paid 200 of 500 with "partial".
    QString addFeeRecord(const QString &studentId, double amount, const QDateTime &due, double paid = 0,
                         const QString &status = QStringLiteral("unpaid"))
    {
        return await(db_->add(collection(QStringLiteral("feeRecords")),
                              {{QStringLiteral("studentId"), studentId},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("paid"), paid},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("dueDate"), due}}));
    }

    QList<cloud::DocumentSnapshot> stored(const QString &name)
    {
        return await(db_->get(cloud::Query::collection(collection(name)))).documents;
    }

    // The assertion leaves the function when the text is not in the list, which also keeps the
    // loop from chasing index -1 without end. Each key press moves one entry, so going from entry
    // 1 to 3 takes two presses of Down and passes through entry 2.
    static void chooseEntry(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setFocus();
        // Key presses, as a person would use the drop-down without its popup.
        while (box->currentIndex() != index)
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        // Selecting and deleting first makes the typed text replace the old one. Real key events
        // also raise textEdited, which setText would not.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<printing::QtPrinting> printing_;
    std::unique_ptr<FinanceService> finance_;
};

}  // namespace lorvane::test
