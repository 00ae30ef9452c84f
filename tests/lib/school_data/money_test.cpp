/*
 * Checks how FinanceService keeps a school's money in the embedded store, above all how a recorded
 * payment is spread over a student's open fee records, oldest due date first, together with the
 * payment itself. A typical test writes raw fee records with fee(), records money through pay()
 * and reads the stored result back with expectFee(). The service works on the database owned by
 * the base fixture, so it is built after that fixture is set up and dropped before it is torn
 * down. Injected faults show that a failed payment or billing run leaves nothing behind and that a
 * repeated transaction counts once.
 */
#include "school_data_fixture.h"

#include "lib/services/finance_service.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

namespace lorvane::test {
namespace {

using cloud::Value;
using cloud::ValueMap;
namespace f = records::field;
namespace c = records::collection;

class MoneyTest : public SchoolDataTest {
protected:
    void SetUp() override
    {
        // The service is built on *db_, so the base fixture has to be set up before it is created.
        SchoolDataTest::SetUp();
        finance_ = std::make_unique<FinanceService>(*db_);
    }
    void TearDown() override
    {
        // The service was handed a reference to the database, so it goes before the base fixture
        // takes the store down.
        finance_.reset();
        SchoolDataTest::TearDown();
    }
    FinanceService &finance() { return *finance_; }

    // Writes a record of student stu1 straight to the store, past the service's own checks. No
    // paid field is written unless extra brings one, which is the state of a charge nobody has
    // paid towards.
    void fee(const QString &id, double amount, const Value &dueDate, const ValueMap &extra = {})
    {
        ValueMap fields{{f::studentId, QStringLiteral("stu1")}, {f::amount, amount}, {f::status, "unpaid"}};
        // A null due date leaves the field out, which is a different case from Value(""), stored
        // as an empty text.
        if (!dueDate.isNull())
            fields.insert(f::dueDate, dueDate);
        // The extras go in last because insert replaces an existing key: {status: "partial"}
        // overrides the "unpaid" set above.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            fields.insert(it.key(), *it);
        put(rec(c::feeRecords, id), fields);
    }
    FirestoreDoc feeDoc(const QString &id) { return FirestoreDoc(id, data(rec(c::feeRecords, id))); }
    // Records a payment through the service and waits for it. A failure comes out of await as an
    // exception, so tests that expect a refusal use failureCode on the future instead.
    void pay(double amount, const QString &studentId = QStringLiteral("stu1"))
    {
        await(finance().recordPayment(
            kSchool, {{f::studentId, studentId}, {f::studentName, "Kofi Boateng"}, {f::amount, amount}, {f::method, "cash"}}));
    }
    // An absent paid field reads as 0 here, so expecting 0 does not tell "not written" from
    // "written as 0". Tests that care about the difference look at the raw fields with contains().
    void expectFee(const QString &id, double paid, const QString &status)
    {
        const FirestoreDoc d = feeDoc(id);
        EXPECT_DOUBLE_EQ(d.doubleOr(f::paid), paid) << id.toStdString();
        EXPECT_EQ(d.strOr(f::status), status) << id.toStdString();
    }

