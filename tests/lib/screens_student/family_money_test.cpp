// The fee balance over all of a student's records, the grades' fee lock that
// follows it, and the parent's fees page: payment links through the real
// callable, term bills and receipts read back.
#include "family_fixture.h"

#include "lib/screens/parent/parent_fees_screen.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/shared/family/fee_position.h"
#include "lib/screens/shared/family/payment_link_button.h"
#include "lib/screens/student/student_grades_screen.h"
#include "lib/screens/student/student_home_screen.h"
#include "lib/screens/shared/settings_kit.h"
#include "lib/services/student_data_service.h"
#include "lib/widgets/accessible_controls.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

namespace lorvane::test {
namespace {

class FamilyMoneyTest : public FamilyFixture {};

// What the Tab key reaches in `page`, in its order, as a screen reader names
// each stop.
QStringList tabStops(QWidget *page)
{
    // The focus chain is a ring through the whole window, so the walk ends when it is back at
    // `page`, and widgets outside the page are passed over.
    QStringList names;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        // A widget with a focus proxy is skipped because the focus goes to the proxy. Disabled and
        // hidden widgets, and those that Tab does not reach, are no stops either.
        if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible() ||
            w->focusProxy())
            continue;
        if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w))
            names << face->text(QAccessible::Name);
    }
    return names;
}


TEST_F(FamilyMoneyTest, BalanceCountsEveryRecordInWholePesewas)
{
    struct Case {
        const char *name;
        QList<double> fees;
        QList<std::pair<double, QString>> payments;
        qint64 outstanding;  // pesewas
        int percent;
    };
    // "One pesewa more" is 150000 of 150001 pesewas, which rounds to 100 percent while a debt
    // remains. 100 of 600 is 16.7 percent, shown as 17. 999.996 rounds to 100000 pesewas and
    // leaves nothing owed. 0.1 + 0.2 is not exactly 0.3 as doubles, but 10 + 20 pesewas is exactly
    // 30.
    const QList<Case> cases{
        {"paid exactly", {1000.0, 500.0}, {{1500.0, "verified"}}, 0, 100},
        {"one pesewa more", {1000.0, 500.0, 0.01}, {{1500.0, "verified"}}, 1, 100},
        {"pending and failed do not count", {800.0}, {{300.0, "pending"}, {200.0, "failed"}}, 80000, 0},
        {"paid status on a fee counts in full", {600.0}, {{100.0, "verified"}}, 50000, 17},
        {"overpaid", {100.0}, {{150.0, "verified"}}, -5000, 100},
        {"a rounding residue is no debt", {1000.0}, {{999.996, "verified"}}, 0, 100},
        {"tenths add up exactly", {0.1, 0.2}, {{0.3, "verified"}}, 0, 100},
    };
    signIn(QStringLiteral("accountant"));
    for (const Case &c : cases) {
        // A student for each case keeps the records of one case out of the next one's balance.
        const QString student = addStudent(QString::fromLatin1(c.name));
        // Each fee is marked paid on purpose: only verified payments may lower the balance,
        // whatever a fee says of itself.
        for (double fee : c.fees)
            addFee(student, fee, {{"status", "paid"}});
        for (const auto &[amount, status] : c.payments)
            addPayment(student, amount, status);
        const FeeBalance balance = await(StudentDataService::feeBalance("A", student));
        EXPECT_EQ(balance.outstandingPesewas(), c.outstanding) << c.name;
        EXPECT_EQ(balance.paidPercent(), c.percent) << c.name;
        // An overpayment gives a negative balance and 100 percent, and counts as owing nothing.
        EXPECT_EQ(balance.owes(), c.outstanding > 0) << c.name;
    }
}

