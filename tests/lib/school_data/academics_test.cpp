/*
 * Runs the academics, settings, communication and finance services against the fixture's document
 * store and checks what they leave there. One-off calls are awaited, and their failures are read
 * as codes through failureCode(). Live reads take a callback and return a registration, which
 * stays in a local variable while the test waits for deliveries. Records are mostly written with
 * put() and read back with data(), so a service is compared with the stored documents and not just
 * with its own answers.
 */
#include "school_data_fixture.h"

#include "lib/services/academics_service.h"
#include "lib/services/communication_service.h"
#include "lib/services/finance_service.h"
#include "lib/services/school_settings_service.h"

#include "platform/core/clock.h"

namespace lorvane::test {
namespace {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
namespace f = records::field;
namespace c = records::collection;

class AcademicsTest : public SchoolDataTest {
protected:
    // Both services are built on *db_, so they come after the base SetUp() and are dropped before
    // the base TearDown().
    void SetUp() override
    {
        SchoolDataTest::SetUp();
        academics_ = std::make_unique<AcademicsService>(*db_);
        settings_ = std::make_unique<SchoolSettingsService>(*db_);
    }
    void TearDown() override
    {
        academics_.reset();
        settings_.reset();
        SchoolDataTest::TearDown();
    }

    std::unique_ptr<AcademicsService> academics_;
    std::unique_ptr<SchoolSettingsService> settings_;
};

TEST_F(AcademicsTest, SchoolDocumentFollowsChangesAndUpdatesDropNulls)
{
    // The outer optional says whether a delivery has come, the inner one whether the document
    // exists. A single level could not tell "no news yet" from "no such school".
    std::optional<std::optional<FirestoreDoc>> latest;
    int deliveries = 0;
    auto r = settings_->school("school-new", &context_, [&](const std::optional<FirestoreDoc> &d) {
        latest = d;
        ++deliveries;
    });
    // A missing document is delivered too, as nullopt; the listener does not stay silent until the
    // school exists.
    ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }));
    EXPECT_FALSE(latest->has_value());

    put(records::schoolDoc("school-new"), {{f::name, "Old"}, {f::motto, "Learn"},
                                           {f::paymentConfig, ValueMap{{"mode", "online"}, {"paystackPublicKey", "pk"}}}});
    // Waits for the content, since the delivery count is already above zero and would let this
    // pass at once.
    ASSERT_TRUE(waitUntil([&] { return latest->has_value(); }));

    // A null field is left out of the update, so motto keeps "Learn" instead of being cleared. The
    // nested map is not merged, so paystackPublicKey goes away with the old paymentConfig.
    await(settings_->updateSchool("school-new", {{f::motto, nullptr}, {f::name, "X"},
                                                         {f::paymentConfig, ValueMap{{"mode", "offline"}}}}));
    const ValueMap d = data(records::schoolDoc("school-new"));
    EXPECT_EQ(d.value(f::name).toString(), "X");
    EXPECT_EQ(d.value(f::motto).toString(), "Learn");
    EXPECT_EQ(d.value(f::paymentConfig), Value(ValueMap{{"mode", "offline"}}));  // replaced whole
    EXPECT_TRUE(d.value(f::updatedAt).isTimestamp());
    ASSERT_TRUE(waitUntil([&] { return (*latest)->strOr(f::name) == "X"; }));

    // An update needs an existing document; it fails here and does not create the school.
    EXPECT_EQ(failureCode(settings_->updateSchool("no-such-school", {{f::name, "X"}})), "not-found");
}