    std::unique_ptr<FinanceService> finance_;
};

TEST_F(MoneyTest, PaymentIsVerifiedAndPaysOldestDueFirst)
{
    fee("A", 100, day(2025, 3, 10));
    // B is due first and still owes 50 - 20 = 30. A is stored first and owes 100, so paying in
    // stored order would give other figures.
    fee("B", 50, day(2025, 2, 1), {{f::paid, 20.0}});

    // The 60 clears B's 30 and leaves 30 for A. The caller's "pending" status is sent on purpose:
    // the stored payment must read "verified" all the same.
    await(finance().recordPayment(kSchool, {{f::studentId, "stu1"},
                                            {f::amount, 60.0},
                                            {f::method, "cash"},
                                            {f::status, "pending"},
                                            {f::reference, "R-1"}}));
    expectFee("B", 50, "paid");
    expectFee("A", 30, "partial");
    EXPECT_TRUE(feeDoc("A").dateTime(f::updatedAt).has_value());

    // The second payment builds on the stored figure: B is closed, so A goes from 30 to 40.
    pay(10);
    expectFee("A", 40, "partial");

    const auto payments = all(coll(c::payments));
    ASSERT_EQ(payments.size(), 2);
    for (const auto &p : payments) {
        EXPECT_EQ(p.data.value(f::status).toString(), "verified");
        EXPECT_TRUE(p.data.value(f::createdAt).isTimestamp());
    }
}

TEST_F(MoneyTest, OverpaymentStaysOnThePaymentOnly)
{
    fee("A", 150, day(2025, 3, 1));
    pay(200);
    expectFee("A", 150, "paid");
    ASSERT_EQ(all(coll(c::payments)).size(), 1);
    // The payment keeps the full 200 although the fee took 150. The 50 left over is neither added
    // to the fee's paid figure nor turned into a fee record of its own.
    EXPECT_DOUBLE_EQ(all(coll(c::payments)).first().data.value(f::amount).toDouble(), 200);
    EXPECT_EQ(all(coll(c::feeRecords)).size(), 1);
}

TEST_F(MoneyTest, ReadsOlderPaidFieldsAndSkipsSettledOrClosedRecords)
{
    // Already settled but still "partial": left exactly as it is.
    fee("a-settled", 40, day(2025, 1, 1), {{f::status, "partial"}, {f::paid, 40.0}});
    // Closed records are never touched.
    fee("b-closed", 40, day(2025, 1, 2), {{f::status, "paid"}, {f::paid, 0.0}});
    // Older name of the paid amount, and "outstanding" counts as open.
    fee("c-legacy", 50, day(2025, 1, 3), {{f::status, "outstanding"}, {f::amountPaid, 45}});
    // No status at all counts as unpaid.
    put(rec(c::feeRecords, "d-nostatus"), {{f::studentId, "stu1"}, {f::amount, 30}, {f::dueDate, day(2025, 1, 4)}});
    // Another student's record and an organisation push without a student.
    put(rec(c::feeRecords, "e-other"), {{f::studentId, "stu2"}, {f::amount, 30}, {f::status, "unpaid"}});
    put(rec(c::feeRecords, "f-org"), {{f::amount, 30}, {f::status, "unpaid"}, {f::source, "group_template"}});

    // Trace of the 20: a-settled owes 40 - 40 = 0 and b-closed is skipped for its status. c-legacy
    // owes 50 - 45 = 5 and is closed, and the remaining 15 goes to d-nostatus, which owes 30.
    pay(20);

    expectFee("a-settled", 40, "partial");
    expectFee("b-closed", 0, "paid");
    // The new total of 45 + 5 is read from the paid field, although the record came with the older
    // field.
    expectFee("c-legacy", 50, "paid");
    expectFee("d-nostatus", 15, "partial");
    // Checked with contains() because expectFee would read an absent figure as 0 and miss a
    // needless write.
    EXPECT_FALSE(data(rec(c::feeRecords, "e-other")).contains(f::paid));
    EXPECT_FALSE(data(rec(c::feeRecords, "f-org")).contains(f::paid));
    // A write by the allocation stamps updatedAt, so its absence shows that the settled record was
    // not rewritten with the same figures.
    EXPECT_FALSE(data(rec(c::feeRecords, "a-settled")).contains(f::updatedAt));
}

TEST_F(MoneyTest, DatesOfBothFormsAreOrderedAndUndatedRecordsComeLast)
{
    // Stored (document id) order: a, b, c, d, e.
    fee("a", 10, Value());                   // no due date
    fee("b", 10, day(2025, 3, 10));          // timestamp
    fee("c", 10, Value("2025-02-01"));       // day text
    fee("d", 10, Value(""));                 // empty text
    fee("e", 10, day(2025, 1, 15));          // timestamp

    pay(20);  // the two oldest: e (15 Jan) and c (1 Feb)
    expectFee("e", 10, "paid");
    expectFee("c", 10, "paid");
    expectFee("b", 0, "unpaid");

    pay(15);  // then b (10 Mar), then the undated in stored order: a before d
    expectFee("b", 10, "paid");
    expectFee("a", 5, "partial");
    // Of the 15, b took 10 and a took the last 5. An empty text counts as no date; compared as
    // plain text it would have come before "2025-02-01" and been paid in the first round.
    expectFee("d", 0, "unpaid");
}

TEST_F(MoneyTest, RefusesAmountsThatAreNotFiniteAndAboveZero)
{
    fee("A", 100, day(2025, 3, 1));
    // Zero is tried as a double and as an integer. The text "100" is refused too: an amount has to
    // be a number, not something that could be read as one.
    const Value refused[] = {Value(0.0), Value(0), Value(-5.0), Value(std::nan("")),
                             Value(std::numeric_limits<double>::infinity()), Value("100"), Value()};
    for (const Value &amount : refused) {
        ValueMap fields{{f::studentId, "stu1"}, {f::method, "cash"}};
        // The null entry stands for a request with no amount field at all.
        if (!amount.isNull())
            fields.insert(f::amount, amount);
        EXPECT_EQ(failureCode(finance().recordPayment(kSchool, fields)), "invalid-argument")
            << amount.debugString().toStdString();
    }
    EXPECT_TRUE(all(coll(c::payments)).isEmpty());
    expectFee("A", 0, "unpaid");
}

TEST_F(MoneyTest, PaymentWithoutStudentIsStoredUnallocated)
{
    fee("A", 100, day(2025, 3, 1));
    await(finance().recordPayment(kSchool, {{f::amount, 25.0}, {f::method, "cash"}}));
    ASSERT_EQ(all(coll(c::payments)).size(), 1);
    // With no student id there is no one whose fees could be matched, so the money is stored and
    // stu1's charge stays as it was.
    expectFee("A", 0, "unpaid");
}

TEST_F(MoneyTest, FailedPaymentStoresNothingSoARetryPaysOnce)
{
    fee("A", 100, day(2025, 3, 1));
    fee("B", 100, day(2025, 4, 1));

    store_->faults().failNextWrites(1);
    EXPECT_EQ(failureCode(finance().recordPayment(kSchool, {{f::studentId, "stu1"}, {f::amount, 150.0}})),
              "unavailable");
    // A failure in the allocation's collection undoes the payment as well.
    store_->faults().failWritesTo(c::feeRecords, 1);
    // This fault hits the fee records, not the payments. The payment must vanish as well, which
    // holds as long as both are written in the same transaction; stored separately, a retry would
    // leave two payments.
    EXPECT_EQ(failureCode(finance().recordPayment(kSchool, {{f::studentId, "stu1"}, {f::amount, 150.0}})),
              "unavailable");
    EXPECT_TRUE(all(coll(c::payments)).isEmpty());
    expectFee("A", 0, "unpaid");
    expectFee("B", 0, "unpaid");

    // The faults are used up by now. The 150 pays A's 100 and puts 50 on B, the figures of one
    // payment and not of three.
    pay(150);
    EXPECT_EQ(all(coll(c::payments)).size(), 1);
    expectFee("A", 100, "paid");
    expectFee("B", 50, "partial");
}

TEST_F(MoneyTest, ARetriedPaymentIsStoredAndAllocatedOnce)
{
    fee("A", 100, day(2025, 3, 1));
    fee("B", 100, day(2025, 4, 1));

    // The backend asks twice for the transaction again; each attempt starts afresh.
    store_->faults().failNextTransactionAttempts(2);
    // Two attempts are thrown away before one holds. The unspent amount has to start at 150 in
    // each attempt: carried over, it would already be 0 the next time and the fees would stay
    // unpaid.
    pay(150);
    ASSERT_EQ(all(coll(c::payments)).size(), 1);
    EXPECT_DOUBLE_EQ(all(coll(c::payments)).first().data.value(f::amount).toDouble(), 150);
    expectFee("A", 100, "paid");
    expectFee("B", 50, "partial");

    store_->faults().failNextTransactionAttempts(1);
    pay(30);
    EXPECT_EQ(all(coll(c::payments)).size(), 2);
    expectFee("B", 80, "partial");
}

TEST_F(MoneyTest, DamagedFeeRecordFailsThePaymentWhole)
{
    fee("A", 100, day(2025, 1, 1));
    put(rec(c::feeRecords, "B"), {{f::studentId, "stu1"}, {f::amount, "lots"}, {f::dueDate, day(2025, 2, 1)}});
    // The payment of 150 is more than A's 100, so it would have to reach B, whose amount is a
    // text. Taking that as 0 would hide the damage; the payment is refused, and A does not keep
    // its share either.
    EXPECT_EQ(failureCode(finance().recordPayment(kSchool, {{f::studentId, "stu1"}, {f::amount, 150.0}})),
              "failed-precondition");
    EXPECT_TRUE(all(coll(c::payments)).isEmpty());
    expectFee("A", 0, "unpaid");
}

TEST_F(MoneyTest, NullOrMissingFiguresCountAsZero)
{
    // Each case is one student's record, due before a plain 100 charge; the
    // payment of 30 goes to the record first and the rest to the charge.
    const struct {
        const char *name;
        ValueMap fields;
        std::optional<double> paid;  // nothing: the record is left untouched
        const char *status;
        // 0 means that the charge gets no paid field. With 45 already paid of 60, the odd record
        // takes 15 of the 30 and the charge gets 15. An amount that counts as 0 leaves nothing
        // owed, so the whole 30 passes on to the charge.
        double chargePaid;
    } cases[] = {
        {"paid null", {{f::amount, 50.0}, {f::paid, Value()}}, 30, "partial", 0},
        {"paid missing", {{f::amount, 20.0}}, 20, "paid", 10},
        {"paid null, older field holds 45", {{f::amount, 60.0}, {f::paid, Value()}, {f::amountPaid, 45}}, 60, "paid", 15},
        {"older field null", {{f::amount, 40.0}, {f::amountPaid, Value()}}, 30, "partial", 0},
        {"amount null", {{f::amount, Value()}, {f::paid, 0.0}}, std::nullopt, "unpaid", 30},
        {"amount missing", {{f::paid, Value()}}, std::nullopt, "unpaid", 30},
        {"both null", {{f::amount, Value()}, {f::paid, Value()}}, std::nullopt, "unpaid", 30},
    };
    int n = 0;
    // The loop variable c does not hide the namespace alias c: a name before :: is looked up among
    // namespaces and types, so c::feeRecords still means the collection.
    for (const auto &c : cases) {
        // A student per case keeps the open charge of an earlier case from taking this case's
        // money.
        const QString student = QStringLiteral("nul%1").arg(n++);
        // This copy ends up equal to what is stored, so an untouched record can be compared as a
        // whole further down.
        ValueMap fields = c.fields;
        fields.insert(f::studentId, student);
        fields.insert(f::status, "unpaid");
        fields.insert(f::dueDate, day(2025, 1, 10));
        put(rec(c::feeRecords, student + "-odd"), fields);
        put(rec(c::feeRecords, student + "-charge"),
            {{f::studentId, student}, {f::amount, 100.0}, {f::status, "unpaid"}, {f::dueDate, day(2025, 2, 10)}});

        // An empty failure code means that the payment went through.
        EXPECT_EQ(failureCode(finance().recordPayment(kSchool, {{f::studentId, student}, {f::amount, 30.0}})), "")
            << c.name;
        const ValueMap odd = data(rec(c::feeRecords, student + "-odd"));
        if (c.paid)
            EXPECT_EQ(odd.value(f::paid), Value(*c.paid)) << c.name;
        else
            EXPECT_EQ(odd, fields) << c.name;
        EXPECT_EQ(odd.value(f::status).toString(), c.status) << c.name;
        // value() gives a null Value for an absent key, which is what a charge that received
        // nothing must show.
        EXPECT_EQ(data(rec(c::feeRecords, student + "-charge")).value(f::paid),
                  c.chargePaid > 0 ? Value(c.chargePaid) : Value())
            << c.name;
    }
    EXPECT_EQ(all(coll(c::payments)).size(), qsizetype(std::size(cases)));
}

// A finance service reads and writes the store it was built with, whatever
// store the program holds: a second school's computer, a test's own store.
TEST_F(MoneyTest, TheServiceWorksOnTheStoreItWasBuiltWith)
{
    // The same student has an open charge in the program's store, so a service that reached for
    // that store would show up as a payment on A.
    fee("A", 100, day(2025, 3, 10));
    auto otherStore = cloud::EmbeddedStore::open({dir_.filePath(QStringLiteral("other.db")), {}, nullptr});
    const std::shared_ptr<cloud::Database> other = otherStore->server();
    await(other->set(rec(c::feeRecords, "B"),
                     {{f::studentId, "stu1"}, {f::amount, 50.0}, {f::status, "unpaid"}, {f::dueDate, day(2025, 2, 1)}}));
    FinanceService elsewhere(*other);
    DocsProbe payments;
    // The list is opened before the payment, so the later wait for one document ends when the
    // second store delivers it. That covers listening as well as reading and writing.
    auto listening = elsewhere.payments(kSchool, &context_, payments.callback(), payments.onError());

    await(elsewhere.recordPayment(kSchool, {{f::studentId, "stu1"}, {f::amount, 30.0}, {f::method, "cash"}}));
    await(elsewhere.createFeeTemplate(kSchool, {{f::name, "PTA"}, {f::amount, 30.0}}));

    const auto stored = await(other->get(cloud::Query::collection(coll(c::feeRecords)))).documents;
    ASSERT_EQ(stored.size(), 1);
    EXPECT_DOUBLE_EQ(stored.first().data.value(f::paid).toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(await(elsewhere.collectedTotal(kSchool)), 30.0);
    ASSERT_TRUE(waitUntil([&] { return payments.docs.size() == 1; }));
    EXPECT_TRUE(payments.error.isEmpty());

    // The program's store saw none of it.
    EXPECT_TRUE(all(coll(c::payments)).isEmpty());
    EXPECT_TRUE(all(coll(c::feeTemplates)).isEmpty());
    expectFee("A", 0, "unpaid");
}

class BillingTest : public MoneyTest {
protected:
    // Stores count students of one class with ids such as s00000 and s00001. Groups in one test
    // need different prefixes, otherwise the later group overwrites the earlier one.
    void students(int count, const QString &className, bool active = true, const QString &prefix = QStringLiteral("s"))
    {
        // One batch takes at most 500 students: a count of 1201 is committed as 500, 500 and 201.
        for (int start = 0; start < count; start += 500) {
            cloud::WriteBatch batch;
            for (int i = start; i < std::min(count, start + 500); ++i)
                batch.set(rec(c::students, prefix + QString::number(i).rightJustified(5, '0')),
                          {{f::firstName, "Ama"}, {f::lastName, QStringLiteral("Owusu%1").arg(i)}, {f::className, className},
                           {f::active, active}});
            await(db_->commit(batch));
        }
    }
};

TEST_F(BillingTest, BillsEveryActiveStudentOfTheClass)
{
    students(2, "Primary 4");
    students(1, "Primary 4", false, "inactive");
    students(1, "Primary 5", true, "other");
    // A student without any name is still billed. The bill carries an empty name, which sorts
    // first in the list compared below.
    put(rec(c::students, "noname"), {{f::className, "Primary 4"}, {f::active, true}});
    const QDateTime due(QDate(2025, 9, 30), QTime(0, 0));

    // Three bills: the two active students and the nameless one. The inactive student and the one
    // in Primary 5 are passed over.
    EXPECT_EQ(await(finance().createBulkFeeRecords(kSchool, "Primary 4", "Term 1 fees", due, 350.0)), 3);
    const auto bills = all(coll(c::feeRecords));
    ASSERT_EQ(bills.size(), 3);
    QStringList names;
    for (const auto &b : bills) {
        const FirestoreDoc d = FirestoreDoc::fromSnapshot(b);
        names << d.strOr(f::studentName);
        EXPECT_EQ(d.strOr(f::className), "Primary 4");
        EXPECT_EQ(d.strOr(f::description), "Term 1 fees");
        EXPECT_EQ(d.strOr(f::status), "unpaid");
        // A bulk bill starts with paid written as a double, while createFeeRecord leaves the field
        // out unless the caller gives it.
        EXPECT_TRUE(b.data.value(f::paid).isDouble());
        EXPECT_EQ(d.dateTime(f::dueDate), due);
        EXPECT_TRUE(d.dateTime(f::createdAt) && d.dateTime(f::updatedAt));
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"", "Ama Owusu0", "Ama Owusu1"}));

