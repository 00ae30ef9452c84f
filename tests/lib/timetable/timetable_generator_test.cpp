/*
 * Tests the generator that spreads each class's weekly subject periods over a five-day grid. A
 * test fills the fixture's classes, subjects and mapping, calls run, and examines the cells and
 * warnings that come back. The expected numbers rest on the grid's size: eleven slots a day less
 * three fixed ones leave eight for teaching, or 40 a week for a class. Because placement is
 * random, the rules that must hold for any draw are tried over many seeds, while other tests pick
 * loads whose totals do not depend on the draw.
 */
#include "lib/utils/timetable_generator.h"

#include <gtest/gtest.h>

#include <QSet>

namespace lorvane::timetable {
namespace {

// The id doubles as the name unless the test supplies one. A supplied name is kept whatever its
// type, which lets a test pass a number where text is expected.
FirestoreDoc subject(const QString &id, cloud::ValueMap fields)
{
    if (!fields.contains(QStringLiteral("name")))
        fields.insert(QStringLiteral("name"), id);
    return FirestoreDoc(id, fields);
}

FirestoreDoc teacher(const QString &id, const QString &name)
{
    return FirestoreDoc(id, {{QStringLiteral("name"), name}});
}

// The name serves as the id too, so mappings and lookups in these tests can use the readable class
// name. Left out, the tier stays empty and the generator has to work it out from the name.
Stream stream(const QString &name, const QString &tier = {})
{
    return Stream{name, name, tier};
}

// Every subject of the list switched on for the class, taught by `teacherId`.
void assign(SubjectMapping &mapping, const QString &classId, const QList<FirestoreDoc> &subjects,
            const QString &teacherId)
{
    // Indexing creates the class's entry when it is missing and replaces an earlier entry for the
    // same subject, so a second call can hand a subject to another teacher.
    for (const FirestoreDoc &s : subjects)
        mapping[classId][s.id()] = MappingEntry{true, teacherId};
}

// day, slot → cell of one class.
QList<std::tuple<QString, int, PeriodCell>> cellsOf(const GeneratedTimetable &result, const QString &classId)
{
    // The list comes out in day and then slot order. All eleven slots are searched, not just the
    // teaching ones, so a lesson put into a fixed slot would still show up in the counts. A
    // missing day or slot reads as empty.
    QList<std::tuple<QString, int, PeriodCell>> cells;
    for (const QString &day : days())
        for (int slot = 0; slot < 11; ++slot) {
            const auto classes = result.schedule.value(day).value(slot);
            if (classes.contains(classId))
                cells.append({day, slot, classes.value(classId)});
        }
    return cells;
}

TEST(DetectClassTier, JhsByNameWhateverTheSpelling)
{
    // Case does not matter, and the number decides: Basic or B with 7 to 9 is JHS, while 6 is
    // Primary. The spelling is not stretched without limit, as "Basic  7" with two blanks falls
    // back to Primary.
    const std::pair<const char *, const char *> cases[] = {
        {"JHS 1", "JHS"},       {"jhs 3B", "JHS"},     {"Basic 8", "JHS"}, {"B7", "JHS"},
        {"basic 9 gold", "JHS"}, {"Primary 6", "Primary"}, {"KG 1", "Pre-school"}, {"Nursery", "Pre-school"},
        {"Creche", "Pre-school"}, {"KG 2B", "Pre-school"}, {"Primary 1", "Primary"},
        {"Basic 6", "Primary"}, {"B6", "Primary"},    {"Basic  7", "Primary"}, {"", "Primary"},
    };
    for (const auto &[name, tier] : cases)
        EXPECT_EQ(detectClassTier(QString::fromLatin1(name)), QString::fromLatin1(tier)) << name;
}

TEST(DayPlan, ElevenSlotsWithThreeFixed)
{
    ASSERT_EQ(dayPlan().size(), 11);
    EXPECT_EQ(dayPlan().at(0).name, QStringLiteral("Worship / Assembly"));
    EXPECT_EQ(dayPlan().at(6).name, QStringLiteral("Period 5"));
    EXPECT_EQ(dayPlan().at(8).name, QStringLiteral("Second Break"));
    // Collecting the positions instead of testing three of them also catches an extra fixed slot,
    // which would lower the 40 weekly teaching slots the later tests count on.
    QList<int> fixed;
    for (int i = 0; i < dayPlan().size(); ++i)
        if (dayPlan().at(i).isFixed)
            fixed.append(i);
    EXPECT_EQ(fixed, (QList<int>{0, 5, 8}));
}

// Googletest builds a new fixture for each test, so mappings and classes do not leak between
// tests. Within one test they do persist, and loops over cases have to reset them.
class GeneratorTest : public ::testing::Test {
protected:
    // Each call makes its own generator from the seed, so two runs with the same seed draw the
    // same sequence and a failure can be repeated from the seed in its message.
    GeneratedTimetable run(bool lab = true, quint32 seed = 7)
    {
        return generateTimetable(classes_, teachers_, mapping_, subjects_, lab, seededRandom(seed));
    }