TEST_F(AcademicsTest, GatewayKeysNeverReachTheSchoolDocument)
{
    // Keys are saved through the server's vault (savePaymentConfig) only: an
    // update carrying one is refused whole, and nothing is written.
    const auto keys = rec(c::gatewayCredentials, records::gatewayKeysId);
    // The whole document is kept for comparison, so even a fresh updatedAt from a half-done update
    // would be noticed.
    const ValueMap before = data(records::schoolDoc(kSchool));
    EXPECT_EQ(failureCode(settings_->updateSchool(
                  kSchool, {{f::paymentConfig, ValueMap{{"mode", "online"}, {"gateway", "paystack"},
                                                        {"paystackSecretKey", "sk_live_1"}}}})),
              "invalid-argument");
    EXPECT_EQ(data(records::schoolDoc(kSchool)), before);
    EXPECT_TRUE(data(keys).isEmpty());

    // The same change without the secret key goes through, which shows that the key was the cause
    // of the refusal and not the other two entries.
    await(settings_->updateSchool(kSchool, {{f::paymentConfig, ValueMap{{"mode", "online"}, {"gateway", "paystack"}}}}));
    EXPECT_EQ(data(records::schoolDoc(kSchool)).value(f::paymentConfig),
              Value(ValueMap{{"mode", "online"}, {"gateway", "paystack"}}));
}

TEST_F(AcademicsTest, ClassesAreTheDistinctClassesOfActiveStudents)
{
    // Eight students give four classes: b and d share JHS 1, e has an empty class name, f has
    // none, and g is inactive.
    put(rec(c::students, "a"), {{f::className, "Primary 1"}, {f::active, true}});
    put(rec(c::students, "b"), {{f::className, "JHS 1"}, {f::active, true}});
    put(rec(c::students, "c"), {{f::className, "KG 1"}, {f::active, true}});
    put(rec(c::students, "d"), {{f::className, "JHS 1"}, {f::active, true}});
    put(rec(c::students, "e"), {{f::className, ""}, {f::active, true}});
    put(rec(c::students, "f"), {{f::active, true}});
    put(rec(c::students, "g"), {{f::className, "JHS 3"}, {f::active, false}});
    put(rec(c::students, "h"), {{f::className, "basic 2"}, {f::active, true}});

    // In the national order.
    const QStringList expected{"KG 1", "Primary 1", "basic 2", "JHS 1"};
    // Plain string order would give JHS 1, KG 1, Primary 1, basic 2. Here the lower-case name
    // ranks between Primary 1 and JHS 1, so neither letter case nor the alphabet decides.
    EXPECT_EQ(await(academics_->schoolClassesOnce(kSchool)), expected);

    QStringList live;
    int deliveries = 0;
    auto r = academics_->schoolClasses(kSchool, &context_, [&](const QStringList &l) {
        live = l;
        ++deliveries;
    });
    ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }));
    EXPECT_EQ(live, expected);
    put(rec(c::students, "i"), {{f::className, "JHS 2"}, {f::active, true}});
    // The live list is worked out again when a student is added. JHS 2 is new to it, as JHS 3 was
    // held by an inactive student only.
    ASSERT_TRUE(waitUntil([&] { return live.contains("JHS 2"); }));
}

TEST_F(AcademicsTest, GradeStatusStampsEachStepAndKeepsEarlierOnes)
{
    put(rec(c::grades, "g1"), {{f::status, "pending"}});
    // The new status selects the stamp: approved sets approvedAt, published sets publishedAt and
    // rejected sets rejectedAt. Setting pending adds no stamp of its own to check and removes
    // none.
    await(academics_->updateGradeStatus(kSchool, "g1", "approved"));
    ValueMap d = data(rec(c::grades, "g1"));
    EXPECT_TRUE(d.value(f::approvedAt).isTimestamp());
    EXPECT_FALSE(d.contains(f::publishedAt));

    await(academics_->updateGradeStatus(kSchool, "g1", "published"));
    d = data(rec(c::grades, "g1"));
    EXPECT_EQ(d.value(f::status).toString(), "published");
    EXPECT_TRUE(d.value(f::publishedAt).isTimestamp() && d.value(f::approvedAt).isTimestamp());

    await(academics_->updateGradeStatus(kSchool, "g1", "rejected"));
    EXPECT_TRUE(data(rec(c::grades, "g1")).value(f::rejectedAt).isTimestamp());
    const Value rejectedAt = data(rec(c::grades, "g1")).value(f::rejectedAt);
    await(academics_->updateGradeStatus(kSchool, "g1", "pending"));
    d = data(rec(c::grades, "g1"));
    EXPECT_EQ(d.value(f::status).toString(), "pending");
    // The old rejection time stays after the return to pending, so a stamp tells that a step once
    // happened and only the status tells where the grade stands now.
    EXPECT_EQ(d.value(f::rejectedAt), rejectedAt);

    EXPECT_EQ(failureCode(academics_->updateGradeStatus(kSchool, "missing", "approved")), "not-found");
}

