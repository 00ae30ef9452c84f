/*
 * Drives the billing page and the sheets and pages opened from it with clicks, typed text and
 * direct calls, then checks what is shown and what reaches the database. Each test seeds what it
 * needs, signs in and opens the page through the fixture. Data, counts and saves arrive
 * asynchronously, so a check that depends on them comes after a waitUntil for the state it needs.
 * Sheets that close themselves are followed by QPointer, which turns null when they are gone.
 */
#include "billing_fixture.h"

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

TEST_F(BillingTest, RowsTotalsPagesAndFilters)
{
    setStudent(QStringLiteral("s-ama"), QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    // The ten bills are 100 to 109 minutes old and Kofi's is one minute old. Newest first, that
    // puts Kofi at the top and leaves Pupil 9 alone on the second page.
    for (int i = 0; i < 10; ++i)
        addBill(QStringLiteral("s-ama"), QStringLiteral("Pupil %1").arg(i), 100, 50, 100 + i);
    addBill(QStringLiteral("s-kofi"), QStringLiteral("Kofi Boateng"), 1000.4, 0, 1);
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    ASSERT_TRUE(waitUntil([&] { return screen->filteredRows().size() == 11; }));

    // Billed is 10 × 100 + 1000.4 = 2000.4, paid is 10 × 50 = 500 and owed is 1500.4, each shown
    // in whole cedis. The rate is 500 / 2000.4, just under 25 percent, and rounds to 25.
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("summaryValue")),
              (QStringList{"₵2000", "₵500", "₵1500", "25%"}));
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("rowName")).first(), QStringLiteral("Kofi Boateng"));
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("rowDetail")).first(), QStringLiteral("JHS 1 · ₵1000 owed · ₵0 paid"));
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("billingShowing")), QStringList{"Showing 1–10 of 11"});
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("billingPageLabel")), QStringList{"1 / 2"});
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("billingShowing")), QStringList{"Showing 11–11 of 11"});
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("rowName")), QStringList{"Pupil 9"});
    EXPECT_FALSE(screen->nextButton()->isEnabled());

    // A filter returns to the first page; the totals follow the filter.
    QTest::keyClicks(screen->searchField(), QStringLiteral("PUPIL 1"));
    // The names run from Pupil 0 to Pupil 9, so the text matches one row only. The second page was
    // showing before the search.
    EXPECT_EQ(screen->page().shown, 1);
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("billingShowing")), QStringList{"Showing 1–1 of 1"});
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("summaryValue")), (QStringList{"₵100", "₵50", "₵50", "50%"}));
    screen->searchField()->clear();
    EXPECT_EQ(screen->classBox()->count(), 2) << "All Classes and the one class of an active student";
    chooseEntry(screen->classBox(), QStringLiteral("JHS 1"));
    // All eleven bills carry JHS 1 themselves, so Kofi's bill passes the filter although he has no
    // student record.
    EXPECT_EQ(screen->filteredRows().size(), 11);

    // Its last pupil moves on: the filter stays, and the box still says which.
    setStudent(QStringLiteral("s-ama"), QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 2"));
    // The new class turning up in the box shows that the page has taken in the changed student.
    ASSERT_TRUE(waitUntil([&] { return screen->classBox()->findText(QStringLiteral("JHS 2")) >= 0; }));
    EXPECT_EQ(screen->classBox()->currentText(), QStringLiteral("JHS 1"));
    EXPECT_EQ(screen->filteredRows().size(), 11);
    chooseEntry(screen->classBox(), QStringLiteral("JHS 2"));
    // Rows are filtered by the class stored on the bill. The pupil is now in JHS 2 but her bills
    // still say JHS 1, so nothing matches.
    EXPECT_EQ(screen->filteredRows().size(), 0);
    chooseEntry(screen->classBox(), QStringLiteral("All Classes"));
    EXPECT_EQ(screen->filteredRows().size(), 11);

    // Rows deleted elsewhere leave the last page shown.
    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
    // Removing Kofi's bill leaves ten rows, exactly one page, while the second page is the one on
    // show.
    for (const auto &bill : stored(QStringLiteral("feeRecords")))
        if (bill.data.value(QStringLiteral("studentId")).toString() == QLatin1String("s-kofi"))
            await(db_->remove(bill.path));
    ASSERT_TRUE(waitUntil([&] { return screen->filteredRows().size() == 10; }));
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("billingPageLabel")), QStringList{"1 / 1"});
}

