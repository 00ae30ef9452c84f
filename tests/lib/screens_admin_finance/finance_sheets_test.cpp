// Recording payments, keeping fee templates and billing a class, through the
// console's sheets as the administrator uses them.
#include "finance_fixture.h"

#include "lib/widgets/busy_button.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/assign_to_class_sheet.h"
#include "lib/screens/admin/finance/fee_template_sheet.h"
#include "lib/screens/admin/finance/payments_tab.h"
#include "lib/screens/admin/finance/record_payment_sheet.h"
#include "lib/screens/admin/finance/templates_tab.h"
#include "platform/core/clock.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace lorvane::test {
namespace {

using namespace lorvane::finance;

// Drives the finance console through its own widgets against the fixture's database, then reads
// the stored documents back to see what each sheet wrote. A test seeds students, fees or
// templates, signs in, opens a tab, and finds the sheet as a child of the test window. Lists reach
// the boxes after the sheet opens, so a test waits for their counts before it chooses an entry. A
// sheet that saves goes away, which the tests watch through a QPointer; one that refuses stays
// open with its error.
class FinanceSheetsTest : public FinanceFixture {
protected:
    // Serves text fields. Amounts are read from data directly, because the tests also ask whether
    // they were stored as an integer or a double.
    QString field(const cloud::DocumentSnapshot &doc, const QString &key) const
    {
        return doc.data.value(key).toString();
    }
    // The result points into the list passed in, so that list must be a named variable that
    // outlives it; a pointer into a temporary from stored() would dangle. An unknown id gives
    // null.
    const cloud::DocumentSnapshot *byId(const QList<cloud::DocumentSnapshot> &docs, const QString &id)
    {
        for (const auto &doc : docs)
            if (doc.id() == id)
                return &doc;
        return nullptr;
    }
    // Gives null when the tab does not open or the click brings up no sheet, so callers assert the
    // result before using it. The student and template boxes may still be empty at this point.
    RecordPaymentSheet *openPaymentSheet(TestWindow &window)
    {
        AdminFinanceScreen *console = nullptr;
        auto *tab = openTab<PaymentsTab>(window, console, QStringLiteral("Payments"));
        if (!tab)
            return nullptr;
        click(tab->recordButton());
        return window.window.findChild<RecordPaymentSheet *>();
    }
    // The visible seed button is the sign that the tab is ready to use. The tab can still come
    // back null, so each caller asserts it again.
    TemplatesTab *openTemplates(TestWindow &window)
    {
        AdminFinanceScreen *console = nullptr;
        auto *tab = openTab<TemplatesTab>(window, console, QStringLiteral("Templates"));
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot
        // stand in a function that returns a pointer. The test of tab comes first so that the
        // lambda never dereferences null.
        EXPECT_TRUE(tab && waitUntil([&] { return tab->seedButton()->isVisible(); }));
        return tab;
    }
};

TEST_F(FinanceSheetsTest, ARecordedPaymentPaysTheOldestDueFeesFirst)
{
    const QString ama = addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("Primary 4"));
    const QDateTime now = QDateTime::currentDateTime();
    // The fee due later is stored first on purpose. Paying in the order of storing would put all
    // 250 here and leave the other untouched, and the checks at the end would fail.
    const QString later = addFee(ama, QStringLiteral("Primary 4"), 300, now.addDays(60));
    // 200 billed with 50 already paid leaves 150 owing.
    const QString sooner = addFee(ama, QStringLiteral("Primary 4"), 200, now.addDays(10), 50, QStringLiteral("partial"));
    addTemplate(QStringLiteral("Term 2 Tuition"), qint64(350));
    const QString uid = signInAdmin();

