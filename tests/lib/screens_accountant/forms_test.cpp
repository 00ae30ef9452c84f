/*
 * Drives the accountant's entry forms and the lists beside them as a user would, by keys and
 * clicks, then compares the messages on screen with what reached the store. A form that saves
 * closes itself, so the tests watch it through a QPointer and read the store only after it is
 * gone; a refused form stays open with its error. Lists and pickers follow the store with a delay,
 * so their contents are awaited before use. The later tests cover the expense list, which makes
 * its cards in slices and reuses those it has.
 */
#include "accountant_fixture.h"

#include "lib/screens/accountant/bulk_fee_bill_sheet.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/accountant/expense_form_sheet.h"
#include "lib/screens/accountant/expenses_tab.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/accountant/new_invoice_sheet.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "lib/screens/shared/template_form_sheet.h"
#include "lib/screens/accountant/templates_tab.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/core/clock.h"

#include <QCalendarWidget>
#include <functional>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

// Gives the tests a signed-in accountant and an empty window over which the sheets open.
class FormsTest : public AccountantFixture {
protected:
    void SetUp() override
    {
        // The base goes first because sign-in needs its services; the window comes last, when the
        // user is already known.
        AccountantFixture::SetUp();
        signInAccountant();
        host_ = std::make_unique<TestWindow>(new QWidget);
    }
    void TearDown() override
    {
        // The window goes before the base is torn down, so sheets left open, which were given the
        // fixture's finance service, do not outlive it.
        host_.reset();
        AccountantFixture::TearDown();
    }
    // Asked anew at each call, so a sheet opens from the page that is on top at that moment.
    QWidget *anchor() { return host_->navigator->currentWidget(); }
    std::unique_ptr<TestWindow> host_;
};

// Amounts that are not plain numbers are refused with the form's message;
// nothing is written, and the form keeps what was typed.
TEST_F(FormsTest, RecordPaymentRefusesWhatIsNotAnAmountAboveZero)
{
    addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    auto *sheet = RecordPaymentSheet::open(anchor(), finance(), kSchool);
    // The students arrive after the sheet has opened. A count of one also shows that the box has
    // no placeholder entry of its own.
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1; }));

    // A valid amount first, so that only the student can be the reason for the refusal.
    QTest::keyClicks(sheet->amountField(), QStringLiteral("100"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->error(), QStringLiteral("Student and amount are required.")) << "no student chosen";

    chooseEntry(sheet->studentBox(), QStringLiteral("MENSAH, Ama (JHS 1)"));
    // An empty field asks for the amount; anything typed that is no amount says so.
    for (const char *amount : {"", "   ", "1,200", "abc", "-50", "0", "inf", "1e400", "GHS 20"}) {
        typeInto(sheet->amountField(), QString::fromUtf8(amount));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        // Blanks count as nothing typed: "   " is trimmed to empty and asks for the amount, while
        // "0" stays as it is and is called invalid.
        const bool blank = QString::fromUtf8(amount).trimmed().isEmpty();
        EXPECT_EQ(sheet->error(), blank ? QStringLiteral("Student and amount are required.")
                                        : QStringLiteral("Enter a valid amount."))
            << amount;
        // A refusal must leave the button usable, or the corrected amount could not be sent.
        EXPECT_TRUE(sheet->submitButton()->isEnabled()) << amount;
    }
    // Pending events are delivered first, so that a write started by one of the refused clicks
    // would show up here.
    processEvents();
    EXPECT_TRUE(stored(QStringLiteral("payments")).isEmpty());

    // The same sheet is used after nine refusals, which shows that they leave it working. An
    // amount below one is still above zero and is accepted.
    typeInto(sheet->amountField(), QStringLiteral("0.5"));
    QPointer<RecordPaymentSheet> open(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));
    const auto payments = stored(QStringLiteral("payments"));
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.first().data.value(QStringLiteral("amount")).toDouble(), 0.5);
    // No method was picked, so this is the form's default; with no template chosen, templateId is
    // stored as null.
    EXPECT_EQ(payments.first().data.value(QStringLiteral("method")).toString(), QStringLiteral("mobile_money"));
    EXPECT_TRUE(payments.first().data.value(QStringLiteral("templateId")).isNull());
}

