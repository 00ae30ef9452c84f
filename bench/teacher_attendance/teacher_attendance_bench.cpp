// A teacher's tabs in a school of 2,000 students with a year of attendance:
// the register's and the daily roll's first full renders (target: under
// 300 ms), one tap in the register (under 50 ms), the grade table's first
// full render (under 300 ms) and each tab switched to another class of the
// same size. Beside each render, the longest the UI thread went without a
// turn of its event loop (target: under one frame, 16 ms).
// Run: bench_teacher_attendance [--benchmark_filter=...]
#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/screens/teacher/attendance_register.h"
#include "lib/screens/teacher/daily_roll.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/auth/identity_service.h"
#include "platform/core/clock.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/screen_bench.h"
#include "support/stall_meter.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

// Dealt out to the twelve classes in turn, 2,000 gives 166 students to each and one more to the
// first eight. JHS 1 and JHS 2 stand tenth and eleventh, so both get 166.
constexpr int kStudents = 2000;
const QString kSchool = QStringLiteral("school-1");
const QString kClass = QStringLiteral("JHS 1");
// The class switched to: as large as JHS 1, with its own year of attendance.
const QString kOtherClass = QStringLiteral("JHS 2");
// A Wednesday, so the day itself has stored attendance. The dates 2025-05-06 in registerShows and
// 2025-05-07 in BM_RegisterTap are written out and have to move with it.
const QDate kToday(2025, 5, 7);

// 2,000 students in twelve classes, a teacher of JHS 1 signed in, and every
// school day of JHS 1 and JHS 2 since September stored.
struct LargeSchool : bench::PortalSchool {
    QStringList classIds;
    QStringList otherIds;  // JHS 2

    // The base class has already opened the store and set the clock. Seeding comes before signIn,
    // which needs the teacher's account and then waits for the profile with no time limit.
    LargeSchool() : PortalSchool({}, QDateTime(kToday, QTime(10, 0)))
    {
        seed();
        signIn(QStringLiteral("kofi@school.example"));
    }

    void seed()
    {
        const auto db = store->server();
        const QString uid = addPerson({QStringLiteral("kofi@school.example"), QStringLiteral("Kofi Boateng"),
                                       QStringLiteral("teacher"), kSchool});
        wait(db->set(records::schoolDoc(kSchool), {{f::name, "Accra Basic"}}));
        // The record's id is p1, not the account's uid, so the userId field is what ties this
        // profile to the teacher. That is why addPerson has to run first.
        wait(db->set(records::schoolRecord(kSchool, c::staffProfiles, QStringLiteral("p1")),
                     {{f::userId, uid}, {f::assignedClasses, ValueList{kClass}}, {f::teachingSubjects, ValueList{"Mathematics"}}}));
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena",
                                             "Kwabena", "Adwoa", "Kwesi", "Afia", "Fiifi", "Esi", "Nana", "Yaa"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                            "Ofori", "Danquah", "Amoah", "Darko", "Frimpong", "Addo", "Quaye",
                                            "Tetteh", "Nkrumah", "Acheampong", "Bonsu", "Sarpong", "Antwi"};
        static const char *const classes[] = {"Nursery", "KG 1", "KG 2", "Primary 1", "Primary 2", "Primary 3",
                                              "Primary 4", "Primary 5", "Primary 6", "JHS 1", "JHS 2", "JHS 3"};
        WriteBatch batch;
        // Called after each single set, this commits one short of the largest batch allowed, so
        // the limit is never passed. The batch must be emptied afterwards, or the next commit
        // would write the same records again.
        const auto flush = [&] {
            if (batch.size() >= kMaxBatchOperations - 1) {
                wait(db->commit(batch));
                batch = {};
            }
        };
        for (int i = 0; i < kStudents; ++i) {
            // Padded to five digits, so the ids sort as text in the order they are made: student
            // 45 is stu00045.
            const QString id = QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'));
            const QString className = QString::fromLatin1(classes[i % 12]);
            if (className == kClass)
                classIds.append(id);
            if (className == kOtherClass)
                otherIds.append(id);
            batch.set(records::schoolRecord(kSchool, c::students, id),
                      {{f::firstName, firsts[i % 16]}, {f::lastName, lasts[(i / 16) % 20]},
                       {f::className, className}, {f::active, true}});
            flush();
        }
        // Counts each Monday to Friday from 2 September 2024 to kToday, holidays included: 178
        // days, so 356 attendance records for the two classes, with 166 rows in each.
        for (QDate day(2024, 9, 2); day <= kToday; day = day.addDays(1)) {
            if (day.dayOfWeek() > 5)
                continue;
            const QString date = day.toString(Qt::ISODate);
            for (const auto &[className, ids] : {std::pair(kClass, classIds), std::pair(kOtherClass, otherIds)}) {
                ValueList rows;
                // A student is absent when the position in the class plus the day of the month
                // divides by 9. On the 7th that is positions 2, 11, 20 and so on; on the 6th it is
                // 3, 12, 21.
                for (int s = 0; s < ids.size(); ++s)
                    rows.append(ValueMap{{f::studentId, ids[s]}, {f::studentName, ids[s]},
                                         {f::status, (s + day.day()) % 9 ? "present" : "absent"}, {f::note, ""}});
                // One record holds a whole class for one day, under an id such as
                // JHS_1_2025-05-06. The name is copied first because replace changes the string it
                // is called on.
                batch.set(records::schoolRecord(kSchool, c::attendance,
                                                QString(className).replace(QLatin1Char(' '), QLatin1Char('_'))
                                                    + QLatin1Char('_') + date),
                          {{f::className, className}, {f::date, date}, {f::records, rows}});
                flush();
            }
        }
        // Commits what is left below the flush threshold; without it the latest days would be
        // missing from the store.
        if (!batch.isEmpty())
            wait(db->commit(batch));
    }
};