    TestWindow window(new AdminFinanceScreen);
    RecordPaymentSheet *sheet = openPaymentSheet(window);
    ASSERT_NE(sheet, nullptr);
    // Both lists must have arrived before an entry can be chosen by its text.
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1 && sheet->templateBox()->count() == 1; }));
    // The box puts the surname first in capitals, while the stored payment keeps the plain "Ama
    // Mensah", as checked below.
    EXPECT_EQ(sheet->studentBox()->itemText(0), QStringLiteral("MENSAH, Ama (Primary 4)"));
    EXPECT_EQ(sheet->templateBox()->itemText(0), QStringLiteral("Term 2 Tuition (₵350)"));

    chooseEntry(sheet->studentBox(), QStringLiteral("MENSAH, Ama (Primary 4)"));
    // A template fills in its amount; the amount can still be changed.
    typeInto(sheet->amountField(), QStringLiteral("12"));
    // Choosing the template replaces the 12 typed before it, so the later action wins over the
    // earlier one in both directions.
    chooseEntry(sheet->templateBox(), QStringLiteral("Term 2 Tuition (₵350)"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("350"));
    // This differs from the template's 350, so a stored 250 shows that the field is what gets
    // saved, not the template's amount.
    typeInto(sheet->amountField(), QStringLiteral("250"));
    chooseEntry(sheet->methodBox(), QStringLiteral("Cash"));
    // The blanks around the number test trimming: the stored receipt number has none.
    typeInto(sheet->receiptField(), QStringLiteral("  RCP-00123 "));
    // The QPointer turns null when the sheet is destroyed, so the wait can see it close without
    // touching freed memory. After a successful submit the raw sheet pointer must not be used. If
    // the wait fails, the sheet's own error is printed.
    QPointer<RecordPaymentSheet> open(sheet);
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); })) << (open ? open->error().toStdString() : "");

    const auto payments = stored(QStringLiteral("payments"));
    ASSERT_EQ(payments.size(), 1);
    const auto &paid = payments.first().data;
    // A whole amount is stored as an integer, not as 250.0.
    EXPECT_TRUE(paid.value(QStringLiteral("amount")).isInteger());
    EXPECT_EQ(paid.value(QStringLiteral("amount")).toInteger(), 250);
    EXPECT_EQ(field(payments.first(), QStringLiteral("method")), QStringLiteral("cash"));
    EXPECT_EQ(field(payments.first(), QStringLiteral("receiptNumber")), QStringLiteral("RCP-00123"));
    // References that cash does not use are left out of the document altogether. Checking
    // contains() tells this from a key stored with an empty value.
    EXPECT_FALSE(paid.contains(QStringLiteral("transactionId")));
    EXPECT_FALSE(paid.contains(QStringLiteral("reference")));
    EXPECT_FALSE(field(payments.first(), QStringLiteral("templateId")).isEmpty());
    EXPECT_EQ(field(payments.first(), QStringLiteral("studentName")), QStringLiteral("Ama Mensah"));
    EXPECT_EQ(field(payments.first(), QStringLiteral("recordedBy")), uid);
    EXPECT_EQ(field(payments.first(), QStringLiteral("recordedByName")), QStringLiteral("Mrs Owusu"));
    EXPECT_EQ(field(payments.first(), QStringLiteral("status")), QStringLiteral("verified"));

    // 150 settles the fee due sooner, the other 100 goes to the later one.
    const auto fees = stored(QStringLiteral("feeRecords"));
    // The field holds the running total of the fee, not this payment's share: 50 + 150 = 200.
    EXPECT_EQ(byId(fees, sooner)->data.value(QStringLiteral("paid")).toDouble(), 200);
    EXPECT_EQ(field(*byId(fees, sooner), QStringLiteral("status")), QStringLiteral("paid"));
    EXPECT_EQ(byId(fees, later)->data.value(QStringLiteral("paid")).toDouble(), 100);
    EXPECT_EQ(field(*byId(fees, later), QStringLiteral("status")), QStringLiteral("partial"));
}