TEST_F(AcademicsTest, GradeAndAttendanceLists)
{
    put(rec(c::grades, "g1"), {{f::status, "pending"}, {f::createdAt, day(2025, 1, 1)}});
    put(rec(c::grades, "g2"), {{f::status, "approved"}, {f::createdAt, day(2025, 1, 2)}});
    put(rec(c::grades, "g3"), {{f::status, "pending"}, {f::createdAt, day(2025, 1, 3)}});
    // The dates run from 2 January for a1 to 7 March 2025 for a65. Text in the form yyyy-MM-dd
    // sorts in date order, so a limit of 60 taken from the newest keeps a65 down to a6.
    for (int i = 1; i <= 65; ++i)
        put(rec(c::attendance, QStringLiteral("a%1").arg(i)),
            {{f::className, "P4"}, {f::date, QDate(2025, 1, 1).addDays(i).toString("yyyy-MM-dd")}});
    // Newer than all the P4 rows, so it would come first in the register if the class were not
    // filtered.
    put(rec(c::attendance, "other"), {{f::className, "P5"}, {f::date, "2026-01-01"}});

    // The trailing underscore is needed because register is a reserved word in C++.
    DocsProbe allGrades, pending, register_;
    auto r1 = academics_->grades(kSchool, &context_, allGrades.callback());
    auto r2 = academics_->grades(kSchool, &context_, pending.callback(), {}, "pending");
    auto r3 = academics_->attendance(kSchool, "P4", &context_, register_.callback());
    ASSERT_TRUE(waitUntil([&] { return allGrades.deliveries && pending.deliveries && register_.deliveries; }));
    // Newest first by createdAt, and the status filter below keeps that order.
    EXPECT_EQ(allGrades.ids(), QStringList({"g3", "g2", "g1"}));
    EXPECT_EQ(pending.ids(), QStringList({"g3", "g1"}));
    EXPECT_EQ(register_.docs.size(), 60);
    EXPECT_EQ(register_.docs.first().id(), "a65");
}

