#include "store_fixture.h"

#include <cmath>

namespace lorvane::cloud::testing {
namespace {

const CollectionPath kPayments{"schools", "s1", "payments"};

class AggregateTest : public VariantTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        // The same answers whether the documents are scanned or read through an index.
        if (indexed())
            reopen({{"payments", {{"term"}, {"amount"}}}, {"payments", {{"amount", Direction::Descending}}}});
    }

    AggregateSnapshot aggregate(const Query &q, const QStringList &fields) { return test::await(db->aggregate(q, fields)); }
};

TEST_P(AggregateTest, CountsAndSumsCoverWhatTheQueryReturns)
{
    WriteBatch batch;
    const QList<std::pair<QString, ValueMap>> rows = {
        {"a", {{"term", 1}, {"amount", 100}, {"fee", ValueMap{{"paid", 2.5}}}}},
        {"b", {{"term", 1}, {"amount", 250.5}, {"fee", ValueMap{{"paid", 1}}}}},
        {"c", {{"term", 1}, {"amount", "300"}}},        // text: counted, adds nothing
        {"d", {{"term", 2}, {"amount", 40}}},
        {"e", {{"term", 2}, {"amount", true}}},         // not a number either
        {"f", {{"term", 2}}},                           // no amount at all
    };
    for (const auto &[id, data] : rows)
        batch.set(kPayments.doc(id), data);
    test::await(db->commit(batch));
    test::await(db->set(CollectionPath({"schools", "s2", "payments"}).doc("x"), {{"term", 1}, {"amount", 7}}));

    struct Case {
        const char *name;
        Query query;
        qint64 count;
        double amount;
    };
    const Query all = Query::collection(kPayments);
    const QList<Case> cases = {
        {"whole collection", all, 6, 390.5},
        {"equality", all.whereEqualTo("term", 1), 3, 350.5},
        {"range", all.where("amount", FilterOp::GreaterOrEqual, 50), 2, 350.5},
        // Text sorts after numbers: "300" and 250.5 are the two highest.
        {"order and limit", all.orderBy("amount", Direction::Descending).limit(2), 2, 250.5},
        {"equality, order, limit", all.whereEqualTo("term", 2).orderBy("amount").limit(1), 1, 0},
        {"nothing matches", all.whereEqualTo("term", 9), 0, 0},
        {"never written", Query::collection(CollectionPath::root("none")), 0, 0},
        {"collection group", Query::collectionGroup("payments").whereEqualTo("term", 1), 4, 357.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AggregateSnapshot a = aggregate(c.query, {"amount", "fee.paid"});
        EXPECT_EQ(a.count, c.count);
        EXPECT_EQ(a.sum("amount"), c.amount);
        EXPECT_EQ(test::await(db->count(c.query)), c.count);
        EXPECT_EQ(test::await(db->sum(c.query, "amount")), c.amount);
    }
    EXPECT_EQ(aggregate(all, {"fee.paid"}).sum("fee.paid"), 3.5);
    EXPECT_EQ(failure(db->aggregate(all.limit(0))), QStringLiteral("invalid-argument"));
    EXPECT_EQ(failure(db->aggregate(all, {""})), QStringLiteral("invalid-argument"));
}

TEST_P(AggregateTest, SumsAddIntegersExactlyAndDoublesWithoutDrift)
{
    // 100,000 payments of 0.1 cedis: a plain running sum ends 1.9e-8 off.
    const CollectionPath small{"schools", "s1", "small"};
    for (int start = 0; start < 100000; start += kMaxBatchOperations) {
        WriteBatch batch;
        for (int i = start; i < start + kMaxBatchOperations; ++i)
            batch.set(small.doc(QString::number(i)), {{"amount", 0.1}});
        test::await(db->commit(batch));
    }
    double naive = 0;
    for (int i = 0; i < 100000; ++i)
        naive += 0.1;
    ASSERT_NE(naive, 10000.0);
    EXPECT_EQ(test::await(db->sum(Query::collection(small), "amount")), 10000.0);
    EXPECT_EQ(test::await(db->count(Query::collection(small))), 100000);

    // Integers beyond a double's exact range still add up exactly.
    const CollectionPath big{"big"};
    test::await(db->commit(WriteBatch()
                               .set(big.doc("a"), {{"n", qint64(1) << 53}})
                               .set(big.doc("b"), {{"n", 1}})
                               .set(big.doc("c"), {{"n", 1}})
                               .set(big.doc("d"), {{"n", 0.5}})));
    EXPECT_EQ(test::await(db->sum(Query::collection(big), "n")), 9007199254740994.0 + 0.5);
}

LORVANE_ON_EVERY_VARIANT(AggregateTest);

// Hidden payments may not be listed by the client, so they may not be counted
// either: a query must ask for visible ones only.
class HiddenPolicy : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &r, const PrivilegedReader &) const override
    {
        if (r.action != AccessRequest::Action::List)
            return std::nullopt;
        for (const Filter &f : r.query->filters())
            if (f.field == "hidden" && f.op == FilterOp::Equal && f.value == Value(false))
                return std::nullopt;
        return Error("permission-denied", "Hidden.");
    }
};

using AggregateAccessTest = StoreTest;

TEST_F(AggregateAccessTest, AClientAggregatesOnlyWhatItMayList)
{
    test::await(db->commit(WriteBatch()
                               .set(kPayments.doc("a"), {{"amount", 10}, {"hidden", false}})
                               .set(kPayments.doc("b"), {{"amount", 5}, {"hidden", true}})));
    auto client = store->client(std::make_shared<HiddenPolicy>());
    EXPECT_EQ(failure(client->aggregate(Query::collection(kPayments), {"amount"})), QStringLiteral("permission-denied"));
    EXPECT_EQ(failure(client->count(Query::collection(kPayments))), QStringLiteral("permission-denied"));
    const AggregateSnapshot visible =
        test::await(client->aggregate(Query::collection(kPayments).whereEqualTo("hidden", false), {"amount"}));
    EXPECT_EQ(visible.count, 1);
    EXPECT_EQ(visible.sum("amount"), 10.0);
    // The server counts everything.
    EXPECT_EQ(test::await(db->count(Query::collection(kPayments))), 2);
}

}  // namespace
}  // namespace lorvane::cloud::testing
