#include "store_fixture.h"

namespace lorvane::cloud::testing {
namespace {

// Pupils' records may be read by anyone in the school but the hidden ones, so a
// query must ask for visible records only; a banned caller reads nothing. Only
// staff may write, and nobody may change a record's school. Every decision is
// recorded for the test.
class SchoolPolicy : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &r, const PrivilegedReader &reader) const override
    {
        decisions.append(r.action);
        const auto deny = [] { return Error("permission-denied", "Not allowed."); };
        const std::optional<ValueMap> user = reader.read(doc("users", "me"));
        const bool staff = user && user->value("role") == Value("staff");
        if (r.action == AccessRequest::Action::Get)
            return r.existing && r.existing->value("hidden").toBool() ? std::optional<Error>(deny()) : std::nullopt;
        if (r.action == AccessRequest::Action::List) {
            if (user && user->value("banned").toBool())
                return deny();
            const QList<Filter> &filters = r.query->filters();
            const bool visibleOnly = std::any_of(filters.cbegin(), filters.cend(), [](const Filter &f) {
                return f.field == "hidden" && f.op == FilterOp::Equal && f.value == Value(false);
            });
            return visibleOnly ? std::nullopt : std::optional<Error>(deny());
        }
        if (!staff)
            return deny();
        if (r.action == AccessRequest::Action::Update && r.existing->value("school") != r.incoming->value("school"))
            return deny();
        return std::nullopt;
    }
    mutable QList<AccessRequest::Action> decisions;
};

class AccessTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        policy = std::make_shared<SchoolPolicy>();
        client = engineStore().client(policy);
        test::await(db->set(doc("users", "me"), {{"role", "staff"}}));
        test::await(db->set(doc("pupils", "p1"), {{"school", "one"}, {"n", 1}, {"hidden", false}}));
    }
    std::shared_ptr<SchoolPolicy> policy;
    std::shared_ptr<Database> client;
};

TEST_P(AccessTest, WritesAreJudgedWithTheDocumentAsItWouldBe)
{
    test::await(client->update(doc("pupils", "p1"), {{"n", Value::increment(1)}}));
    EXPECT_EQ(failure(client->update(doc("pupils", "p1"), {{"school", "two"}})), QStringLiteral("permission-denied"));
    EXPECT_EQ(failure(client->merge(doc("pupils", "p1"), {{"school", Value::deleteField()}})), QStringLiteral("permission-denied"));
    test::await(client->set(doc("pupils", "p2"), {{"school", "one"}}));
    EXPECT_EQ(policy->decisions.mid(policy->decisions.size() - 1), QList{AccessRequest::Action::Create});
    test::await(client->remove(doc("pupils", "p2")));
    EXPECT_EQ(policy->decisions.last(), AccessRequest::Action::Delete);

    // One refused operation stops the whole batch before anything is written.
    test::await(db->set(doc("users", "me"), {{"role", "pupil"}}));
    EXPECT_EQ(failure(client->commit(WriteBatch().remove(doc("pupils", "p1")))), QStringLiteral("permission-denied"));
    EXPECT_EQ(failure(client->runTransaction([](Transaction &t) { t.set(doc("pupils", "p3"), {{"school", "one"}}); })),
              QStringLiteral("permission-denied"));
    EXPECT_TRUE(get(doc("pupils", "p1")).exists);
    EXPECT_FALSE(get(doc("pupils", "p3")).exists);
    EXPECT_EQ(get(doc("pupils", "p1")).data.value("n"), Value(2));
    // The server bypasses the policy.
    test::await(db->update(doc("pupils", "p1"), {{"school", "two"}}));
}

TEST_P(AccessTest, ReadsAreRefusedWholeAndQueriesByWhatTheyAsk)
{
    test::await(db->set(doc("pupils", "secret"), {{"school", "one"}, {"hidden", true}}));
    EXPECT_TRUE(test::await(client->get(doc("pupils", "p1"))).exists);
    EXPECT_EQ(failure(client->get(doc("pupils", "secret"))), QStringLiteral("permission-denied"));
    const Query pupils = Query::collection(CollectionPath::root("pupils"));
    // Refused even where nothing hidden would be found: the query does not say so.
    for (const Query &q : {pupils, pupils.whereEqualTo("n", 1), pupils.whereEqualTo("n", 7)}) {
        SCOPED_TRACE(q.debugString().toStdString());
        EXPECT_EQ(failure(client->get(q)), QStringLiteral("permission-denied"));
        EXPECT_EQ(failure(client->count(q)), QStringLiteral("permission-denied"));
    }
    EXPECT_EQ(test::await(client->get(pupils.whereEqualTo("hidden", false))).size(), 1);

    // A listener is judged again as changes come: once its caller may no longer
    // ask, it gets one error and then nothing.
    QObject context;
    int snapshots = 0;
    QStringList errors;
    ListenerRegistration reg = client->listen(pupils.whereEqualTo("school", "two").whereEqualTo("hidden", false),
                                              &context, [&](const QuerySnapshot &) { ++snapshots; },
                                              [&](const Error &e) { errors << e.code(); });
    ASSERT_TRUE(test::waitUntil([&] { return snapshots == 1; }));
    test::await(db->set(doc("pupils", "x"), {{"school", "two"}, {"hidden", true}}));
    test::processEvents();
    EXPECT_EQ(snapshots, 1);
    test::await(db->set(doc("users", "me"), {{"role", "staff"}, {"banned", true}}));
    test::await(db->set(doc("pupils", "y"), {{"school", "two"}, {"hidden", false}}));
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }));
    test::await(db->set(doc("pupils", "z"), {{"school", "two"}, {"hidden", false}}));
    test::processEvents();
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(errors, QStringList{"permission-denied"});
}