TEST_F(AcademicsTest, SubjectsByHandAndTheStandardSet)
{
    // The ids are fixed and made of tier and subject, such as Primary_math, while the id field
    // holds just "math". Fixed ids let a second seeding meet the same documents instead of adding
    // copies.
    await(academics_->seedNaCCASubjects(kSchool));
    EXPECT_EQ(all(coll(c::subjects)).size(), 21);
    ValueMap math = data(rec(c::subjects, "Primary_math"));
    EXPECT_EQ(math.value(f::id).toString(), "math");
    EXPECT_EQ(math.value(f::order), Value(0));
    EXPECT_EQ(math.value(f::periodsPerWeek), Value(5));
    EXPECT_EQ(math.value(f::isNaCCA), Value(true));
    EXPECT_EQ(math.value(f::category).toString(), "core");
    // The order runs on across the tiers and does not restart: Primary_math has 0, JHS_math 11,
    // and JHS_french 20 as the last of the 21.
    EXPECT_EQ(data(rec(c::subjects, "JHS_math")).value(f::order), Value(11));
    EXPECT_EQ(data(rec(c::subjects, "JHS_comp")).value(f::requiresIctLab), Value(true));
    EXPECT_FALSE(document(rec(c::subjects, "JHS_pe")).exists);

    // One standard subject is deleted and another edited before seeding again. The second run must
    // bring back the missing one but leave the edited 7 periods as they are, so it may fill gaps
    // and not overwrite.
    await(academics_->deleteSubject(kSchool, "JHS_french"));
    await(academics_->updateSubject(kSchool, "Primary_math", {{f::periodsPerWeek, 7}}));
    await(academics_->seedNaCCASubjects(kSchool));
    EXPECT_EQ(data(rec(c::subjects, "JHS_french")).value(f::order), Value(20));
    math = data(rec(c::subjects, "Primary_math"));
    EXPECT_EQ(math.value(f::periodsPerWeek), Value(7));
    EXPECT_TRUE(math.value(f::updatedAt).isTimestamp());

    // The caller passes order 3 and isNaCCA true on purpose. Both are overruled, so a subject
    // added by hand can neither pass as a standard one nor move in between them.
    const QString id = await(academics_->addSubject(
        kSchool, {{f::name, "Coding Club"}, {f::tier, "Both"}, {f::periodsPerWeek, 1}, {f::isHighCognitive, false},
                  {f::requiresIctLab, true}, {f::category, "extra"}, {f::order, 3}, {f::isNaCCA, true}}));
    const ValueMap club = data(rec(c::subjects, id));
    EXPECT_EQ(club.value(f::isNaCCA), Value(false));
    EXPECT_EQ(club.value(f::isActive), Value(true));
    // Far above the standard orders of 0 to 20, which puts subjects added by hand at the end of
    // the list.
    EXPECT_GT(club.value(f::order).toInteger(), 1'000'000'000'000);
    EXPECT_TRUE(club.value(f::createdAt).isTimestamp());

    put(rec(c::subjects, "unordered"), {{f::name, "Loose"}});
    DocsProbe subjects;
    auto r = academics_->subjects(kSchool, &context_, subjects.callback());
    ASSERT_TRUE(waitUntil([&] { return subjects.deliveries > 0; }));
    // The 21 standard subjects and the club make 22. The "unordered" record is stored but not
    // listed, because a Firestore query sorted by a field leaves out documents without that field.
    EXPECT_EQ(subjects.docs.size(), 22);
    EXPECT_EQ(subjects.docs.first().id(), "Primary_math");
    EXPECT_EQ(subjects.docs.last().id(), id);
}

TEST_F(AcademicsTest, TimetableIsSavedWholeAndTeachersAreListedByName)
{
    std::optional<FirestoreDoc> saved;
    int deliveries = 0;
    auto r = academics_->savedTimetable(kSchool, &context_, [&](const std::optional<FirestoreDoc> &d) {
        saved = d;
        ++deliveries;
    });
    ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }));
    EXPECT_FALSE(saved.has_value());

    const ValueMap cell{{"subject", "Mathematics"}, {"teacherName", "Unassigned"}};
    // Period "0" is an empty map beside the filled period "1". Both must come back unchanged,
    // since the whole schedule is compared below.
    const ValueMap schedule{{f::schedule, ValueMap{{"Monday", ValueMap{{"1", ValueMap{{"P4", cell}}}, {"0", ValueMap{}}}}}}};
    // Only the first save carries "stale". A merging second save would keep it, so its absence
    // later shows that the document is replaced.
    await(academics_->saveTimetable(kSchool, schedule, {{f::streamCount, 1}, {"stale", 1}}));
    await(academics_->saveTimetable(kSchool, schedule, {{f::streamCount, 2}}));
    // The first save may be delivered on its own, so the wait is for the stream count of the
    // second.
    ASSERT_TRUE(waitUntil([&] { return saved && saved->intOr(f::streamCount) == 2; }));
    EXPECT_FALSE(saved->data().contains("stale"));
    EXPECT_TRUE(saved->dateTime(f::savedAt).has_value());
    EXPECT_EQ(saved->data().value(f::schedule), schedule.value(f::schedule));

    put(rec(c::teachers, "t1"), {{f::name, "Yaw"}});
    put(rec(c::teachers, "t2"), {{f::name, "Abena"}});
    DocsProbe teachers;
    auto r2 = academics_->timetableTeachers(kSchool, &context_, teachers.callback());
    ASSERT_TRUE(waitUntil([&] { return teachers.deliveries > 0; }));
    EXPECT_EQ(teachers.ids(), QStringList({"t2", "t1"}));
}