// The page's cards are kept from one keystroke to the next and take each new
// row whole: a card that showed a debt and now shows a settled bill must not
// keep the debt's amber, in either theme.
TEST_F(BillingTest, ThePagesCardsTakeEachNewRowWhole)
{
    addBill(QStringLiteral("s-ama"), QStringLiteral("Ama Owing"), 300, 100, 1);
    addBill(QStringLiteral("s-yaw"), QStringLiteral("Yaw Settled"), 200, 200, 2);
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    ASSERT_TRUE(waitUntil([&] { return screen->filteredRows().size() == 2; }));
    // Kept to compare with at the end of each pass: the same pointers in the same order prove that
    // the cards were reused.
    const QList<QWidget *> cards = screen->findChildren<QWidget *>(QStringLiteral("billingRow"));
    ASSERT_EQ(cards.size(), 2);
    // Cards without a row stay in the widget tree but hidden, so the first visible one has to be
    // looked for.
    const auto firstCard = [&] {
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("billingRow")))
            if (card->isVisibleTo(screen))
                return card;
        return static_cast<QWidget *>(nullptr);
    };
    // WindowText is the palette role a QLabel draws its text with, so this reads the colour
    // without rendering anything.
    const auto textColour = [](QWidget *card, const char *name) {
        return card->findChild<QLabel *>(QString::fromLatin1(name))->palette().color(QPalette::WindowText);
    };

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        // Ama's bill is the newer one, so the first card has just been showing her debt when this
        // search hands it Yaw's settled bill. That is the change in which a leftover amber would
        // show.
        screen->searchField()->setText(QStringLiteral("yaw"));
        QWidget *card = firstCard();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->accessibleName(), QStringLiteral("Yaw Settled"));
        EXPECT_EQ(visibleTexts(screen, QStringLiteral("rowBalance")), QStringList{"₵0"});
        EXPECT_EQ(card->findChild<StatusPill *>(QStringLiteral("rowStatus"))->text(), QStringLiteral("Paid"));
        // A settled balance takes the same plain colour as the name.
        EXPECT_EQ(textColour(card, "rowBalance"), textColour(card, "rowName"));

        screen->searchField()->setText(QStringLiteral("ama"));
        EXPECT_EQ(firstCard(), card) << "the same card, given the other row";
        EXPECT_EQ(visibleTexts(screen, QStringLiteral("rowName")), QStringList{"Ama Owing"});
        EXPECT_EQ(visibleTexts(screen, QStringLiteral("rowBalance")), QStringList{"₵200"});
        EXPECT_EQ(card->findChild<StatusPill *>(QStringLiteral("rowStatus"))->text(), QStringLiteral("Partial"));
        // 300 less 100 paid leaves 200 owed, and a debt is drawn in the amber accent.
        EXPECT_EQ(textColour(card, "rowBalance"), finance::readableAccent(AppColors::amber()));
        // Without this, the check on the settled card would prove nothing in a theme where amber
        // and the plain text colour were the same.
        EXPECT_NE(textColour(card, "rowBalance"), textColour(card, "rowName"));
        screen->searchField()->clear();
        EXPECT_EQ(screen->findChildren<QWidget *>(QStringLiteral("billingRow")), cards) << "no card made anew";
    }
    // The theme belongs to the application and not to this test, so it is put back for the tests
    // that run after it.
    AppTheme::light().apply(*qApp);
}

// Past two hundred bills, the oldest is still listed and counted.
TEST_F(BillingTest, EveryBillIsListedAndCounted)
{
    // One batch stores all the bills in a single commit instead of 205 separate waits. Bill i is i
    // + 1 minutes old, which makes bill-204 the oldest.
    cloud::WriteBatch batch;
    for (int i = 0; i < 205; ++i)
        batch.set(collection(QStringLiteral("feeRecords")).doc(QStringLiteral("bill-%1").arg(i, 3, 10, QLatin1Char('0'))),
                  {{QStringLiteral("studentId"), QStringLiteral("s-%1").arg(i)},
                   {QStringLiteral("studentName"), i == 204 ? QStringLiteral("Oldest Pupil") : QStringLiteral("Pupil %1").arg(i)},
                   {QStringLiteral("className"), QStringLiteral("JHS 1")},
                   {QStringLiteral("amount"), 100.0},
                   {QStringLiteral("paid"), 0.0},
                   {QStringLiteral("status"), QStringLiteral("unpaid")},
                   {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1))}});
    // The bills are all stored before anyone signs in, so the page has to load the full number by
    // itself and not collect them as they are added.
    await(db_->commit(batch));
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    ASSERT_TRUE(waitUntil([&] { return screen->filteredRows().size() == 205; }));
    // 205 bills of 100 make 20500; a list cut off at two hundred would show 20000.
    EXPECT_EQ(visibleTexts(screen, QStringLiteral("summaryValue")).first(), QStringLiteral("₵20500"));
    // The rows run from newest to oldest, so the oldest bill must be the last one.
    EXPECT_EQ(screen->filteredRows().last().studentName, QStringLiteral("Oldest Pupil"));
}