    QList<Stream> classes_;
    QList<FirestoreDoc> teachers_{teacher(QStringLiteral("t1"), QStringLiteral("Kofi Mensah")),
                                  teacher(QStringLiteral("t2"), QStringLiteral("Ama Owusu")),
                                  teacher(QStringLiteral("t3"), QStringLiteral("Yaw Boateng"))};
    SubjectMapping mapping_;
    QList<FirestoreDoc> subjects_;
};

TEST_F(GeneratorTest, ShapeAndClashInvariantsHoldAcrossSeeds)
{
    // Three classes sharing three teachers with a lab subject each: tight enough
    // for clashes to be tried, loose enough that most periods fit.
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), 6}, {QStringLiteral("isHighCognitive"), true}}),
                 subject(QStringLiteral("ict"), {{QStringLiteral("periodsPerWeek"), 4}, {QStringLiteral("requiresIctLab"), true}}),
                 subject(QStringLiteral("english"), {{QStringLiteral("periodsPerWeek"), 5}})};
    classes_ = {stream(QStringLiteral("Primary 1")), stream(QStringLiteral("Primary 2")), stream(QStringLiteral("Primary 3"))};
    // The first class has its own English teacher, while the other two share t1 with maths. That
    // gives t1 3 x 6 + 2 x 5 = 28 periods in a week of 40 slots, against 12 for t2 and 5 for t3.
    for (int i = 0; i < classes_.size(); ++i) {
        mapping_[classes_[i].id][QStringLiteral("maths")] = {true, QStringLiteral("t1")};
        mapping_[classes_[i].id][QStringLiteral("ict")] = {true, QStringLiteral("t2")};
        mapping_[classes_[i].id][QStringLiteral("english")] = {true, i == 0 ? QStringLiteral("t3") : QStringLiteral("t1")};
    }
    for (quint32 seed = 1; seed <= 30; ++seed) {
        const GeneratedTimetable result = run(true, seed);
        // The map returns its keys sorted, hence the alphabetical days. An assertion, so the
        // lookups below do not run on a grid with missing days.
        ASSERT_EQ(result.schedule.keys(), QStringList({QStringLiteral("Friday"), QStringLiteral("Monday"),
                                                       QStringLiteral("Thursday"), QStringLiteral("Tuesday"),
                                                       QStringLiteral("Wednesday")}));
        for (const QString &day : days()) {
            ASSERT_EQ(result.schedule[day].keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
            for (int fixed : {0, 5, 8})
                EXPECT_TRUE(result.schedule[day][fixed].isEmpty()) << day.toStdString() << fixed;
            for (int slot : teachingSlots()) {
                // Both tallies start anew for each slot, since a teacher or the lab may be used
                // again at another time but not by two classes at once.
                QSet<QString> teachersHere;
                int labUsers = 0;
                // Copies: a const map's [] hands out temporaries.
                const auto cells = result.schedule.value(day).value(slot);
                for (const PeriodCell &cell : cells) {
                    EXPECT_FALSE(teachersHere.contains(cell.teacherId)) << "seed " << seed;
                    teachersHere.insert(cell.teacherId);
                    labUsers += cell.requiresIct ? 1 : 0;
                }
                EXPECT_LE(labUsers, 1) << "seed " << seed;
            }
        }
        // Every period is either placed or counted in its class's warning.
        int placed = 0, unplaced = 0;
        for (const Stream &s : classes_)
            placed += int(cellsOf(result, s.id).size());
        // Takes the number out of the warning text: "Primary 1: 3 period(s) could..." is cut after
        // the colon to "3 period(s) could..." and then at the first blank to "3". This works as
        // long as no class name contains a colon followed by a blank.
        for (const QString &w : result.warnings)
            unplaced += w.section(QStringLiteral(": "), 1).section(QLatin1Char(' '), 0, 0).toInt();
        // Three classes with 6 + 4 + 5 periods each make 45. A period dropped silently or counted
        // twice breaks the sum, whatever the seed placed.
        EXPECT_EQ(placed + unplaced, 45) << "seed " << seed;
    }
}