    // A class without students is no failure: the result is 0 bills.
    EXPECT_EQ(await(finance().createBulkFeeRecords(kSchool, "JHS 3", "Fees", due, 10.0)), 0);
}

TEST_F(BillingTest, LargeClassIsBilledInChunksAndAllOrNothing)
{
    students(1201, "Primary 4");
    const QDateTime due(QDate(2025, 9, 30), QTime(0, 0));

    // This stands in for the database and notes calls made off the expected thread, so the chunked
    // run and its undo are both watched.
    const auto calls = checkCallThreads();
    FinanceService checked(*calls);
    failAfterCommitsTo(c::feeRecords, 1);  // the second chunk fails
    EXPECT_EQ(failureCode(checked.createBulkFeeRecords(kSchool, "Primary 4", "Fees", due, 100.0)),
              "unavailable");
    EXPECT_TRUE(all(coll(c::feeRecords)).isEmpty());
    EXPECT_EQ(calls->offThreadCalls(), QStringList());

    // Without this the fault set up for the first run could strike the second one too.
    observers_.clear();
    // Counting starts after the students were stored and the failed run was undone, so the 3
    // commits are those of the 1201 bills.
    int *commits = countCommits();
    EXPECT_EQ(await(checked.createBulkFeeRecords(kSchool, "Primary 4", "Fees", due, 100.0)), 1201);
    EXPECT_EQ(*commits, 3);
    EXPECT_EQ(all(coll(c::feeRecords)).size(), 1201);
}

TEST_F(MoneyTest, FeeAndTemplateAmountsMustBeFinite)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        EXPECT_EQ(failureCode(finance().createBulkFeeRecords(kSchool, "P4", "Fees", QDateTime::currentDateTime(), bad)),
                  "invalid-argument");
        EXPECT_EQ(failureCode(finance().createFeeRecord(kSchool, {{f::amount, bad}})), "invalid-argument");
        EXPECT_EQ(failureCode(finance().createFeeTemplate(kSchool, {{f::name, "X"}, {f::amount, bad}})),
                  "invalid-argument");
        EXPECT_EQ(failureCode(finance().addExpense(kSchool, {{f::amount, bad}})), "invalid-argument");
    }
    // Stored directly, so that the refused update has a known amount of 10 to leave alone.
    put(rec(c::feeTemplates, "t1"), {{f::name, "X"}, {f::amount, 10.0}});
    EXPECT_EQ(failureCode(finance().updateFeeTemplate(kSchool, "t1", {{f::amount, nan}})), "invalid-argument");
    EXPECT_DOUBLE_EQ(data(rec(c::feeTemplates, "t1")).value(f::amount).toDouble(), 10.0);
    EXPECT_TRUE(all(coll(c::feeRecords)).isEmpty());
    EXPECT_TRUE(all(coll(c::expenses)).isEmpty());
}