TEST_F(FamilyMoneyTest, BalanceReachesPastTheNewestFiftyRecords)
{
    signIn(QStringLiteral("accountant"));
    const QString student = addStudent("Kofi");
    // 60 fees of 10.00 make 60000 pesewas, and 60 payments cover them.
    for (int i = 0; i < 60; ++i)
        addFee(student, 10.0);
    for (int i = 0; i < 60; ++i)
        addPayment(student, 10.0, "verified");
    const FeeBalance balance = await(StudentDataService::feeBalance("A", student));
    // The zero balance would not show a cut at fifty records, as 50 fees against 50 payments give
    // zero too. The count and the fee total do.
    EXPECT_EQ(balance.feeRecordCount, 60);
    EXPECT_EQ(balance.feesPesewas, 60000);
    EXPECT_EQ(balance.outstandingPesewas(), 0);
}

TEST_F(FamilyMoneyTest, GradesLockWhileMoneyIsOwedAndOpenOnceVerified)
{
    const QString uid = signIn(QStringLiteral("student"));
    const QString student = addStudent("Akua", {{"userId", uid}});
    addGrade(student, "Mathematics", "1", Value(72), Value("A1"));
    // The fees come to 1500.01 against 1500 paid, so a single pesewa holds the lock.
    addFee(student, 1500.0);
    addFee(student, 0.01);
    addPayment(student, 1500.0, "verified");

    installAccessibleControls();
    auto *screen = new StudentGradesScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->face() == GradesView::Face::Locked; }));
    EXPECT_TRUE(screen->shownTexts().contains("₵0.01"));
    // Nothing of the grades is drawn behind the card.
    EXPECT_FALSE(screen->shownTexts().contains("Mathematics"));
    ASSERT_NE(screen->goToFeesButton(), nullptr);
    // A screen reader hears why: the balance and the reason are stops, and
    // the button the page opens on says both.
    const QStringList locked = tabStops(screen);
    // The caption and its figure are one stop, so they are heard together.
    EXPECT_TRUE(locked.contains("Outstanding Balance: ₵0.01")) << locked.join(" | ").toStdString();
    EXPECT_TRUE(locked.contains("Complete payment to view your grades.")) << locked.join(" | ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(screen->goToFeesButton())->text(QAccessible::Description),
              "Outstanding Balance: ₵0.01. Complete payment to view your grades.");
    QTest::mouseClick(screen->goToFeesButton(), Qt::LeftButton);
    // The grades page is the first entry of the navigator, so a count of two means that the button
    // opened another page on top.
    EXPECT_TRUE(waitUntil([&] { return window.navigator->count() == 2; }));
    window.navigator->maybePop();

    // The pesewa is paid: the lock lifts without any action.
    addPayment(student, 0.01, "verified");
    // The screen is the one made before the payment and nothing on it is pressed, so the change
    // has to come from the screen following the store.
    ASSERT_TRUE(waitUntil([&] { return screen->face() == GradesView::Face::Grades; }));
    EXPECT_TRUE(screen->shownTexts().contains("Mathematics"));
    EXPECT_TRUE(screen->shownTexts().contains("72%"));
    // The term filter is reached with Tab, as one choice of four.
    const QStringList open = tabStops(screen);
    EXPECT_TRUE(open.contains("Term 1")) << open.join(" | ").toStdString();
    for (QAbstractButton *chip : screen->findChildren<QAbstractButton *>(QStringLiteral("termChip")))
        EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->role(), QAccessible::RadioButton);
}

