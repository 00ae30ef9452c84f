// The organisation pages' reads and writes on a real embedded store of two
// campuses and two organisations: each keeps to the campus or organisation it
// names, and what it writes is what the campuses' own pages read.

#include "lib/services/group_service.h"
#include "lib/services/people_service.h"
#include "platform/auth/identity_service.h"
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

// Test methods name these ids in both the seeded paths and the calls, so a read that strays to the
// wrong campus or organisation lands on the other, differently seeded one.
const QString kCampus = QStringLiteral("school-1");
const QString kOtherCampus = QStringLiteral("school-2");
const QString kOrg = QStringLiteral("org-1");
const QString kOtherOrg = QStringLiteral("org-2");

class GroupServiceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a directory
    // that could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        store_ = cloud::EmbeddedStore::open({dir_.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        db_ = store_->server();
        // The service is built on a reference to the database, so db_ has to be set before it and
        // outlive it.
        groups_ = std::make_unique<GroupService>(*db_);
    }

    // Waits for the write to finish, so a listener opened afterwards already finds the document in
    // its first snapshot.
    void put(const cloud::DocumentPath &path, const cloud::ValueMap &data) { await(db_->set(path, data)); }
    cloud::DocumentPath campusRecord(const QString &campus, const QString &collection, const QString &id)
    {
        return records::schoolRecord(campus, collection, id);
    }
    // Fee items live below an organisation's document, so the organisation id in the path is what
    // keeps two structures apart; nothing in the item itself names its owner.
    cloud::CollectionPath feeStructure(const QString &org)
    {
        return cloud::CollectionPath::root(c::organizations).doc(org).collection(c::feeStructure);
    }
    // Reads the whole collection straight from the database, past the service under test, so a
    // write is judged by what was stored and not by what the service reports.
    QList<cloud::DocumentSnapshot> stored(const cloud::CollectionPath &collection)
    {
        return await(db_->get(cloud::Query::collection(collection))).documents;
    }

    // The first snapshot a listener delivers, as the ids it holds (a document:
    // its id, or "missing").
    static QStringList firstDelivered(const std::function<cloud::ListenerRegistration(QObject *, cloud::QueryCallback)> &follow)
    {
        QObject context;
        // The optional tells "no snapshot yet" from "a snapshot with no documents"; a plain list
        // would be empty in both cases and the wait below could not end on an empty result.
        std::optional<QStringList> ids;
        // The callback writes to ids by reference. The listener is declared after ids and context,
        // so it is destroyed before them.
        const cloud::ListenerRegistration listener = follow(&context, [&ids](const cloud::QuerySnapshot &snapshot) {
            // Later snapshots are dropped, which keeps the result the first one even if more
            // arrive while waiting.
            if (ids)
                return;
            ids.emplace();
            for (const auto &document : snapshot.documents)
                ids->append(document.id());
        });
        // This is EXPECT because GoogleTest's ASSERT macros only work in functions that return
        // void. After a timeout the function goes on and returns the marker text below, which the
        // caller's comparison then prints.
        EXPECT_TRUE(waitUntil([&ids] { return ids.has_value(); }));
        return ids.value_or(QStringList{QStringLiteral("nothing delivered")});
    }
    // The counterpart of firstDelivered for a single document. It hands back the snapshot itself,
    // so the caller can look at both its existence and its fields.
    static cloud::DocumentSnapshot firstDocument(
        const std::function<cloud::ListenerRegistration(QObject *, cloud::DocumentCallback)> &follow)
    {
        QObject context;
        std::optional<cloud::DocumentSnapshot> seen;
        const cloud::ListenerRegistration listener = follow(&context, [&seen](const cloud::DocumentSnapshot &snapshot) {
            if (!seen)
                seen = snapshot;
        });
        EXPECT_TRUE(waitUntil([&seen] { return seen.has_value(); }));
        return seen.value_or(cloud::DocumentSnapshot{});
    }

    // Members are destroyed in reverse order: the service goes first, then the database and the
    // store, and the directory holding their file last. Keep this order when adding members.
    QTemporaryDir dir_;
    std::shared_ptr<cloud::EmbeddedStore> store_;
    std::shared_ptr<cloud::Database> db_;
    std::unique_ptr<GroupService> groups_;
};