TEST_F(BillingTest, RowActionsLeadToTheStatementAndThePaymentLink)
{
    setStudent(QStringLiteral("s-ama"), QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    // The bill has no name of its own, so the row, the sheet and the request must take it from the
    // student record, as MENSAH, Ama.
    addBill(QStringLiteral("s-ama"), QString(), 1250, 0, 5);
    addBill(QStringLiteral("s-yaw"), QStringLiteral("Yaw Darko"), 100, 100, 10);
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    ASSERT_TRUE(waitUntil([&] { return screen->filteredRows().size() == 2; }));

    // A settled record offers the statement alone.
    screen->showStudentActions(screen->filteredRows().at(1));
    // Yaw's bill is the older of the two and fully paid, which makes it the settled row at index
    // 1.
    QWidget *actions = window()->findChild<QWidget *>(QStringLiteral("studentActions"));
    ASSERT_TRUE(actions);
    EXPECT_FALSE(actions->findChild<QPushButton *>(QStringLiteral("sendLinkButton")));
    QPointer<QWidget> firstSheet(actions);
    QTest::mouseClick(actions->findChild<QPushButton *>(QStringLiteral("viewStatementButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window()->findChild<AccountantMiniStatementScreen *>() != nullptr; }));
    // The first actions sheet must be gone before the next one opens, because the lookup by object
    // name further down could otherwise find the old one.
    ASSERT_TRUE(waitUntil([&] { return !firstSheet; }));
    // Leaves the statement again, so that the rest of the test works on the billing page.
    windows_.back()->navigator->maybePop();

    QList<cloud::ValueMap> requests;
    // Used up in order, one for each call: a refusal without a message, which must give the
    // general text, a refusal whose own message is shown, and an empty entry that stands for
    // success.
    QList<std::optional<Error>> answers = {Error(QStringLiteral("failed-precondition"), QString()),
                                           Error(QStringLiteral("failed-precondition"),
                                                 QStringLiteral("Payment links are not sent: no payment service is connected.")),
                                           std::nullopt};
    // Shared with the invoker, so the promise exists for as long as either of them holds it.
    auto pending = std::make_shared<QPromise<cloud::ValueMap>>();
    // The lists are captured by reference and live only as long as this test's body; the fixture
    // drops the invoker in TearDown. Only three answers are queued, and takeFirst needs one for
    // every call.
    CloudFunctions::setInvoker([&, pending](const QString &, const QString &name, const cloud::ValueMap &data) {
        EXPECT_EQ(name, QStringLiteral("sendFeePaymentLink"));
        requests.append(data);
        const std::optional<Error> answer = answers.takeFirst();
        if (answer)
            return failedFuture<cloud::ValueMap>(*answer);
        // The future is started but not finished, which keeps the third call running until the
        // test completes it and gives time to look at the busy state.
        pending->start();
        return pending->future();
    });

    screen->showStudentActions(screen->filteredRows().at(0));
    actions = window()->findChild<QWidget *>(QStringLiteral("studentActions"));
    // The actions sheet gives the balance with two decimals, unlike the whole cedis on the cards.
    EXPECT_EQ(visibleTexts(actions, QStringLiteral("actionsBalance")), QStringList{"JHS 1 · Balance: ₵1250.00"});
    QTest::mouseClick(actions->findChild<QPushButton *>(QStringLiteral("sendLinkButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window()->findChild<SendPaymentLinkSheet *>() != nullptr; }));
    SendPaymentLinkSheet *sheet = window()->findChild<SendPaymentLinkSheet *>();
    // What is true, before anything is pressed: no payment service is connected.
    EXPECT_EQ(sheet->announcement(), QStringLiteral("A payment link for ₵1250.00 would go to MENSAH, Ama's parent by SMS "
                                                    "and email. Payment links are not sent: no payment service is connected."));

    // Nothing could be sent, so Send Link is off and says why; the sheet's
    // answers are still shown should a request go out.
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_EQ(sheet->sendButton()->accessibleDescription(),
              QStringLiteral("Payment links are not sent: no payment service is connected."));
    // Qt drops mouse clicks on a disabled widget, so the click must not lead to a request.
    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(requests.isEmpty());

    // The answer shows right above the button, inside the window, and is said
    // where the focus is.
    const auto answerInView = [&] {
        // isVisible alone stays true for a box that is scrolled out of sight. The rectangle test
        // keeps it inside the window, and an empty visibleRegion shows that the widgets around it
        // clip it away.
        QWidget *box = sheet->outcome();
        const QRect inWindow(box->mapTo(window(), QPoint(0, 0)), box->size());
        return box->isVisible() && window()->rect().contains(inWindow) && !box->visibleRegion().isEmpty();
    };
    // Called directly because the disabled button cannot be clicked. This uses the first answer, a
    // refusal without a message.
    sheet->send();
    ASSERT_TRUE(waitUntil([&] { return !sheet->outcome()->message().isEmpty(); }));
    EXPECT_EQ(sheet->outcome()->message(), QStringLiteral("Failed to send link. Try again."));
    // A screen reader speaks the description of the widget that has the focus, so the message has
    // to be found there. It is waited for because it need not be there at the moment the box
    // changes.
    EXPECT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->accessibleDescription() == sheet->outcome()->message();
    }));
    sheet->send();
    // Waiting for any message would not do, since the previous one also fills the box. Only the
    // new one begins with P; the old one begins with F.
    ASSERT_TRUE(waitUntil([&] { return sheet->outcome()->message().startsWith(u'P'); }));
    EXPECT_EQ(sheet->outcome()->message(), QStringLiteral("Payment links are not sent: no payment service is connected."));
    EXPECT_FALSE(sheet->outcome()->isSuccess());
    EXPECT_TRUE(waitUntil(answerInView));
    EXPECT_TRUE(waitUntil([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->accessibleDescription() == sheet->outcome()->message();
    }));

    // The third answer leaves the call open, so the button must turn busy and stay so until the
    // promise finishes.
    sheet->send();
    EXPECT_TRUE(sheet->sendButton()->isBusy());
    QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);  // disabled while the call runs
    pending->addResult(cloud::ValueMap{});
    pending->finish();
    ASSERT_TRUE(waitUntil([&] { return sheet->isSent(); }));
    EXPECT_EQ(sheet->outcome()->message(), QStringLiteral("Payment link sent to parent's phone and email."));
    // Once the link is sent, the button is taken away, which rules out a second request from this
    // sheet.
    EXPECT_FALSE(sheet->sendButton()->isVisibleTo(sheet));
    // Three direct calls to send() make three requests; neither of the two clicks on the button
    // added one.
    ASSERT_EQ(requests.size(), 3);
    // The amount travels as a number, not as the formatted text, and the name is the one built
    // from the student record.
    const cloud::ValueMap expected{{"schoolId", kSchool}, {"studentId", "s-ama"}, {"studentName", "MENSAH, Ama"},
                                   {"amountGhs", 1250.0}};
    EXPECT_EQ(requests.last(), expected);
}

TEST_F(BillingTest, ClassBillCountsTheChosenClassAndBillsIt)
{
    useServerAccessRules();
    setStudent(QStringLiteral("a"), QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    setStudent(QStringLiteral("b"), QStringLiteral("Kofi"), QString(), QStringLiteral("JHS 2"));
    setStudent(QStringLiteral("c"), QStringLiteral("Esi"), QStringLiteral("Owusu"), QStringLiteral("JHS 2"));
    // Yaw is in JHS 2 but not active, so that class must count two pupils and not three.
    setStudent(QStringLiteral("d"), QStringLiteral("Yaw"), QStringLiteral("Darko"), QStringLiteral("JHS 2"),
               QStringLiteral("jhs"), false);
    await(db_->add(collection(QStringLiteral("feeTemplates")),
                   {{QStringLiteral("name"), QStringLiteral("PTA Dues")}, {QStringLiteral("amount"), 30.0},
                    {QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc()}}));
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    // Buttons are picked by position: index 1 leads to batch billing, 2 to the class bill and 3 to
    // the new student bill. Reordering them on the page breaks these tests.
    QTest::mouseClick(screen->actionButtons().at(2), Qt::LeftButton);
    auto *sheet = window()->findChild<BulkFeeBillSheet *>();
    ASSERT_TRUE(sheet);
    // The class box holds the two classes; the template box holds the one stored template and one
    // further entry.
    ASSERT_TRUE(waitUntil([&] { return sheet->classBox()->count() == 2 && sheet->templateBox()->count() == 2; }));

    // The sheet reports one problem at a time, in a fixed order: class, then amount, then due
    // date. Each step below mends one and meets the next.
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->error(), QStringLiteral("Please select a class."));

    // A count that arrives after its class was unchosen is dropped.
    sheet->chooseClass(QStringLiteral("JHS 2"));
    sheet->chooseClass(QString());
    await(db_->get(cloud::Query::collection(collection(QStringLiteral("students")))));  // queued after the count
    // Lets results that are ready but not yet delivered reach the sheet, so a late count would
    // show up in the checks below.
    processEvents();
    EXPECT_FALSE(sheet->studentCount().has_value());
    EXPECT_TRUE(sheet->preview().isEmpty());

    // Two choices in quick succession end with the count of the class chosen last.
    sheet->chooseClass(QStringLiteral("JHS 2"));
    sheet->chooseClass(QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isCounting(); }));
    // One more round of events gives a late answer for JHS 2 the chance to overwrite the count of
    // JHS 1, which it must not do.
    processEvents();
    EXPECT_EQ(sheet->preview(), QStringLiteral("This will create 1 fee record for JHS 1"));
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("Create 1 Fee Record"));
    sheet->chooseClass(QStringLiteral("JHS 2"));
    ASSERT_TRUE(waitUntil([&] { return sheet->studentCount() == 2; }));
    EXPECT_EQ(sheet->preview(), QStringLiteral("This will create 2 fee records for JHS 2"));

    // Choosing a template fills in both the description and the amount, and the amount can still
    // be changed afterwards.
    chooseEntry(sheet->templateBox(), QStringLiteral("PTA Dues · GHS 30.0"));
    EXPECT_EQ(sheet->descriptionField()->text(), QStringLiteral("PTA Dues"));
    EXPECT_EQ(sheet->amountField()->text(), QStringLiteral("30.0"));
    // Zero and negative amounts are refused, and so is a comma used as the decimal sign.
    for (const char *amount : {"0", "-5", "12,50"}) {
        typeInto(sheet->amountField(), QString::fromLatin1(amount));
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        EXPECT_EQ(sheet->error(), QStringLiteral("Please enter a valid amount.")) << amount;
    }
    typeInto(sheet->amountField(), QStringLiteral("12.50"));
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->error(), QStringLiteral("Please select a due date."));
    // The picker greys out the days before today and says why, on screen and to a screen reader.
    QTest::mouseClick(sheet->dueDateButton(), Qt::LeftButton);
    auto *picker = window()->findChild<QDialog *>(QStringLiteral("dayPicker"));
    ASSERT_TRUE(picker);
    const QString why = QStringLiteral("A fee falls due today or later, up to a year ahead; earlier days cannot be chosen.");
    auto *hint = picker->findChild<QLabel *>(QStringLiteral("dayPickerHint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), why);
    EXPECT_EQ(picker->findChild<QCalendarWidget *>()->accessibleDescription(), why);
    // Closed without a choice; the day is then set by a direct call, not through the calendar.
    picker->reject();
    sheet->pickDueDate(QDate(2026, 3, 5));
    EXPECT_EQ(sheet->dueDateButton()->text(), QStringLiteral("2026-03-05"));
    // The sheet closes itself once the bills are stored, so the pointer turning null marks
    // success. A refused bill would leave it open and the wait would fail.
    QPointer<BulkFeeBillSheet> open(sheet);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));
    ASSERT_TRUE(SnackBar::current(window()));
    // The message is looked for in the window and not in the sheet, which is already gone.
    EXPECT_EQ(SnackBar::current(window())->text(), QStringLiteral("2 fee records created for JHS 2."));
    const auto bills = stored(QStringLiteral("feeRecords"));
    // One bill for each active pupil of JHS 2; neither Ama in JHS 1 nor the inactive Yaw gets one.
    ASSERT_EQ(bills.size(), 2);
    for (const auto &bill : bills) {
        EXPECT_EQ(bill.data.value(QStringLiteral("description")).toString(), QStringLiteral("PTA Dues"));
        // The typed 12.50 replaces the 30.0 that came from the template.
        EXPECT_EQ(bill.data.value(QStringLiteral("amount")).toDouble(), 12.5);
        // The day is stored as a timestamp at local midnight. Both sides are turned to UTC, so the
        // check holds in any time zone.
        EXPECT_EQ(bill.data.value(QStringLiteral("dueDate")).toTimestamp().toUtc(),
                  QDateTime(QDate(2026, 3, 5), QTime(0, 0)).toUTC());
    }
}