TEST_F(MoneyTest, SingleFeeRecordTemplatesAndExpenses)
{
    const cloud::DocumentPath feePath = await(finance().createFeeRecord(
        kSchool, {{f::studentId, "stu1"}, {f::feeName, "PTA"}, {f::amount, 30.0}, {f::dueDate, "2025-10-01"},
                  {f::term, nullptr}, {f::status, "unpaid"}}));
    const ValueMap feeData = data(feePath);
    EXPECT_TRUE(feeData.value(f::createdAt).isTimestamp());
    EXPECT_TRUE(feeData.value(f::term).isNull());
    // The single record is stored as given plus its creation time. Payments treat the absent paid
    // figure as 0.
    EXPECT_FALSE(feeData.contains(f::paid));

    const QString templateId = await(finance().createFeeTemplate(
        kSchool, {{f::name, "Bus"}, {f::amount, 25.0}, {f::category, "other"}, {f::description, ""}}));
    await(finance().updateFeeTemplate(kSchool, templateId, {{f::amount, 30.0}}));
    ValueMap t = data(rec(c::feeTemplates, templateId));
    EXPECT_DOUBLE_EQ(t.value(f::amount).toDouble(), 30.0);
    EXPECT_TRUE(t.value(f::createdAt).isTimestamp() && t.value(f::updatedAt).isTimestamp());
    // An update needs an existing template: an unknown id fails and does not create a document.
    EXPECT_EQ(failureCode(finance().updateFeeTemplate(kSchool, "missing", {{f::amount, 1.0}})), "not-found");
    await(finance().deleteFeeTemplate(kSchool, templateId));
    EXPECT_FALSE(document(rec(c::feeTemplates, templateId)).exists);

    const QString expenseId = await(finance().addExpense(
        kSchool, {{f::description, "Chalk"}, {f::amount, 12.5}, {f::category, "supplies"}, {f::date, day(2025, 5, 2)}}));
    await(finance().updateExpense(kSchool, expenseId, {{f::amount, 13.0}}));
    EXPECT_TRUE(data(rec(c::expenses, expenseId)).value(f::updatedAt).isTimestamp());
    await(finance().deleteExpense(kSchool, expenseId));
    EXPECT_TRUE(all(coll(c::expenses)).isEmpty());
}

