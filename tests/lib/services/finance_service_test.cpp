// The finance reads on a real embedded store of two schools: each read keeps to
// its school and to what it says it reads.

#include "lib/services/finance_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "records/school_records.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace lorvane::test {
namespace {

namespace f = records::field;
namespace c = records::collection;

const QString kSchool = QStringLiteral("school-1");
// The second school holds records with the same class name and dates inside the same ranges, so a
// read that strays across schools gives a wrong result instead of passing by luck.
const QString kOther = QStringLiteral("school-2");

// Ten in the morning, local time, in 2026. Records and range limits both use it, so a limit can
// fall exactly on a record's moment.
QDateTime at(int month, int day)
{
    return QDateTime(QDate(2026, month, day), QTime(10, 0));
}

// Seeds two schools directly through the database handle, so the data under test does not depend
// on the service that reads it.
class FinanceServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        store_ = cloud::EmbeddedStore::open({dir_.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        db_ = store_->server();
        finance_ = std::make_unique<FinanceService>(*db_);

        put(kSchool, c::students, QStringLiteral("s1"), {{f::className, QStringLiteral("Basic 1")}, {f::active, true}});
        // Same class as s1 but inactive. Of s1, s2 and the other school's t1, the active count for
        // Basic 1 in school-1 must find just s1.
        put(kSchool, c::students, QStringLiteral("s2"), {{f::className, QStringLiteral("Basic 1")}, {f::active, false}});
        put(kSchool, c::students, QStringLiteral("s3"), {{f::className, QStringLiteral("Basic 2")}, {f::active, true}});
        put(kOther, c::students, QStringLiteral("t1"), {{f::className, QStringLiteral("Basic 1")}, {f::active, true}});

        put(kSchool, c::payments, QStringLiteral("p1"),
            {{f::studentId, QStringLiteral("s1")}, {f::amount, 50.0}, {f::createdAt, at(1, 10)}});
        // The amount is stored as an integer while the other payments hold doubles, so the typed
        // read has to accept both kinds of number.
        put(kSchool, c::payments, QStringLiteral("p2"),
            {{f::studentId, QStringLiteral("s3")}, {f::amount, qint64(30)}, {f::createdAt, at(1, 20)}});
        put(kSchool, c::payments, QStringLiteral("p3"),
            {{f::studentId, QStringLiteral("s1")}, {f::amount, 12.5}, {f::createdAt, at(2, 5)}});
        put(kOther, c::payments, QStringLiteral("q1"),
            {{f::studentId, QStringLiteral("t1")}, {f::amount, 999.0}, {f::createdAt, at(1, 15)}});

        // The four amounts of this school add up to 100 + 200 + 150 + 80.5 = 530.5. The paid f3
        // belongs in that total but not among the open records.
        fee(kSchool, QStringLiteral("f1"), 100, records::value::feeUnpaid);
        fee(kSchool, QStringLiteral("f2"), 200, records::value::feePartial);
        fee(kSchool, QStringLiteral("f3"), 150, QStringLiteral("paid"));
        fee(kSchool, QStringLiteral("f4"), 80.5, records::value::feeOutstanding);
        fee(kOther, QStringLiteral("g1"), 999, records::value::feeUnpaid);

        // 40 + 60.25 = 100.25 is the expected total. Only e1 falls in January, as e2 is dated 1
        // March.
        put(kSchool, c::expenses, QStringLiteral("e1"), {{f::amount, 40.0}, {f::date, at(1, 15)}});
        put(kSchool, c::expenses, QStringLiteral("e2"), {{f::amount, 60.25}, {f::date, at(3, 1)}});
        put(kOther, c::expenses, QStringLiteral("x1"), {{f::amount, 500.0}, {f::date, at(1, 15)}});
    }

    void put(const QString &school, const QString &collection, const QString &id, const cloud::ValueMap &data)
    {
        // Waits for each write, so the whole seed is stored before a test reads.
        await(db_->set(cloud::DocumentPath({c::schools, school, collection, id}), data));
    }
    void fee(const QString &school, const QString &id, double amount, const QString &status)
    {
        put(school, c::feeRecords, id, {{f::amount, amount}, {f::status, status}});
    }

    QTemporaryDir dir_;
    std::shared_ptr<cloud::EmbeddedStore> store_;
    std::shared_ptr<cloud::Database> db_;
    // Declared last and so destroyed first, while the database it was given by reference still
    // exists.
    std::unique_ptr<FinanceService> finance_;
};

// Two overloads, because some reads hand out FirestoreDoc and others plain snapshots. The generic
// callback in the test picks the right one by argument type.
QStringList idsOf(const QList<FirestoreDoc> &documents)
{
    QStringList ids;
    for (const FirestoreDoc &document : documents)
        ids.append(document.id());
    return ids;
}

QStringList idsOf(const QList<cloud::DocumentSnapshot> &documents)
{
    QStringList ids;
    for (const auto &document : documents)
        ids.append(document.id());
    return ids;
}

// Each read against what the seeded store holds. Lists that promise no order
// are compared sorted; those that promise newest first are compared as given.
TEST_F(FinanceServiceTest, EachReadKeepsToItsSchoolAndItsRecords)
{
    FinanceService &finance = *finance_;
    const auto sorted = [](QStringList ids) {
        ids.sort();
        return ids;
    };
    // Followed live: the first snapshot delivered.
    const auto followed = [](auto follow) {
        // The listener is declared after `context` and `ids` and is therefore destroyed before
        // them, so the string list its callback captures by reference is still there while it
        // exists.
        QObject context;
        std::optional<QStringList> ids;
        const cloud::ListenerRegistration listener = follow(&context, [&ids](const auto &documents) {
            // Only the first delivery is kept; a later snapshot must not replace the result being
            // compared.
            if (!ids)
                ids = idsOf(documents);
        });
        EXPECT_TRUE(waitUntil([&ids] { return ids.has_value(); }));
        // After a timeout this text is returned, so the row fails with a readable difference
        // instead of reading an empty optional.
        return ids.value_or(QStringList{QStringLiteral("nothing delivered")});
    };
    const auto payments = [](const QList<Payment> &read) {
        QStringList seen;
        for (const Payment &payment : read)
            seen.append(payment.id + u':' + payment.studentId + u':' + QString::number(payment.amount));
        seen.sort();
        return seen;
    };
    // Local times from the first to the last second of January, matching the local times that `at`
    // gives the records.
    const QDateTime januaryStart(QDate(2026, 1, 1), QTime(0, 0));
    const QDateTime januaryEnd(QDate(2026, 1, 31), QTime(23, 59, 59));

    // Each row holds a function and not a result, so its read runs only when the loop at the end
    // reaches it.
    const struct {
        const char *read;
        std::function<QStringList()> actual;
        QStringList expected;
    } cases[] = {
        {"active students of a class",
         [&] { return QStringList{QString::number(await(finance.countActiveStudents(kSchool, QStringLiteral("Basic 1"))))}; },
         {"1"}},
        {"every student", [&] { return sorted(idsOf(await(finance.students(kSchool)))); }, {"s1", "s2", "s3"}},
        {"every payment, typed", [&] { return payments(await(finance.payments(kSchool))); },
         {"p1:s1:50", "p2:s3:30", "p3:s1:12.5"}},
        {"payments newest first", [&] { return idsOf(await(finance.paymentsNewestFirst(kSchool))); },
         {"p3", "p2", "p1"}},
        {"fee record count and sum",
         [&] {
             const auto totals = await(finance.feeRecordTotals(kSchool));
             return QStringList{QString::number(totals.count), QString::number(totals.amount)};
         },
         {"4", "530.5"}},
        {"open fee records", [&] { return sorted(idsOf(await(finance.openFeeRecords(kSchool)))); },
         {"f1", "f2", "f4"}},
        {"expenses total", [&] { return QStringList{QString::number(await(finance.expensesTotal(kSchool)))}; },
         {"100.25"}},
        {"payments followed newest first",
         [&] {
             return followed([&](QObject *context, auto onData) {
                 return finance.followPaymentsNewestFirst(kSchool, context, onData, {});
             });
         },
         {"p3", "p2", "p1"}},
        {"fee records followed",
         [&] {
             return sorted(followed([&](QObject *context, auto onData) {
                 return finance.followFeeRecords(kSchool, context, onData, {});
             }));
         },
         {"f1", "f2", "f3", "f4"}},
        {"expenses followed",
         [&] {
             return sorted(followed(
                 [&](QObject *context, auto onData) { return finance.followExpenses(kSchool, context, onData, {}); }));
         },
         {"e1", "e2"}},
        // Both ends of the range count.
        {"payments between two moments",
         [&] {
             // The limits equal the creation times of p1 and p2 exactly. p3 lies outside on 5
             // February, and q1 lies inside on 15 January but belongs to the other school.
             return followed([&](QObject *context, auto onData) {
                 return finance.followPaymentsBetween(kSchool, at(1, 10), at(1, 20), context, onData, {});
             });
         },
         {"p2", "p1"}},
        {"expenses of a month",
         [&] {
             return followed([&](QObject *context, auto onData) {
                 return finance.followExpensesBetween(kSchool, januaryStart, januaryEnd, context, onData, {});
             });
         },
         {"e1"}},
    };
    // Comparing joined strings shows both whole lists on a mismatch, and a failing row does not
    // stop the ones after it.
    for (const auto &row : cases)
        EXPECT_EQ(row.actual().join(u','), row.expected.join(u',')) << row.read;
}

// A read whose service is gone before the store answers ends cancelled instead
// of running its continuation on a deleted object.
TEST_F(FinanceServiceTest, AReadOutlivedByItsServiceEndsCancelled)
{
    QFuture<QList<Payment>> read = finance_->payments(kSchool);
    // Done before this test runs the event loop again, so the answer has not yet been handled. The
    // database stays alive in the fixture; only the service is gone.
    finance_.reset();
    // Waits for the end of the future without asking for its result, because a cancelled read has
    // no list to give.
    EXPECT_TRUE(waitUntil([&] { return read.isFinished(); }));
    EXPECT_TRUE(read.isCanceled());
}

}  // namespace
}  // namespace lorvane::test
