// The staff screen's tabs in a school of 100 staff: the first full render of
// the staff directory and of the teaching assignments (target: under 300 ms),
// and the directory made again when a profile changes; each with the longest
// stall of the UI thread (target: one frame, 16 ms).
// Run: bench_admin_staff [--benchmark_filter=...]
#include "lib/screens/admin/staff/assignments_tab.h"
#include "lib/screens/admin/staff/staff_tab.h"
#include "lib/services/cloud_app.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_theme.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "records/school_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/screen_bench.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

// Seeds one temporary store with generated staff and times real tab widgets against it. The
// fixture is a function-local static, built by the first benchmark that asks for it and shared by
// the rest, so an edit made by one benchmark stays in the store for whatever runs after it.
// Seeding and edits go straight to the store's server side, while the tabs read through the people
// service over the same database. A tab counts as ready only when its data is in and its cards
// have finished filling.
constexpr int kStaff = 100;
const QString kSchool = QStringLiteral("school-1");

// 100 staff profiles, two in three of them teachers with classes and
// subjects, half of those with a sign-in account.
struct LargeStaff {
    // Declared first so that it is destroyed last: the folder holding cloud.db has to outlive the
    // store and database members that use it.
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedStore> store;
    std::shared_ptr<lorvane::bench::NoIdentity> identity = std::make_shared<lorvane::bench::NoIdentity>();
    std::shared_ptr<lorvane::cloud::Database> database;
    std::unique_ptr<PeopleService> people;

    LargeStaff()
    {
        store = EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        database = store->server();
        CloudApp::initialize({database, identity});
        people = std::make_unique<PeopleService>(*database, *identity);
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                            "Ofori", "Danquah", "Amoah", "Darko", "Frimpong", "Addo"};
        static const char *const roles[] = {"teacher", "teacher", "accountant"};
        WriteBatch batch;
        for (int i = 0; i < kStaff; ++i) {
            // The three-entry cycle sets the mix of roles. Number 42 gives 42 % 3 = 0, a teacher,
            // while 41 gives 2, an accountant.
            const QString role = QString::fromLatin1(roles[i % 3]);
            const QString first = QString::fromLatin1(firsts[i % 8]);
            const QString last = QString::fromLatin1(lasts[i % 13]);
            // Every ninth number, from 0 to 99, is on leave, which makes 12 people. The day of the
            // creation date stops at 28, so it is valid in every month, February included.
            ValueMap profile{{f::firstName, first},       {f::lastName, last},
                             {f::role, role},             {f::status, i % 9 ? "active" : "on-leave"},
                             {f::employmentType, "full-time"}, {f::email, QStringLiteral("staff%1@school.example").arg(i)},
                             {f::createdAt, QDateTime(QDate(2020 + i % 5, 1 + i % 12, 1 + i % 28), QTime(8, 0))}};
            if (role == QLatin1String("teacher")) {
                profile.insert(f::assignedClasses, ValueList{"Primary 3", "JHS 1"});
                profile.insert(f::teachingSubjects, ValueList{"Mathematics", "English Language", "Science"});
            }
            // Odd numbers also get a user document whose id is the profile's userId. That adds 50
            // writes to the 100 profiles, all 150 in the one batch.
            if (i % 2) {
                const QString uid = QStringLiteral("uid%1").arg(i);
                profile.insert(f::userId, uid);
                batch.set(DocumentPath({c::users, uid}), {{f::displayName, first + QLatin1Char(' ') + last},
                                                         {f::role, role}, {f::schoolId, kSchool}});
            }
            // Padding to three digits turns 42 into staff042, the id that the change benchmark
            // updates and looks for.
            batch.set(records::schoolRecord(kSchool, c::staffProfiles, QStringLiteral("staff%1").arg(i, 3, 10, QLatin1Char('0'))),
                      profile);
        }
        wait(store->server()->commit(batch));
    }
    ~LargeStaff()
    {
        // The service was built on references to the database and the identity, so it goes first,
        // while both are still alive.
        people.reset();
        CloudApp::shutdown();
    }
};

LargeStaff &school()
{
    static LargeStaff instance;
    return instance;
}

template <typename Tab, typename Ready>
void firstRender(benchmark::State &state, Ready ready)
{
    LargeStaff &large = school();
    bench::timeFirstRender(state, [&large] { return std::make_unique<Tab>(*large.people, kSchool); }, ready);
}

void BM_StaffDirectoryFirstFullRender(benchmark::State &state)
{
    // The optional is empty until the profiles arrive, and the cards are still being made after
    // that, so either test alone would stop the clock too early.
    firstRender<StaffTab>(state, [](StaffTab &tab) { return tab.profiles().has_value() && !tab.isFillingCards(); });
}
BENCHMARK(BM_StaffDirectoryFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AssignmentsFirstFullRender(benchmark::State &state)
{
    firstRender<AssignmentsTab>(state, [](AssignmentsTab &tab) { return tab.isLoaded() && !tab.isFillingCards(); });
}
BENCHMARK(BM_AssignmentsFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// From the commit of one profile's change to the shown directory listing it
// again, every card made.
void BM_StaffDirectoryAfterOneChange(benchmark::State &state)
{
    LargeStaff &large = school();
    StaffTab tab(*large.people, kSchool);
    tab.resize(1280, 720);
    tab.show();
    while (!tab.profiles() || tab.isFillingCards())
        QCoreApplication::processEvents();
    const DocumentPath changed = records::schoolRecord(kSchool, c::staffProfiles, QStringLiteral("staff042"));
    // True once the directory lists staff042 with the given position. It answers false while cards
    // are filling, so new data with half-built cards doesn't count as shown.
    const auto shows = [&tab](const QString &position) {
        if (!tab.profiles() || tab.isFillingCards())
            return false;
        for (const FirestoreDoc &profile : std::as_const(*tab.profiles()))
            if (profile.id() == QLatin1String("staff042"))
                return profile.strOr(f::position) == position;
        return false;
    };
    QList<double> stalls;
    int n = 0;
    for (auto _ : state) {
        // The rising number gives each iteration of a run a different position, so the text left
        // by the previous iteration cannot satisfy the wait below.
        const QString position = QStringLiteral("Head of Science %1").arg(n++);
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        // The write bypasses the tab and the people service. Nothing here refreshes the tab by
        // hand: it has to pick the change up itself while the loop below runs its events.
        wait(large.store->server()->update(changed, {{f::position, position}}));
        while (!shows(position))
            QCoreApplication::processEvents();
        tab.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The meter is new for each iteration, so this is the longest stall of this one change. It
        // is read after the time is taken and stays out of the measurement.
        stalls.append(meter.longestMs());
    }
    bench::reportStalls(state, stalls);
}
BENCHMARK(BM_StaffDirectoryAfterOneChange)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