// The checks run in a fixed order: student and amount present, then a valid amount, then the
// method's references. Each stage below mends one thing and expects the next message, and the last
// line makes sure that no refused attempt left a payment behind.
TEST_F(FinanceSheetsTest, ThePaymentSheetRefusesWhatIsNotAPayment)
{
    addStudent(QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("JHS 1"));
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    RecordPaymentSheet *sheet = openPaymentSheet(window);
    ASSERT_NE(sheet, nullptr);
    const QString required = QStringLiteral("Student and amount are required.");
    const QString invalid = QStringLiteral("Enter a valid amount.");
    const QString references = QStringLiteral("Please fill in the required reference fields for this payment method.");

    // No student and no amount: the first check speaks, whatever else is
    // missing, and the field at fault carries it for a screen reader.
    click(sheet->submitButton());
    EXPECT_EQ(sheet->error(), required);
    EXPECT_EQ(sheet->studentBox()->accessibleDescription(), required);
    // Asks the window for its focus widget instead of calling hasFocus(), so the answer does not
    // depend on the window being the active one.
    EXPECT_EQ(sheet->window()->focusWidget(), sheet->studentBox());
    // The list is awaited only now, because the first refusal has to work while the box may still
    // be empty.
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1; }));
    chooseEntry(sheet->studentBox(), QStringLiteral("BOATENG, Kofi (JHS 1)"));
    click(sheet->submitButton());
    EXPECT_EQ(sheet->error(), required);
    // The wording is the same as before, but with a student chosen the amount is at fault, so the
    // description and the focus move there.
    EXPECT_EQ(sheet->amountField()->accessibleDescription(), required);
    EXPECT_EQ(sheet->window()->focusWidget(), sheet->amountField());

    const struct {
        const char *amount;
        QString message;
    } amounts[] = {{"abc", invalid}, {"nan", invalid}, {"inf", invalid}, {"0", invalid},
                   {"-20", invalid}, {"1,200", invalid}, {"   ", required}, {"120.5", references}};
    for (const auto &a : amounts) {
        typeInto(sheet->amountField(), QString::fromUtf8(a.amount));
        click(sheet->submitButton());
        EXPECT_EQ(sheet->error(), a.message) << a.amount;
    }

    // Each method asks for its own references; changing the method empties them.
    const struct {
        const char *method;
        QLineEdit *first;
        QLineEdit *second;  // also required, or null
    } methods[] = {{"Mobile Money", sheet->transactionField(), nullptr},
                   {"Bank Transfer", sheet->transactionField(), sheet->bankField()},
                   {"Cheque", sheet->chequeField(), sheet->bankField()},
                   {"Cash", sheet->receiptField(), nullptr}};
    // The order of the methods matters. Mobile Money and Bank Transfer share the transaction
    // field, so the "X-1" typed for the first must be gone when the second is chosen. Bank
    // Transfer and Cheque share the bank field in the same way.
    for (const auto &m : methods) {
        chooseEntry(sheet->methodBox(), QString::fromUtf8(m.method));
        // isVisibleTo asks only whether the field is hidden within the sheet, whatever the state
        // of the windows around it.
        EXPECT_TRUE(m.first->isVisibleTo(sheet)) << m.method;
        EXPECT_TRUE(m.first->text().isEmpty()) << m.method;
        EXPECT_FALSE(sheet->refFieldsValid()) << m.method;
        typeInto(m.first, QStringLiteral("X-1"));
        // With a second field required, one reference is not enough. For Cheque this also proves
        // that the "GCB Bank" of the round before was emptied, as a leftover would make the fields
        // valid here.
        EXPECT_EQ(sheet->refFieldsValid(), m.second == nullptr) << m.method;
        if (m.second) {
            // Blanks do not count as a reference.
            typeInto(m.second, QStringLiteral("   "));
            EXPECT_FALSE(sheet->refFieldsValid()) << m.method;
            typeInto(m.second, QStringLiteral("GCB Bank"));
            EXPECT_TRUE(sheet->refFieldsValid()) << m.method;
        }
    }
    // Cash was chosen last, and this field is not among its references. Mobile Money passed above
    // without it, so it is not required there either.
    EXPECT_FALSE(sheet->mobileField()->isVisibleTo(sheet));
    EXPECT_TRUE(stored(QStringLiteral("payments")).isEmpty());
}

