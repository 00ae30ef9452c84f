// The embedded engine is the reference for what a query returns: the same
// documents and the same random queries on PostgreSQL must give the same
// answers, across every type, the edges of the value order and nested fields.
#include "store_fixture.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace lorvane::cloud::testing {
namespace {

class EngineAgreementTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();  // the embedded reference, as `db`
        if (IsSkipped())
            return;
        if (postgresConnection().isEmpty())
            GTEST_SKIP() << "No PostgreSQL server given: set LORVANE_TEST_POSTGRES to a connection string "
                            "(scripts/test.sh starts a server and sets it).";
        schema = QStringLiteral("test_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        PostgresStore::Options options;
        options.connectionString = postgresConnection();
        options.schema = schema;
        options.clock = clock;
        postgres = PostgresStore::open(options);
        pg = postgres->server();
    }

    Value pick() { return values[random.bounded(int(values.size()))]; }

    // What a read gives: the documents' paths, or the error code.
    template <typename Read>
    static QStringList outcome(Read read)
    {
        try {
            QStringList out;
            for (const DocumentSnapshot &d : test::await(read()).documents)
                out << d.path.toString() + QLatin1Char(' ') + Value(d.data).debugString();
            return out;
        } catch (const Error &e) {
            return {QStringLiteral("error ") + e.code() + QLatin1Char(' ') + e.message()};
        }
    }

    std::shared_ptr<Database> pg;
    QRandomGenerator random{20261215};
    const QList<Value> values = {
        Value(), false, true, 0, -0.0, 1, 1.0, 2, 2.5, -3, -3.5,
        qint64(1) << 53, (qint64(1) << 53) + 1, double(qint64(1) << 53), std::numeric_limits<qint64>::min(),
        std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        Timestamp{-5}, Timestamp{0}, Timestamp{1000},
        "", "a", "B", "b", "ab", QStringLiteral("\u00e4"), QStringLiteral("\U0001F600"), QStringLiteral("\uE000"),
        QString(QChar(0)), "it's", "\"quoted\"",
        ValueList{}, ValueList{1}, ValueList{1.0, "a"}, ValueList{"a"},
        ValueMap{}, ValueMap{{"x", 1}}, ValueMap{{"x", 2.5}}, ValueMap{{"y", "a"}},
    };
};

TEST_F(EngineAgreementTest, RandomQueriesReturnWhatTheEmbeddedEngineReturns)
{
    const QList<CollectionPath> collections = {{"schools", "1", "items"}, {"schools", "2", "items"}, {"items"}, {"others"}};
    for (int start = 0; start < 240; start += 60) {
        WriteBatch batch;
        for (int i = start; i < start + 60; ++i) {
            ValueMap data;
            for (const char *field : {"a", "b"})
                if (random.bounded(5) != 0)
                    data.insert(field, pick());
            if (random.bounded(3) != 0)
                data.insert("m", random.bounded(4) == 0 ? pick() : Value(ValueMap{{"x", pick()}}));
            if (random.bounded(8) == 0)
                data.insert("m.x", pick());  // a literal key with a dot wins over the nested field
            const CollectionPath &collection = collections[random.bounded(int(collections.size()))];
            batch.set(collection.doc(QStringLiteral("d%1").arg(i)), data);
        }
        test::await(db->commit(batch));
        test::await(pg->commit(batch));
    }

    const QStringList fields = {"a", "b", "m", "m.x"};
    int answered = 0;
    for (int round = 0; round < 400; ++round) {
        Query q = random.bounded(3) == 0 ? Query::collectionGroup("items")
                                          : Query::collection(collections[random.bounded(int(collections.size()))]);
        for (int f = int(random.bounded(3)); f > 0; --f) {
            const QString field = fields[random.bounded(int(fields.size()))];
            const auto op = FilterOp(random.bounded(6));
            if (op == FilterOp::In) {
                ValueList candidates;
                for (int c = 1 + int(random.bounded(3)); c > 0; --c)
                    candidates.append(pick());
                q = q.whereIn(field, candidates);
            } else {
                q = q.where(field, op, pick());
            }
        }
        for (int o = int(random.bounded(3)); o > 0; --o)
            q = q.orderBy(fields[random.bounded(int(fields.size()))],
                          random.bounded(2) == 0 ? Direction::Ascending : Direction::Descending);
        if (random.bounded(2) == 0)
            q = q.limit(1 + int(random.bounded(15)));
        SCOPED_TRACE(q.debugString().toStdString());
        const QStringList expected = outcome([&] { return db->get(q); });
        ASSERT_EQ(outcome([&] { return pg->get(q); }).join(QLatin1Char('\n')).toStdString(),
                  expected.join(QLatin1Char('\n')).toStdString());
        // A count is answered by the server itself; it must agree too.
        if (expected.isEmpty() || !expected.first().startsWith(QLatin1String("error "))) {
            ASSERT_EQ(test::await(pg->count(q)), qint64(expected.size()));
            answered += !expected.isEmpty();
        }
    }
    // The queries met the documents: most found some.
    EXPECT_GT(answered, 200);
}

}  // namespace
}  // namespace lorvane::cloud::testing