// Each live list against a seeded store: its campus or organisation only, in
// the order the pages show.
TEST_F(GroupServiceTest, EachListKeepsToItsCampusOrOrganisationInItsOrder)
{
    // The students are written out of last-name order, so the expected list cannot come from the
    // order of writing. Adjei of the other campus would sort first of all if it leaked in.
    put(campusRecord(kCampus, c::students, QStringLiteral("s-boateng")), {{f::lastName, QStringLiteral("Boateng")}});
    put(campusRecord(kCampus, c::students, QStringLiteral("s-asante")), {{f::lastName, QStringLiteral("Asante")}});
    put(campusRecord(kCampus, c::students, QStringLiteral("s-owusu")), {{f::lastName, QStringLiteral("Owusu")}});
    put(campusRecord(kOtherCampus, c::students, QStringLiteral("t-adjei")), {{f::lastName, QStringLiteral("Adjei")}});
    // One more payment than the page lists, each a day apart; the oldest drops off.
    const QDateTime first(QDate(2026, 1, 1), QTime(9, 0));
    // The bound is inclusive, so kLatestPayments + 1 payments are written. Day 0 gives p00 on 1
    // January 2026, day 3 gives p03 on 4 January; the zero padding keeps the ids two characters
    // wide.
    for (int day = 0; day <= GroupService::kLatestPayments; ++day)
        put(campusRecord(kCampus, c::payments, QStringLiteral("p%1").arg(day, 2, 10, QLatin1Char('0'))),
            {{f::amount, 10.0}, {f::createdAt, first.addDays(day)}});
    // Dated a year after the first payment, so if the campus were ignored this one would sort
    // ahead of every payment made less than a year after the first, instead of falling off the end
    // unseen.
    put(campusRecord(kOtherCampus, c::payments, QStringLiteral("q1")), {{f::amount, 10.0}, {f::createdAt, first.addYears(1)}});
    put(feeStructure(kOrg).doc(QStringLiteral("older")), {{f::feeName, QStringLiteral("Tuition")}, {f::createdAt, first}});
    put(feeStructure(kOrg).doc(QStringLiteral("newer")), {{f::feeName, QStringLiteral("Books")}, {f::createdAt, first.addDays(3)}});
    // Nine days after the first item and so newer than both of kOrg's; a leak would put it at the
    // head of the list.
    put(feeStructure(kOtherOrg).doc(QStringLiteral("theirs")), {{f::feeName, QStringLiteral("Bus")}, {f::createdAt, first.addDays(9)}});

    QStringList newestPayments;
    // Counts down and stops at day 1, which leaves out p00 and gives exactly kLatestPayments ids,
    // newest first.
    for (int day = GroupService::kLatestPayments; day >= 1; --day)
        newestPayments.append(QStringLiteral("p%1").arg(day, 2, 10, QLatin1Char('0')));
    const struct {
        const char *list;
        std::function<cloud::ListenerRegistration(QObject *, cloud::QueryCallback)> follow;
        QStringList expected;
    } cases[] = {
        {"a campus's students by last name",
         [&](QObject *context, cloud::QueryCallback onData) {
             return groups_->followCampusStudents(kCampus, context, onData);
         },
         {"s-asante", "s-boateng", "s-owusu"}},
        {"a campus's newest payments",
         [&](QObject *context, cloud::QueryCallback onData) {
             return groups_->followLatestPayments(kCampus, context, onData);
         },
         newestPayments},
        {"an organisation's fee structure, newest first",
         [&](QObject *context, cloud::QueryCallback onData) {
             return groups_->followFeeStructure(kOrg, context, onData);
         },
         {"newer", "older"}},
    };
    // Joining the ids with commas compares membership, order and length in one check, and a
    // failure prints both lists in full beside the row's name.
    for (const auto &row : cases)
        EXPECT_EQ(firstDelivered(row.follow).join(u','), row.expected.join(u',')) << row.list;
}

