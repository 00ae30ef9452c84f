/*
 * Prepares a school and a light theme for each test and gives the tests short ways to fill the
 * store and work the screen. A test usually seeds its records first, signs in, opens the screen in
 * a window and then goes to a tab through `openTab`. The seeding helpers wait for their writes, so
 * the records are stored before the screen reads them. The input helpers send real key and mouse
 * events, so the widgets react as they would to a user.
 */
#pragma once

// The finance console over a fresh store: a signed-in administrator (or an
// accountant with finance privileges) of "school-1", the store's access rules
// in force, and helpers that seed students, fee records, templates and payments.

#include "lib/screens/admin/finance/admin_finance_screen.h"
#include "lib/shell/shell_fixture.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace lorvane::test {

class FinanceFixture : public ShellFixture {
protected:
    static inline const QString kSchool = QStringLiteral("school-1");

    void SetUp() override
    {
        // The base class comes first, because the school is added to what it sets up.
        ShellFixture::SetUp();
        setSchool(kSchool, QStringLiteral("active"));
        AppTheme::light().apply(*qApp);
    }
    void TearDown() override
    {
        // The theme is applied to the one application object that all tests share, so a test that
        // changed it must not pass the change on.
        AppTheme::light().apply(*qApp);
        ShellFixture::TearDown();
        processEvents();
    }

    QString signInAdmin()
    {
        const QString uid = signInAs(QStringLiteral("admin"), kSchool, {{QStringLiteral("displayName"), QStringLiteral("Mrs Owusu")}});
        // The rules come into force only after the sign-in. A test that calls `signInAs` directly
        // does not get them from here.
        useServerAccessRules();
        return uid;
    }

    cloud::CollectionPath collection(const QString &id) const
    {
        return cloud::CollectionPath({QStringLiteral("schools"), kSchool, id});
    }

    // Adds records in batches of the largest allowed size.
    void addAll(const QString &collectionId, const QList<cloud::ValueMap> &records)
    {
        // With a limit of n, records 0 to n-1 form the first batch and the last batch takes what
        // remains. An empty list commits nothing.
        for (qsizetype start = 0; start < records.size(); start += cloud::kMaxBatchOperations) {
            cloud::WriteBatch batch;
            for (qsizetype i = start; i < std::min<qsizetype>(records.size(), start + cloud::kMaxBatchOperations); ++i)
                batch.set(collection(collectionId).doc(db_->newId()), records.at(i));
            await(db_->commit(batch));
        }
    }

    QString addStudent(const QString &first, const QString &last, const QString &className, bool active = true)
    {
        return await(db_->add(collection(QStringLiteral("students")), {{QStringLiteral("firstName"), first},
                                                                        {QStringLiteral("lastName"), last},
                                                                        {QStringLiteral("className"), className},
                                                                        {QStringLiteral("active"), active}}));
    }

    // The status is not derived from `paid`, so a caller wanting a settled bill must pass both.
    // The student's name is the same for every id, and the creation time comes from the system
    // clock, not from a clock the test has set.
    QString addFee(const QString &studentId, const QString &className, double amount, const QDateTime &due,
                   double paid = 0, const QString &status = QStringLiteral("unpaid"))
    {
        return await(db_->add(collection(QStringLiteral("feeRecords")),
                              {{QStringLiteral("studentId"), studentId},
                               {QStringLiteral("studentName"), QStringLiteral("Ama Mensah")},
                               {QStringLiteral("className"), className},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("paid"), paid},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("dueDate"), due},
                               {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    }

    // The amount is a raw value, so a test can store an integer, a double or something that is no
    // number.
    QString addTemplate(const QString &name, const cloud::Value &amount, const QString &category = QStringLiteral("pta"))
    {
        return await(db_->add(collection(QStringLiteral("feeTemplates")),
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("amount"), amount},
                               {QStringLiteral("category"), category},
                               {QStringLiteral("description"), QString()},
                               {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    }

    QList<cloud::DocumentSnapshot> stored(const QString &name)
    {
        return await(db_->get(cloud::Query::collection(collection(name)))).documents;
    }

    // The console in a window, on the tab with this label.
    template <typename Tab>
    Tab *openTab(TestWindow &window, AdminFinanceScreen *&screen, const QString &label)
    {
        screen = window.navigator->findChild<AdminFinanceScreen *>();
        // ASSERT cannot be used in a function that returns a value, so a failure is reported here
        // and null is returned below.
        EXPECT_TRUE(waitUntil([&] { return screen->tabBar() != nullptr; }));
        if (!screen->tabBar())
            return nullptr;
        const int index = screen->tabLabels().indexOf(label);
        EXPECT_GE(index, 0) << label.toStdString();
        screen->tabBar()->setCurrentIndex(index);
        processEvents();
        // The cast gives null when the page shown is of another type, so callers check the result.
        return qobject_cast<Tab *>(screen->currentPage());
    }

    static void chooseEntry(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setFocus();
        // With nothing selected there is no position to step from; one Down key gives the box its
        // first entry, and the loop moves on from there.
        if (box->currentIndex() < 0)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() != index)
            QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    }

    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        // Deleting the selection separately clears the field even when `text` is empty.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    static void click(QAbstractButton *target)
    {
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        processEvents();
    }

    // The visible button whose accessible name (or text) is `name`.
    template <typename T = QAbstractButton>
    static T *button(const QWidget *root, const QString &name)
    {
        // Visibility is judged relative to the window, so a button on a hidden page is passed over
        // even if its name matches. The first match is returned.
        for (T *candidate : root->findChildren<T *>())
            if ((candidate->accessibleName() == name || candidate->text() == name) && candidate->isVisibleTo(root->window()))
                return candidate;
        return nullptr;
    }

    static QString snackText(QWidget *anchor)
    {
        // No bar gives an empty text, so tests can compare without checking for null.
        SnackBar *bar = SnackBar::current(anchor);
        return bar ? bar->text() : QString();
    }
};

}  // namespace lorvane::test