TEST_F(FinanceSheetsTest, ThePaymentSheetTellsNamesakesApartByAdmissionNumber)
{
    // Same name and same class, so the admission number is all that differs. It is written by an
    // update once addStudent has given the id.
    for (const char *admission : {"ACB0053", "ACB0020"}) {
        const QString id = addStudent(QStringLiteral("Nii"), QStringLiteral("Gyamfi"), QStringLiteral("Basic 6"));
        await(db_->update(collection(QStringLiteral("students")).doc(id),
                          {{QStringLiteral("admissionNumber"), QString::fromLatin1(admission)}}));
    }
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    RecordPaymentSheet *sheet = openPaymentSheet(window);
    ASSERT_TRUE(sheet && waitUntil([&] { return sheet->studentBox()->count() == 2; }));
    QStringList texts{sheet->studentBox()->itemText(0), sheet->studentBox()->itemText(1)};
    // Sorted, because the test is about the texts and not about the order in which the box lists
    // the two.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"GYAMFI, Nii · ACB0020 (Basic 6)", "GYAMFI, Nii · ACB0053 (Basic 6)"}));
}

TEST_F(FinanceSheetsTest, AStudentWhoLeftTheListCannotBePaidFor)
{
    const QString kofi = addStudent(QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("JHS 1"));
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    RecordPaymentSheet *sheet = openPaymentSheet(window);
    ASSERT_TRUE(sheet && waitUntil([&] { return sheet->studentBox()->count() == 1; }));
    chooseEntry(sheet->studentBox(), QStringLiteral("BOATENG, Kofi (JHS 1)"));
    typeInto(sheet->amountField(), QStringLiteral("40"));
    // The amount and the reference are filled in so that neither of those checks can speak before
    // the one on the student.
    typeInto(sheet->transactionField(), QStringLiteral("1234567890"));
    await(db_->update(collection(QStringLiteral("students")).doc(kofi), {{QStringLiteral("active"), false}}));
    // The click has to come after the change has reached the open sheet; otherwise the student
    // would still be on its list.
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 0; }));
    click(sheet->submitButton());
    // The sheet remembers that a student had been chosen. It does not fall back to the "required"
    // message, although its box is empty again.
    EXPECT_EQ(sheet->error(), QStringLiteral("The chosen student is no longer on the list of active students."));
    // The administrator can choose someone else and submit again without reopening the sheet.
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    EXPECT_TRUE(stored(QStringLiteral("payments")).isEmpty());
}

