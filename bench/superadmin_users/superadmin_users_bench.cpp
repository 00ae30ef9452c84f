// The operator's user management page on a platform of 2,101 schools, each
// with its administrator's account:
//  - opening the page until its first full paint (target: under 100 ms);
//  - beside it, the page's two live queries alone delivering their first
//    results (the store's share of the first paint);
//  - scrolling by one screen and painting it (target: one frame, 16 ms);
//  - one keystroke in the search field, painted (target: under 50 ms);
//  - one account changed in the store until its row shows it, painted (target:
//    one frame, 16 ms, store round trip included);
//  - the same change handed to the page directly, painted: the page's own share
//    of the above, without the store's query and delivery.
// Run: bench_superadmin_users [--benchmark_filter=...]
#include "lib/screens/superadmin/superadmin_users_screen.h"
#include "lib/screens/superadmin/superadmin_users_view.h"
#include "lib/services/cloud_app.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_theme.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "records/school_records.h"
#include "school_server/store_engines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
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
using Kind = SuperAdminUsersModel::Kind;

constexpr int kSchools = 2101;
// The targets are only reported as counters beside the times; a run that misses one still passes.
constexpr double kFirstPaintTargetMs = 100.0;
constexpr double kFrameTargetMs = 16.0;
constexpr double kKeystrokeTargetMs = 50.0;

// 2,101 schools with Ghanaian town names, one in seventeen suspended, each with
// its administrator's account and a handful of active students.
struct ManySchools {
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedStore> store;

    ManySchools()
    {
        // The indexes a deployment declares, so the store serves the page's
        // orders as it would there.
        store = EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")), server::applicationIndexes(), nullptr});
        CloudApp::initialize({store->server(), std::make_shared<lorvane::bench::NoIdentity>()});
        static const char *const towns[] = {"Accra", "Kumasi", "Tamale", "Takoradi", "Cape Coast", "Sunyani", "Ho",
                                            "Koforidua", "Bolgatanga", "Wa", "Techiman", "Obuasi", "Tema", "Winneba",
                                            "Nkawkaw", "Dambai", "Goaso", "Sefwi Wiawso", "Nalerigu", "Damongo"};
        static const char *const kinds[] = {"Basic School", "Preparatory", "JHS", "Academy", "Montessori"};
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                            "Ofori", "Danquah", "Amoah", "Darko", "Frimpong", "Addo"};
        const QDateTime start(QDate(2021, 1, 4), QTime(8, 0));
        WriteBatch batch;
        int pending = 0;
        // Each school takes five writes (its record, the account, three students), so a batch of
        // 500 covers 100 schools; the 10,505 writes make 21 full batches and a last one of 5,
        // which the commit after the loop sends. The batch is replaced after each commit, or its
        // writes would go out again with the next.
        const auto add = [&](const DocumentPath &path, ValueMap data) {
            batch.set(path, std::move(data));
            if (++pending == 500) {
                wait(store->server()->commit(batch));
                batch = WriteBatch();
                pending = 0;
            }
        };
        for (int i = 0; i < kSchools; ++i) {
            const QString id = schoolId(i);
            const QString uid = QStringLiteral("admin-%1").arg(i, 4, 10, QLatin1Char('0'));
            // Twenty towns times five kinds give 100 pairs, and the number rises by one every 100
            // schools, so no two schools share a name. School 123 has town 3, kind 6 % 5 = 1 and
            // number 2: "Takoradi Preparatory 2".
            const QString name = QStringLiteral("%1 %2 %3")
                                     .arg(QLatin1String(towns[i % 20]), QLatin1String(kinds[(i / 20) % 5]))
                                     .arg(i / 100 + 1);
            // Multiples of 17 are the suspended ones, school 0 included. The record names its
            // administrator's uid and the account below names the school, so the two must be built
            // from the same i.
            add(records::schoolDoc(id), {{f::name, name},
                                         {f::status, i % 17 ? "active" : "suspended"},
                                         {f::createdAt, start.addSecs(qint64(i) * 3600)},
                                         {f::lockedAdminUid, uid}});
            // With 8 first and 13 last names the display names repeat every 104 accounts: account
            // 104 is "Kofi Mensah" again, as account 0 is. Tell accounts apart by uid, not by
            // name.
            add(DocumentPath({c::users, uid}),
                {{f::displayName, QStringLiteral("%1 %2").arg(QLatin1String(firsts[i % 8]), QLatin1String(lasts[i % 13]))},
                 {f::email, uid + QStringLiteral("@school.example")},
                 {f::role, "admin"},
                 {f::schoolId, id},
                 {f::active, true}});
            for (int s = 0; s < 3; ++s)
                add(records::schoolRecord(id, c::students, QStringLiteral("s%1").arg(s)), {{f::active, true}});
        }
        if (pending)
            wait(store->server()->commit(batch));
    }
    ~ManySchools() { CloudApp::shutdown(); }

    static QString schoolId(int i) { return QStringLiteral("school-%1").arg(i, 4, 10, QLatin1Char('0')); }
};

ManySchools &platform()
{
    // Built on the first call and shared by every benchmark in the process, which is why each one
    // calls platform() before starting a timer: otherwise the seeding would be counted in its
    // first pass.
    static ManySchools instance;
    return instance;
}

bool ready(const SuperAdminUsersScreen &screen)
{
    // Both conditions are needed, since the page is fed by two queries: stopping at one could time
    // a paint that still lacks the other's results.
    return screen.usersModel()->isLoaded() && screen.usersModel()->hasUsers();
}

