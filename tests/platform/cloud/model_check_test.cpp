// Live query listeners against fresh reads of the same queries, over a long
// random sequence of writes: whatever way the store keeps listeners up to date,
// what a listener shows last must be what a read returns.
#include "store_fixture.h"

#include <QRandomGenerator>
#include <QSet>

namespace lorvane::cloud::testing {
namespace {

const CollectionPath kStudents1{"schools", "s1", "students"};
const CollectionPath kStudents2{"schools", "s2", "students"};
const CollectionPath kStaff1{"schools", "s1", "staff"};

QString describe(const QList<DocumentSnapshot> &docs)
{
    QStringList out;
    for (const DocumentSnapshot &d : docs) {
        QStringList fields;
        for (auto it = d.data.cbegin(); it != d.data.cend(); ++it)
            fields << it.key() + QLatin1Char('=') + it.value().debugString();
        out << d.path.toString() + QLatin1String(" {") + fields.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    return out.join(QLatin1Char('\n'));
}

// Equal as listeners compare results: paths, data and order.
bool sameDocuments(const QList<DocumentSnapshot> &a, const QList<DocumentSnapshot> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].exists != b[i].exists || a[i].path != b[i].path || a[i].data != b[i].data)
            return false;
    return true;
}

struct Watched {
    Query query;
    ListenerRegistration registration;
    std::optional<QList<DocumentSnapshot>> last;
    int snapshots = 0;
    QString error;
};

class ModelCheckTest : public VariantTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped())
            return;
        // With indexes the store reads ordered windows from them and stops early;
        // without, it reads and sorts everything: listeners must agree either way.
        if (indexed()) {
            reopen({
                {"students", {{"lastName"}, {"firstName"}}},
                {"students", {{"classId"}, {"age", Direction::Descending}}},
                {"students", {{"age"}}},
                {"students", {{"fees", Direction::Descending}, {"lastName"}}, IndexScope::CollectionGroup},
                {"students", {{"score"}}},
                {"staff", {{"lastName"}}},
            });
        }
    }

    // A value of a field: usually of the field's own type, sometimes of another,
    // sometimes null, and often missing altogether (nullopt).
    std::optional<Value> randomValue(const QString &field)
    {
        const int roll = int(random.bounded(20));
        if (roll == 0)
            return Value();
        if (roll < 4)
            return std::nullopt;
        if (roll == 4) {
            switch (random.bounded(4)) {
            case 0: return Value(qint64(random.bounded(20)));
            case 1: return Value("7");
            case 2: return Value(random.bounded(2) == 1);
            default: return Value(ValueList{1, "a"});
            }
        }
        static const QStringList lastNames = {"Mensah", "Asante", "Owusu", "Boateng", "Osei", "Darko", "adjei", "Ofori"};
        static const QStringList firstNames = {"Ama", "Kofi", "Yaw", "Esi", "Kwame", "Abena", "Akosua"};
        static const QStringList classes = {"KG1", "B1", "B2", "B3", "JHS1"};
        if (field == QLatin1String("lastName"))
            return Value(lastNames[random.bounded(int(lastNames.size()))]);
        if (field == QLatin1String("firstName"))
            return Value(firstNames[random.bounded(int(firstNames.size()))]);
        if (field == QLatin1String("classId"))
            return Value(classes[random.bounded(int(classes.size()))]);
        if (field == QLatin1String("age"))  // integers and doubles that tie across types
            return random.bounded(3) == 0 ? Value(4 + random.bounded(12) / 2.0) : Value(qint64(4 + random.bounded(10)));
        if (field == QLatin1String("active"))
            return Value(random.bounded(3) != 0);
        if (field == QLatin1String("fees"))
            return Value(double(random.bounded(40)) * 12.5);
        if (field == QLatin1String("score"))
            return Value(double(random.bounded(1000)) / 10.0);
        if (field == QLatin1String("guardian"))
            return Value(ValueMap{{"name", lastNames[random.bounded(int(lastNames.size()))]}});
        return Value(QStringLiteral("note %1").arg(random.bounded(5)));
    }

    ValueMap randomDocument()
    {
        ValueMap data;
        for (const QString &field : kFields)
            if (std::optional<Value> v = randomValue(field))
                data.insert(field, *v);
        return data;
    }

    // A few fields of an existing document changed, removed or counted up.
    ValueMap randomChange()
    {
        ValueMap data;
        const int count = 1 + int(random.bounded(3));
        for (int i = 0; i < count; ++i) {
            const QString field = kFields[random.bounded(int(kFields.size()))];
            if (random.bounded(8) == 0)
                data.insert(field, Value::deleteField());
            else if (field == QLatin1String("fees") && random.bounded(2) == 0)
                data.insert(field, Value::increment(25.0));
            else
                data.insert(field, randomValue(field).value_or(Value()));
        }
        return data;
    }

    DocumentPath randomPath()
    {
        static const QList<CollectionPath> collections = {kStudents1, kStudents1, kStudents2, kStaff1};
        const CollectionPath &collection = collections[random.bounded(int(collections.size()))];
        return collection.doc(QStringLiteral("d%1").arg(random.bounded(60), 2, 10, QLatin1Char('0')));
    }

    // Waits for every listener to show what a fresh read of its query returns.
    void expectListenersMatchFreshReads(const std::vector<std::unique_ptr<Watched>> &watched, int afterWrites)
    {
        for (const auto &w : watched) {
            SCOPED_TRACE(w->query.debugString().toStdString() + " after " + std::to_string(afterWrites) + " writes");
            // Server-side duties may still write after the last write here (a
            // student's admission date): the fresh read is taken again until
            // the listener and it agree.
            QList<DocumentSnapshot> fresh = test::await(db->get(w->query)).documents;
            bool settled = false;
            for (int round = 0; round < 20 && !settled; ++round) {
                settled = test::waitUntil([&] { return w->last && sameDocuments(*w->last, fresh); },
                                          std::chrono::milliseconds(1500));
                if (!settled)
                    fresh = test::await(db->get(w->query)).documents;
            }
            ASSERT_TRUE(w->error.isEmpty()) << w->error.toStdString();
            ASSERT_TRUE(settled) << "listener:\n"
                                 << (w->last ? describe(*w->last) : QStringLiteral("(nothing)")).toStdString()
                                 << "\nfresh read:\n"
                                 << describe(fresh).toStdString();
        }
    }

    const QStringList kFields = {"lastName", "firstName", "classId", "age", "active", "fees", "score", "guardian", "note"};
    QRandomGenerator random{20261214};
};

