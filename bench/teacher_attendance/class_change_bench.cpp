// One student's record changing while a teacher works on a class of 60: the
// time from the write until the grade table and the daily roll show it,
// rows updated in place (target: within one frame, 16 ms, store round trip
// included).
// Run: bench_teacher_class_change [--benchmark_filter=...]
#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/screens/teacher/daily_roll.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/core/clock.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

constexpr int kClassSize = 60;
constexpr double kTargetMs = 16.0;
const QString kSchool = QStringLiteral("school-1");
const QString kClass = QStringLiteral("Basic 6");
const QDate kToday(2025, 5, 7);

// A class of 60 active students with its teacher signed in.
struct ClassOfSixty : bench::PortalSchool {
    QStringList ids;

    ClassOfSixty() : PortalSchool({}, QDateTime(kToday, QTime(10, 0)))
    {
        seed();
        signIn(QStringLiteral("esi@school.example"));
    }

    void seed()
    {
        const auto db = store->server();
        const QString uid = addPerson({QStringLiteral("esi@school.example"), QStringLiteral("Esi Owusu"),
                                       QStringLiteral("teacher"), kSchool});
        wait(db->set(records::schoolDoc(kSchool), {{f::name, "Accra Basic"}}));
        wait(db->set(records::schoolRecord(kSchool, c::staffProfiles, QStringLiteral("p1")),
                     {{f::userId, uid}, {f::assignedClasses, ValueList{kClass}}, {f::teachingSubjects, ValueList{"Mathematics"}}}));
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                            "Ofori", "Danquah", "Amoah"};
        WriteBatch batch;
        for (int i = 0; i < kClassSize; ++i) {
            const QString id = QStringLiteral("stu%1").arg(i, 3, 10, QLatin1Char('0'));
            ids.append(id);
            batch.set(records::schoolRecord(kSchool, c::students, id),
                      {{f::firstName, firsts[i % 8]}, {f::lastName, QString::fromLatin1(lasts[i % 10]) + QString::number(i)},
                       {f::className, kClass}, {f::active, true}});
        }
        wait(db->commit(batch));
    }

    // Renames one student in the store; the name the screens will show.
    QString rename(int iteration)
    {
        const QString first = QStringLiteral("Nana%1").arg(iteration);
        wait(store->server()->merge(records::schoolRecord(kSchool, c::students, ids.at(kClassSize / 2)),
                                    {{f::firstName, first}}));
        return first;
    }
};

ClassOfSixty &school()
{
    static ClassOfSixty instance;
    return instance;
}

// Whether one of `labels` (the changed student's own) shows the new name.
bool showsName(const QList<QLabel *> &labels, const QString &first)
{
    for (const QLabel *label : labels)
        if (label->text().endsWith(QStringLiteral(", ") + first))
            return true;
    return false;
}

// Whether every row of the table or the roll on show is made: large lists
// are made a slice at a time.
bool allRowsMade(const QWidget &screen, const QString &listName)
{
    for (const QWidget *list : screen.findChildren<QWidget *>(listName))
        if (list->isVisible())
            return !isFilling(list);
    return false;
}

bool rowShowsName(const TeacherGradesScreen &screen, const QString &first)
{
    const QString id = school().ids.at(kClassSize / 2);
    for (const teacher::ScoreRow &row : screen.rows())
        if (row.studentId == id)
            return row.studentName.endsWith(QStringLiteral(", ") + first);
    return false;
}

// The labels of the changed student's row of the roll.
QList<QLabel *> rowLabels(const QWidget &screen)
{
    const QString id = school().ids.at(kClassSize / 2);
    const QWidget *row = screen.findChild<QWidget *>(QStringLiteral("rollRow_") + id);
    return row ? row->findChildren<QLabel *>() : QList<QLabel *>();
}

void BM_GradeTableOneStudentChanged(benchmark::State &state)
{
    school();
    TeacherGradesScreen screen(ProviderContainer::current().schoolSettings(), ProviderContainer::current().students());
    screen.resize(1280, 800);
    screen.show();
    while (screen.rows().size() != kClassSize || !screen.selectedSubject()
           || !allRowsMade(screen, QStringLiteral("gradeTable")))
        QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString first = school().rename(++n);
        // The table paints the name from the row, set in the same step.
        while (!rowShowsName(screen, first))
            QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["target_ms"] = kTargetMs;
}
BENCHMARK(BM_GradeTableOneStudentChanged)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DailyRollOneStudentChanged(benchmark::State &state)
{
    school();
    TeacherAttendanceScreen screen(ProviderContainer::current().students());
    screen.selectInnerTab(QStringLiteral("roll"));
    screen.resize(1280, 800);
    screen.show();
    while (!screen.dailyRoll() || screen.dailyRoll()->rows().size() != kClassSize
           || !screen.findChild<QWidget *>(QStringLiteral("saveAttendance"))
           || !allRowsMade(screen, QStringLiteral("rollList")))
        QCoreApplication::processEvents();
    // Updated in place, the row's labels stay the same widgets throughout.
    const QList<QLabel *> labels = rowLabels(screen);
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString first = school().rename(++n);
        while (!showsName(labels, first))
            QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["target_ms"] = kTargetMs;
}
BENCHMARK(BM_DailyRollOneStudentChanged)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv, [](QApplication &app) { AppTheme::light().apply(app); });
}
