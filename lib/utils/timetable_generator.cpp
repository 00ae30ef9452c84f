/*
 * Fills a weekly timetable for a list of classes by random greedy placement. Classes are handled
 * in the order given: each one's subject periods are collected from the mapping, shuffled and put
 * one by one into free slots. Which teachers and whether the lab are taken is shared by all
 * classes, so earlier classes narrow the choice of later ones. A placed period is not moved again,
 * and what finds no slot ends up as a count in a warning. Random numbers come only from the
 * RandomSource passed in, so a fresh source with the same seed and the same input repeats the
 * result.
 */
#include "lib/utils/timetable_generator.h"

#include "lib/utils/class_order.h"
#include "records/school_records.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>

namespace lorvane::timetable {

namespace f = records::field;

namespace {

// These sizes must agree with the tables below: days() has 5 names and dayPlan() 11 entries, and
// both are indexed by the same numbers as the grids.
constexpr int kDayCount = 5;
constexpr int kSlotCount = 11;

// No class can hold more periods than this in a week; copies beyond it could
// never be placed, so they are counted as unplaced without being listed (a
// stored periodsPerWeek of a billion must not build a billion-entry list).
constexpr qint64 kMaxPeriodsPerClass = 40;

template <typename T>
QList<T> shuffle(const QList<T> &items, const RandomSource &random)
{
    QList<T> copy = items;
    for (qsizetype i = copy.size() - 1; i >= 1; --i) {
        // random(i) must return a value from 0 to i, both included; anything larger would swap
        // outside the list. Lists of fewer than two items draw no number.
        const qsizetype j = random(int(i));
        copy.swapItemsAt(i, j);
    }
    return copy;
}

// What is taken in one slot of one day, across all classes.
struct Occupancy {
    QSet<QString> teachers;
    bool labBusy = false;
};

}  // namespace

const QList<DaySlot> &dayPlan()
{
    // A position in this list is the slot number used throughout, breaks included, so Period 5 is
    // slot 6.
    static const QList<DaySlot> plan = [] {
        const auto slot = [](bool fixed, const char *name) { return DaySlot{fixed, QString::fromLatin1(name), {}}; };
        return QList<DaySlot>{slot(true, "Worship / Assembly"), slot(false, "Period 1"),   slot(false, "Period 2"),
                              slot(false, "Period 3"),          slot(false, "Period 4"),   slot(true, "First Break"),
                              slot(false, "Period 5"),          slot(false, "Period 6"),   slot(true, "Second Break"),
                              slot(false, "Period 7"),          slot(false, "Period 8")};
    }();
    return plan;
}

const QList<int> &teachingSlots()
{
    // The entries of dayPlan() that are not fixed; 0, 5 and 8 are assembly and breaks. Eight slots
    // on five days give the 40 of kMaxPeriodsPerClass, so the three must change together.
    static const QList<int> slotList{1, 2, 3, 4, 6, 7, 9, 10};
    return slotList;
}

const QList<int> &morningSlots()
{
    static const QList<int> slotList{1, 2, 3, 4};
    return slotList;
}

const QStringList &days()
{
    static const QStringList names{QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                                   QStringLiteral("Thursday"), QStringLiteral("Friday")};
    return names;
}

const QStringList &shortDays()
{
    static const QStringList labels{QStringLiteral("MON"), QStringLiteral("TUE"), QStringLiteral("WED"),
                                    QStringLiteral("THU"), QStringLiteral("FRI")};
    return labels;
}

QString detectClassTier(const QString &className)
{
    // The patterns may match anywhere in the lowercased name, so "Basic 7" and "B8 Gold" are both
    // JHS. They are tried before the rank is looked at.
    static const QRegularExpression basic(QStringLiteral("basic [789]"));
    static const QRegularExpression shortForm(QStringLiteral("b[789]"));
    const QString lower = className.toLower();
    if (lower.contains(QStringLiteral("jhs")) || lower.contains(basic) || lower.contains(shortForm))
        return QStringLiteral("JHS");
    // Creche, nursery and kindergarten (ranks 0 to 2 of the national order).
    if (gesRank(className) <= 2)
        return QStringLiteral("Pre-school");
    return QStringLiteral("Primary");
}

bool subjectFitsTier(const std::optional<QString> &subjectTier, const QString &classTier)
{
    // A subject with no tier, an empty one or "Both" suits every class.
    if (!subjectTier || subjectTier->isEmpty() || *subjectTier == QStringLiteral("Both") || *subjectTier == classTier)
        return true;
    // Subjects are kept for primary and JHS only; the younger classes are
    // timetabled from the primary ones.
    return classTier == QStringLiteral("Pre-school") && *subjectTier == QStringLiteral("Primary");
}

cloud::ValueMap PeriodCell::toMap() const
{
    return {{QStringLiteral("subjectId"), subjectId},     {QStringLiteral("subject"), subject},
            {QStringLiteral("isHighCog"), isHighCog},     {QStringLiteral("requiresIct"), requiresIct},
            {QStringLiteral("teacherId"), teacherId},     {QStringLiteral("teacherName"), teacherName}};
}

cloud::ValueMap GeneratedTimetable::storedSchedule() const
{
    // Nests day name, slot number as text and class id, as in "Monday", "6", id. Slots without
    // classes are stored as empty maps, so the shape stays complete.
    cloud::ValueMap stored;
    for (auto day = schedule.cbegin(); day != schedule.cend(); ++day) {
        cloud::ValueMap slotList;
        for (auto slot = day->cbegin(); slot != day->cend(); ++slot) {
            cloud::ValueMap classes;
            for (auto cell = slot->cbegin(); cell != slot->cend(); ++cell)
                classes.insert(cell.key(), cell->toMap());
            slotList.insert(QString::number(slot.key()), classes);
        }
        stored.insert(day.key(), slotList);
    }
    return stored;
}

RandomSource unseededRandom()
{
    // The generator is held by a shared pointer so that copies of the returned function draw from
    // one sequence and do not each repeat it.
    auto generator = std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded());
    // bounded() excludes its upper end, hence the + 1: for 4 it gives 0 to 4.
    return [generator](int inclusiveMax) { return int(generator->bounded(inclusiveMax + 1)); };
}