// The boxes show their hints until something is chosen and offer no "none"
// item: a picked template cannot be unpicked, and it stays the payment's
// template after it is deleted, while the box falls back to its hint.
TEST_F(FinanceSheetsTest, ThePaymentSheetsBoxesShowHintsAndKeepAPickedTemplate)
{
    addStudent(QStringLiteral("Efua"), QStringLiteral("Asante"), QStringLiteral("Basic 3"));
    // The last argument makes this student inactive, so the box must count one entry and not two.
    addStudent(QStringLiteral("Yaw"), QStringLiteral("Darko"), QStringLiteral("Basic 3"), false);
    const QString books = addTemplate(QStringLiteral("Books"), 40.5);
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    RecordPaymentSheet *sheet = openPaymentSheet(window);
    ASSERT_TRUE(sheet && waitUntil([&] { return sheet->studentBox()->count() == 1 && sheet->templateBox()->count() == 1; }));
    const struct {
        QComboBox *box;
        QString hint;
    } boxes[] = {{sheet->studentBox(), QStringLiteral("— Select student —")},
                 {sheet->templateBox(), QStringLiteral("— Select template —")}};
    for (const auto &b : boxes) {
        EXPECT_EQ(b.box->placeholderText(), b.hint);
        // A combo box shows its placeholder only while no item is current, so the index must be -1
        // for the hint to be seen.
        EXPECT_EQ(b.box->currentIndex(), -1) << b.hint.toStdString();
    }
    EXPECT_EQ(sheet->studentBox()->itemText(0), QStringLiteral("ASANTE, Efua (Basic 3)")) << "only active students";

    chooseEntry(sheet->studentBox(), QStringLiteral("ASANTE, Efua (Basic 3)"));
    chooseEntry(sheet->templateBox(), QStringLiteral("Books (₵40.5)"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("40.5"));
    // A delivery changes the list beneath the choice, which must stay on Books.
    addTemplate(QStringLiteral("Uniforms"), qint64(120));
    ASSERT_TRUE(waitUntil([&] { return sheet->templateBox()->count() == 2; }));
    EXPECT_EQ(sheet->templateBox()->currentText(), QStringLiteral("Books (₵40.5)")) << "another template came";
    await(db_->remove(collection(QStringLiteral("feeTemplates")).doc(books)));
    ASSERT_TRUE(waitUntil([&] { return sheet->templateBox()->count() == 1; }));
    EXPECT_EQ(sheet->templateBox()->currentIndex(), -1) << "the picked template was deleted";
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("40.5"));

    // No method is chosen in this test, so the sheet's starting method applies, and a transaction
    // number is the only reference it needs.
    typeInto(sheet->transactionField(), QStringLiteral("1234567890"));
    QPointer<RecordPaymentSheet> open(sheet);
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); })) << (open ? open->error().toStdString() : "");
    const auto payments = stored(QStringLiteral("payments"));
    ASSERT_EQ(payments.size(), 1);
    // The id saved is that of a document that no longer exists in feeTemplates.
    EXPECT_EQ(field(payments.first(), QStringLiteral("templateId")), books);
    EXPECT_EQ(payments.first().data.value(QStringLiteral("amount")).toDouble(), 40.5);
}