TEST_F(MoneyTest, SeedingRestoresTheStandardTemplatesOnly)
{
    put(rec(c::feeTemplates, "custom"), {{f::name, "Bus"}, {f::amount, 25.0}});
    EXPECT_EQ(await(finance().seedFeeTemplates(kSchool)), 8);
    await(finance().updateFeeTemplate(kSchool, "seed_pta", {{f::name, "PTA (new)"}, {f::amount, 45.0}}));
    await(finance().deleteFeeTemplate(kSchool, "seed_exam"));

    // The result counts the standard templates written, not those that had gone: 8 again, although
    // one was deleted and one edited.
    EXPECT_EQ(await(finance().seedFeeTemplates(kSchool)), 8);
    const ValueMap pta = data(rec(c::feeTemplates, "seed_pta"));
    EXPECT_EQ(pta.value(f::name).toString(), "PTA Dues");
    EXPECT_EQ(pta.value(f::amount), Value(30.0));
    EXPECT_EQ(pta.value(f::category).toString(), "pta");
    // The edit stamped updatedAt. Its absence shows that seeding replaces the whole document and
    // does not merge into it.
    EXPECT_FALSE(pta.contains(f::updatedAt));
    EXPECT_FALSE(pta.contains(f::id));
    EXPECT_EQ(data(rec(c::feeTemplates, "seed_exam")).value(f::description).toString(),
              "End-of-term and external examination administration fees.");
    // The 8 standard templates and the custom one, which seeding leaves in place.
    EXPECT_EQ(all(coll(c::feeTemplates)).size(), 9);
}