// Two pupils of one name in one class must not look alike where money is paid.
TEST_F(FormsTest, StudentPickersTellNamesakesApartByAdmissionNumber)
{
    // The two students are equal but for the admission number, which is written by an update
    // because addStudent() is given only names and class.
    for (const char *admission : {"ACB0020", "ACB0053"}) {
        const QString id = addStudent(QStringLiteral("Nii"), QStringLiteral("Gyamfi"), QStringLiteral("Basic 6"));
        await(db_->update(records::schoolRecord(kSchool, QStringLiteral("students"), id),
                          {{QStringLiteral("admissionNumber"), QString::fromLatin1(admission)}}));
    }
    // Sorted here because the two namesakes may come in either order; this test is about the texts
    // alone.
    const auto items = [](QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        texts.sort();
        return texts;
    };
    auto *payment = RecordPaymentSheet::open(anchor(), finance(), kSchool);
    ASSERT_TRUE(waitUntil([&] { return payment->studentBox()->count() == 2; }));
    EXPECT_EQ(items(payment->studentBox()),
              (QStringList{"GYAMFI, Nii · ACB0020 (Basic 6)", "GYAMFI, Nii · ACB0053 (Basic 6)"}));
    // The two sheets write the entry differently, with the class in brackets in one and after a
    // dot in the other, so each has its own expected list.
    auto *bill = NewInvoiceSheet::open(anchor(), finance(), kSchool);
    ASSERT_TRUE(waitUntil([&] { return bill->studentBox()->count() == 2; }));
    EXPECT_EQ(items(bill->studentBox()),
              (QStringList{"GYAMFI, Nii · ACB0020 · Basic 6", "GYAMFI, Nii · ACB0053 · Basic 6"}));
}

// The payment form's student picker reads like a register: by surname, then
// by first name within a surname, whatever order the students were stored in.
TEST_F(FormsTest, ThePaymentPickerSortsFirstNamesWithinASurname)
{
    // Stored out of order on purpose: neither the order of arrival nor a sort by surname alone is
    // sure to give the expected list, since three students share a surname.
    addStudent(QStringLiteral("Kofi"), QStringLiteral("Mensah"), QStringLiteral("Basic 6"));
    addStudent(QStringLiteral("Yaw"), QStringLiteral("Asante"), QStringLiteral("Basic 6"));
    addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("Basic 6"));
    addStudent(QStringLiteral("Efua"), QStringLiteral("Mensah"), QStringLiteral("Basic 6"));
    auto *payment = RecordPaymentSheet::open(anchor(), finance(), kSchool);
    ASSERT_TRUE(waitUntil([&] { return payment->studentBox()->count() == 4; }));
    // Taken as shown and not sorted, since the order is what is being tested.
    QStringList shown;
    for (int i = 0; i < payment->studentBox()->count(); ++i)
        shown.append(payment->studentBox()->itemText(i));
    EXPECT_EQ(shown, (QStringList{"ASANTE, Yaw (Basic 6)", "MENSAH, Ama (Basic 6)", "MENSAH, Efua (Basic 6)",
                                  "MENSAH, Kofi (Basic 6)"}));
}