// Runs through refusals, then a new template, then an edit. The last loop looks at the stored
// types: "0" becomes an integer and "15.0" a double, so the way the amount was typed decides how
// it is kept.
TEST_F(FinanceSheetsTest, TemplatesAreCheckedAndStoredAsTyped)
{
    signInAdmin();
    const QString odd = addTemplate(QStringLiteral("Bus"), 12.5, QStringLiteral("transport"));
    TestWindow window(new AdminFinanceScreen);
    TemplatesTab *tab = openTemplates(window);
    ASSERT_NE(tab, nullptr);

    click(tab->addButton());
    auto *sheet = window.window.findChild<FeeTemplateSheet *>();
    ASSERT_NE(sheet, nullptr);
    // Each refusal is said at the field to mend.
    const struct {
        const char *name, *amount, *message;
        // Tells which field must carry the message and the focus: the name when it is blank,
        // otherwise the amount.
        bool atName;
    } refusals[] = {{"   ", "30", "Name and amount are required.", true},
                    {"PTA", "", "Name and amount are required.", false},
                    {"PTA", "thirty", "Enter a valid amount.", false},
                    {"PTA", "-5", "Enter a valid amount.", false},
                    {"PTA", "inf", "Enter a valid amount.", false}};
    for (const auto &r : refusals) {
        typeInto(sheet->nameField(), QString::fromUtf8(r.name));
        typeInto(sheet->amountField(), QString::fromUtf8(r.amount));
        click(sheet->submitButton());
        processEvents();
        EXPECT_EQ(sheet->error(), QString::fromUtf8(r.message)) << r.name << " " << r.amount;
        QLineEdit *fault = r.atName ? sheet->nameField() : sheet->amountField();
        EXPECT_EQ(fault->accessibleDescription(), QString::fromUtf8(r.message)) << r.name << " " << r.amount;
        EXPECT_TRUE(fault->hasFocus()) << r.name << " " << r.amount;
    }
    // The name is still "PTA" from the last refusal, so the amount is all that is left to mend.
    // Zero passes here, though the payment sheet refuses it.
    typeInto(sheet->amountField(), QStringLiteral("0"));  // a free item is a template too
    chooseEntry(sheet->categoryBox(), QStringLiteral("ICT"));
    QPointer<FeeTemplateSheet> open(sheet);
    click(sheet->submitButton());
    // The first sheet must be gone before the next one opens, as findChild below could otherwise
    // return the old one.
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));

    // Editing a template of an unknown category opens on tuition and saves it so.
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("feeTemplates")).size() == 2; }));
    // The document is picked by its id, so nothing depends on the order in which the two templates
    // come back.
    std::optional<FirestoreDoc> bus;
    for (const auto &doc : stored(QStringLiteral("feeTemplates")))
        if (doc.id() == odd)
            bus = FirestoreDoc::fromSnapshot(doc);
    tab->showTemplateSheet(bus);
    auto *edit = window.window.findChild<FeeTemplateSheet *>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->amountField()->text(), QStringLiteral("12.5"));
    EXPECT_EQ(edit->category(), QStringLiteral("tuition"));
    typeInto(edit->amountField(), QStringLiteral("15.0"));
    open = edit;
    click(edit->submitButton());
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));

    for (const auto &doc : stored(QStringLiteral("feeTemplates"))) {
        const cloud::Value amount = doc.data.value(QStringLiteral("amount"));
        if (doc.id() == odd) {
            EXPECT_TRUE(amount.isDouble());
            EXPECT_EQ(amount.toDouble(), 15.0);
            EXPECT_EQ(field(doc, QStringLiteral("category")), QStringLiteral("tuition"));
        } else {
            EXPECT_TRUE(amount.isInteger());
            EXPECT_EQ(amount.toInteger(), 0);
            EXPECT_EQ(field(doc, QStringLiteral("category")), QStringLiteral("ict"));
            EXPECT_EQ(field(doc, QStringLiteral("name")), QStringLiteral("PTA"));
        }
    }
}

// Loading the set twice must leave eight templates, not sixteen, though both rounds report eight.
// The second half shows that confirmDelete only opens a dialog, and that the template goes only
// when its confirm button is clicked.
TEST_F(FinanceSheetsTest, TheStandardSetLoadsOnceAndADeleteIsAskedFirst)
{
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    TemplatesTab *tab = openTemplates(window);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->seedButton()->objectName(), QStringLiteral("emptySeedButton"));
    for (int round = 0; round < 2; ++round) {
        // The button is asked for afresh in each round, because the tab swaps the one of the empty
        // state for the floating one once there are templates.
        click(tab->seedButton());
        ASSERT_TRUE(waitUntil([&] { return !tab->isSeeding(); }));
        EXPECT_EQ(snackText(tab), QStringLiteral("8 standard templates loaded successfully."));
    }
    EXPECT_EQ(stored(QStringLiteral("feeTemplates")).size(), 8);
    ASSERT_TRUE(waitUntil([&] { return tab->findChildren<QWidget *>(QStringLiteral("templateCard")).size() == 8; }));
    EXPECT_EQ(tab->seedButton()->objectName(), QStringLiteral("floatingSeedButton"));
    EXPECT_TRUE(tab->seedButton()->isVisible());

    const QString id = stored(QStringLiteral("feeTemplates")).first().id();
    tab->confirmDelete(id);
    ASSERT_NE(tab->deleteDialog(), nullptr);
    tab->deleteDialog()->reject();
    processEvents();
    EXPECT_EQ(stored(QStringLiteral("feeTemplates")).size(), 8);
    tab->confirmDelete(id);
    // Each confirmDelete is followed by a new look at deleteDialog(), so the dialog rejected above
    // is not reused.
    ASSERT_NE(tab->deleteDialog(), nullptr);
    click(tab->deleteDialog()->findChild<QAbstractButton *>(QStringLiteral("confirmDelete")));
    EXPECT_TRUE(waitUntil([&] { return stored(QStringLiteral("feeTemplates")).size() == 7; }));
}