TEST_F(MoneyTest, ListsAreNewestFirstAndLeaveOutRecordsWithoutTheOrderField)
{
    // Payment i is created at i seconds, so p104 is the newest. Odd numbers belong to stu1: 1 to
    // 103 makes 52 payments.
    for (int i = 0; i < 105; ++i)
        put(rec(c::payments, QStringLiteral("p%1").arg(i, 3, 10, QChar('0'))),
            {{f::studentId, i % 2 ? "stu1" : "stu2"}, {f::amount, 1.0}, {f::createdAt, cloud::Timestamp::fromMillis(1000 * i)}});
    // No creation time here, and no date on e3 below. A list ordered by a field leaves out
    // documents that lack it, so neither appears.
    put(rec(c::payments, "undated"), {{f::studentId, "stu1"}, {f::amount, 1.0}});
    put(rec(c::expenses, "e1"), {{f::amount, 1.0}, {f::date, day(2025, 1, 1)}});
    put(rec(c::expenses, "e2"), {{f::amount, 1.0}, {f::date, day(2025, 3, 1)}});
    put(rec(c::expenses, "e3"), {{f::amount, 1.0}, {f::createdAt, day(2025, 3, 1)}});

    DocsProbe payments, mine, expenses;
    auto r1 = finance().payments(kSchool, &context_, payments.callback());
    auto r2 = finance().studentPayments(kSchool, "stu1", &context_, mine.callback());
    auto r3 = finance().expenses(kSchool, &context_, expenses.callback());
    ASSERT_TRUE(waitUntil([&] { return payments.deliveries && mine.deliveries && expenses.deliveries; }));

    // The school's list stops at the newest 100 of the 105 dated payments.
    EXPECT_EQ(payments.docs.size(), 100);
    EXPECT_EQ(payments.docs.first().id(), "p104");
    EXPECT_EQ(mine.docs.size(), 52);
    EXPECT_EQ(mine.docs.first().id(), "p103");
    EXPECT_FALSE(mine.ids().contains("undated"));
    EXPECT_EQ(expenses.ids(), QStringList({"e2", "e1"}));

    // A new payment reaches the open lists.
    const int seen = mine.deliveries;
    pay(5.0);
    ASSERT_TRUE(mine.waitPast(seen));
    // The 52 dated payments and the new one; the undated payment still does not count.
    EXPECT_EQ(mine.docs.size(), 53);
}

