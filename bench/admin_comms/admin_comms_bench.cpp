// The administrator's access and communication screens in a school of 100
// staff and 2,000 parent and student accounts: the first full render of each
// (target: under 300 ms).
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
#include "lib/theme/app_theme.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"

#include <QApplication>
#include <QElapsedTimer>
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

struct LargeSchool : bench::PortalSchool {
    LargeSchool()
    {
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
        const QDateTime now = QDateTime::currentDateTimeUtc();
        WriteBatch batch;
        const auto flush = [&](bool always) {
            if (batch.size() >= kMaxBatchOperations - 2 || (always && !batch.isEmpty())) {
                wait(db->commit(batch));
                batch = {};
            }
        };
        for (int i = 0; i < kStaff + kFamilies; ++i) {
            const QString name = QStringLiteral("%1 %2").arg(QLatin1String(firsts[i % 8]), QLatin1String(lasts[(i / 8) % 10]));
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
        flush(true);
    }
};

LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

// Times the screen from its creation until `ready` holds and it has painted.
void firstRender(benchmark::State &state, const std::function<QWidget *()> &make,
                 const std::function<bool(QWidget *)> &ready)
{
    school();
    bench::timeFirstRender(state, [&make] { return std::unique_ptr<QWidget>(make()); },
                           [&ready](QWidget &screen) { return ready(&screen); });
}

void BM_UserAccessFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AdminUserAccessScreen(kSchool); }, [](QWidget *w) {
        // The first cards; the rest are made as the list is scrolled.
        return w->findChildren<QWidget *>(QStringLiteral("userCard")).size() >= 60;
    });
}
BENCHMARK(BM_UserAccessFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_LeaveTabFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new LeaveTab(kSchool); },
                [](QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("leaveCard")) != nullptr; });
}
BENCHMARK(BM_LeaveTabFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AuditTabFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AuditTab(kSchool); },
                [](QWidget *w) { return w->findChildren<QWidget *>(QStringLiteral("auditRow")).size() == 100; });
}
BENCHMARK(BM_AuditTabFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SessionsFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AdminLoginSessionsScreen(kSchool); },
                [](QWidget *w) { return w->findChildren<QWidget *>(QStringLiteral("sessionRow")).size() == 100; });
}
BENCHMARK(BM_SessionsFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AnnouncementsFirstRender(benchmark::State &state)
{
    firstRender(state, [] { return new AnnouncementsTab(kSchool, "Ama Admin", "u"); },
                [](QWidget *w) { return static_cast<AnnouncementsTab *>(w)->cards().size() == 50; });
}
BENCHMARK(BM_AnnouncementsFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