// A picked fee template fills in the sheet and stays picked while other
// templates come; once it is deleted the payment sheets fall back to their
// "none" entry, while the class bill shows nothing picked.
TEST_F(FormsTest, APickedTemplateFillsTheSheetAndOutlivesListChanges)
{
    // Returns the id of the new template, which the test needs later to delete it.
    const auto addTemplate = [&](const QString &name, double amount) {
        return await(finance().createFeeTemplate(
            kSchool, {{QStringLiteral("name"), name}, {QStringLiteral("amount"), amount},
                      {QStringLiteral("category"), QStringLiteral("tuition")}}));
    };
    // The sheet is opened through a function, so that it is made only when its turn comes and its
    // templates have been stored.
    struct SheetCase {
        const char *name;
        std::function<QWidget *()> open;
        QString picked;     // the entry of the "Books" template
        QString afterGone;  // what the box shows once it is deleted
    };
    const QList<SheetCase> cases = {
        {"record payment", [&] { return RecordPaymentSheet::open(anchor(), finance(), kSchool); },
         QStringLiteral("Books (GHS 40.5)"), QStringLiteral("— Optional —")},
        {"new student bill", [&] { return NewInvoiceSheet::open(anchor(), finance(), kSchool); },
         QStringLiteral("Books · GHS 40.5"), QStringLiteral("— Select template (optional) —")},
        {"class bill", [&] { return BulkFeeBillSheet::open(anchor(), finance(), kSchool); },
         QStringLiteral("Books · GHS 40.5"), QString()},
    };
    for (const SheetCase &c : cases) {
        const QString tuition = addTemplate(QStringLiteral("Tuition"), 350);
        const QString books = addTemplate(QStringLiteral("Books"), 40.5);
        QWidget *sheet = c.open();
        // The three sheets are unrelated types here; the object names they share let one loop
        // drive them all.
        auto *box = sheet->findChild<QComboBox *>(QStringLiteral("templateBox"));
        auto *amount = sheet->findChild<QLineEdit *>(QStringLiteral("amountField"));
        ASSERT_TRUE(box && amount) << c.name;
        // Two templates and one entry of the box's own make three.
        ASSERT_TRUE(waitUntil([&] { return box->count() == 3; })) << c.name;
        chooseEntry(box, c.picked);
        // The amount is filled in as plain text, without currency or padding: 40.5, not 40.50.
        EXPECT_EQ(amount->text(), QStringLiteral("40.5")) << c.name;
        // Not every sheet needs to have a description field; where there is one, it takes the
        // template's name.
        if (auto *description = sheet->findChild<QLineEdit *>(QStringLiteral("descriptionField")))
            EXPECT_EQ(description->text(), QStringLiteral("Books")) << c.name;

        const QString uniforms = addTemplate(QStringLiteral("Uniforms"), 120);
        // The count shows that the box has been refilled, so the check below is made after the
        // change and not before it.
        ASSERT_TRUE(waitUntil([&] { return box->count() == 4; })) << c.name;
        EXPECT_EQ(box->currentText(), c.picked) << c.name << ": another template came";

        // Deletes the very template that is picked, which forces the box to give up its choice.
        await(finance().deleteFeeTemplate(kSchool, books));
        ASSERT_TRUE(waitUntil([&] { return box->count() == 3; })) << c.name;
        EXPECT_EQ(box->currentText(), c.afterGone) << c.name << ": the picked template was deleted";
        EXPECT_EQ(amount->text(), QStringLiteral("40.5")) << c.name << ": what it filled in stays";

        // The store is emptied of templates again, since the next sheet's counts start from none.
        for (const QString &id : {tuition, uniforms})
            await(finance().deleteFeeTemplate(kSchool, id));
        ASSERT_TRUE(waitUntil([&] { return box->count() == 1; })) << c.name;
    }
}

TEST_F(FormsTest, RecordPaymentForAStudentWhoLeftTheListSaysSo)
{
    // The student is chosen while still active and then made inactive behind the open form, as
    // when someone else edits the list.
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    auto *sheet = RecordPaymentSheet::open(anchor(), finance(), kSchool);
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1; }));
    chooseEntry(sheet->studentBox(), QStringLiteral("MENSAH, Ama (JHS 1)"));
    typeInto(sheet->amountField(), QStringLiteral("20"));
    await(db_->update(records::schoolRecord(kSchool, QStringLiteral("students"), ama), {{QStringLiteral("active"), false}}));
    // Submitting before the list has changed would still find the student, so the wait has to come
    // first.
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 0; }));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // This message differs from the one for no student chosen: the form remembers that a choice
    // had been made.
    EXPECT_EQ(sheet->error(), QStringLiteral("The chosen student is no longer on the list of active students."));
    EXPECT_TRUE(stored(QStringLiteral("payments")).isEmpty());
}

TEST_F(FormsTest, TemplateFormRefusesAndStoresAmounts)
{
    // A refusal is said at the field to mend: the name when it is missing,
    // else the amount.
    const struct {
        // An empty `stored` marks a refused row. The last two rows are accepted and leave the
        // refusal at its default. Zero is allowed for a template, unlike for a payment.
        const char *name;
        const char *amount;
        std::optional<double> stored;  // none: refused
        const char *refusal = "";
    } cases[] = {
        {"PTA Dues", "", std::nullopt, "Name and amount required."},
        {"", "30", std::nullopt, "Name and amount required."},
        {"PTA Dues", "1,200", std::nullopt, "Enter a valid amount."},
        {"PTA Dues", "abc", std::nullopt, "Enter a valid amount."},
        {"PTA Dues", "-5", std::nullopt, "Enter a valid amount."},
        {"PTA Dues", "nan", std::nullopt, "Enter a valid amount."},
        {"Free Lunch", "0", 0.0},
        {"Term 2 Tuition", "150", 150.0},
    };
    // Counts the accepted rows; the comparison after the loop then shows that the refused ones
    // stored nothing.
    int expected = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        auto *form = finance::TemplateFormSheet::open(anchor(), finance(), kSchool, std::nullopt);
        QTest::keyClicks(form->nameField(), QString::fromUtf8(c.name));
        QTest::keyClicks(form->amountField(), QString::fromUtf8(c.amount));
        QPointer<finance::TemplateFormSheet> open(form);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        // A refused form stays open, so it is checked, dismissed by hand and waited out before the
        // next row opens another.
        if (!c.stored) {
            processEvents();
            EXPECT_EQ(form->error(), QString::fromUtf8(c.refusal));
            // `*c.name` is the first character, which is zero for an empty name. The row with no
            // name and "30" expects the fault at the name, the others at the amount.
            QLineEdit *fault = *c.name ? form->amountField() : form->nameField();
            // The message is also set as the field's accessible description, which is what a
            // screen reader can announce.
            EXPECT_EQ(fault->accessibleDescription(), QString::fromUtf8(c.refusal));
            form->sheet()->dismiss();
            ASSERT_TRUE(waitUntil([&] { return !open; }));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !open; }));
        ++expected;
        bool found = false;
        // Looked up by name, so the test does not depend on the order in which the store returns
        // the templates.
        for (const auto &doc : stored(QStringLiteral("feeTemplates")))
            if (doc.data.value(QStringLiteral("name")).toString() == QString::fromUtf8(c.name)) {
                found = true;
                // "150" is typed without decimals but must be stored as a double, not an integer.
                EXPECT_TRUE(doc.data.value(QStringLiteral("amount")).isDouble());
                EXPECT_EQ(doc.data.value(QStringLiteral("amount")).toDouble(), *c.stored);
                EXPECT_EQ(doc.data.value(QStringLiteral("category")).toString(), QStringLiteral("tuition"));
            }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(stored(QStringLiteral("feeTemplates")).size(), expected);
}