TEST_F(GeneratorTest, SameSeedSameArrangementAnotherSeedAnother)
{
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), 5}}),
                 subject(QStringLiteral("science"), {{QStringLiteral("periodsPerWeek"), 5}})};
    classes_ = {stream(QStringLiteral("Primary 4"))};
    assign(mapping_, QStringLiteral("Primary 4"), subjects_, QStringLiteral("t1"));
    // Equal seeds must give the same schedule. The comparison with seed 4 shows that the seed
    // really reaches the placement and is not ignored.
    EXPECT_EQ(run(true, 3).schedule, run(true, 3).schedule);
    EXPECT_NE(run(true, 3).schedule, run(true, 4).schedule);
    // Unseeded runs differ too (two equal arrangements of ten periods are all but impossible).
    const auto unseeded = [&] { return generateTimetable(classes_, teachers_, mapping_, subjects_, true).schedule; };
    EXPECT_NE(unseeded(), unseeded());
}

TEST_F(GeneratorTest, WhatEachSubjectContributes)
{
    // Each case runs one subject in one Primary class, so the number of cells is what that subject
    // contributed. Fractions are cut off, so 2.9 gives 2; a missing or non-numeric count gives 1;
    // zero and below give none. An absent entry differs from one switched off, which is why the
    // entry is optional.
    const struct {
        const char *what;
        cloud::ValueMap fields;
        std::optional<MappingEntry> entry;
        int periods;
    } cases[] = {
        {"2.9 periods", {{QStringLiteral("periodsPerWeek"), 2.9}}, MappingEntry{true, QStringLiteral("t1")}, 2},
        {"missing periods", {}, MappingEntry{true, QStringLiteral("t1")}, 1},
        {"text periods", {{QStringLiteral("periodsPerWeek"), QStringLiteral("3")}}, MappingEntry{true, QStringLiteral("t1")}, 1},
        {"zero periods", {{QStringLiteral("periodsPerWeek"), 0}}, MappingEntry{true, QStringLiteral("t1")}, 0},
        {"negative periods", {{QStringLiteral("periodsPerWeek"), -3}}, MappingEntry{true, QStringLiteral("t1")}, 0},
        {"switched off", {{QStringLiteral("periodsPerWeek"), 3}}, MappingEntry{false, QStringLiteral("t1")}, 0},
        {"no teacher", {{QStringLiteral("periodsPerWeek"), 3}}, MappingEntry{true, QString()}, 0},
        {"no entry", {{QStringLiteral("periodsPerWeek"), 3}}, std::nullopt, 0},
        {"JHS subject in a Primary class", {{QStringLiteral("periodsPerWeek"), 3}, {QStringLiteral("tier"), QStringLiteral("JHS")}}, MappingEntry{true, QStringLiteral("t1")}, 0},
        {"Primary subject", {{QStringLiteral("periodsPerWeek"), 3}, {QStringLiteral("tier"), QStringLiteral("Primary")}}, MappingEntry{true, QStringLiteral("t1")}, 3},
        {"Both tiers", {{QStringLiteral("periodsPerWeek"), 3}, {QStringLiteral("tier"), QStringLiteral("Both")}}, MappingEntry{true, QStringLiteral("t1")}, 3},
        {"empty tier", {{QStringLiteral("periodsPerWeek"), 3}, {QStringLiteral("tier"), QString()}}, MappingEntry{true, QStringLiteral("t1")}, 3},
    };
    for (const auto &c : cases) {
        subjects_ = {subject(QStringLiteral("s"), c.fields)};
        classes_ = {stream(QStringLiteral("Primary 2"), QStringLiteral("Primary"))};
        // The fixture outlives the loop pass, so the previous case's entry would otherwise remain
        // and the "no entry" case would find a teacher.
        mapping_.clear();
        if (c.entry)
            mapping_[QStringLiteral("Primary 2")][QStringLiteral("s")] = *c.entry;
        const GeneratedTimetable result = run();
        EXPECT_EQ(cellsOf(result, QStringLiteral("Primary 2")).size(), c.periods) << c.what;
        // A subject that contributes nothing was never asked for, so it must not be reported as
        // unplaced.
        EXPECT_TRUE(result.warnings.isEmpty()) << c.what;
    }
}