LargeSchool &school()
{
    // Built on the first call and shared by every benchmark, so seeding happens once although the
    // library may call a benchmark function several times. The first call must come while the
    // application stands, since seeding turns its event loop.
    static LargeSchool instance;
    return instance;
}

// The ids of a class's students.
const QStringList &idsOf(const QString &className)
{
    // Any name other than JHS 1 gets the ids of JHS 2, so only these two classes may be asked for.
    return className == kClass ? school().classIds : school().otherIds;
}

// Whether the register shows `className`'s stored days.
bool registerShows(TeacherAttendanceScreen &screen, const QString &className)
{
    auto *reg = screen.attendanceRegister();
    // The day before kToday has a stored row for every student of both classes, so a mark there
    // means the class's attendance has arrived. The classes share no student, so the id also tells
    // them apart.
    return reg && !reg->markAt(idsOf(className).first(), QStringLiteral("2025-05-06")).isEmpty();
}

// The widget named `name` on show: one being taken down may still stand
// hidden beside it.
const QWidget *shownWidget(const QObject &root, const QString &name)
{
    for (const QWidget *widget : root.findChildren<QWidget *>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Whether the roll shows `className` with every row built.
bool rollShows(TeacherAttendanceScreen &screen, const QString &className)
{
    const teacher::DailyRoll *roll = screen.dailyRoll();
    // The size alone cannot tell the classes apart, as both have 166 students: right after a
    // switch the old rows would pass. Looking for one of the new class's ids settles it.
    if (!roll || roll->rows().size() != idsOf(className).size() || !roll->rows().contains(idsOf(className).first()))
        return false;
    const QWidget *list = shownWidget(*roll, QStringLiteral("rollList"));
    return (!list || !isFilling(list)) && screen.findChild<QWidget *>(QStringLiteral("saveAttendance"));
}

// Whether the grade table shows `className` with every row built.
bool gradeTableShows(TeacherGradesScreen &screen, const QString &className)
{
    // As in rollShows, the equal sizes call for a check on a student's id. It accepts any id of
    // the class in the first row, so the table may order its rows differently from the seeding.
    // The size check comes first and ensures that there is a first row.
    if (screen.rows().size() != idsOf(className).size() || !screen.selectedSubject()
        || !idsOf(className).contains(screen.rows().first().studentId))
        return false;
    const QWidget *table = shownWidget(screen, QStringLiteral("gradeTable"));
    return table && !isFilling(table);
}

// Times switching an open screen from one class to the other and back, each
// switch until `shows` holds for the class and the screen has painted, with
// the longest stall of the switches beside.
template <typename Screen, typename Shows>
void timeClassSwitch(benchmark::State &state, Screen &screen, Shows shows)
{
    screen.resize(1280, 720);
    screen.show();
    // Loading the first class is left outside the timed loop, so that the first run already
    // measures a switch.
    while (!shows(screen, kClass))
        QCoreApplication::processEvents();
    QList<double> stalls;
    QString className = kClass;
    for (auto _ : state) {
        // Flips before each run, so every run is a real change: the first goes to JHS 2, the
        // second back to JHS 1.
        className = className == kClass ? kOtherClass : kClass;
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        screen.selectClass(className);
        while (!shows(screen, className))
            QCoreApplication::processEvents();
        // One more turn handles events still queued when the rows became ready; repaint then
        // paints at once, inside the measured time.
        QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The meter is read after the repaint, so a long final paint counts as a stall too.
        stalls.append(meter.longestMs());
    }
    bench::reportStalls(state, stalls);
}

void BM_RegisterFirstFullRender(benchmark::State &state)
{
    // Seeds and signs in before the timing starts. The providers belong to the school and outlive
    // each run, so only the screen is made anew.
    school();
    bench::timeFirstRender(state, [] { return std::make_unique<TeacherAttendanceScreen>(ProviderContainer::current().students()); },
                           [](TeacherAttendanceScreen &screen) { return registerShows(screen, kClass); });
}
BENCHMARK(BM_RegisterFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RegisterTap(benchmark::State &state)
{
    school();
    TeacherAttendanceScreen screen(ProviderContainer::current().students());
    screen.resize(1280, 720);
    screen.show();
    while (!registerShows(screen, kClass))
        QCoreApplication::processEvents();
    // The fourth student of JHS 1, stu00045, whose stored mark for 7 May is present: 3 + 7 leaves
    // 1 when divided by 9.
    const QString student = school().classIds.at(3);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Each run toggles the same cell, starting from the state the last run left. The event
        // loop does not turn inside the loop, so the time covers the direct handling and the
        // repaint, not work posted for later.
        screen.attendanceRegister()->toggleRegisterCell(student, QStringLiteral("2025-05-07"));
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RegisterTap)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RegisterClassSwitch(benchmark::State &state)
{
    school();
    TeacherAttendanceScreen screen(ProviderContainer::current().students());
    timeClassSwitch(state, screen, registerShows);
}
BENCHMARK(BM_RegisterClassSwitch)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RollFirstFullRender(benchmark::State &state)
{
    school();
    bench::timeFirstRender(
        state,
        [] {
            auto screen = std::make_unique<TeacherAttendanceScreen>(ProviderContainer::current().students());
            // Choosing the tab is part of opening the screen here, so its cost counts in the
            // render time.
            screen->selectInnerTab(QStringLiteral("roll"));
            return screen;
        },
        [](TeacherAttendanceScreen &screen) { return rollShows(screen, kClass); });
}
BENCHMARK(BM_RollFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RollClassSwitch(benchmark::State &state)
{
    school();
    TeacherAttendanceScreen screen(ProviderContainer::current().students());
    // Chosen before timeClassSwitch starts its clock, unlike in the first render; rollShows needs
    // the roll to exist before its wait can end.
    screen.selectInnerTab(QStringLiteral("roll"));
    timeClassSwitch(state, screen, rollShows);
}
BENCHMARK(BM_RollClassSwitch)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GradeTableFirstFullRender(benchmark::State &state)
{
    school();
    bench::timeFirstRender(
        state,
        [] {
            ProviderContainer &container = ProviderContainer::current();
            return std::make_unique<TeacherGradesScreen>(container.schoolSettings(), container.students());
        },
        [](TeacherGradesScreen &screen) { return gradeTableShows(screen, kClass); });
}
BENCHMARK(BM_GradeTableFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GradeTableClassSwitch(benchmark::State &state)
{
    school();
    TeacherGradesScreen screen(ProviderContainer::current().schoolSettings(), ProviderContainer::current().students());
    timeClassSwitch(state, screen, gradeTableShows);
}
BENCHMARK(BM_GradeTableClassSwitch)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

// The application is made before any benchmark runs, as the school and the screens need it.
int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