TEST_F(FormsTest, TemplatesListEditAndDelete)
{
    // "transport" is not among the template categories, and the description looks like markup;
    // both have to come through unchanged.
    const QString id = await(db_->add(collection(QStringLiteral("feeTemplates")),
                                      {{QStringLiteral("name"), QStringLiteral("Bus")},
                                       {QStringLiteral("amount"), 150.0},
                                       {QStringLiteral("category"), QStringLiteral("transport")},
                                       {QStringLiteral("description"), QStringLiteral("<b>Route 4</b>")},
                                       {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    auto *tab = new TemplatesTab(finance(), kSchool);
    TestWindow window(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->findChild<QLabel *>(QStringLiteral("cardTitle")) != nullptr; }));
    // The card shows the amount with the single decimal of the stored double, not with the two
    // decimals used for expenses.
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("cardAmount"))->text(), QStringLiteral("GHS 150.0"));
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("cardCaption"))->text(), QStringLiteral("transport"));
    auto *description = tab->findChild<QLabel *>(QStringLiteral("cardDescription"));
    EXPECT_EQ(description->textFormat(), Qt::PlainText) << "stored text is never read as markup";

    QTest::mouseClick(tab->findChild<QPushButton *>(QStringLiteral("editButton")), Qt::LeftButton);
    // The form is opened by the tab itself, so it has to be searched for in the window.
    auto *form = window.window.findChild<finance::TemplateFormSheet *>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->amountField()->text(), QStringLiteral("150.0"));
    EXPECT_EQ(form->categoryBox()->currentIndex(), -1) << "a category outside the list shows no choice";
    typeInto(form->amountField(), QStringLiteral("175.5"));
    QPointer<finance::TemplateFormSheet> open(form);
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));
    const auto saved = document(records::schoolRecord(kSchool, QStringLiteral("feeTemplates"), id));
    EXPECT_EQ(saved.data.value(QStringLiteral("amount")).toDouble(), 175.5);
    // Nothing was picked in the category box, so saving has to keep the old category instead of
    // storing an empty one.
    EXPECT_EQ(saved.data.value(QStringLiteral("category")).toString(), QStringLiteral("transport"));

    // The card has to show the new amount before the delete button is looked up, as the list may
    // make its card anew after the change.
    ASSERT_TRUE(waitUntil([&] { return tab->findChild<QLabel *>(QStringLiteral("cardAmount"))->text() == QStringLiteral("GHS 175.5"); }));
    QTest::mouseClick(tab->findChild<QPushButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    // The test answers no question in between: a single click deletes, and the card leaves once
    // the list has followed the store.
    ASSERT_TRUE(waitUntil([&] { return tab->findChild<QLabel *>(QStringLiteral("cardTitle")) == nullptr; }));
    EXPECT_TRUE(stored(QStringLiteral("feeTemplates")).isEmpty());
}