TEST_F(GeneratorTest, TierComesFromTheNameWhenTheClassHasNone)
{
    // Both classes are given the same JHS subject, and neither states a tier. Only "Basic 8" is
    // read as JHS from its name, so it gets the 2 periods and "Primary 6" gets none although its
    // mapping is switched on.
    subjects_ = {subject(QStringLiteral("french"), {{QStringLiteral("periodsPerWeek"), 2}, {QStringLiteral("tier"), QStringLiteral("JHS")}})};
    classes_ = {stream(QStringLiteral("Basic 8")), stream(QStringLiteral("Primary 6"))};
    assign(mapping_, QStringLiteral("Basic 8"), subjects_, QStringLiteral("t1"));
    assign(mapping_, QStringLiteral("Primary 6"), subjects_, QStringLiteral("t2"));
    const GeneratedTimetable result = run();
    EXPECT_EQ(cellsOf(result, QStringLiteral("Basic 8")).size(), 2);
    EXPECT_EQ(cellsOf(result, QStringLiteral("Primary 6")).size(), 0);
}

TEST_F(GeneratorTest, PreSchoolClassesAreTaughtFromThePrimarySubjects)
{
    // "KG 1" is detected as Pre-school, yet no subject here carries that tier. It must receive the
    // 3 Primary periods and not the 2 JHS ones, even though both subjects are switched on for it.
    subjects_ = {subject(QStringLiteral("numeracy"), {{QStringLiteral("periodsPerWeek"), 3}, {QStringLiteral("tier"), QStringLiteral("Primary")}}),
                 subject(QStringLiteral("french"), {{QStringLiteral("periodsPerWeek"), 2}, {QStringLiteral("tier"), QStringLiteral("JHS")}})};
    classes_ = {stream(QStringLiteral("KG 1"))};
    assign(mapping_, QStringLiteral("KG 1"), subjects_, QStringLiteral("t1"));
    const auto cells = cellsOf(run(), QStringLiteral("KG 1"));
    ASSERT_EQ(cells.size(), 3);
    for (const auto &[day, slot, cell] : cells)
        EXPECT_EQ(cell.subjectId, QStringLiteral("numeracy"));
}

