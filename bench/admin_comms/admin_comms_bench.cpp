// The administrator's access and communication screens in a school of 100
// staff and 2,000 parent and student accounts: the first full render of each
// (target: under 300 ms), and the lists made again when a filter chip is
// tapped or a record arrives; the UI thread never stalls for more than a
// frame (16 ms) in either.
// Run: bench_admin_comms [--benchmark_filter=...]
#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/screens/admin/comms/admin_login_sessions_screen.h"
#include "lib/screens/admin/comms/admin_user_access_screen.h"
#include "lib/screens/admin/comms/announcements_tab.h"
#include "lib/screens/admin/comms/audit_tab.h"
#include "lib/screens/admin/comms/leave_tab.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/widgets/chip.h"
#include "lib/theme/app_theme.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/screen_bench.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

const QString kSchool = QStringLiteral("school-1");
constexpr int kStaff = 100;
constexpr int kFamilies = 2000;
// The leave tab lists the newest 150 requests; every fourth one is pending.
constexpr int kListedLeave = 150;
// Of the newest 150, requests 0, 4, 8 up to 148 are pending, which makes 38. The leave benchmarks
// wait for exactly this many cards, so a change to the seed's `i % 4` or to the listed 150 has to
// be carried over here.
constexpr int kPendingLeave = 38;

struct LargeSchool : bench::PortalSchool {
    LargeSchool()
    {
        // Seeding comes first because it creates the administrator's account that the next line
        // signs in with.
        seed();
        signIn(QStringLiteral("admin@school.example"));
    }

    void seed()
    {
        const auto db = store->server();
        const QString uid = addPerson({QStringLiteral("admin@school.example"), QStringLiteral("Ama Admin"),
                                       QStringLiteral("admin"), kSchool});
        wait(db->set(records::schoolDoc(kSchool), {{f::name, "Accra Basic"}, {f::lockedAdminUid, uid}}));
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                            "Ofori", "Danquah", "Amoah"};
        // Seeded times run backwards from the real time, so record 0 is the newest of its kind,
        // and anything a benchmark adds later with the then current time is newer still.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        WriteBatch batch;
        const auto flush = [&](bool always) {
            // A pass of the loops below adds up to two operations before it flushes. After this
            // check the batch holds at most the limit less three, so the next pass cannot take it
            // past the limit. `always` sends a partly filled batch too, but not an empty one.
            if (batch.size() >= kMaxBatchOperations - 2 || (always && !batch.isEmpty())) {
                wait(db->commit(batch));
                batch = {};
            }
        };
        for (int i = 0; i < kStaff + kFamilies; ++i) {
            const QString name = QStringLiteral("%1 %2").arg(QLatin1String(firsts[i % 8]), QLatin1String(lasts[(i / 8) % 10]));
            // The first 100 indexes are staff: those divisible by ten are the 10 accountants, the
            // other 90 are teachers. From 100 on, odd ones are parents and even ones students,
            // 1,000 of each.
            const QString role = i < kStaff ? (i % 10 ? "teacher" : "accountant") : (i % 2 ? "parent" : "student");
            const QString id = QStringLiteral("user%1").arg(i, 5, 10, QLatin1Char('0'));
            batch.set(DocumentPath({c::users, id}), {{f::displayName, name}, {f::role, role}, {f::schoolId, kSchool},
                                                     {f::email, id + QStringLiteral("@school.example")}});
            if (i < kStaff && i % 3 == 0)
                batch.set(records::schoolRecord(kSchool, c::userPrivileges, id),
                          {{f::allowedTabs, ValueList{"home", "grades"}}});
            flush(false);
        }
        for (int i = 0; i < 200; ++i) {
            batch.set(records::schoolRecord(kSchool, c::leaveRequests, QStringLiteral("leave%1").arg(i)),
                      {{f::teacherName, QStringLiteral("%1 %2").arg(QLatin1String(firsts[i % 8]), QLatin1String(lasts[i % 10]))},
                       {f::type, i % 3 ? "sick" : "annual"}, {f::status, i % 4 ? "approved" : "pending"},
                       {f::startDate, "2026-03-02"}, {f::endDate, "2026-03-06"}, {f::reason, "Family matters"},
                       {f::createdAt, now.addSecs(-60 * i)}});
            batch.set(DocumentPath({c::auditLogs, QStringLiteral("audit%1").arg(i)}),
                      {{f::schoolId, kSchool}, {f::resource, i % 2 ? "fee" : "student"}, {f::action, "update"},
                       {f::timestamp, now.addSecs(-60 * i)}, {f::details, "Payment of GH₵ 250.00 from Kofi Mensah"},
                       {f::performedBy, "Ama Admin"}});
            flush(false);
        }
        // Sign-ins lie ten minutes apart and last five, in step with the 300 seconds stored:
        // session 2 starts 1,200 s before `now` and ends 900 s before it. Of the announcements,
        // the three newest are pinned.
        for (int i = 0; i < 150; ++i) {
            batch.set(records::schoolRecord(kSchool, c::loginSessions, QStringLiteral("session%1").arg(i)),
                      {{f::displayName, "Kwame Owusu"}, {f::role, "teacher"}, {f::deviceType, "desktop"},
                       {f::loginAt, now.addSecs(-600 * i)}, {f::logoutAt, now.addSecs(-600 * i + 300)},
                       {f::durationSeconds, qint64(300)}, {f::active, false}, {f::schoolId, kSchool}});
            batch.set(records::schoolRecord(kSchool, c::announcements, QStringLiteral("ann%1").arg(i)),
                      {{f::title, "PTA meeting"}, {f::body, "All parents are invited to the school hall on Saturday."},
                       {f::category, "meeting"}, {f::pinned, i < 3}, {f::createdBy, "Ama Admin"},
                       {f::createdAt, now.addSecs(-3600 * i)}});
            flush(false);
        }
        // Commits what the last full batch left over; without this the final records would not be
        // stored.
        flush(true);
    }
};