RandomSource seededRandom(quint32 seed)
{
    auto generator = std::make_shared<QRandomGenerator>(seed);
    return [generator](int inclusiveMax) { return int(generator->bounded(inclusiveMax + 1)); };
}

GeneratedTimetable generateTimetable(const QList<Stream> &classes, const QList<FirestoreDoc> &teachers,
                                     const SubjectMapping &mapping, const QList<FirestoreDoc> &subjects,
                                     bool oneIctClassAtATime, RandomSource random)
{
    if (!random)
        random = unseededRandom();

    // Holds pointers into the caller's list, which stays unchanged during the run. With a repeated
    // id the last teacher wins.
    QHash<QString, const FirestoreDoc *> teacherById;
    for (const FirestoreDoc &teacher : teachers)
        teacherById.insert(teacher.id(), &teacher);

    GeneratedTimetable result;
    // operator[] creates the empty entry, so every day and slot is present in the result, fixed
    // ones too.
    for (const QString &day : days())
        for (int slot = 0; slot < kSlotCount; ++slot)
            result.schedule[day][slot];

    std::array<std::array<Occupancy, kSlotCount>, kDayCount> shared;
    const QList<int> dayOrder{0, 1, 2, 3, 4};

    for (const Stream &stream : classes) {
        const QString classTier = stream.tier.isEmpty() ? detectClassTier(stream.id) : stream.tier;
        const QMap<QString, MappingEntry> classMapping = mapping.value(stream.id);

        QList<PeriodCell> periods;
        qint64 unplaced = 0;
        for (const FirestoreDoc &subject : subjects) {
            const auto entry = classMapping.constFind(subject.id());
            // A subject that is unmapped, inactive or without a teacher is left out and does not
            // count as unplaced.
            if (entry == classMapping.cend() || !entry->active || entry->teacherId.isEmpty())
                continue;
            if (!subjectFitsTier(subject.str(f::tier), classTier))
                continue;
            PeriodCell cell;
            cell.subjectId = subject.id();
            cell.subject = subject.strOr(f::name);
            cell.isHighCog = subject.boolOr(f::isHighCognitive);
            cell.requiresIct = subject.boolOr(f::requiresIctLab);
            cell.teacherId = entry->teacherId;
            const FirestoreDoc *teacher = teacherById.value(entry->teacherId);
            // Only the name falls back; the teacher id is kept, so clashes are still detected for
            // a teacher who has no record.
            cell.teacherName = teacher ? teacher->strOr(f::name) : QStringLiteral("Unassigned");
            // With 45 periods a week, 40 are listed and 5 go straight to unplaced. Zero or less
            // adds nothing.
            const qint64 copies = subject.intOr(f::periodsPerWeek, 1);
            for (qint64 i = 0; i < std::min(copies, kMaxPeriodsPerClass); ++i)
                periods.append(cell);
            if (copies > kMaxPeriodsPerClass)
                unplaced += copies - kMaxPeriodsPerClass;
        }

        const QList<PeriodCell> shuffled = shuffle(periods, random);
        QList<PeriodCell> highCognitive, others;
        for (const PeriodCell &period : shuffled)
            (period.isHighCog ? highCognitive : others).append(period);

        // Points into highCognitive and others, so neither list may change once placing has begun.
        std::array<std::array<const PeriodCell *, kSlotCount>, kDayCount> grid{};
        // How often each subject already sits on each day of this class.
        QHash<QString, std::array<int, kDayCount>> perDay;
        // Takes the first free slot on the given days, with the slots reshuffled for each day. A
        // slot is free when this class, the teacher and, for a lab subject under the one-class
        // rule, the lab all are.
        const auto tryPlaceOn = [&](const PeriodCell &period, const QList<int> &dayList, const QList<int> &candidates) {
            const bool usesLab = period.requiresIct && oneIctClassAtATime;
            for (int day : dayList) {
                for (int slot : shuffle(candidates, random)) {
                    Occupancy &taken = shared[day][slot];
                    if (grid[day][slot] || taken.teachers.contains(period.teacherId) || (usesLab && taken.labBusy))
                        continue;
                    grid[day][slot] = &period;
                    taken.teachers.insert(period.teacherId);
                    if (usesLab)
                        taken.labBusy = true;
                    ++perDay[period.subjectId][day];
                    return true;
                }
            }
            return false;
        };
        // A subject's periods spread over the week: a day that has fewer of
        // them is always tried before one that has more, and only within
        // equally filled days does a high-cognitive period prefer a morning.
        const auto tryPlace = [&](const PeriodCell &period, const QList<QList<int>> &slotPreference) {
            const std::array<int, kDayCount> counts = perDay.value(period.subjectId, std::array<int, kDayCount>{});
            const QList<int> daysInTurn = shuffle(dayOrder, random);
            // Reduces the counts to distinct levels in rising order. Counts of 1, 0, 0, 1, 2 give
            // levels 0, 1, 2: Tuesday and Wednesday are tried first, then Monday and Thursday,
            // then Friday.
            QList<int> levels(counts.begin(), counts.end());
            std::sort(levels.begin(), levels.end());
            levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
            for (int level : levels) {
                QList<int> dayList;
                for (int day : daysInTurn)
                    if (counts[day] == level)
                        dayList.append(day);
                for (const QList<int> &candidates : slotPreference)
                    if (tryPlaceOn(period, dayList, candidates))
                        return true;
            }
            return false;
        };
        // These go first, while the mornings are still open; the other periods may take any
        // teaching slot and would use them up.
        for (const PeriodCell &period : highCognitive)
            if (!tryPlace(period, {morningSlots(), teachingSlots()}))
                ++unplaced;
        for (const PeriodCell &period : others)
            if (!tryPlace(period, {teachingSlots()}))
                ++unplaced;

        if (unplaced > 0)
            result.warnings.append(stream.name + QStringLiteral(": ") + QString::number(unplaced)
                                   + QStringLiteral(" period(s) could not be placed (teacher conflicts or full grid)."));

        // Copies the cells into the result before the grid and the lists it points into go out of
        // scope.
        for (int day = 0; day < kDayCount; ++day)
            for (int slot : teachingSlots())
                if (const PeriodCell *cell = grid[day][slot])
                    result.schedule[days().at(day)][slot].insert(stream.id, *cell);
    }
    return result;
}

}  // namespace lorvane::timetable