// Only what is due locks the grades, and the home tells no more than the
// Grades page shows.
TEST_F(FamilyMoneyTest, OnlyWhatIsDueLocksTheGradesAndTheHomesAverage)
{
    const QDateTime now(QDate(2026, 10, 5), QTime(9, 0));
    setClock(std::make_shared<ManualClock>(now.toUTC()));
    struct Case {
        const char *name;
        QList<ValueMap> fees;  // fields of each fee record besides the student
        double paid;
        bool locked;
    };
    // The due day may be a text day or a timestamp; the cases below use both.
    const auto dueOn = [](double amount, Value due) { return ValueMap{{"amount", amount}, {"dueDate", due}}; };
    // A fee counts from its due day on, today included, and a fee without a due day counts at
    // once. In the last two cases 100 is due and 160 is not yet: paying 100 opens the grades
    // although 160 is still unpaid, and paying 99 leaves 1 due and keeps them locked.
    const QList<Case> cases{
        {"a levy of next term, not yet due", {dueOn(160.0, "2027-01-15")}, 0.0, false},
        {"due yesterday", {dueOn(160.0, "2026-10-04")}, 0.0, true},
        {"due today", {dueOn(160.0, "2026-10-05")}, 0.0, true},
        {"no due day", {{{"amount", 50.0}}}, 0.0, true},
        {"due at a moment still to come", {dueOn(160.0, Value(cloud::Timestamp::fromDateTime(now.addDays(3))))}, 0.0,
         false},
        {"what is due is paid, the rest not yet due", {dueOn(100.0, "2026-09-10"), dueOn(160.0, "2027-01-15")}, 100.0,
         false},
        {"part of what is due is unpaid", {dueOn(100.0, "2026-09-10"), dueOn(160.0, "2027-01-15")}, 99.0, true},
    };
    const QString uid = signIn(QStringLiteral("student"));
    for (const Case &c : cases) {
        // The same account is linked to each case's student in turn, which works only because the
        // link is removed at the end of the round.
        const QString student = addStudent(QString::fromLatin1(c.name), {{"userId", uid}});
        addGrade(student, "Mathematics", "1", Value(72), Value("A1"));
        // The map is passed as the extra fields as well, which is how the due day reaches the
        // record; the amount is written again with the same value.
        for (const ValueMap &fee : c.fees)
            addFee(student, fee.value("amount"), fee);
        if (c.paid > 0)
            addPayment(student, c.paid, "verified");
        auto *grades = new StudentGradesScreen;
        TestWindow window(grades);
        auto *home = new StudentHomeScreen;
        // The home lies on top of the grades page in one window, so both are checked against the
        // same records.
        window.navigator->push(home);
        EXPECT_TRUE(waitUntil([&] {
            return grades->face() == (c.locked ? GradesView::Face::Locked : GradesView::Face::Grades);
        })) << c.name;
        QLabel *average = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // The tile is found by its accessible name, as the value labels share one object name.
            for (QLabel *value : home->findChildren<QLabel *>("statValue"))
                if (value->accessibleName() == "TERM AVG")
                    average = value;
            // An average shown here while the Grades page is locked would give away what the lock
            // holds back.
            return average && average->text() == (c.locked ? "Locked" : "72%");
        })) << c.name << ": " << (average ? average->text().toStdString() : "no tile");
        // Unlinks this student, so the next round's student is the only one that names the
        // account.
        await(runtime_->server()->update(DocumentPath({"schools", "A", "students", student}), {{"userId", Value()}}));
    }
}