// Both campuses and both organisations are seeded with different names, so reading a neighbour's
// record shows up as the wrong name and not as a chance match.
TEST_F(GroupServiceTest, SingleRecordsAreTheOnesNamed)
{
    put(records::schoolDoc(kCampus), {{f::name, QStringLiteral("Golden Star Kumasi")}});
    put(records::schoolDoc(kOtherCampus), {{f::name, QStringLiteral("Golden Star Accra")}});
    put(records::topLevelDoc(c::organizations, kOrg), {{f::name, QStringLiteral("Golden Star Schools")}});
    put(records::topLevelDoc(c::organizations, kOtherOrg), {{f::name, QStringLiteral("Other Group")}});
    put(records::topLevelDoc(c::users, QStringLiteral("uid-1")), {{f::displayName, QStringLiteral("Ama Mensah")}});

    // A document that does not exist reads as "missing", which keeps it apart from one that exists
    // with an empty name.
    const auto nameOf = [](const cloud::DocumentSnapshot &snapshot) {
        return snapshot.exists ? snapshot.data.value(f::name).toString() : QStringLiteral("missing");
    };
    EXPECT_EQ(nameOf(firstDocument([&](QObject *context, cloud::DocumentCallback onData) {
                  return groups_->followCampus(kCampus, context, onData);
              })),
              "Golden Star Kumasi");
    EXPECT_EQ(nameOf(firstDocument([&](QObject *context, cloud::DocumentCallback onData) {
                  return groups_->followOrganisation(kOrg, context, onData);
              })),
              "Golden Star Schools");
    EXPECT_EQ(await(groups_->user(QStringLiteral("uid-1"))).data.value(f::displayName).toString(), "Ama Mensah");
    // An unknown user is an ordinary answer: the future completes with a snapshot whose exists is
    // false, and does not fail.
    EXPECT_FALSE(await(groups_->user(QStringLiteral("uid-2"))).exists);
}

// A notice reaches every campus named, and only those, unread, marked as the
// organisation's so that the campuses' notice lists find it.
TEST_F(GroupServiceTest, ABroadcastLeavesOneUnreadNoticePerCampus)
{
    // This campus is left out of the broadcast and must still have no notices at the end.
    const QString third = QStringLiteral("school-3");
    GroupService::Notice notice{QStringLiteral("Closing early"), QStringLiteral("At noon on Friday."),
                                QStringLiteral("event"), QStringLiteral("parents"), QStringLiteral("uid-9"),
                                QStringLiteral("Kofi Boateng")};
    // No campus document has been written at this point, so the broadcast has to work from the ids
    // alone.
    await(groups_->broadcast({kCampus, kOtherCampus}, notice));

    for (const QString &campus : {kCampus, kOtherCampus}) {
        const auto notices = stored(records::schoolCollection(campus, c::notifications));
        // Fatal, because first() below must not be called on an empty list. The exact count also
        // catches a notice written twice.
        ASSERT_EQ(notices.size(), 1) << campus.toStdString();
        const cloud::ValueMap &data = notices.first().data;
        const struct {
            QString field;
            cloud::Value expected;
        } fields[] = {
            {f::title, QStringLiteral("Closing early")}, {QStringLiteral("body"), QStringLiteral("At noon on Friday.")},
            {QStringLiteral("type"), QStringLiteral("event")}, {QStringLiteral("audience"), QStringLiteral("parents")},
            {f::sentBy, QStringLiteral("uid-9")},           {QStringLiteral("sentByName"), QStringLiteral("Kofi Boateng")},
            {QStringLiteral("readBy"), cloud::ValueList{}}, {f::source, QStringLiteral("group_broadcast")},
        };
        // Each field is checked by its stored name and value, since the campuses' pages read the
        // same documents. An empty readBy list is what makes the notice unread.
        for (const auto &field : fields)
            EXPECT_EQ(data.value(field.field), field.expected) << campus.toStdString() << " " << field.field.toStdString();
        // The test cannot know the moment of writing, so only the kind of value is checked.
        EXPECT_TRUE(data.value(f::createdAt).isTimestamp());
    }
    EXPECT_TRUE(stored(records::schoolCollection(third, c::notifications)).isEmpty());
}

