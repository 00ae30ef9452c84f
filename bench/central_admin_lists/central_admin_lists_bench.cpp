// A central administrator's page of one campus of 2,000 students: its
// Students tab from creation to the first full render (target: under 300 ms,
// the UI thread never held for more than a frame, 16 ms), and a keystroke in
// its search, painted (under 50 ms).
// Run: bench_central_admin_lists [--benchmark_filter=...]
#include "lib/screens/central_admin/central_admin_branches_screen.h"
#include "lib/services/group_service.h"
#include "records/school_records.h"

#include <QLineEdit>
#include <benchmark/benchmark.h>

#include "support/screen_bench.h"
#include "support/service_school.h"

using namespace lorvane;
namespace f = records::field;
namespace c = records::collection;

namespace {

const QString kSchool = QStringLiteral("campus-1");
constexpr int kStudents = 2000;

class Campus : public bench::ServiceSchool {
public:
    Campus() : ServiceSchool(kSchool, QDateTime(QDate(2026, 11, 20), QTime(10, 0)), {})
    {
        static const char *given[] = {"Ama", "Kojo", "Abena", "Kwame", "Efua", "Yaw", "Akosua", "Kofi"};
        static const char *family[] = {"Mensah", "Owusu", "Asante", "Boateng", "Osei", "Addo", "Appiah"};
        add(c::students, kStudents, [](int i) -> cloud::ValueMap {
            return {{f::firstName, given[i % 8]},
                    {f::lastName, QStringLiteral("%1 %2").arg(QLatin1String(family[i % 7])).arg(i)},
                    {f::className, QStringLiteral("Basic %1").arg(i % 6 + 1)},
                    {f::category, "primary"},
                    {f::active, i % 40 != 0}};
        });
    }
};

GroupService &openCampus()
{
    static Campus campus;
    static GroupService groups(*campus.db);
    return groups;
}

int shownRows(const central_admin::BranchStudentsTab &tab)
{
    return tab.shownStudents().size();
}

void BM_BranchStudentsFirstRender(benchmark::State &state)
{
    GroupService &groups = openCampus();
    bench::timeFirstRender(state, [&] { return std::make_unique<central_admin::BranchStudentsTab>(groups, kSchool); },
                           [](const central_admin::BranchStudentsTab &tab) { return shownRows(tab) == kStudents; });
    state.counters["targetMs"] = 300;
}
BENCHMARK(BM_BranchStudentsFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// Narrowing the campus to a few names and back to all of them, painted.
void BM_BranchStudentsSearchKeystroke(benchmark::State &state)
{
    central_admin::BranchStudentsTab tab(openCampus(), kSchool);
    tab.resize(1280, 720);
    tab.show();
    while (shownRows(tab) != kStudents)
        QCoreApplication::processEvents();
    bench::timeTyping(
        state, tab, *tab.searchField(), [](int n) { return n % 2 ? QString() : QStringLiteral("owusu 10"); },
        [] { return true; });
    state.counters["targetMs"] = 50;
}
BENCHMARK(BM_BranchStudentsSearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