// Results reach the page through the event loop, so it is turned until the model is ready, then
// once more for work queued by the last delivery. repaint() paints before it returns, which puts
// the painting inside the caller's timing. The wait has no limit: the platform must be seeded
// first, or no accounts would ever come.
std::unique_ptr<SuperAdminUsersScreen> openPage()
{
    auto screen = std::make_unique<SuperAdminUsersScreen>();
    screen->resize(1280, 800);
    screen->show();
    while (!ready(*screen))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    screen->repaint();
    return screen;
}

void BM_UsersPageFirstFullPaint(benchmark::State &state)
{
    platform();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The returned page is not kept, so it is destroyed at the end of this statement and its
        // closing is part of the measured time.
        openPage();
        // Manual time is given in seconds: 85,000,000 ns become 0.085, shown as 85 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["schools"] = kSchools;
    state.counters["target_ms"] = kFirstPaintTargetMs;
}
BENCHMARK(BM_UsersPageFirstFullPaint)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UsersPageQueriesAlone(benchmark::State &state)
{
    platform();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Context, flags and subscriptions belong to one pass, so each pass waits for first
        // results of its own. The callbacks hold the flags by reference and must not run once the
        // pass has ended. They ignore the lists, which keeps the page's work out of the figure.
        QObject context;
        bool schools = false, users = false;
        const auto a = SuperAdminDataService::allSchools(&context, [&](const QList<FirestoreDoc> &) { schools = true; });
        const auto b = SuperAdminDataService::allUsers(&context, [&](const QList<FirestoreDoc> &) { users = true; });
        while (!schools || !users)
            QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_UsersPageQueriesAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UsersPageScrollOneScreen(benchmark::State &state)
{
    platform();
    const auto screen = openPage();
    QScrollBar *bar = screen->schoolList()->verticalScrollBar();
    const int step = screen->schoolList()->viewport()->height();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Goes back to the top when the next step would reach or pass the end, so passes keep
        // moving and do not stick at the bottom. With a maximum of 1000 and a step of 300 the
        // positions are 0, 300, 600, 900, 0.
        bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
        screen->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The counts asked for the new screen arrive outside the measured frame.
        QCoreApplication::processEvents();
    }
    state.counters["target_ms"] = kFrameTargetMs;
}
BENCHMARK(BM_UsersPageScrollOneScreen)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UsersPageSearchKeystroke(benchmark::State &state)
{
    platform();
    const auto screen = openPage();
    QLineEdit *search = screen->searchField();
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Alternates between narrowing to one town and showing every school.
        search->setText(++n % 2 ? QStringLiteral("kumasi") : QString());
        screen->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["target_ms"] = kKeystrokeTargetMs;
}
BENCHMARK(BM_UsersPageSearchKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UsersPageOneAccountChanged(benchmark::State &state)
{
    platform();
    const auto screen = openPage();
    SuperAdminUsersModel *model = screen->usersModel();
    // The first card on screen whose administrator is among the accounts read.
    QString schoolId, uid;
    // Rows can be of other kinds, and an administrator's row may have no account read for it, so
    // both are checked. The ids are kept instead of the row number, which may not hold once new
    // results arrive.
    for (int row = 0; row < model->rowCount() && uid.isEmpty(); ++row) {
        if (model->kindAt(row) == Kind::Admin && model->userAt(row)) {
            schoolId = model->schoolAt(row).id();
            uid = model->userAt(row)->id();
        }
    }
    if (uid.isEmpty()) {
        state.SkipWithError("no administrator listed");
        return;
    }
    // Seeded accounts are active, so the first pass switches this one off; flipping it each time
    // gives the page a real change to show.
    bool active = true;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        active = !active;
        wait(platform().store->server()->merge(DocumentPath({c::users, uid}), {{f::active, active}}));
        // The commit being done does not mean the page has heard of it, so the loop runs until the
        // row agrees. The role is the opposite of the flag: after switching to false, a role still
        // false equals it and the wait goes on, and true ends it. The index is looked up afresh
        // each round, as a delivery may change the rows.
        while (model->indexOf(Kind::Admin, schoolId).data(SuperAdminUsersModel::InactiveRole).toBool() == active)
            QCoreApplication::processEvents();
        screen->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["target_ms"] = kFrameTargetMs;
}
BENCHMARK(BM_UsersPageOneAccountChanged)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UsersPageOneAccountChangedPageOnly(benchmark::State &state)
{
    platform();
    const auto screen = openPage();
    SuperAdminUsersModel *model = screen->usersModel();
    // The accounts as the page's query delivers them.
    QList<FirestoreDoc> users;
    const auto snapshot = wait(platform().store->server()->get(
        Query::collection(CollectionPath::root(c::users)).orderBy(f::displayName, Direction::Ascending)));
    for (const DocumentSnapshot &doc : snapshot.documents)
        users.append(FirestoreDoc(doc.id(), doc.data));
    // A copy kept apart from the list, as the base of every pass: only the flag is replaced, and
    // the unchanged display name keeps the account first in the query's order.
    const FirestoreDoc first = users.first();
    const QString schoolId = first.strOr(f::schoolId);
    bool active = true;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        active = !active;
        cloud::ValueMap data = first.data();
        data.insert(f::active, active);
        users[0] = FirestoreDoc(first.id(), data);
        // The whole list is handed over, as a query's result would be, though one account differs.
        // The store is not written to, so its copy of the account stays as it was.
        model->setUsers(users);
        screen->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // Checked once after the loop, so the lookup is not timed. A role equal to the flag means the
    // row still shows the earlier state; an account whose school has no row is passed over.
    if (model->indexOf(Kind::Admin, schoolId).isValid()
        && model->indexOf(Kind::Admin, schoolId).data(SuperAdminUsersModel::InactiveRole).toBool() == active)
        state.SkipWithError("the change did not reach its row");
    state.counters["target_ms"] = kFrameTargetMs;
}
BENCHMARK(BM_UsersPageOneAccountChangedPageOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
