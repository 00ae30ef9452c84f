// A teacher's tabs in a school of 2,000 students with a year of attendance:
// the register's and the daily roll's first full renders (target: under
// 300 ms), one tap in the register (under 50 ms) and the grade table's first
// full render (under 300 ms).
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
#include "support/bench_main.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

constexpr int kStudents = 2000;
const QString kSchool = QStringLiteral("school-1");
const QString kClass = QStringLiteral("JHS 1");
const QDate kToday(2025, 5, 7);

// 2,000 students in twelve classes, a teacher of JHS 1 signed in, and every
// school day of JHS 1 since September stored.
struct LargeSchool : bench::PortalSchool {
    QStringList classIds;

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
        const auto flush = [&] {
            if (batch.size() >= kMaxBatchOperations - 1) {
                wait(db->commit(batch));
                batch = {};
            }
        };
        for (int i = 0; i < kStudents; ++i) {
            const QString id = QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'));
            const QString className = QString::fromLatin1(classes[i % 12]);
            if (className == kClass)
                classIds.append(id);
            batch.set(records::schoolRecord(kSchool, c::students, id),
                      {{f::firstName, firsts[i % 16]}, {f::lastName, lasts[(i / 16) % 20]},
                       {f::className, className}, {f::active, true}});
            flush();
        }
        for (QDate day(2024, 9, 2); day <= kToday; day = day.addDays(1)) {
            if (day.dayOfWeek() > 5)
                continue;
            ValueList rows;
            for (int s = 0; s < classIds.size(); ++s)
                rows.append(ValueMap{{f::studentId, classIds[s]}, {f::studentName, classIds[s]},
                                     {f::status, (s + day.day()) % 9 ? "present" : "absent"}, {f::note, ""}});
            const QString date = day.toString(Qt::ISODate);
            batch.set(records::schoolRecord(kSchool, c::attendance, QStringLiteral("JHS_1_") + date),
                      {{f::className, kClass}, {f::date, date}, {f::records, rows}});
            flush();
        }
        if (!batch.isEmpty())
            wait(db->commit(batch));
    }
};

LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

bool registerShown(TeacherAttendanceScreen &screen)
{
    auto *reg = screen.attendanceRegister();
    return reg && !reg->markAt(school().classIds.first(), QStringLiteral("2025-05-06")).isEmpty();
}

void BM_RegisterFirstFullRender(benchmark::State &state)
{
    school();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TeacherAttendanceScreen screen;
        screen.resize(1280, 720);
        screen.show();
        while (!registerShown(screen))
            QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RegisterFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RegisterTap(benchmark::State &state)
{
    school();
    TeacherAttendanceScreen screen;
    screen.resize(1280, 720);
    screen.show();
    while (!registerShown(screen))
        QCoreApplication::processEvents();
    const QString student = school().classIds.at(3);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        screen.attendanceRegister()->toggleRegisterCell(student, QStringLiteral("2025-05-07"));
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RegisterTap)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RollFirstFullRender(benchmark::State &state)
{
    school();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TeacherAttendanceScreen screen;
        screen.selectInnerTab(QStringLiteral("roll"));
        screen.resize(1280, 720);
        screen.show();
        while (!screen.dailyRoll() || screen.dailyRoll()->rows().size() != school().classIds.size()
               || !screen.findChild<QWidget *>(QStringLiteral("saveAttendance")))
            QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_RollFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GradeTableFirstFullRender(benchmark::State &state)
{
    school();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TeacherGradesScreen screen;
        screen.resize(1280, 720);
        screen.show();
        while (screen.rows().size() != school().classIds.size() || !screen.selectedSubject())
            QCoreApplication::processEvents();
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_GradeTableFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv, [](QApplication &app) { AppTheme::light().apply(app); });
}