// Reads the caller's record for every request it judges, as school rules do.
class CallerPolicy : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &, const PrivilegedReader &reader) const override
    {
        const std::optional<ValueMap> me = reader.read(doc("users", "me"));
        if (!me)
            return Error("permission-denied", "Nobody.");
        if (!first)
            first = me;
        else
            sharedWithFirst += first->isSharedWith(*me);
        ++checks;
        return std::nullopt;
    }
    // The first read of the request in progress, and how many later reads handed
    // back that very copy instead of reading the file again.
    mutable std::optional<ValueMap> first;
    mutable int checks = 0;
    mutable int sharedWithFirst = 0;
};

TEST_P(AccessTest, TheCallersRecordIsReadOncePerRequest)
{
    WriteBatch batch;
    for (int i = 0; i < 20; ++i)
        batch.set(doc("pupils", QString::number(i)), {{"school", "one"}});
    test::await(db->commit(batch));
    auto callerPolicy = std::make_shared<CallerPolicy>();
    auto caller = engineStore().client(callerPolicy);

    // A query is judged once, whatever it finds.
    EXPECT_EQ(test::await(caller->get(Query::collection(CollectionPath::root("pupils")))).size(), 21);
    EXPECT_EQ(callerPolicy->checks, 1);

    // A commit of several documents is one request too; the next request reads afresh.
    const std::optional<ValueMap> previous = callerPolicy->first;
    callerPolicy->first.reset();
    callerPolicy->sharedWithFirst = 0;
    test::await(caller->commit(WriteBatch().set(doc("pupils", "a"), {}).set(doc("pupils", "b"), {})));
    EXPECT_EQ(callerPolicy->sharedWithFirst, 1);
    EXPECT_FALSE(previous->isSharedWith(*callerPolicy->first));
}

// A policy that names what it reads every time, which a store may fetch with
// the requested document: what the rules then read is what is stored, present
// or absent, however the two overlap, and fresh at every request.
class NamedReadsPolicy : public AccessPolicy {
public:
    std::optional<Error> check(const AccessRequest &r, const PrivilegedReader &reader) const override
    {
        me = reader.read(doc("users", "me"));
        ghost = reader.read(doc("users", "ghost"));
        seenExisting = r.existing ? std::optional<ValueMap>(*r.existing) : std::nullopt;
        return std::nullopt;
    }
    QList<DocumentPath> readsEveryTime() const override { return {doc("users", "me"), doc("users", "ghost")}; }
    mutable std::optional<ValueMap> me, ghost, seenExisting;
};

TEST_P(AccessTest, WhatTheRulesReadEveryTimeIsWhatIsStored)
{
    auto named = std::make_shared<NamedReadsPolicy>();
    auto caller = engineStore().client(named);
    const struct {
        DocumentPath path;
        std::optional<ValueMap> stored;
    } gets[] = {
        {doc("pupils", "p1"), ValueMap{{"school", "one"}, {"n", 1}, {"hidden", false}}},
        {doc("pupils", "absent"), std::nullopt},
        {doc("users", "me"), ValueMap{{"role", "staff"}}},  // the document is one of them
        {doc("users", "ghost"), std::nullopt},
    };
    for (const auto &g : gets) {
        SCOPED_TRACE(g.path.toString().toStdString());
        const DocumentSnapshot snap = test::await(caller->get(g.path));
        EXPECT_EQ(snap.exists, g.stored.has_value());
        if (g.stored)
            EXPECT_EQ(snap.data, *g.stored);
        EXPECT_EQ(named->seenExisting, g.stored);
        EXPECT_EQ(named->me, std::optional<ValueMap>(ValueMap{{"role", "staff"}}));
        EXPECT_FALSE(named->ghost.has_value());
    }
    test::await(db->set(doc("users", "me"), {{"role", "teacher"}}));
    test::await(db->set(doc("users", "ghost"), {{"role", "parent"}}));
    test::await(caller->get(doc("pupils", "p1")));
    EXPECT_EQ(named->me, std::optional<ValueMap>(ValueMap{{"role", "teacher"}}));
    EXPECT_EQ(named->ghost, std::optional<ValueMap>(ValueMap{{"role", "parent"}}));
}