TEST_P(ModelCheckTest, ListenersEqualFreshReadsOverRandomWrites)
{
    const QList<Query> queries = {
        Query::collection(kStudents1).orderBy("lastName").orderBy("firstName"),
        Query::collection(kStudents1).whereEqualTo("classId", "B1").orderBy("age", Direction::Descending).limit(5),
        Query::collection(kStudents1).whereIn("classId", {"B2", "B3", 7}).orderBy("lastName", Direction::Descending).limit(7),
        Query::collection(kStudents1).where("age", FilterOp::GreaterOrEqual, 8).where("age", FilterOp::Less, 11.5).orderBy("age").limit(10),
        Query::collection(kStudents1).where("lastName", FilterOp::Greater, "Boateng").orderBy("lastName").orderBy("age", Direction::Descending),
        Query::collection(kStudents1).orderBy("guardian.name").limit(8),
        Query::collectionGroup("students").orderBy("fees", Direction::Descending).orderBy("lastName").limit(6),
        Query::collectionGroup("students").whereEqualTo("active", true),
        Query::collectionGroup("students").where("score", FilterOp::Greater, 50.0).orderBy("score").limit(4),
        Query::collection(kStaff1).orderBy("lastName").limit(3),
        Query::collection(kStudents2).whereIn("age", {5, 6.5, "7"}),
    };

    QObject context;
    std::vector<std::unique_ptr<Watched>> watched;
    for (const Query &q : queries) {
        auto w = std::make_unique<Watched>();
        w->query = q;
        Watched *raw = w.get();
        w->registration = db->listen(
            q, &context,
            [raw](const QuerySnapshot &s) {
                raw->last = s.documents;
                ++raw->snapshots;
            },
            [raw](const Error &e) { raw->error = e.toString(); });
        watched.push_back(std::move(w));
    }

    // Which documents exist, so that updates go to existing ones; every write is
    // awaited, so this is what the store holds.
    QSet<QString> existing;
    int writes = 0;
    int nextCheck = 250;
    while (writes < 2000) {
        WriteBatch batch;
        QSet<QString> inBatch;
        const int size = random.bounded(5) == 0 ? 2 + int(random.bounded(5)) : 1;
        QSet<QString> after = existing;
        for (int i = 0; i < size && writes < 2000; ++i) {
            const DocumentPath path = randomPath();
            const QString text = path.toString();
            if (inBatch.contains(text))
                continue;
            inBatch.insert(text);
            ++writes;
            const int roll = int(random.bounded(10));
            if (!existing.contains(text) || roll < 3) {
                batch.set(path, randomDocument());  // an add, or a replacement
                after.insert(text);
            } else if (roll < 5) {
                batch.remove(path);
                after.remove(text);
            } else if (roll < 8) {
                batch.update(path, randomChange());
            } else {
                batch.merge(path, randomChange());
            }
        }
        if (random.bounded(20) == 0) {
            // A generated id as well, in a batch of its own.
            const QString id = test::await(db->add(kStudents1, randomDocument()));
            existing.insert(kStudents1.doc(id).toString());
            after.insert(kStudents1.doc(id).toString());
            ++writes;
        }
        test::await(db->commit(batch));
        existing = after;
        if (writes >= nextCheck || writes >= 2000) {
            expectListenersMatchFreshReads(watched, writes);
            if (HasFatalFailure())
                return;
            nextCheck += 250;
        }
    }

    // The queries met the writes: most results are not empty, and listeners
    // followed more than their first snapshot.
    int nonEmpty = 0;
    for (const auto &w : watched) {
        nonEmpty += w->last && !w->last->isEmpty();
        EXPECT_GT(w->snapshots, 10) << w->query.debugString().toStdString();
    }
    EXPECT_GE(nonEmpty, int(queries.size()) - 1);
}

LORVANE_ON_EVERY_VARIANT(ModelCheckTest);

}  // namespace
}  // namespace lorvane::cloud::testing