// One bill per term, however the fee records name it, and a fee made in a
// term belongs to it even when it falls due in the next.
TEST_F(FamilyMoneyTest, OneBillPerTermWhateverItsFeesCallIt)
{
    const auto made = [](const QDate &day) { return Value(cloud::Timestamp::fromDateTime(day.startOfDay())); };
    // "2", "Term 2" and "Second Term" are one term, and " term 1 " is read without regard to its
    // spaces and case. The school fee names neither term nor year: made in November 2026 it
    // belongs to Term 1, although its due day in January falls in the next term. "Annual" is no
    // numbered term and gets a bill of its own.
    const QList<FirestoreDoc> fees{
        FirestoreDoc("exam", {{"name", "Exam Fee"}, {"amount", 50.0}, {"term", "2"}, {"academicYear", "2026/2027"}}),
        FirestoreDoc("levy", {{"name", "ICT Levy"}, {"amount", 100.0}, {"term", "Term 2"}, {"academicYear", "2026/2027"}}),
        FirestoreDoc("sports", {{"name", "Sports Levy"}, {"amount", 60.0}, {"term", "Second Term"},
                                {"academicYear", "2026/2027"}}),
        // Made in the first term with the program's default due day, in January.
        FirestoreDoc("school", {{"name", "School Fees (First Term)"}, {"amount", 350.0},
                                {"createdAt", made(QDate(2026, 11, 2))}, {"dueDate", "2027-01-16"}}),
        FirestoreDoc("pta", {{"name", "PTA"}, {"amount", 20.0}, {"term", " term 1 "}, {"academicYear", "2026/2027"}}),
        FirestoreDoc("annual", {{"name", "Insurance"}, {"amount", 30.0}, {"term", "Annual"}, {"academicYear", "2026/2027"}}),
    };
    QStringList bills;
    // The bills come in the order in which their terms first appear in `fees`, here Term 2 before
    // Term 1.
    for (const FeesView::TermBill &bill : FeesView::termBills(fees)) {
        QStringList ids;
        for (const FirestoreDoc &fee : bill.fees)
            ids << fee.id();
        bills << FeesView::billTitle(bill) + ": " + ids.join(",");
    }
    EXPECT_EQ(bills, QStringList({QString::fromUtf8("Term 2 · 2026/2027: exam,levy,sports"),
                                  QString::fromUtf8("Term 1 · 2026/2027: school,pta"),
                                  QString::fromUtf8("Annual · 2026/2027: annual")}));

    // The home goes by the term the school's term dates name.
    struct Case {
        QString stored;
        QDate today;
        QString term;
    };
    // A term stored at the school wins over the date: "2" holds in October, which by the date
    // would be Term 1. An empty entry, or one that names no term such as "later", leaves it to the
    // date: October gives 1, February 2 and June 3.
    for (const Case &c : {Case{"2", QDate(2026, 10, 5), "2"}, Case{"Term 3", QDate(2026, 10, 5), "3"},
                          Case{"", QDate(2026, 10, 5), "1"}, Case{"", QDate(2027, 2, 1), "2"},
                          Case{"later", QDate(2027, 6, 1), "3"}}) {
        const FirestoreDoc school("A", {{"currentTerm", c.stored}});
        EXPECT_EQ(StudentDataService::currentTerm(school, c.today), c.term) << c.stored.toStdString();
    }
}

TEST_F(FamilyMoneyTest, TheHomesTermIsTheSchools)
{
    setClock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 10, 5), QTime(9, 0)).toUTC()));
    // Term 2 is stored while the clock says October, so a home that went by the date would show
    // Term 1.
    seed(DocumentPath({"schools", "A"}), {{"name", "Accra Basic"}, {"status", "active"}, {"currentTerm", "2"}});
    const QString uid = signIn(QStringLiteral("parent"));
    const QString child = addStudent("Abena", {{"parentUserId", uid}});
    // The two scores tell the possible mistakes apart: Term 1 alone would give 40% and both terms
    // together 60%; only Term 2 gives 80%.
    addGrade(child, "Science", "1", Value(40), Value("E8"));
    addGrade(child, "Science", "2", Value(80), Value("A1"));
    auto *home = new ParentHomeScreen;
    TestWindow window(home);
    // Gives an empty text while the tile is missing, so the wait goes on.
    const auto tile = [&](const QString &caption) {
        for (QLabel *value : home->findChildren<QLabel *>("statValue"))
            if (value->accessibleName() == caption)
                return value->text();
        return QString();
    };
    EXPECT_TRUE(waitUntil([&] { return tile("TERM") == "2" && tile("TERM AVG") == "80%"; }))
        << tile("TERM").toStdString() << " " << tile("TERM AVG").toStdString();
}

TEST_F(FamilyMoneyTest, NoGradesNeverLock)
{
    const QString uid = signIn(QStringLiteral("student"));
    const QString student = addStudent("Yaw", {{"userId", uid}});
    // 900 is owed, but there are no grades to hold back: the page says that none are published
    // instead of asking for money.
    addFee(student, 900.0);
    auto *screen = new StudentGradesScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->face() == GradesView::Face::Empty; }));
    EXPECT_TRUE(screen->shownTexts().contains("No published grades yet for any term"));
}