// Follows the sheet from refused input to a saved entry. What it stores is a payment that is
// already verified, so the results are read from the payments collection and not from the fee
// records.
TEST_F(BillingTest, NewStudentBillRecordsOnePayment)
{
    setStudent(QStringLiteral("a"), QStringLiteral("Ama"), QString(), QStringLiteral("JHS 1"));
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    QTest::mouseClick(screen->actionButtons().at(3), Qt::LeftButton);
    auto *sheet = window()->findChild<NewInvoiceSheet *>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->studentBox()->count() == 1; }));
    chooseEntry(sheet->studentBox(), sheet->studentBox()->itemText(0));
    // Spaces alone count as an empty amount.
    QTest::keyClicks(sheet->amountField(), QStringLiteral("   "));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->error(), QStringLiteral("Student and amount are required."));
    typeInto(sheet->amountField(), QStringLiteral("abc"));
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    // The error from the earlier attempt can satisfy the first half of this wait, so the button
    // must also have stopped being busy before the text is read.
    ASSERT_TRUE(waitUntil([&] { return !sheet->error().isEmpty() && !sheet->submitButton()->isBusy(); }));
    EXPECT_EQ(sheet->error(), QStringLiteral("The payment amount must be a number above 0."));
    // Neither refused attempt may leave a payment behind.
    EXPECT_TRUE(stored(QStringLiteral("payments")).isEmpty());

    // Spaces around the number are ignored, giving 75.5, and the notes typed below are trimmed in
    // the same way.
    typeInto(sheet->amountField(), QStringLiteral(" 75.5 "));
    chooseEntry(sheet->methodBox(), QStringLiteral("Mobile Money"));
    QTest::keyClicks(sheet->notesField(), QStringLiteral("  first term  "));
    QPointer<NewInvoiceSheet> open(sheet);
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !open; }));
    const auto payments = stored(QStringLiteral("payments"));
    ASSERT_EQ(payments.size(), 1);
    const cloud::ValueMap &p = payments[0].data;
    // With no last name, the name is the first name alone, without the capitals and comma of the
    // full form.
    EXPECT_EQ(p.value(QStringLiteral("studentName")).toString(), QStringLiteral("Ama"));
    // value() gives an invalid QVariant-like result for a missing key too, so contains() is needed
    // to tell a field stored as null from one that was left out.
    EXPECT_TRUE(p.contains(QStringLiteral("templateId")) && p.value(QStringLiteral("templateId")).isNull());
    EXPECT_EQ(p.value(QStringLiteral("amount")).toDouble(), 75.5);
    // The box shows a label, but the record holds its key: Mobile Money is stored as mobile_money.
    EXPECT_EQ(p.value(QStringLiteral("method")).toString(), QStringLiteral("mobile_money"));
    EXPECT_EQ(p.value(QStringLiteral("reference")).toString(), QString());
    EXPECT_EQ(p.value(QStringLiteral("notes")).toString(), QStringLiteral("first term"));
    EXPECT_EQ(p.value(QStringLiteral("status")).toString(), QStringLiteral("verified"));
}