// Scrolled to the end, the last cards (amounts and buttons) clear both floating buttons.
TEST_F(FinanceSheetsTest, NoFloatingButtonHidesATemplateCard)
{
    signInAdmin();
    // A small window, so that eight cards do not fit and the scroll bar has somewhere to go.
    TestWindow window(new AdminFinanceScreen, 900, 640);
    TemplatesTab *tab = openTemplates(window);
    ASSERT_NE(tab, nullptr);
    click(tab->seedButton());
    ASSERT_TRUE(waitUntil([&] { return tab->findChildren<QWidget *>(QStringLiteral("templateCard")).size() == 8; }));
    auto *scroll = tab->findChild<QScrollArea *>(QStringLiteral("templateGrid"));
    ASSERT_NE(scroll, nullptr);
    // The layout has to settle first. The scroll bar's maximum comes from it, and an early reading
    // would stop short of the end.
    processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    processEvents();
    QList<QRect> floating;
    for (const char *name : {"addTemplateButton", "floatingSeedButton"}) {
        auto *button = tab->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << name;
        // geometry() is relative to the button's parent, so comparing it with rectangles in the
        // tab's coordinates holds only while the buttons are direct children of the tab.
        floating.append(button->geometry());
    }
    const QRect viewport = scroll->viewport()->rect().translated(scroll->viewport()->mapTo(tab, QPoint(0, 0)));
    int checked = 0;
    for (QWidget *card : tab->findChildren<QWidget *>(QStringLiteral("templateCard"))) {
        // Only the part of a card inside the viewport counts. A card scrolled out of sight may lie
        // behind a button's place without being hidden by it.
        const QRect shown = QRect(card->mapTo(tab, QPoint(0, 0)), card->size()).intersected(viewport);
        if (shown.isEmpty())
            continue;
        ++checked;
        const QString name = card->findChild<QLabel *>(QStringLiteral("templateName"))->text();
        for (const QRect &button : floating)
            EXPECT_FALSE(button.intersects(shown)) << name.toStdString();
    }
    // Without this, a run in which every card was skipped would pass having compared nothing.
    EXPECT_GT(checked, 0);
}