// Built and seeded on the first call and then shared by the benchmarks of the run, so records one
// of them writes are still there for the next.
LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

CommunicationService &communication() { return school().container->communication(); }

// Times the screen from its creation until `ready` holds and it has painted.
void firstRender(benchmark::State &state, const std::function<QWidget *()> &make,
                 const std::function<bool(QWidget *)> &ready)
{
    // Builds the school before the timing starts, so seeding isn't counted in the first iteration,
    // and before `make` asks for its services.
    school();
    bench::timeFirstRender(state, [&make] { return std::unique_ptr<QWidget>(make()); },
                           [&ready](QWidget &screen) { return ready(&screen); });
}

void BM_UserAccessFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AdminUserAccessScreen(school().container->people(), school().container->schoolSettings(), kSchool); }, [](QWidget *w) {
        // The first cards; the rest are made as the list is scrolled.
        return w->findChildren<QWidget *>(QStringLiteral("userCard")).size() >= 60;
    });
}
BENCHMARK(BM_UserAccessFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

int countNamed(const QWidget *w, const QString &name) { return int(w->findChildren<QWidget *>(name).size()); }

// The tab opens on the pending requests, so the 38 pending cards, not the 150 listed ones, mark it
// as complete.
void BM_LeaveTabFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new LeaveTab(ProviderContainer::current().academics(), kSchool); },
                [](QWidget *w) { return countNamed(w, QStringLiteral("leaveCard")) == kPendingLeave; });
}
BENCHMARK(BM_LeaveTabFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AuditTabFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AuditTab(communication(), kSchool); },
                [](QWidget *w) { return w->findChildren<QWidget *>(QStringLiteral("auditRow")).size() == 100; });
}
BENCHMARK(BM_AuditTabFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SessionsFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AdminLoginSessionsScreen(communication(), kSchool); },
                [](QWidget *w) { return w->findChildren<QWidget *>(QStringLiteral("sessionRow")).size() == 100; });
}
BENCHMARK(BM_SessionsFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// The cast relies on the factory beside it making an AnnouncementsTab. Fifty of the 150 seeded
// announcements make up the first list.
void BM_AnnouncementsFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AnnouncementsTab(communication(), kSchool, "Ama Admin", "u"); },
                [](QWidget *w) { return static_cast<AnnouncementsTab *>(w)->cards().size() == 50; });
}
BENCHMARK(BM_AnnouncementsFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// Times the rows of a shown screen being made again after `change(screen, run)`:
// from the change until the rows named `rowName` are all new and there are
// `rows(run)` of them, and painted.
void timeRebuild(benchmark::State &state, const std::function<QWidget *()> &make, const QString &rowName,
                 const std::function<int(int)> &rows, const std::function<void(QWidget *, int)> &change)
{
    school();
    // One screen serves the whole loop, unlike in the first render benchmarks, so the time holds
    // the rebuilding alone and not the creation of the screen.
    const std::unique_ptr<QWidget> screen(make());
    screen->resize(1280, 720);
    screen->show();
    // Gives the first row once the count is exactly the one expected for `run`, and null while the
    // count is off, for instance with old and new rows side by side.
    const auto whole = [&](int run) {
        const auto made = screen->findChildren<QWidget *>(rowName);
        return made.size() == rows(run) ? made.first() : nullptr;
    };
    // Run -1 stands for the state before a change, so `rows` has to answer for it too: on the
    // leave tab -1 % 2 is -1, which counts as true and gives the 38 pending cards.
    while (!whole(-1))
        QCoreApplication::processEvents();
    QList<double> stalls;
    int run = 0;
    for (auto _ : state) {
        // Turns null when that row is destroyed. The count can't show a rebuild by itself, since
        // the audit list has 100 rows before and after a change; the wait would end at once on the
        // old rows.
        const QPointer<QWidget> old = screen->findChild<QWidget *>(rowName);
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        change(screen.get(), run);
        while (old || !whole(run))
            QCoreApplication::processEvents();
        // One more turn handles what was posted while the last rows were made, and repaint() then
        // paints at once, so both are within the measured time.
        QCoreApplication::processEvents();
        screen->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());
        ++run;
    }
    bench::reportStalls(state, stalls);
}