TEST_F(MoneyTest, FeeListsFilterByStudent)
{
    put(rec(c::feeRecords, "f1"), {{f::studentId, "stu1"}, {f::amount, 1.0}, {f::createdAt, day(2025, 1, 1)}});
    put(rec(c::feeRecords, "f2"), {{f::studentId, "stu2"}, {f::amount, 1.0}, {f::createdAt, day(2025, 1, 2)}});
    put(rec(c::feeRecords, "f3"), {{f::studentId, "stu1"}, {f::amount, 1.0}, {f::createdAt, day(2025, 1, 3)}});
    put(rec(c::feeTemplates, "t1"), {{f::name, "A"}, {f::createdAt, day(2025, 1, 1)}});
    DocsProbe allFees, mine, templates;
    auto r1 = finance().feeRecords(kSchool, &context_, allFees.callback());
    auto r2 = finance().studentFeeRecords(kSchool, "stu1", &context_, mine.callback());
    auto r3 = finance().feeTemplates(kSchool, &context_, templates.callback());
    ASSERT_TRUE(waitUntil([&] { return allFees.deliveries && mine.deliveries && templates.deliveries; }));
    // Newest creation time first, the reverse of the order in which the records were stored.
    EXPECT_EQ(allFees.ids(), QStringList({"f3", "f2", "f1"}));
    EXPECT_EQ(mine.ids(), QStringList({"f3", "f1"}));
    EXPECT_EQ(templates.ids(), QStringList({"t1"}));
}

}  // namespace
}  // namespace lorvane::test