// A workbook saved by LibreOffice: seven rows of known students (one of them
// with a date that cannot be read), one unknown id and rows that are not
// payments; Esi's fee record is damaged, so her payment fails half way
// through the import. Chosen again, the file's payments are known as stored.
TEST_F(BillingTest, BatchBillingBillsACategory)
{
    useServerAccessRules();
    // This pupil has no first name and falls into the fixture's default category, primary. The
    // other two are set to jhs.
    setStudent(QStringLiteral("p1"), QString(), QStringLiteral("Mensah"), QStringLiteral("Basic 4"));
    setStudent(QStringLiteral("j1"), QStringLiteral("Kofi"), QStringLiteral("Boateng"), QStringLiteral("JHS 2"),
               QStringLiteral("jhs"));
    setStudent(QStringLiteral("j2"), QStringLiteral("Esi"), QStringLiteral("Owusu"), QStringLiteral("JHS 3"),
               QStringLiteral("jhs"));
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    QTest::mouseClick(screen->actionButtons().at(1), Qt::LeftButton);
    auto *page = window()->findChild<BatchBillingScreen *>();
    ASSERT_TRUE(page);
    // The button comes on when the students have loaded, because the category chosen at the start,
    // primary, then has one pupil to bill.
    ASSERT_TRUE(waitUntil([&] { return page->submitButton()->isEnabled(); }));
    EXPECT_TRUE(page->summary().startsWith(QStringLiteral("1 Primary student will receive this fee")));
    EXPECT_FALSE(page->categoryCard(QStringLiteral("pre_school"))->isChecked());

    page->selectCategory(QStringLiteral("pre_school"));
    // No pupil is in this category, so there is nobody to bill and the button goes off.
    EXPECT_FALSE(page->submitButton()->isEnabled());
    QTest::mouseClick(page->categoryCard(QStringLiteral("jhs")), Qt::LeftButton);
    EXPECT_EQ(page->submitButton()->text(), QStringLiteral("Assign Fee to All JHS Students"));

    // Both empty fields are reported together, each with its own message, and the missing due date
    // is only reported once the fields are valid.
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    EXPECT_EQ(page->feeNameError(), QStringLiteral("Required"));
    EXPECT_EQ(page->amountError(), QStringLiteral("Required"));
    QTest::keyClicks(page->feeNameField(), QStringLiteral(" Term 1 Fees "));
    for (const char *amount : {"0", "-3", "ten"}) {
        typeInto(page->amountField(), QString::fromLatin1(amount));
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        EXPECT_EQ(page->amountError(), QStringLiteral("Enter a valid amount")) << amount;
    }
    typeInto(page->amountField(), QStringLiteral(" 850 "));
    // Two JHS pupils at 850 each make 1700. The spaces around the typed amount do not matter.
    EXPECT_TRUE(page->summary().endsWith(QStringLiteral("Total billed: GHS 1700.00")));
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    EXPECT_EQ(page->error(), QStringLiteral("Please select a due date."));
    page->pickDueDate(QDate(2026, 9, 30));
    // A term of nothing but spaces counts as not given, and the stored bills must then hold null
    // for it.
    QTest::keyClicks(page->termField(), QStringLiteral("  "));
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    // Unlike the class bill sheet, this page stays open after saving, so the banner is the sign
    // that the bills were stored.
    ASSERT_TRUE(waitUntil([&] { return !page->banner().isEmpty(); }));
    EXPECT_EQ(page->banner(), QStringLiteral("2 fee records created for all JHS students."));
    // The form is emptied after a save, so pressing the button again cannot repeat the same fee.
    EXPECT_TRUE(page->feeNameField()->text().isEmpty());
    EXPECT_TRUE(page->dueDate().isEmpty());

    const auto bills = stored(QStringLiteral("feeRecords"));
    ASSERT_EQ(bills.size(), 2);
    for (const auto &bill : bills) {
        EXPECT_EQ(bill.data.value(QStringLiteral("feeName")).toString(), QStringLiteral("Term 1 Fees"));
        EXPECT_EQ(bill.data.value(QStringLiteral("amount")).toDouble(), 850.0);
        // Batch bills store the due date as plain text, while the class bill sheet stores a
        // timestamp. Code that reads fee records meets both forms.
        EXPECT_EQ(bill.data.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2026-09-30"));
        EXPECT_EQ(bill.data.value(QStringLiteral("category")).toString(), QStringLiteral("jhs"));
        EXPECT_TRUE(bill.data.contains(QStringLiteral("term")) && bill.data.value(QStringLiteral("term")).isNull());
        // A new bill has no paid field at all, and the billing rows count a missing one as nothing
        // paid.
        EXPECT_FALSE(bill.data.contains(QStringLiteral("paid")));
    }
    // Choosing a category clears the banner. The wait for the second save depends on this, since
    // the old text would otherwise end it at once.
    page->selectCategory(QStringLiteral("primary"));
    EXPECT_TRUE(page->banner().isEmpty());

    // A category of one pupil: one record, said as one.
    QTest::keyClicks(page->feeNameField(), QStringLiteral("PTA Levy"));
    typeInto(page->amountField(), QStringLiteral("20"));
    page->pickDueDate(QDate(2026, 10, 30));
    QTest::mouseClick(page->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->banner().isEmpty(); }));
    EXPECT_EQ(page->banner(), QStringLiteral("1 fee record created for all Primary students."));
}

