/*
 * Times timetable generation for a synthetic school built entirely in memory. The school is
 * constructed once, before the timed loop, and each iteration then generates a full timetable from
 * the same constant data.
 */
#include "lib/utils/timetable_generator.h"

#include <benchmark/benchmark.h>

namespace lorvane::timetable {
namespace {

// 20 classes (12 Primary, 8 JHS), 25 subjects of both tiers with 1 to 3 weekly
// periods, a lab subject, and 30 teachers shared so that clashes must be avoided.
struct LargeSchool {
    QList<Stream> classes;
    QList<FirestoreDoc> teachers;
    SubjectMapping mapping;
    QList<FirestoreDoc> subjects;

    LargeSchool()
    {
        for (int t = 0; t < 30; ++t)
            teachers.append(FirestoreDoc(QStringLiteral("t%1").arg(t), {{QStringLiteral("name"), QStringLiteral("Teacher %1").arg(t)}}));
        for (int s = 0; s < 25; ++s) {
            // The test for 5 comes first, so subject 5 is "Both" although it is odd; of the rest,
            // odd numbers are Primary and even ones JHS.
            const QString tier = s % 5 == 0 ? QStringLiteral("Both") : s % 2 ? QStringLiteral("Primary") : QStringLiteral("JHS");
            subjects.append(FirestoreDoc(QStringLiteral("s%1").arg(s),
                                         {{QStringLiteral("name"), QStringLiteral("Subject %1").arg(s)},
                                          {QStringLiteral("tier"), tier},
                                          {QStringLiteral("periodsPerWeek"), 1 + s % 3},
                                          {QStringLiteral("isHighCognitive"), s % 4 == 0},
                                          {QStringLiteral("requiresIctLab"), s == 7}}));
        }
        for (int c = 0; c < 20; ++c) {
            // Two classes per Primary level and three per JHS level: 7 gives "Primary 4B", 13
            // gives "JHS 1B". The last, 19, gives "JHS 3B", so JHS 3 has no C.
            const QString name = c < 12 ? QStringLiteral("Primary %1%2").arg(c / 2 + 1).arg(QChar(u'A' + c % 2))
                                        : QStringLiteral("JHS %1%2").arg((c - 12) / 3 + 1).arg(QChar(u'A' + (c - 12) % 3));
            classes.append({name, name, detectClassTier(name)});
            // Every subject is mapped for every class, whatever its tier. Class 10 with subject 25
            // - 1 = 24 gets t4; within one class the 25 teachers are all different, while
            // neighbouring classes share most of them.
            for (int s = 0; s < 25; ++s)
                mapping[name][QStringLiteral("s%1").arg(s)] = {true, QStringLiteral("t%1").arg((c + s) % 30)};
        }
    }
};

void BM_GenerateTwentyClasses(benchmark::State &state)
{
    const LargeSchool school;
    for (auto _ : state) {
        // The random source is obtained inside the loop, so its cost is timed too.
        const GeneratedTimetable result = generateTimetable(school.classes, school.teachers, school.mapping,
                                                            school.subjects, true, unseededRandom());
        // Uses the result so that the optimiser cannot drop the work.
        benchmark::DoNotOptimize(result.warnings.size());
    }
}
BENCHMARK(BM_GenerateTwentyClasses)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lorvane::timetable

BENCHMARK_MAIN();