TEST_F(FamilyMoneyTest, PaymentLinkIsRefusedWithTheServersMessageAndResetsForAnotherChild)
{
    const QString uid = signIn(QStringLiteral("parent"));
    const QString first = addStudent("Esi", {{"parentUserId", uid}});
    const QString second = addStudent("Kwame", {{"parentUserId", uid}});
    // The amounts differ, so the request on the server tells which child it was made for.
    addFee(first, 250.0);
    addFee(second, 100.0);

    auto *screen = new ParentFeesScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->paymentLink() != nullptr; }));
    // The same button is read again after the child changes further down, so the page has to keep
    // it through the change and reset its state.
    PaymentLinkButton *link = screen->paymentLink();
    // Without a choice the first child in the query's order shows.
    const QString shown = screen->position()->studentId();
    const QString other = shown == first ? second : first;
    QTest::mouseClick(link->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return link->message().has_value(); }));
    // No payment provider is connected: the server says so and the button can be pressed again.
    EXPECT_EQ(*link->message(), QStringLiteral("Payment links are not sent: no payment service is connected."));
    // A refusal must not leave the button busy or marked as sent.
    EXPECT_EQ(link->state(), PaymentLinkButton::State::Idle);
    EXPECT_TRUE(link->button()->isEnabled());
    // The request reached the server for the shown child and the unrounded balance.
    const auto requests = await(runtime_->server()->get(cloud::Query::collection(cloud::CollectionPath::root("paymentLinkRequests")))).documents;
    // One press makes one request, and it is recorded on the server although it was refused.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().data.value("studentId"), Value(shown));
    EXPECT_EQ(requests.first().data.value("amountGhs"), Value(shown == first ? 250.0 : 100.0));

    // A sent link belongs to its child: the next child starts idle.
    CloudFunctions::setInvoker([](const QString &, const QString &, const ValueMap &) {
        return QtFuture::makeReadyFuture(ValueMap{});
    });
    QTest::mouseClick(link->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return link->state() == PaymentLinkButton::State::Sent; }));
    EXPECT_EQ(link->label(), QStringLiteral("Link Sent"));
    selectedChildIdProvider().set(other);
    // The new child's position has to settle first; until then the button could still show the
    // state of the child before.
    ASSERT_TRUE(waitUntil([&] { return screen->position()->studentId() == other && screen->position()->settled(); }));
    processEvents();
    EXPECT_EQ(link->state(), PaymentLinkButton::State::Idle);
    EXPECT_FALSE(link->message().has_value());
}