// A subject's periods go to different days before any day takes a second,
// high-cognitive or not, whatever the draw.
TEST_F(GeneratorTest, ASubjectsPeriodsSpreadOverTheWeek)
{
    // An even spread of n periods over five days puts n / 5 rounded down on the lightest day and
    // rounded up on the heaviest. For 8 that is 1 and 2; for 12 it is 2 and 3, as two days take a
    // third lesson.
    const struct {
        int periods;
        bool highCognitive;
        int fewestADay;
        int mostADay;
    } cases[] = {{3, true, 0, 1}, {5, true, 1, 1}, {5, false, 1, 1}, {8, true, 1, 2}, {12, false, 2, 3}};
    for (const auto &c : cases) {
        // English and art compete for the same class's slots and have their own teachers. Even
        // with 12 maths periods the week holds 12 + 10 + 6 = 28 of 40, so there is room to spread
        // and an uneven result cannot be blamed on a full grid.
        subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), c.periods},
                                                       {QStringLiteral("isHighCognitive"), c.highCognitive}}),
                     subject(QStringLiteral("english"), {{QStringLiteral("periodsPerWeek"), 10}, {QStringLiteral("isHighCognitive"), true}}),
                     subject(QStringLiteral("art"), {{QStringLiteral("periodsPerWeek"), 6}})};
        classes_ = {stream(QStringLiteral("Primary 4"))};
        mapping_.clear();
        mapping_[QStringLiteral("Primary 4")][QStringLiteral("maths")] = {true, QStringLiteral("t1")};
        mapping_[QStringLiteral("Primary 4")][QStringLiteral("english")] = {true, QStringLiteral("t2")};
        mapping_[QStringLiteral("Primary 4")][QStringLiteral("art")] = {true, QStringLiteral("t3")};
        for (quint32 seed = 1; seed <= 20; ++seed) {
            QMap<QString, int> mathsADay;
            // Days without maths must be present as zeros. Otherwise the minimum for 3 periods
            // would come from the three days that have a lesson and read 1 instead of 0.
            for (const QString &day : days())
                mathsADay[day] = 0;
            for (const auto &[day, slot, cell] : cellsOf(run(true, seed), QStringLiteral("Primary 4")))
                if (cell.subjectId == QStringLiteral("maths"))
                    ++mathsADay[day];
            const QList<int> counts = mathsADay.values();
            EXPECT_EQ(*std::min_element(counts.begin(), counts.end()), c.fewestADay)
                << c.periods << " periods, seed " << seed;
            EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), c.mostADay)
                << c.periods << " periods, seed " << seed;
        }
    }
}

TEST_F(GeneratorTest, CellsCarryTheSubjectAndTeacher)
{
    // The fields deliberately hold wrong types as well: the text "yes" is not a true flag, so the
    // cell comes out as not high-cognitive, and the number 5 is not accepted as a name. The
    // mapping for rme points to a teacher id that is not in the fixture's list.
    subjects_ = {subject(QStringLiteral("Primary_ict"), {{QStringLiteral("name"), QStringLiteral("Computing")},
                                                          {QStringLiteral("periodsPerWeek"), 1},
                                                          {QStringLiteral("isHighCognitive"), QStringLiteral("yes")},
                                                          {QStringLiteral("requiresIctLab"), true}}),
                 subject(QStringLiteral("rme"), {{QStringLiteral("periodsPerWeek"), 1}, {QStringLiteral("name"), 5}})};
    classes_ = {stream(QStringLiteral("Primary 5"))};
    mapping_[QStringLiteral("Primary 5")][QStringLiteral("Primary_ict")] = {true, QStringLiteral("t2")};
    mapping_[QStringLiteral("Primary 5")][QStringLiteral("rme")] = {true, QStringLiteral("gone")};
    // A later cell would replace an earlier one of the same subject; with one period each, nothing
    // is lost.
    QMap<QString, PeriodCell> bySubject;
    for (const auto &[day, slot, cell] : cellsOf(run(), QStringLiteral("Primary 5")))
        bySubject.insert(cell.subjectId, cell);
    EXPECT_EQ(bySubject.value(QStringLiteral("Primary_ict")),
              (PeriodCell{QStringLiteral("Primary_ict"), QStringLiteral("Computing"), false, true, QStringLiteral("t2"),
                          QStringLiteral("Ama Owusu")}));
    // A teacher who left the list still teaches, as "Unassigned"; a name that is no text reads as empty.
    EXPECT_EQ(bySubject.value(QStringLiteral("rme")),
              (PeriodCell{QStringLiteral("rme"), QString(), false, false, QStringLiteral("gone"), QStringLiteral("Unassigned")}));
}