TEST_F(GroupServiceTest, AFeeItemIsAddedToItsOrganisationAndRemovedAgain)
{
    // The item's values are given by position: fee name, amount, category, term. The checks below
    // show which stored field each one ends up in.
    const QString id = await(groups_->addFeeItem(
        kOrg, {QStringLiteral("Tuition"), 450.5, QStringLiteral("all"), QStringLiteral("Term 1")}));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(stored(feeStructure(kOtherOrg)).isEmpty());
    const auto items = stored(feeStructure(kOrg));
    ASSERT_EQ(items.size(), 1);
    // The returned id has to be the stored document's own, because removeFeeItem finds the item by
    // it.
    EXPECT_EQ(items.first().id(), id);
    const cloud::ValueMap &data = items.first().data;
    EXPECT_EQ(data.value(f::feeName), cloud::Value(QStringLiteral("Tuition")));
    EXPECT_EQ(data.value(f::amount), cloud::Value(450.5));
    EXPECT_EQ(data.value(f::category), cloud::Value(QStringLiteral("all")));
    EXPECT_EQ(data.value(f::term), cloud::Value(QStringLiteral("Term 1")));
    EXPECT_TRUE(data.value(f::createdAt).isTimestamp());

    // Removing it from another organisation leaves it.
    await(groups_->removeFeeItem(kOtherOrg, id));
    // The removal just above named an id that kOtherOrg does not hold. It must complete without an
    // error and leave kOrg's item in place.
    EXPECT_EQ(stored(feeStructure(kOrg)).size(), 1);
    await(groups_->removeFeeItem(kOrg, id));
    EXPECT_TRUE(stored(feeStructure(kOrg)).isEmpty());
}

// The people service on the same two-school store.
using PeopleServiceTest = GroupServiceTest;

// The staff form's read of an account's privileges keeps to the school it names.
TEST_F(PeopleServiceTest, APrivilegesRecordIsReadFromItsOwnSchool)
{
    // The people service also needs an identity service. Its files go into the fixture's
    // directory, next to the store's, and are removed with it.
    auth::IdentityOptions options;
    options.databaseFile = dir_.filePath(QStringLiteral("identity.db"));
    options.sessionFile = dir_.filePath(QStringLiteral("session"));
    const auto identity = auth::IdentityService::open(options);
    PeopleService people(*db_, *identity);
    put(records::schoolRecord(kCampus, c::userPrivileges, QStringLiteral("uid-8")),
        {{f::accountantPrivileges, cloud::ValueList{QStringLiteral("record_payments")}}});
    // uid-7 does have a record, but only at the other campus. The last check asks for it at
    // kCampus, so finding anything there would mean the school id was ignored.
    put(records::schoolRecord(kOtherCampus, c::userPrivileges, QStringLiteral("uid-7")),
        {{f::accountantPrivileges, cloud::ValueList{QStringLiteral("view_reports")}}});

    const cloud::DocumentSnapshot mine = await(people.privilegesRecord(kCampus, QStringLiteral("uid-8")));
    ASSERT_TRUE(mine.exists);
    EXPECT_EQ(mine.data.value(f::accountantPrivileges), cloud::Value(cloud::ValueList{QStringLiteral("record_payments")}));
    EXPECT_FALSE(await(people.privilegesRecord(kCampus, QStringLiteral("uid-7"))).exists);
}

}  // namespace
}  // namespace lorvane::test