// Fee records and payments show what the school's staff entered, whichever
// form they came through.
TEST_F(FamilyMoneyTest, FeesAndPaymentsShowWhatTheCashierEntered)
{
    const QString uid = signIn(QStringLiteral("parent"));
    const QString child = addStudent("Abena", {{"parentUserId", uid}});
    // A class bill names its fee in `description`, batch billing in `feeName`.
    addFee(child, 700.0, {{"name", Value()}, {"feeName", "School Fees (Per Term)"}});
    // The name is blanked because addFee would store "Tuition", which would hide whether the
    // description is used.
    addFee(child, 50.0, {{"name", Value()}, {"description", "PTA Dues"}});
    // With no name, fee name or description, the category is what is left to call it by.
    addFee(child, 20.0, {{"name", Value()}, {"category", "sports"}});
    addPayment(child, 200.0, "verified", {{"receiptNumber", "RCP-00101"}});
    // A mobile payment without a receipt number is known by its transaction id.
    addPayment(child, 100.0, "verified", {{"method", "mobile_money"}, {"transactionId", "MP250101.1234.A56789"}});
    // Carries a reference and a receipt number; the reference is the one looked for on the page.
    addPayment(child, 75.0, "verified", {{"reference", "MM-881"}, {"receiptNumber", "RCP-00102"}});
    addPayment(child, 10.0, "verified", {{"reference", "  "}});

    installAccessibleControls();
    auto *screen = new ParentFeesScreen;
    TestWindow window(screen);
    // The payments arrive apart from the fees, so all four are awaited before the stops are
    // collected. The fees make 700 + 50 + 20 = 770 and the payments 200 + 100 + 75 + 10 = 385,
    // which leaves 385 owed.
    ASSERT_TRUE(waitUntil([&] {
        return screen->face() == FeesView::Face::Fees && screen->position()->settled()
               && screen->position()->payments() && screen->position()->payments()->size() == 4;
    }));
    // Every figure is reached with Tab and read whole: the balance, the
    // totals, each fee, each payment, each term's bill.
    const QStringList stops = tabStops(screen);
    // An empty `start` matches each stop, so then the amount alone decides.
    const auto reached = [&](const QString &start, const QString &amount) {
        return std::any_of(stops.cbegin(), stops.cend(), [&](const QString &stop) {
            return stop.startsWith(start) && stop.contains(amount);
        });
    };
    EXPECT_TRUE(stops.contains("Abena's outstanding balance: ₵385.00")) << stops.join(" | ").toStdString();
    // The page's group says the balance as the focus enters it, whatever control takes the focus.
    QAccessibleInterface *body = QAccessible::queryAccessibleInterface(screen->findChild<QWidget *>("familyBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->role(), QAccessible::Grouping);
    EXPECT_EQ(body->text(QAccessible::Name), "Abena's outstanding balance: ₵385.00");
    EXPECT_TRUE(stops.contains("Total fees: ₵770.00")) << stops.join(" | ").toStdString();
    EXPECT_TRUE(stops.contains("Total paid: ₵385.00")) << stops.join(" | ").toStdString();
    EXPECT_TRUE(reached("PTA Dues", ": ₵50.00")) << stops.join(" | ").toStdString();
    EXPECT_TRUE(reached(QString(), ": ₵200.00, verified")) << stops.join(" | ").toStdString();
    // The three fees share addFee's term and year, so they stand on one bill of 770.
    EXPECT_TRUE(reached(QString(), ": Total due: ₵770.00")) << stops.join(" | ").toStdString();
    const QStringList shown = screen->shownTexts();
    for (const char *expected : {"School Fees (Per Term)", "PTA Dues", "sports", "RCP-00101", "MP250101.1234.A56789",
                                 "MM-881"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    // Asks for an entry that is exactly "Fee", as a fee with no name found for it would read;
    // longer texts with the word in them do not match.
    EXPECT_FALSE(shown.contains("Fee"));
    // A blank reference is none: the payment is named by its id.
    const QList<FirestoreDoc> &payments = *screen->position()->payments();
    // The record still holds the two spaces as entered; it is the page that has to treat them as
    // no reference.
    const auto blank = std::find_if(payments.cbegin(), payments.cend(),
                                    [](const FirestoreDoc &p) { return p.strOr("reference") == "  "; });
    ASSERT_NE(blank, payments.cend());
    EXPECT_TRUE(shown.contains("Payment " + blank->id().left(8)));

    // The receipt carries the number the cashier wrote, as the school's own receipt does.
    const auto cash = std::find_if(payments.cbegin(), payments.cend(),
                                   [](const FirestoreDoc &p) { return p.strOr("receiptNumber") == "RCP-00101"; });
    ASSERT_NE(cash, payments.cend());
    // The number is taken as written; one made up from the payment would not match the receipt the
    // family already has.
    EXPECT_EQ(DocumentExport::receiptNumberFor(*cash), "RCP-00101");
}

// A payment arriving while the parent reads a figure makes the page anew: the
// focus stays on that figure, not on the sidebar the hidden page handed it to.
TEST_F(FamilyMoneyTest, ThePageMadeAnewKeepsTheFocusOnTheFigureBeingRead)
{
    const QString uid = signIn(QStringLiteral("parent"));
    const QString child = addStudent("Abena", {{"parentUserId", uid}});
    addFee(child, 700.0, {{"description", "School Fees"}});
    addPayment(child, 200.0, "verified");
    installAccessibleControls();
    auto *screen = new ParentFeesScreen;
    TestWindow window(screen);
    // Gives -1 until the page is filled, so a page still loading is not taken for one with no
    // payments.
    const auto payments = [&] {
        return screen->face() == FeesView::Face::Fees && screen->position()->settled()
                       && screen->position()->payments()
                   ? int(screen->position()->payments()->size())
                   : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return payments() == 1; }));
    QWidget *figure = nullptr;
    // The total of the fees stays ₵700.00 when a payment arrives, so its name can be compared
    // before and after. The balance would not do: it drops from 500 to 400.
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && w->accessibleName().startsWith("Total fees"))
            figure = w;
    }
    ASSERT_NE(figure, nullptr);
    // Copied now, because the widget may be gone once the page is made anew.
    const QString name = figure->accessibleName();
    figure->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == figure; }));

    addPayment(child, 100.0, "verified");
    ASSERT_TRUE(waitUntil([&] { return payments() == 2; }));
    processEvents();
    QWidget *now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr) << "the focus went nowhere";
    EXPECT_TRUE(screen->isAncestorOf(now)) << now->metaObject()->className();
    EXPECT_EQ(now->accessibleName(), name);
    // Compares the addresses only; `figure` must not be used in any other way from here on.
    EXPECT_NE(now, figure) << "the page was made anew";
}