TEST_F(FinanceSheetsTest, BillingAClassCreatesOneUnpaidRecordPerActiveStudent)
{
    // Fixes today at 12 January 2027, 14:30, so the dates below can be written out. Thirty days on
    // is 11 February: 19 days to the end of January, then 11.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2027, 1, 12), QTime(14, 30))));
    addStudent(QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("Yaw"), QStringLiteral("Asante"), QStringLiteral("Primary 4"), false);
    // She gives the sheet a second class to list and must not be billed with Primary 4. With the
    // inactive pupil above also left out, two records are due.
    addStudent(QStringLiteral("Esi"), QStringLiteral("Owusu"), QStringLiteral("JHS 1"));
    addTemplate(QStringLiteral("PTA Dues"), qint64(30));
    signInAdmin();
    TestWindow window(new AdminFinanceScreen);
    TemplatesTab *tab = openTemplates(window);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return button(tab, QStringLiteral("Assign to Class PTA Dues")) != nullptr; }));
    click(button(tab, QStringLiteral("Assign to Class PTA Dues")));
    auto *sheet = window.window.findChild<AssignToClassSheet *>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    // Alphabetical order would put JHS 1 first.
    EXPECT_EQ(sheet->classes(), (QStringList{"Primary 4", "JHS 1"}));  // in the national order
    // Thirty days ahead, at the time of day the sheet opened.
    EXPECT_EQ(sheet->dueDate(), QDateTime(QDate(2027, 2, 11), QTime(14, 30)));
    EXPECT_EQ(sheet->dueDateButton()->text(), QStringLiteral("11/2/2027"));

    click(sheet->submitButton());
    processEvents();
    EXPECT_EQ(sheet->error(), QStringLiteral("Please select a class."));
    EXPECT_EQ(sheet->classBox()->accessibleDescription(), QStringLiteral("Please select a class."));
    EXPECT_TRUE(sheet->classBox()->hasFocus()) << "the refusal is said at the class to choose";

    // The picker offers today to 730 days ahead; a picked day starts at midnight.
    click(sheet->dueDateButton());
    ASSERT_NE(sheet->datePicker(), nullptr);
    auto *calendar = sheet->datePicker()->findChild<QCalendarWidget *>();
    EXPECT_EQ(calendar->minimumDate(), QDate(2027, 1, 12));
    // A past day takes no click, and the picker says so rather than nothing.
    const auto *hint = sheet->datePicker()->findChild<QLabel *>(QStringLiteral("dueDateHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().contains(QStringLiteral("earlier days cannot be chosen")));
    EXPECT_EQ(calendar->accessibleDescription(), hint->text());
    // 2028 is a leap year, so 12 January 2029 is 731 days away and day 730 falls on the 11th.
    EXPECT_EQ(calendar->maximumDate(), QDate(2029, 1, 11));
    // Sends the calendar's own signal, as a click on that day would, which spares the test from
    // finding the day's cell. The day differs from the default, so the change can be seen.
    emit calendar->clicked(QDate(2027, 3, 1));
    processEvents();
    EXPECT_EQ(sheet->dueDate(), QDateTime(QDate(2027, 3, 1), QTime(0, 0)));

    chooseEntry(sheet->classBox(), QStringLiteral("Primary 4"));
    QPointer<AssignToClassSheet> open(sheet);
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    EXPECT_EQ(snackText(&window.window), QStringLiteral("Created 2 fee records for Primary 4"));
    const auto fees = stored(QStringLiteral("feeRecords"));
    ASSERT_EQ(fees.size(), 2);
    for (const auto &fee : fees) {
        EXPECT_EQ(field(fee, QStringLiteral("description")), QStringLiteral("PTA Dues"));
        EXPECT_EQ(field(fee, QStringLiteral("status")), QStringLiteral("unpaid"));
        // The template's amount was given as an integer, yet a fee record keeps its amount as a
        // double.
        EXPECT_TRUE(fee.data.value(QStringLiteral("amount")).isDouble());
        EXPECT_EQ(fee.data.value(QStringLiteral("amount")).toDouble(), 30.0);
        // Compared in local time, since the picked day starts at local midnight.
        EXPECT_EQ(fee.data.value(QStringLiteral("dueDate")).toTimestamp().toLocalDateTime(),
                  QDateTime(QDate(2027, 3, 1), QTime(0, 0)));
    }

    // The same template again this term, after a pupil joined: only she is
    // billed, and the message names who was billed already.
    addStudent(QStringLiteral("Akua"), QStringLiteral("Addo"), QStringLiteral("Primary 4"));
    click(button(tab, QStringLiteral("Assign to Class PTA Dues")));
    sheet = window.window.findChild<AssignToClassSheet *>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
    chooseEntry(sheet->classBox(), QStringLiteral("Primary 4"));
    open = sheet;
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return open.isNull(); }));
    EXPECT_EQ(snackText(&window.window),
              QStringLiteral("Created 1 fee record for Primary 4. Skipped, already billed for this template this term: "
                             "Ama Mensah, Kofi Boateng"));
    // Two from the first billing and one for the pupil who joined.
    EXPECT_EQ(stored(QStringLiteral("feeRecords")).size(), 3);
}

}  // namespace
}  // namespace lorvane::test