TEST_F(GeneratorTest, OverfullClassGetsOneWarningWithTheExactCount)
{
    // 30 + 11 = 41 periods for 40 slots leaves exactly one over. The two subjects have different
    // teachers, so only the full grid can be the cause. The class id differs from its name here,
    // which shows that cells are keyed by id while the warning uses the name.
    subjects_ = {subject(QStringLiteral("a"), {{QStringLiteral("periodsPerWeek"), 30}}),
                 subject(QStringLiteral("b"), {{QStringLiteral("periodsPerWeek"), 11}})};
    classes_ = {Stream{QStringLiteral("p1"), QStringLiteral("Primary 1"), QStringLiteral("Primary")}};
    mapping_[QStringLiteral("p1")][QStringLiteral("a")] = {true, QStringLiteral("t1")};
    mapping_[QStringLiteral("p1")][QStringLiteral("b")] = {true, QStringLiteral("t2")};
    const GeneratedTimetable result = run();
    EXPECT_EQ(cellsOf(result, QStringLiteral("p1")).size(), 40);
    EXPECT_EQ(result.warnings, QStringList{QStringLiteral(
                                   "Primary 1: 1 period(s) could not be placed (teacher conflicts or full grid).")});
}

TEST_F(GeneratorTest, EarlierClassesTakeASharedTeachersSlotsFirst)
{
    // Both classes need the same teacher for 25 periods. The first in the list gets them all,
    // which leaves the teacher 40 - 25 = 15 slots for the second, so 25 - 15 = 10 stay unplaced.
    // List order decides, not the tier or the name.
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), 25}})};
    classes_ = {stream(QStringLiteral("Primary 3")), stream(QStringLiteral("JHS 1"))};
    assign(mapping_, QStringLiteral("Primary 3"), subjects_, QStringLiteral("t1"));
    assign(mapping_, QStringLiteral("JHS 1"), subjects_, QStringLiteral("t1"));
    const GeneratedTimetable result = run();
    EXPECT_EQ(cellsOf(result, QStringLiteral("Primary 3")).size(), 25);
    EXPECT_EQ(cellsOf(result, QStringLiteral("JHS 1")).size(), 15);
    EXPECT_EQ(result.warnings, QStringList{QStringLiteral(
                                   "JHS 1: 10 period(s) could not be placed (teacher conflicts or full grid).")});
}

TEST_F(GeneratorTest, LabRuleFollowsTheOption)
{
    // Two classes with forty lab periods each fill every slot: with the rule on
    // the second class gets none, with it off both share the lab throughout.
    subjects_ = {subject(QStringLiteral("ict"), {{QStringLiteral("periodsPerWeek"), 40}, {QStringLiteral("requiresIctLab"), true}})};
    classes_ = {stream(QStringLiteral("JHS 2")), stream(QStringLiteral("JHS 3"))};
    // Different teachers keep the teacher rule out of the matter, so only the lab can make the two
    // classes clash.
    assign(mapping_, QStringLiteral("JHS 2"), subjects_, QStringLiteral("t1"));
    assign(mapping_, QStringLiteral("JHS 3"), subjects_, QStringLiteral("t2"));

    const GeneratedTimetable restricted = run(true);
    EXPECT_EQ(cellsOf(restricted, QStringLiteral("JHS 3")).size(), 0);
    EXPECT_EQ(restricted.warnings, QStringList{QStringLiteral(
                                       "JHS 3: 40 period(s) could not be placed (teacher conflicts or full grid).")});

    const GeneratedTimetable open = run(false);
    EXPECT_EQ(cellsOf(open, QStringLiteral("JHS 3")).size(), 40);
    EXPECT_TRUE(open.warnings.isEmpty());
}