TEST_F(FamilyMoneyTest, TermBillAndReceiptReadBack)
{
    // The texts are read back with this tool, so without it the test is skipped rather than
    // failed.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString uid = signIn(QStringLiteral("parent"));
    const QString child = addStudent("Abena", {{"parentUserId", uid}});
    // Both payments were allocated to Tuition; the second, as the program
    // records payments, carries no year or term.
    addFee(child, 700.0, {{"name", "Tuition"}, {"paid", 450.0}, {"status", "partial"}});
    // Together with Tuition this makes 1,000 due, of which the fee records say 450 was paid.
    addFee(child, 300.0, {{"name", "Feeding"}});
    addPayment(child, 400.0, "verified", {{"academicYear", "2025/2026"}, {"term", "1"}, {"reference", "MM-881"}});
    addPayment(child, 50.0, "verified");

    auto *screen = new ParentFeesScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->face() == FeesView::Face::Fees && screen->position()->settled(); }));
    // Opens a preview, turns its PDF into text and closes it again. The closing matters: each run
    // waits for two pages, so one left open would meet that count before the next had opened.
    const auto readBack = [&](const std::function<void()> &open) {
        open();
        EXPECT_TRUE(waitUntil([&] { return window.navigator->count() == 2; }));
        auto *page = qobject_cast<DocumentPreviewPage *>(window.navigator->currentWidget());
        EXPECT_NE(page, nullptr);
        // Returns by hand because the fatal assertions of googletest work only in functions that
        // return nothing.
        if (!page)
            return QString();
        EXPECT_TRUE(waitUntil([&] { return !page->document().isEmpty(); }));
        QTemporaryFile file;
        EXPECT_TRUE(file.open());
        file.write(page->document());
        // The tool reads the file by name as another process, so buffered bytes have to be written
        // out first.
        file.flush();
        QProcess pdftotext;
        // "-layout" keeps the columns in place and "-" sends the text to the standard output,
        // which is read below.
        pdftotext.start("pdftotext", {"-layout", file.fileName(), "-"});
        EXPECT_TRUE(pdftotext.waitForFinished(kHangDeadlineMs));
        window.navigator->maybePop();
        return QString::fromUtf8(pdftotext.readAllStandardOutput());
    };
    const QList<FeesView::TermBill> bills = FeesView::termBills(*screen->position()->feeRecords());
    ASSERT_EQ(bills.size(), 1);
    const QString bill = readBack([&] { screen->previewBill(bills.first()); });
    EXPECT_TRUE(bill.contains("TERM FEE BILL"));
    EXPECT_TRUE(bill.contains("MENSAH, Abena"));
    EXPECT_TRUE(bill.contains("Feeding"));
    EXPECT_TRUE(bill.contains("Accra Basic"));
    // Only the payment of 400 names this term. A bill that counted payments by their term would
    // show 400 paid and 600 left, while the fee's own `paid` field gives 450 and 550.
    EXPECT_TRUE(bill.contains("450.00")) << bill.toStdString();  // what the fee records say was paid
    EXPECT_TRUE(bill.contains("550.00")) << bill.toStdString();  // 1,000 due less 450

    const QList<FirestoreDoc> &payments = *screen->position()->payments();
    const auto verified = std::find_if(payments.cbegin(), payments.cend(),
                                       [](const FirestoreDoc &p) { return p.strOr("reference") == "MM-881"; });
    ASSERT_NE(verified, payments.cend());
    // The chosen payment is the one with a year and a term. Its receipt has to carry the same
    // number that receiptNumberFor() gives.
    const QString receipt = readBack([&] { screen->previewReceipt(*verified); });
    EXPECT_TRUE(receipt.contains("OFFICIAL PAYMENT RECEIPT"));
    EXPECT_TRUE(receipt.contains(DocumentExport::receiptNumberFor(*verified)));
    EXPECT_TRUE(receipt.contains("Basic 4"));
}