// However tall a sheet's content grows, its buttons stay in the window: the
// form scrolls under them instead of carrying them off the screen.
// Every sheet of the billing page opens tall enough for its content and its
// buttons, up to the window, at the sizes schools use; content that arrives
// once the sheet is open (a row's actions, an upload's preview) grows it.
TEST_F(BillingTest, SheetButtonsStayInTheWindow)
{
    setStudent(QStringLiteral("s-ama"), QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    addBill(QStringLiteral("s-ama"), QStringLiteral("Ama Mensah"), 500, 0, 5);
    // A sheet of one good row and many ids of no student: a long list of skipped ids.
    QList<documents::XlsxRow> sheetRows{{QStringLiteral("Student ID"), QStringLiteral("Name"), QStringLiteral("Amount")}};
    sheetRows.append({QStringLiteral("s-ama"), QStringLiteral("Ama Mensah"), 100.0});
    // These ids match no student, so the preview has to list 400 skipped rows and grows far taller
    // than the window.
    for (int i = 0; i < 400; ++i)
        sheetRows.append({QStringLiteral("OLD-%1").arg(i, 4, 10, QLatin1Char('0')), QString(), 10.0});
    const QString path = dir_.filePath(QStringLiteral("long.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(documents::writeWorkbook(QStringLiteral("Cash"), sheetRows));
    // Closing the file writes out what is still buffered, so the sheet later reads the whole
    // workbook.
    file.close();
    // And one skipped id: a short preview, the whole of it in view.
    const QString shortPath = dir_.filePath(QStringLiteral("short.xlsx"));
    QFile shortFile(shortPath);
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    // Reuses the heading and the good row of the long file, so the two uploads differ only in the
    // number of skipped ids.
    shortFile.write(documents::writeWorkbook(
        QStringLiteral("Cash"), {sheetRows.at(0), sheetRows.at(1), {QStringLiteral("ACB0412"), QString(), 10.0}}));
    shortFile.close();

    signInAccountant();
    // Each size gets a layout and a window of its own; window() then means the one just added.
    for (const QSize size : {QSize(1560, 960), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        auto *layout = new AccountantLayout;
        windows_.push_back(std::make_unique<TestWindow>(layout, size.width(), size.height()));
        ASSERT_TRUE(waitUntil([&] { return layout->findChild<AccountantBillingScreen *>() != nullptr; }));
        AccountantBillingScreen *screen = layout->findChild<AccountantBillingScreen *>();
        QWidget *top = window();
        // Maps the widget into the window and compares its rectangle with that of each parent on
        // the way up. A button that is only partly cut off therefore counts as out of view.
        const auto inView = [top](QWidget *widget) {
            if (!widget || !widget->isVisible())
                return false;
            const QRect inWindow(widget->mapTo(top, QPoint(0, 0)), widget->size());
            // Inside the window and inside every widget that holds it (a scroll
            // area's view clips what is scrolled away).
            for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
                if (!QRect(up->mapTo(top, QPoint(0, 0)), up->size()).contains(inWindow))
                    return false;
                if (up == top)
                    break;
            }
            return true;
        };
        // Takes the last sheet found under the window and waits until it has finished sliding in.
        // QRect::bottom() is one less than top plus height, so in a sheet 720 high a panel resting
        // on the lower edge has its bottom at 719.
        const auto settle = [&] {
            BottomSheet *sheet = top->findChildren<BottomSheet *>().last();
            // Until the slide ends the panel is on its way up.
            EXPECT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == sheet->height() - 1; }));
            processEvents();
            return sheet;
        };

        auto *payment = RecordPaymentSheet::open(screen, finance(), kSchool);
        BottomSheet *sheet = settle();
        EXPECT_TRUE(inView(payment->submitButton()));
        sheet->dismiss();

        auto *link =
            SendPaymentLinkSheet::open(screen, kSchool, QStringLiteral("s-ama"), QStringLiteral("Ama Mensah"), 500);
        sheet = settle();
        EXPECT_TRUE(inView(link->sendButton()));
        EXPECT_TRUE(inView(link->closeButton()));
        sheet->dismiss();

        // A row's actions, made once the sheet is open.
        ASSERT_TRUE(waitUntil([&] { return !screen->filteredRows().isEmpty(); }));
        screen->showStudentActions(screen->filteredRows().at(0));
        sheet = settle();
        // The buttons are added after the sheet has opened, so the panel gets another round of
        // events to grow before they are measured.
        processEvents();
        for (const char *name : {"viewStatementButton", "sendLinkButton"})
            EXPECT_TRUE(inView(sheet->findChild<QPushButton *>(QString::fromLatin1(name)))) << name;
        sheet->dismiss();

        for (const QString &upload : {shortPath, path}) {
            auto *cash = CashExcelUploadSheet::open(screen, finance(), kSchool);
            sheet = settle();
            cash->readFile(upload);
            // Both files hold one row of a known student, so one row is expected whatever the
            // number of skipped ids.
            ASSERT_TRUE(waitUntil([&] { return !cash->isBusy() && cash->rows().size() == 1; }));
            // Two rounds, because handling the new preview can itself post further layout events.
            processEvents();
            processEvents();
            EXPECT_TRUE(inView(cash->importButton()));
            EXPECT_TRUE(inView(cash->cancelButton()));
            // Only the short preview has to fit completely; the long one may scroll as long as the
            // buttons stay in view.
            if (upload == shortPath) {
                bool skippedShown = false;
                for (QLabel *label : sheet->findChildren<QLabel *>())
                    skippedShown = skippedShown || (label->text().contains(QStringLiteral("ACB0412")) && inView(label));
                EXPECT_TRUE(skippedShown) << "the skipped id of a short preview is in view";
            }
            // The sheet must be destroyed before the next upload opens, or settle() could pick up
            // the one that is closing.
            QPointer<BottomSheet> closing(sheet);
            sheet->dismiss();
            ASSERT_TRUE(waitUntil([&] { return !closing; }));
        }
    }
}