TEST_F(AcademicsTest, TimetableTeachersIncludeTeachingProfilesWithoutAnAccount)
{
    put(rec(c::teachers, "uid-yaw"), {{f::name, "Yaw Boakye"}});
    // A profile is listed when its role is teacher or absent, no account is linked and the status
    // is not terminated. The row p-yaw is left out because uid-yaw already stands for the same
    // person; the last three fail on role or status.
    const struct {
        const char *id;
        ValueMap profile;
        bool listed;
    } profiles[] = {
        {"p-esi", {{f::displayName, "Esi Arthur"}, {f::role, "teacher"}, {f::userId, nullptr}}, true},
        {"p-kojo", {{f::firstName, "Kojo"}, {f::lastName, "Antwi"}}, true},  // no role: a teacher
        {"p-yaw", {{f::displayName, "Yaw Boakye"}, {f::role, "teacher"}, {f::userId, "uid-yaw"}}, false},
        {"p-ama", {{f::displayName, "Ama Darko"}, {f::role, "non-teaching"}}, false},
        {"p-bursar", {{f::displayName, "Efua Bursar"}, {f::role, "accountant"}}, false},
        {"p-gone", {{f::displayName, "Kwesi Gone"}, {f::role, "teacher"}, {f::status, "terminated"}}, false},
    };
    for (const auto &p : profiles)
        put(rec(c::staffProfiles, p.id), p.profile);

    DocsProbe teachers;
    auto listener = academics_->timetableTeachers(kSchool, &context_, teachers.callback());
    ASSERT_TRUE(waitUntil([&] { return teachers.deliveries > 0; }));
    // Ordered by name; an account holder appears once, under the account.
    EXPECT_EQ(teachers.ids(), QStringList({"p-esi", "p-kojo", "uid-yaw"}));
    // This profile has no displayName, so the name is joined from first and last name. It is found
    // under the same field as an account's name, so callers can read both kinds alike.
    EXPECT_EQ(teachers.docs.at(1).strOr(f::name), "Kojo Antwi");

    // Granting an account moves the teacher to the server's list; a profile change follows.
    const int seen = teachers.deliveries;
    // Linking the account takes p-esi out of the profile part. No teachers record for uid-esi is
    // stored in this test, so the list shrinks to two instead of showing the new id.
    await(db_->update(rec(c::staffProfiles, "p-esi"), {{f::userId, "uid-esi"}}));
    ASSERT_TRUE(teachers.waitPast(seen));
    EXPECT_EQ(teachers.ids(), QStringList({"p-kojo", "uid-yaw"}));
}