// The accountant's billing stores a fee's name and due day but no year or
// term: the bill names both, from the due day, and the fee by its name.
TEST_F(FamilyMoneyTest, ABillAsTheAccountantStoresItNamesItsTermAndFee)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString uid = signIn(QStringLiteral("parent"));
    const QString child = addStudent("Abena", {{"parentUserId", uid}});
    // The three fields that addFee fills by itself are blanked. The due day of 1 October 2026 is
    // then what places the fee in Term 1 of 2026/2027.
    addFee(child, 120.0, {{"name", Value()}, {"term", Value()}, {"academicYear", Value()},
                          {"feeName", "Building Levy"}, {"category", "primary"}, {"dueDate", "2026-10-01"}});

    auto *screen = new ParentFeesScreen;
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->face() == FeesView::Face::Fees && screen->position()->settled(); }));
    const QList<FeesView::TermBill> bills = FeesView::termBills(*screen->position()->feeRecords());
    ASSERT_EQ(bills.size(), 1);
    EXPECT_EQ(FeesView::billTitle(bills.first()), QStringLiteral("Term 1 · 2026/2027"));

    // The preview saves a copy under the page's name, not "document.pdf".
    QString offeredName;
    // The factory is shared by all preview pages and this one writes to a local variable, so it is
    // taken out again below. It hands back a plain widget and only notes the file name.
    DocumentPreviewPage::setPreviewFactory(
        [&](printing::DocumentBuilder, const printing::PreviewOptions &options, QWidget *parent) {
            offeredName = options.fileName;
            return new QWidget(parent);
        });
    screen->previewBill(bills.first());
    ASSERT_TRUE(waitUntil([&] { return window.navigator->count() == 2; }));
    auto *page = qobject_cast<DocumentPreviewPage *>(window.navigator->currentWidget());
    ASSERT_NE(page, nullptr);
    // The document is built even though the widget that would show it has been replaced, so its
    // text can still be checked.
    ASSERT_TRUE(waitUntil([&] { return !page->document().isEmpty(); }));
    DocumentPreviewPage::setPreviewFactory({});
    EXPECT_EQ(offeredName, QStringLiteral("Term Bill.pdf"));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(page->document());
    file.flush();
    QProcess pdftotext;
    // Run without "-layout", as only phrases are looked for and not columns.
    pdftotext.start("pdftotext", {file.fileName(), "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(kHangDeadlineMs));
    const QString bill = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The printed bill joins term and year with a dash, where the title on the page uses a dot.
    EXPECT_TRUE(bill.contains(QStringLiteral("Term 1 — 2026/2027"))) << bill.toStdString();
    // The name comes from `feeName`; the category "primary" says nothing of what the fee is for.
    EXPECT_TRUE(bill.contains(QStringLiteral("Building Levy"))) << bill.toStdString();
    EXPECT_FALSE(bill.contains(QStringLiteral("Fee charge"))) << bill.toStdString();
    EXPECT_FALSE(bill.contains(QStringLiteral("— —"))) << bill.toStdString();
}

}  // namespace
}  // namespace lorvane::test