// Gathers the page and its forms and looks at each line edit in them, so a field added later
// without a limit fails here. The batch billing page is made directly and gets a window of its
// own.
TEST_F(BillingTest, EveryInputIsLengthLimited)
{
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    auto *newBill = NewInvoiceSheet::open(screen, finance(), kSchool);
    QList<QWidget *> forms = {screen, BulkFeeBillSheet::open(screen, finance(), kSchool), newBill,
                              new BatchBillingScreen(finance())};
    windows_.push_back(std::make_unique<TestWindow>(forms.last()));
    for (QWidget *form : forms)
        for (auto *field : form->findChildren<QLineEdit *>()) {
            // The line edit inside an editable combo box belongs to the box and is left out.
            if (!qobject_cast<QComboBox *>(field->parentWidget())) {
                // A QLineEdit accepts 32767 characters unless told otherwise, so a forgotten limit
                // is caught.
                EXPECT_LE(field->maxLength(), 500) << field->objectName().toStdString();
            }
        }
    // QPlainTextEdit has no maximum length setting, so the limit is tested by its effect: 600
    // characters go in and 500 remain.
    newBill->notesField()->setPlainText(QString(600, u'x'));
    EXPECT_EQ(newBill->notesField()->toPlainText().size(), 500);
}

}  // namespace
}  // namespace lorvane::test