TEST_F(FormsTest, ExpenseFormRefusesBadAmountsAndStoresTheDate)
{
    // Given in local time, as the form shows it, and handed to the clock in UTC. The clock is a
    // manual one, so the time is still 14:25 when the forms open and when the stored date is
    // compared.
    const QDateTime opened(QDate(2026, 6, 3), QTime(14, 25, 0));
    ScopedClock clock(std::make_shared<ManualClock>(opened.toUTC()));
    for (const char *amount : {"", "1,200", "abc", "-50", "inf"}) {
        auto *form = ExpenseFormSheet::open(anchor(), finance(), kSchool, std::nullopt);
        QTest::keyClicks(form->descriptionField(), QStringLiteral("Electricity bill"));
        QTest::keyClicks(form->amountField(), QString::fromUtf8(amount));
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        // `*amount` is zero only for the empty text, which asks for the amount; the others are
        // called invalid.
        EXPECT_EQ(form->error(), *amount ? QStringLiteral("Enter a valid amount.")
                                         : QStringLiteral("Description and amount required."))
            << amount;
        QPointer<ExpenseFormSheet> open(form);
        form->sheet()->dismiss();
        ASSERT_TRUE(waitUntil([&] { return !open; }));
    }
    processEvents();
    EXPECT_TRUE(stored(QStringLiteral("expenses")).isEmpty());

    // Untouched, the date is the moment the form opened; a picked day is stored at midnight.
    auto *first = ExpenseFormSheet::open(anchor(), finance(), kSchool, std::nullopt);
    // Day, month and year without leading zeros: this is 3 June.
    EXPECT_EQ(first->dateButton()->text(), QStringLiteral("3/6/2026"));
    QTest::keyClicks(first->descriptionField(), QStringLiteral("Electricity bill"));
    QTest::keyClicks(first->amountField(), QStringLiteral("100"));
    QPointer<ExpenseFormSheet> open(first);
    QTest::mouseClick(first->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));

    auto *second = ExpenseFormSheet::open(anchor(), finance(), kSchool, std::nullopt);
    QTest::keyClicks(second->descriptionField(), QStringLiteral("Chalk"));
    QTest::keyClicks(second->amountField(), QStringLiteral("250.5"));
    QTest::mouseClick(second->dateButton(), Qt::LeftButton);
    // The picker is there once the date button has been clicked; without it the lookup below would
    // use a null pointer.
    ASSERT_TRUE(second->datePicker());
    auto *calendar = second->datePicker()->findChild<QCalendarWidget *>();
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    // Selecting a date by code does not emit clicked(), so the test emits it itself, as a user's
    // click on the day would.
    calendar->setSelectedDate(QDate(2026, 5, 20));
    emit calendar->clicked(QDate(2026, 5, 20));
    EXPECT_EQ(second->dateButton()->text(), QStringLiteral("20/5/2026"));
    // The first form is gone, so the same QPointer can now watch the second.
    open = second;
    QTest::mouseClick(second->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));

    // Keyed by description and turned back into local time, since midnight is meant as the local
    // one.
    QMap<QString, QDateTime> dates;
    for (const auto &doc : stored(QStringLiteral("expenses")))
        dates.insert(doc.data.value(QStringLiteral("description")).toString(),
                     doc.data.value(QStringLiteral("date")).toTimestamp().toLocalDateTime());
    EXPECT_EQ(dates.value(QStringLiteral("Electricity bill")), opened);
    EXPECT_EQ(dates.value(QStringLiteral("Chalk")), QDateTime(QDate(2026, 5, 20), QTime(0, 0)));

    auto *tab = new ExpensesTab(finance(), kSchool);
    TestWindow window(tab);
    // 100 and 250.5 are added and shown with two decimals.
    ASSERT_TRUE(waitUntil([&] { return tab->totalText() == QStringLiteral("Total: GHS 350.50"); }))
        << tab->totalText().toStdString();
}