// A school's records, written by the school's own accounts only; a record never
// names another school. The caller is an account, or nobody (a stranger).
class RecordsPolicy : public AccessPolicy {
public:
    explicit RecordsPolicy(QString uid) : uid_(std::move(uid)) {}
    std::optional<Error> check(const AccessRequest &r, const PrivilegedReader &reader) const override
    {
        const Error refused("permission-denied", "Only the school's own accounts write its records.");
        const std::optional<ValueMap> me = uid_.isEmpty() ? std::nullopt : reader.read(doc("users", uid_));
        const QStringList segments = r.path.segments();
        if (!me || segments.size() != 4 || segments[0] != QLatin1String("schools")
            || me->value("school") != Value(segments[1]))
            return refused;
        if (r.incoming && r.incoming->contains("school") && r.incoming->value("school") != Value(segments[1]))
            return refused;
        return std::nullopt;
    }

private:
    QString uid_;
};

// A caller who may not write a record is refused alike whether or not it is
// there, whatever the write and however it is sent, so that a refused update
// does not tell which records exist; the school's own account still learns
// that the record it updates is missing.
TEST_P(AccessTest, ARefusedWriteDoesNotTellWhetherTheRecordExists)
{
    test::await(db->set(doc("users", "a-teacher"), {{"school", "A"}}));
    test::await(db->set(doc("users", "b-admin"), {{"school", "B"}}));
    enum class Kind { Update, Set, Merge, Delete };
    enum class Sent { Alone, Batch, Transaction };
    struct Caller {
        const char *name;
        QString uid;
        bool mayWrite;
    };
    const QList<Caller> callers{{"stranger", QString(), false},
                                {"another school's administrator", QStringLiteral("b-admin"), false},
                                {"the school's teacher", QStringLiteral("a-teacher"), true}};
    const ValueMap data{{"n", 2}};
    const auto send = [&](Database &client, Kind kind, Sent sent, const DocumentPath &path) {
        WriteBatch batch;
        switch (kind) {
        case Kind::Update: batch.update(path, data); break;
        case Kind::Set: batch.set(path, data); break;
        case Kind::Merge: batch.merge(path, data); break;
        case Kind::Delete: batch.remove(path); break;
        }
        QFuture<void> done;
        if (sent == Sent::Batch) {
            done = client.commit(batch);
        } else if (sent == Sent::Transaction) {
            done = client.runTransaction([kind, path, data](Transaction &t) {
                switch (kind) {
                case Kind::Update: t.update(path, data); break;
                case Kind::Set: t.set(path, data); break;
                case Kind::Merge: t.merge(path, data); break;
                case Kind::Delete: t.remove(path); break;
                }
            });
        } else {
            switch (kind) {
            case Kind::Update: done = client.update(path, data); break;
            case Kind::Set: done = client.set(path, data); break;
            case Kind::Merge: done = client.merge(path, data); break;
            case Kind::Delete: done = client.remove(path); break;
            }
        }
        try {
            test::await(done);
        } catch (const Error &e) {
            return e.code() + QStringLiteral(": ") + e.message();
        }
        return QStringLiteral("ok");
    };
    int record = 0;
    for (const Caller &caller : callers) {
        const std::shared_ptr<Database> client = engineStore().client(std::make_shared<RecordsPolicy>(caller.uid));
        for (const Kind kind : {Kind::Update, Kind::Set, Kind::Merge, Kind::Delete}) {
            for (const Sent sent : {Sent::Alone, Sent::Batch, Sent::Transaction}) {
                SCOPED_TRACE(QStringLiteral("%1, write %2, sent %3")
                                 .arg(QLatin1String(caller.name)).arg(int(kind)).arg(int(sent))
                                 .toStdString());
                const DocumentPath there = doc("schools", "A").collection("records").doc(QString::number(++record));
                const DocumentPath missing = doc("schools", "A").collection("records").doc(QStringLiteral("none"));
                test::await(db->set(there, {{"school", "A"}, {"n", 1}}));
                const QString onThere = send(*client, kind, sent, there);
                const QString onMissing = send(*client, kind, sent, missing);
                if (!caller.mayWrite) {
                    EXPECT_TRUE(onThere.startsWith(QLatin1String("permission-denied"))) << onThere.toStdString();
                    EXPECT_EQ(onMissing.toStdString(), onThere.toStdString());
                    EXPECT_EQ(get(there).data.value("n"), Value(1));
                } else {
                    EXPECT_EQ(onThere, QStringLiteral("ok"));
                    EXPECT_EQ(onMissing.section(QLatin1Char(':'), 0, 0),
                              kind == Kind::Update ? QStringLiteral("not-found") : QStringLiteral("ok"));
                }
                EXPECT_EQ(get(missing).exists, caller.mayWrite && (kind == Kind::Set || kind == Kind::Merge));
                test::await(db->remove(missing));
            }
        }
    }
}

LORVANE_ON_EVERY_ENGINE(AccessTest);

}  // namespace
}  // namespace lorvane::cloud::testing