TEST_F(GeneratorTest, HighCognitivePeriodsFillMorningsFirstAndSpillWithoutWarning)
{
    // With 23 maths periods, 20 are expected in the morning slots and 3 later in the day. Art
    // brings the class to 27 of 40, so everything fits; spilling out of the morning is a fallback
    // and not a failure, hence no warning.
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), 23}, {QStringLiteral("isHighCognitive"), true}}),
                 subject(QStringLiteral("art"), {{QStringLiteral("periodsPerWeek"), 4}})};
    classes_ = {stream(QStringLiteral("Primary 6"))};
    assign(mapping_, QStringLiteral("Primary 6"), subjects_, QStringLiteral("t1"));
    for (quint32 seed = 1; seed <= 10; ++seed) {
        int morningMaths = 0, maths = 0;
        for (const auto &[day, slot, cell] : cellsOf(run(true, seed), QStringLiteral("Primary 6"))) {
            if (cell.subjectId == QStringLiteral("maths")) {
                ++maths;
                morningMaths += morningSlots().contains(slot) ? 1 : 0;
            }
        }
        EXPECT_EQ(maths, 23);
        EXPECT_EQ(morningMaths, 20) << "seed " << seed;
    }
    EXPECT_TRUE(run().warnings.isEmpty());
}

TEST_F(GeneratorTest, NoTeachersMeansAnEmptyTimetableWithoutWarnings)
{
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), 5}})};
    classes_ = {stream(QStringLiteral("KG 1"))};
    // The missing teacher id is what empties the timetable, as such an entry contributes no
    // periods. Clearing the teacher list would not do it alone: an id that is no longer listed
    // still teaches, as "Unassigned".
    mapping_[QStringLiteral("KG 1")][QStringLiteral("maths")] = {true, QString()};
    teachers_.clear();
    const GeneratedTimetable result = run();
    EXPECT_TRUE(cellsOf(result, QStringLiteral("KG 1")).isEmpty());
    EXPECT_TRUE(result.warnings.isEmpty());
}

TEST_F(GeneratorTest, AnAbsurdWeeklyCountIsCountedNotListed)
{
    // The count exceeds 32 bits, so it has to stay a 64-bit number from the field through to the
    // warning: 1,000,000,000,000 - 40 = 999,999,999,960. Creating one item per requested period
    // would exhaust time or memory before the test could finish.
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), qint64(1'000'000'000'000)}})};
    classes_ = {stream(QStringLiteral("Primary 1"))};
    assign(mapping_, QStringLiteral("Primary 1"), subjects_, QStringLiteral("t1"));
    const GeneratedTimetable result = run();
    EXPECT_EQ(cellsOf(result, QStringLiteral("Primary 1")).size(), 40);
    EXPECT_EQ(result.warnings, QStringList{QStringLiteral(
                                   "Primary 1: 999999999960 period(s) could not be placed (teacher conflicts or full grid).")});
}

TEST_F(GeneratorTest, StoredScheduleKeysSlotsAsDecimalText)
{
    // Forty periods fill each teaching slot, so the Friday cell looked up below exists whatever
    // the draw.
    subjects_ = {subject(QStringLiteral("maths"), {{QStringLiteral("periodsPerWeek"), 40}})};
    classes_ = {stream(QStringLiteral("Primary 1"))};
    assign(mapping_, QStringLiteral("Primary 1"), subjects_, QStringLiteral("t1"));
    const cloud::ValueMap stored = run().storedSchedule();
    ASSERT_EQ(stored.size(), 5);
    const cloud::ValueMap friday = stored.value(QStringLiteral("Friday")).toMap();
    // Text keys sort character by character, which puts "10" between "1" and "2". Code that reads
    // the stored form back in key order therefore does not get the slots in time order.
    EXPECT_EQ(friday.keys(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("2"),
                                          QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                          QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}));
    // Slot 5 is fixed. Its key is kept with an empty map instead of being left out; the key list
    // above proves that it is there, since a missing key would read as empty too.
    EXPECT_TRUE(friday.value(QStringLiteral("5")).toMap().isEmpty());
    const cloud::ValueMap cell = friday.value(QStringLiteral("10")).toMap().value(QStringLiteral("Primary 1")).toMap();
    EXPECT_EQ(cell.value(QStringLiteral("teacherName")).toString(), QStringLiteral("Kofi Mensah"));
    EXPECT_EQ(cell.value(QStringLiteral("isHighCog")).toBool(), false);
    // The exact size guards the stored format: a field added to the cell or dropped from it has to
    // be a deliberate change here as well.
    EXPECT_EQ(cell.size(), 6);
}

}  // namespace
}  // namespace lorvane::timetable