TEST_F(FormsTest, ExpenseOutsideTheCategoriesKeepsItsCategory)
{
    // Both the integer amount and a category outside the list are unusual for the form, which
    // itself offers neither.
    const QString id = await(db_->add(collection(QStringLiteral("expenses")),
                                      {{QStringLiteral("description"), QStringLiteral("Rent")},
                                       {QStringLiteral("amount"), qint64(900)},
                                       {QStringLiteral("category"), QStringLiteral("rent")},
                                       {QStringLiteral("date"), QDateTime(QDate(2026, 3, 5), QTime(9, 0))}}));
    auto *tab = new ExpensesTab(finance(), kSchool);
    TestWindow window(tab);
    ASSERT_TRUE(waitUntil([&] { return tab->findChild<QLabel *>(QStringLiteral("cardCaption")) != nullptr; }));
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("cardCaption"))->text(), QStringLiteral("rent · 5/3/2026"));
    // The card writes two decimals, while the form below shows the integer as stored, "900".
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("cardAmount"))->text(), QStringLiteral("GHS 900.00"));

    QTest::mouseClick(tab->findChild<QPushButton *>(QStringLiteral("editButton")), Qt::LeftButton);
    auto *form = window.window.findChild<ExpenseFormSheet *>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->amountField()->text(), QStringLiteral("900"));
    EXPECT_EQ(form->categoryBox()->currentIndex(), -1);
    QPointer<ExpenseFormSheet> open(form);
    // Submitted without any change: the empty category box must not overwrite the stored "rent".
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));
    const auto saved = document(records::schoolRecord(kSchool, QStringLiteral("expenses"), id));
    EXPECT_EQ(saved.data.value(QStringLiteral("category")).toString(), QStringLiteral("rent"));
    EXPECT_EQ(saved.data.value(QStringLiteral("amount")).toDouble(), 900.0);
}

// The cards of `layout` in list order, also those in groups of cards.
void appendCards(const QLayout *layout, QList<QWidget *> &cards)
{
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        // Spacers and nested layouts have no widget and are passed over.
        if (!widget)
            continue;
        // A card is taken whole and not searched further; any other widget with a layout is
        // treated as a group and descended into, which keeps the order of the list.
        if (widget->objectName() == QStringLiteral("financeCard"))
            cards.append(widget);
        else if (widget->layout())
            appendCards(widget->layout(), cards);
    }
}

// The expenses' cards in list order, and the titles of them.
QList<QWidget *> expenseCards(ExpensesTab *tab)
{
    // The cards lie in the layout of the scroll area's inner widget. The lookup needs the tab to
    // have an "expenseList".
    QWidget *host = tab->findChild<QScrollArea *>(QStringLiteral("expenseList"))->widget();
    QList<QWidget *> cards;
    appendCards(host->layout(), cards);
    return cards;
}

// Expects real cards: one without a "cardTitle" label would be a null pointer here.
QStringList cardTitles(const QList<QWidget *> &cards)
{
    QStringList titles;
    for (QWidget *card : cards)
        titles.append(card->findChild<QLabel *>(QStringLiteral("cardTitle"))->text());
    return titles;
}

// "Expense last" down to "Expense first": the newest first.
QStringList expensesNewestFirst(int first, int last)
{
    // For 1 and 3 this gives "Expense 3", "Expense 2", "Expense 1"; both ends are included.
    QStringList titles;
    for (int n = last; n >= first; --n)
        titles.append(QStringLiteral("Expense %1").arg(n));
    return titles;
}

// The newest 200 expenses come a slice at a time, in order; a new expense then
// makes one card and leaves the others as they were, and the oldest leaves.
TEST_F(FormsTest, ExpenseCardsArriveInSlicesAndANewExpenseKeepsTheOthers)
{
    // Each expense is an hour later than the one before, so a higher number is always the newer
    // one and the titles alone show the order.
    const QDateTime first(QDate(2026, 1, 5), QTime(9, 0));
    const auto expense = [&](int n) {
        return cloud::ValueMap{{QStringLiteral("description"), QStringLiteral("Expense %1").arg(n)},
                               {QStringLiteral("amount"), 10.0},
                               {QStringLiteral("category"), QStringLiteral("supplies")},
                               {QStringLiteral("date"), first.addSecs(3600 * n)}};
    };
    // Written in one commit, so that the expenses come together rather than as 200 separate
    // changes. The ids are padded to three digits, as in "e007".
    cloud::WriteBatch batch;
    for (int n = 0; n < 200; ++n)
        batch.set(records::schoolRecord(kSchool, QStringLiteral("expenses"), QStringLiteral("e%1").arg(n, 3, 10, QLatin1Char('0'))),
                  expense(n));
    await(db_->commit(batch));
    auto *tab = new ExpensesTab(finance(), kSchool);
    TestWindow window(tab);
    QWidget *host = tab->findChild<QScrollArea *>(QStringLiteral("expenseList"))->widget();
    // Waits only for the first cards, to catch the list while the rest are still to come.
    ASSERT_TRUE(waitUntil([&] { return !expenseCards(tab).isEmpty(); }));
    const QList<QWidget *> early = expenseCards(tab);
    EXPECT_TRUE(isFilling(host));
    EXPECT_LT(early.size(), 200) << "two hundred cards are not made in one go";
    // The slice must be the newest part of the list: with 24 cards made, for example, the titles
    // run from 199 down to 176.
    EXPECT_EQ(cardTitles(early), expensesNewestFirst(200 - int(early.size()), 199));

    ASSERT_TRUE(waitUntil([&] { return !isFilling(host); }));
    const QList<QWidget *> before = expenseCards(tab);
    EXPECT_EQ(cardTitles(before), expensesNewestFirst(0, 199));
    // QPointers, because the oldest card is about to be destroyed and a plain pointer could not
    // tell.
    const QList<QPointer<QWidget>> kept(before.begin(), before.end());

    // The 201st expense and the newest: the list keeps 200, so expense 0 has to make room.
    await(db_->set(records::schoolRecord(kSchool, QStringLiteral("expenses"), QStringLiteral("e200")), expense(200)));
    // The list is not filling before the change arrives either, so the first title has to be
    // checked as well.
    ASSERT_TRUE(waitUntil([&] { return !isFilling(host) && cardTitles(expenseCards(tab)).value(0) == QStringLiteral("Expense 200"); }));
    const QList<QWidget *> after = expenseCards(tab);
    EXPECT_EQ(cardTitles(after), expensesNewestFirst(1, 200));
    // The new card takes place 0 and card i moves to i + 1. Comparing pointers shows that the same
    // widgets were moved and not replaced by equal ones.
    for (int i = 0; i < 199; ++i)
        EXPECT_EQ(after.at(i + 1), kept.at(i).data()) << "card " << i << " was made again";
    EXPECT_TRUE(kept.last().isNull()) << "the oldest expense's card left with it";
    // Searches the children, not the layout, so a card taken out of the list but not destroyed is
    // counted too.
    EXPECT_EQ(host->findChildren<QWidget *>(QStringLiteral("financeCard")).size(), 200) << "no card left behind";
}