// Clicks the first chip whose text begins with `label`, through a mouse event, so the chip's own
// handling is measured too. If there is none, nothing is clicked and the list stays as it is.
void tapChip(QWidget *screen, const QString &label)
{
    for (Chip *chip : screen->findChildren<Chip *>()) {
        if (chip->text().startsWith(label)) {
            QTest::mouseClick(chip, Qt::LeftButton);
            return;
        }
    }
}

// Even runs tap fee and odd ones All, so that each tap changes the filter: timeRebuild waits for
// the old rows to go, and a chip already chosen might leave them in place.
void BM_AuditTabFilterChange(benchmark::State &state)
{
    // Every other entry is of fees: 100 of each list.
    timeRebuild(
        state, [] { return new AuditTab(communication(), kSchool); }, QStringLiteral("auditRow"), [](int) { return 100; },
        [](QWidget *w, int run) { tapChip(w, run % 2 ? QStringLiteral("All") : QStringLiteral("fee")); });
}
BENCHMARK(BM_AuditTabFilterChange)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AuditTabNewEntry(benchmark::State &state)
{
    timeRebuild(state, [] { return new AuditTab(communication(), kSchool); }, QStringLiteral("auditRow"), [](int) { return 100; },
                [](QWidget *, int run) {
                    // The write isn't waited for here; timeRebuild waits for the rows it brings
                    // about. The list is full at 100, so the count stays the same. `run` starts
                    // from 0 again when the benchmark is called anew, and the same id is then
                    // written over with a fresh time.
                    const QString id = QStringLiteral("auditNew%1").arg(run);
                    (void)school().store->server()->set(
                        DocumentPath({c::auditLogs, id}),
                        {{f::schoolId, kSchool}, {f::resource, "fee"}, {f::action, "create"},
                         {f::timestamp, QDateTime::currentDateTimeUtc()}, {f::details, id}, {f::performedBy, "Ama Admin"}});
                });
}
BENCHMARK(BM_AuditTabNewEntry)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SessionsNewSignIn(benchmark::State &state)
{
    timeRebuild(state, [] { return new AdminLoginSessionsScreen(communication(), kSchool); }, QStringLiteral("sessionRow"),
                [](int) { return 100; },
                [](QWidget *, int run) {
                    // A session still open: active and without a logout time or duration. Its
                    // sign-in is later than the seeded ones, and the list is expected to stay at
                    // 100 rows.
                    const QString id = QStringLiteral("sessionNew%1").arg(run);
                    (void)school().store->server()->set(
                        records::schoolRecord(kSchool, c::loginSessions, id),
                        {{f::displayName, id}, {f::role, "teacher"}, {f::deviceType, "mobile"},
                         {f::loginAt, QDateTime::currentDateTimeUtc()}, {f::active, true}, {f::schoolId, kSchool}});
                });
}
BENCHMARK(BM_SessionsNewSignIn)->Unit(benchmark::kMillisecond)->UseManualTime();

// Run 0 taps All and expects 150 cards, run 1 taps Pending and expects 38. The test on `run` must
// be the same in both lambdas, or the wait would look for the wrong count.
void BM_LeaveTabFilterChange(benchmark::State &state)
{
    // From the pending requests to all of them and back.
    timeRebuild(
        state, [] { return new LeaveTab(ProviderContainer::current().academics(), kSchool); }, QStringLiteral("leaveCard"),
        [](int run) { return run % 2 ? kPendingLeave : kListedLeave; },
        [](QWidget *w, int run) { tapChip(w, run % 2 ? QStringLiteral("Pending") : QStringLiteral("All")); });
}
BENCHMARK(BM_LeaveTabFilterChange)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