TEST_F(AcademicsTest, SubstitutesOfTheLastWeekAndReassignmentInOneBatch)
{
    // Wednesday 11 June 2025, midday local time.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2025, 6, 11), QTime(12, 0)).toUTC()));
    // With today at 11 June, seven days back is 4 June, which is still in, while 3 June is out.
    // There is no upper limit, so the cover planned for 20 June is listed first.
    for (const char *date : {"2025-06-03", "2025-06-04", "2025-06-11", "2025-06-20"})
        put(rec(c::substitutes, QString::fromUtf8(date)), {{f::className, "P4"}, {f::date, date}});

    DocsProbe list;
    auto r = academics_->substitutes(kSchool, &context_, list.callback());
    ASSERT_TRUE(waitUntil([&] { return list.deliveries > 0; }));
    EXPECT_EQ(list.ids(), QStringList({"2025-06-20", "2025-06-11", "2025-06-04"}));

    const ValueMap assignment{{f::className, "P5"}, {f::date, "2025-06-12"}, {f::substituteId, "u1"},
                              {f::substituteName, "Yaw"}, {f::assignedByUid, ""}, {f::assignedByRole, "admin"}};
    // Without a previous id the call only adds a record. It supplies the pending status and
    // assignedAt itself, as neither is in the assignment.
    const QString first = await(academics_->assignSubstitute(kSchool, assignment));
    auto found = await(academics_->getSubstituteForClassDate(kSchool, "P5", "2025-06-12"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id(), first);
    EXPECT_EQ(found->strOr(f::status), "pending");
    EXPECT_TRUE(found->dateTime(f::assignedAt).has_value());
    EXPECT_FALSE(await(academics_->getSubstituteForClassDate(kSchool, "P5", "2025-06-13")).has_value());

    // Re-assigning replaces the old cover in one commit; a failure keeps the old one.
    ValueMap other = assignment;
    other.insert(f::substituteId, "u2");
    // Only the next write is made to fail, so the repeated call further down can succeed with the
    // same arguments.
    store_->faults().failNextWrites(1);
    EXPECT_EQ(failureCode(academics_->assignSubstitute(kSchool, other, first)), "unavailable");
    EXPECT_TRUE(document(rec(c::substitutes, first)).exists);

    int *commits = countCommits();
    const QString second = await(academics_->assignSubstitute(kSchool, other, first));
    // One commit covers both removing the old record and adding the new one. With two, a failure
    // in between could leave the class with no cover or with two.
    EXPECT_EQ(*commits, 1);
    EXPECT_FALSE(document(rec(c::substitutes, first)).exists);
    found = await(academics_->getSubstituteForClassDate(kSchool, "P5", "2025-06-12"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->strOr(f::substituteId), "u2");

    await(academics_->revokeSubstitute(kSchool, second));
    EXPECT_FALSE(await(academics_->getSubstituteForClassDate(kSchool, "P5", "2025-06-12")).has_value());
}

TEST_F(AcademicsTest, LeaveRequestsAreReviewed)
{
    // The ids are padded to three digits, l000 to l154, and each request is one second newer than
    // the one before. With 155 requests and a limit of 150, the five oldest, l000 to l004, fall
    // off the list.
    for (int i = 0; i < 155; ++i)
        put(rec(c::leaveRequests, QStringLiteral("l%1").arg(i, 3, 10, QChar('0'))),
            {{f::status, "pending"}, {f::createdAt, cloud::Timestamp::fromMillis(1000 * i)}});
    DocsProbe list;
    auto r = academics_->leaveRequests(kSchool, &context_, list.callback());
    ASSERT_TRUE(waitUntil([&] { return list.deliveries > 0; }));
    EXPECT_EQ(list.docs.size(), 150);
    EXPECT_EQ(list.docs.first().id(), "l154");

    // Both l001 and l002 are too old to be in the list above; a review goes by id and does not
    // depend on what is shown.
    await(academics_->reviewLeaveRequest(kSchool, "l001", "approved"));
    await(academics_->reviewLeaveRequest(kSchool, "l002", "rejected", "Exams week"));
    ValueMap d = data(rec(c::leaveRequests, "l001"));
    EXPECT_EQ(d.value(f::status).toString(), "approved");
    // Without a note the field is written as an empty string, not left out.
    EXPECT_EQ(d.value(f::adminNote), Value(""));
    EXPECT_TRUE(d.value(f::reviewedAt).isTimestamp());
    EXPECT_EQ(data(rec(c::leaveRequests, "l002")).value(f::adminNote).toString(), "Exams week");
    EXPECT_EQ(failureCode(academics_->reviewLeaveRequest(kSchool, "missing", "approved")), "not-found");
}

TEST_F(AcademicsTest, ReportCardDetailsMergeIntoOneDocument)
{
    // A report card without saved details reads as nullopt and not as an error.
    EXPECT_FALSE(await(academics_->reportCardMeta(kSchool, "a1", "2025/2026", "1")).has_value());

    await(academics_->saveReportCardMeta(kSchool, "2025/2026", "P4",
                                                {{f::conduct, "Good"}, {f::competencies, ValueMap{{"ctps", "EE"}}}}, "a1", "1"));
    // Same student, year and term as the save before, so it reaches the same document. Conduct
    // from the first save and interest from this one must then stand side by side.
    await(academics_->saveReportCardMeta(kSchool, "2025/2026", "P4", {{f::interest, "Music"}}, "a1", "1"));
    // Same class and year but another term, so the class query at the end can leave a2 out only by
    // looking at the term.
    await(academics_->saveReportCardMeta(kSchool, "2025/2026", "P4", {{f::interest, "Art"}}, "a2", "2"));

    const auto meta = await(academics_->reportCardMeta(kSchool, "a1", "2025/2026", "1"));
    ASSERT_TRUE(meta.has_value());
    // The id joins student, year and term. The slash in 2025/2026 becomes a hyphen, because a
    // slash separates the parts of a document path.
    EXPECT_EQ(meta->id(), "a1_2025-2026_T1");
    EXPECT_EQ(meta->strOr(f::conduct), "Good");
    EXPECT_EQ(meta->strOr(f::interest), "Music");
    EXPECT_EQ(meta->strOr(f::studentId), "a1");
    EXPECT_EQ(meta->strOr(f::className), "P4");
    // The field keeps the year as it was given, slash included; only the id uses the hyphen.
    EXPECT_EQ(meta->strOr(f::academicYear), "2025/2026");
    EXPECT_EQ(meta->strOr(f::term), "1");
    EXPECT_TRUE(meta->dateTime(f::updatedAt).has_value());

    DocsProbe forClass;
    auto r = academics_->reportCardMetaForClass(kSchool, "P4", "1", "2025/2026", &context_, forClass.callback());
    ASSERT_TRUE(waitUntil([&] { return forClass.deliveries > 0; }));
    EXPECT_EQ(forClass.ids(), QStringList({"a1_2025-2026_T1"}));
}

TEST_F(AcademicsTest, AnnouncementsAuditAndSessions)
{
    CommunicationService communication(*db_);
    // The id is reserved before anything is posted, so the caller knows it in advance and can
    // refer to the announcement by it.
    const QString a = communication.reserveAnnouncementId();
    const QString b = communication.reserveAnnouncementId();
    await(communication.postAnnouncement(
        kSchool, a, {{f::title, "Fun day"}, {f::body, "Friday"}, {f::pinned, nullptr}, {f::targetRoles, ValueList{}}}));
    await(communication.postAnnouncement(kSchool, b, {{f::title, "Exams"}, {f::pinned, true}}));
    // A null pinned is stored as false. This differs from updateSchool(), where a null field is
    // dropped from the write.
    EXPECT_EQ(data(rec(c::announcements, a)).value(f::pinned), Value(false));
    EXPECT_EQ(data(rec(c::announcements, b)).value(f::pinned), Value(true));
    EXPECT_TRUE(data(rec(c::announcements, a)).value(f::createdAt).isTimestamp());
    await(communication.deleteAnnouncement(kSchool, a));
    EXPECT_FALSE(document(rec(c::announcements, a)).exists);

    put({"auditLogs", "x1"}, {{f::schoolId, kSchool}, {f::resource, "students"}, {f::timestamp, day(2025, 1, 1)}});
    put({"auditLogs", "x2"}, {{f::schoolId, kSchool}, {f::resource, "payments"}, {f::timestamp, day(2025, 1, 2)}});
    // The newest of the three entries but from another school, so it would lead the list if the
    // school were not filtered.
    put({"auditLogs", "x3"}, {{f::schoolId, "school-2"}, {f::resource, "students"}, {f::timestamp, day(2025, 1, 3)}});
    put(rec(c::loginSessions, "s1"), {{f::loginAt, day(2025, 1, 1)}});
    put(rec(c::loginSessions, "s2"), {{f::loginAt, day(2025, 1, 2)}});

    DocsProbe everything, students, lowerAll, news, sessions;
    auto r1 = communication.auditLogs(kSchool, "All", &context_, everything.callback());
    auto r2 = communication.auditLogs(kSchool, "students", &context_, students.callback());
    // Only "All" with a capital switches the resource filter off. Lower-case "all" is taken as the
    // name of a resource, and no entry has it.
    auto r3 = communication.auditLogs(kSchool, "all", &context_, lowerAll.callback());
    auto r4 = communication.announcements(kSchool, &context_, news.callback());
    auto r5 = communication.loginSessions(kSchool, &context_, sessions.callback());
    ASSERT_TRUE(waitUntil([&] {
        return everything.deliveries && students.deliveries && lowerAll.deliveries && news.deliveries && sessions.deliveries;
    }));
    EXPECT_EQ(everything.ids(), QStringList({"x2", "x1"}));
    EXPECT_EQ(students.ids(), QStringList({"x1"}));
    EXPECT_TRUE(lowerAll.docs.isEmpty());
    // Only b is left, because a was deleted before the listener started.
    EXPECT_EQ(news.ids(), QStringList({b}));
    EXPECT_EQ(sessions.ids(), QStringList({"s2", "s1"}));
}

TEST_F(AcademicsTest, AnUnusableSchoolIdIsReportedNotThrown)
{
    // Live reads reach their error handler; one-off reads and writes fail.
    QStringList errors;
    const auto onError = [&](const Error &e) { errors.append(e.code()); };
    const auto ignoreDocs = [](const QList<FirestoreDoc> &) {};
    const auto ignoreDoc = [](const std::optional<FirestoreDoc> &) {};
    // The registrations are kept so that their state can be checked: a refused read still returns
    // one, but it is not active.
    std::vector<cloud::ListenerRegistration> listeners;
    listeners.push_back(academics_->subjects(QString(), &context_, ignoreDocs, onError));
    listeners.push_back(academics_->savedTimetable(QString(), &context_, ignoreDoc, onError));
    listeners.push_back(academics_->schoolClasses(QString(), &context_, [](const QStringList &) {}, onError));
    listeners.push_back(settings_->school(QString(), &context_, ignoreDoc, onError));
    listeners.push_back(settings_->savedGatewayKeys(QString(), &context_, ignoreDoc, onError));
    for (const cloud::ListenerRegistration &listener : listeners)
        EXPECT_FALSE(listener.isActive());
    // Nothing waits before this line, so each of the five calls must have run its error handler
    // before it returned, and exactly once.
    EXPECT_EQ(errors, QStringList(5, "invalid-argument"));

    // The argument is evaluated before failureCode() runs, so an exception thrown directly by the
    // service would escape and fail the test. The error has to travel in the returned result.
    EXPECT_EQ(failureCode(academics_->addSubject(QString(), {{f::name, "Twi"}})), "invalid-argument");
    EXPECT_EQ(failureCode(academics_->schoolClassesOnce(QString())), "invalid-argument");
    EXPECT_EQ(failureCode(settings_->updateSchool(QString(), {{f::name, "X"}})), "invalid-argument");
}

TEST_F(AcademicsTest, LiveReadsReportAnUnusableSchoolId)
{
    DocsProbe probe;
    FinanceService finance(*db_);
    // The finance service follows the same rule: the handler has run by the time the call returns,
    // so no wait is needed.
    auto r = finance.payments(QString(), &context_, probe.callback(), probe.onError());
    EXPECT_FALSE(r.isActive());
    EXPECT_EQ(probe.error, "invalid-argument");

    // Here the school id is valid and the store fails instead. That error arrives later but
    // through the same handler, so this half of the test has to wait for it.
    store_->faults().failNextReads(1);
    DocsProbe failing;
    auto r2 = students_->students(kSchool, &context_, failing.callback(), failing.onError());
    ASSERT_TRUE(waitUntil([&] { return !failing.error.isEmpty(); }));
    EXPECT_EQ(failing.error, "unavailable");
}

}  // namespace
}  // namespace lorvane::test