// An expense arriving while the cards are still being made: the list ends
// newest first with one card per expense, the half-made list's cards taken
// over where they belong.
TEST_F(FormsTest, ExpenseArrivingWhileCardsAreMadeKeepsTheOrder)
{
    const QDateTime first(QDate(2026, 1, 5), QTime(9, 0));
    const auto expense = [&](int n) {
        return cloud::ValueMap{{QStringLiteral("description"), QStringLiteral("Expense %1").arg(n)},
                               {QStringLiteral("amount"), 10.0},
                               {QStringLiteral("date"), first.addSecs(3600 * n)}};
    };
    cloud::WriteBatch batch;
    // 120 stays below the 200 the list keeps, so the new expense pushes none out and 121 cards are
    // expected.
    for (int n = 0; n < 120; ++n)
        batch.set(records::schoolRecord(kSchool, QStringLiteral("expenses"), QStringLiteral("e%1").arg(n, 3, 10, QLatin1Char('0'))),
                  expense(n));
    await(db_->commit(batch));
    auto *tab = new ExpensesTab(finance(), kSchool);
    TestWindow window(tab);
    QWidget *host = tab->findChild<QScrollArea *>(QStringLiteral("expenseList"))->widget();
    ASSERT_TRUE(waitUntil([&] { return !expenseCards(tab).isEmpty(); }));
    // If the list were complete by now, the change would not meet a half-made list and the test
    // would prove nothing.
    ASSERT_TRUE(isFilling(host));
    // The newest card so far belongs to expense 119. Once expense 120 is on top, the same widget
    // must be second.
    const QPointer<QWidget> newestMade = expenseCards(tab).first();

    await(db_->set(records::schoolRecord(kSchool, QStringLiteral("expenses"), QStringLiteral("e120")), expense(120)));
    // Both conditions are needed: the filling may pause or restart with the change, and only 121
    // cards show that the new expense is in.
    ASSERT_TRUE(waitUntil([&] { return !isFilling(host) && expenseCards(tab).size() == 121; }));
    EXPECT_EQ(cardTitles(expenseCards(tab)), expensesNewestFirst(0, 120));
    EXPECT_EQ(expenseCards(tab).value(1), newestMade.data()) << "a card made before the change is kept";
    EXPECT_EQ(host->findChildren<QWidget *>(QStringLiteral("financeCard")).size(), 121) << "no card left behind";
    // isVisibleTo() asks about the card and its parents up to the tab, so a card that was taken
    // over but left hidden is found.
    for (QWidget *card : expenseCards(tab))
        EXPECT_TRUE(card->isVisibleTo(tab));
}

// Counts the resizes of the widgets it watches.
class ResizeCounter : public QObject {
public:
    // Counts from the moment the filter is installed; earlier resizes do not matter.
    int resizes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            ++resizes;
        // The event goes on to its widget, so watching does not change the layout being watched.
        return false;
    }
};

// While the list grows a slice at a time, the cards already made keep their
// place and size: a turn that squeezed them into the list's old height and
// stretched them back laid out and repainted every card made so far.
TEST_F(FormsTest, ExpenseCardsMadeStayAsTheyAreWhileTheListGrows)
{
    cloud::WriteBatch batch;
    for (int n = 0; n < 150; ++n)
        batch.set(records::schoolRecord(kSchool, QStringLiteral("expenses"), QStringLiteral("e%1").arg(n, 3, 10, QLatin1Char('0'))),
                  {{QStringLiteral("description"), QStringLiteral("Expense %1").arg(n)},
                   {QStringLiteral("amount"), 10.0},
                   {QStringLiteral("category"), QStringLiteral("supplies")},
                   {QStringLiteral("date"), QDateTime(QDate(2026, 1, 5), QTime(9, 0)).addSecs(3600 * n)}});
    await(db_->commit(batch));
    auto *tab = new ExpensesTab(finance(), kSchool);
    TestWindow window(tab);
    auto *list = tab->findChild<QScrollArea *>(QStringLiteral("expenseList"));
    QWidget *host = list->widget();
    // The cards laid out so far: a slice's cards are laid out on the next
    // turn, all together.
    const auto laidOut = [tab] {
        QList<QWidget *> cards;
        for (QWidget *card : expenseCards(tab)) {
            // Qt sets this attribute once a widget has been given a size. A card just made still
            // has its default size, and its first layout would wrongly count as a resize.
            if (card->testAttribute(Qt::WA_Resized))
                cards.append(card);
        }
        return cards;
    };
    // Once the list has outgrown the screen and made room for its scroll bar
    // (the bar shows a turn before the list narrows), its width stays.
    ASSERT_TRUE(waitUntil([&] {
        // The scroll bar being visible is not enough: the viewport must also be narrower than its
        // maximum, or the cards would still be resized once by the bar. Twelve cards leave a fair
        // number to compare.
        return list->verticalScrollBar()->isVisible()
               && list->viewport()->width() < list->maximumViewportSize().width() && laidOut().size() >= 12;
    }));
    // Cards must still be coming, as it is their arrival that could disturb the earlier ones.
    ASSERT_TRUE(isFilling(host));
    ResizeCounter counter;
    // Taken once and kept: the cards made later are not watched, since their first layout is
    // expected.
    const QList<QWidget *> made = laidOut();
    QList<QRect> places;
    for (QWidget *card : made) {
        card->installEventFilter(&counter);
        places.append(card->geometry());
    }

    ASSERT_TRUE(waitUntil([&] { return !isFilling(host); }));
    // The last slice is laid out a turn after it is made, so its effect on the earlier cards has
    // to be let through before counting.
    processEvents();
    EXPECT_EQ(expenseCards(tab).size(), 150);
    // Resizes that cancel each other out leave the final geometry unchanged, so they are counted;
    // the loop below finds cards that moved without a resize.
    EXPECT_EQ(counter.resizes, 0) << "cards made earlier were laid out again";
    for (int i = 0; i < made.size(); ++i)
        EXPECT_EQ(made.at(i)->geometry(), places.at(i)) << "card " << i;
}

TEST_F(FormsTest, EveryInputIsLengthLimited)
{
    // The three forms are open at once here; nothing is submitted, only their fields are
    // inspected.
    auto *payment = RecordPaymentSheet::open(anchor(), finance(), kSchool);
    auto *feeTemplate = finance::TemplateFormSheet::open(anchor(), finance(), kSchool, std::nullopt);
    auto *expense = ExpenseFormSheet::open(anchor(), finance(), kSchool, std::nullopt);
    for (QWidget *form : {static_cast<QWidget *>(payment), static_cast<QWidget *>(feeTemplate),
                          static_cast<QWidget *>(expense)})
        for (auto *field : form->findChildren<QLineEdit *>()) {
            // An editable combo box has a line edit of its own inside it, which is not one of the
            // form's text fields.
            if (!qobject_cast<QComboBox *>(field->parentWidget())) {
                // A QLineEdit left at its default allows 32767 characters, so a field without a
                // limit fails here.
                EXPECT_LE(field->maxLength(), 500) << field->objectName().toStdString();
            }
        }
    auto *description = feeTemplate->descriptionField();
    // A plain text edit has no maximum length to read, so the limit is tried out: of 600
    // characters, 500 must remain.
    description->setPlainText(QString(600, u'x'));
    EXPECT_EQ(description->toPlainText().size(), 500);
}

}  // namespace
}  // namespace lorvane::test
