// The accountant's dashboard on a large school (2,000 students in the national
// class order, 20,000 payments over a school year, 8,000 fee records, 1,000
// expenses), an accountant signed in: the dashboard from its creation to its
// first full render, and the time from committing one new payment until the
// dashboard shows the new figures (target: under 20 ms), as a bare payment and
// as the payment sheet records it (the payment and its allocation to the
// student's fee records, in one transaction).
// Run: bench_accountant_dashboard [--benchmark_filter=...]
#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/screens/accountant/accountant_dashboard_screen.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/kpi_card.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/core/clock.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"
#include "school_server/store_engines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/seeding.h"
#include "support/stall_meter.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

constexpr double kChangeTargetMs = 20.0;
constexpr double kFirstRenderTargetMs = 300.0;
const QString kSchool = QStringLiteral("school-1");
// Mid-October: the first term runs from 1 September.
const QDateTime kNow(QDate(2026, 10, 14), QTime(9, 30));

const char *const kClasses[] = {"Creche", "Nursery 1", "Nursery 2", "KG 1", "KG 2", "Basic 1", "Basic 2",
                                "Basic 3", "Basic 4", "Basic 5", "Basic 6", "JHS 1", "JHS 2", "JHS 3"};
const char *const kFirstNames[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena",
                                   "Kwabena", "Adwoa", "Kwesi", "Afia", "Fiifi", "Esi", "Nana", "Yaa"};
const char *const kLastNames[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                  "Ofori", "Danquah", "Amoah", "Darko", "Frimpong", "Addo", "Quaye"};
const char *const kMethods[] = {"cash", "mobile_money", "cash", "bank_transfer", "mobile_money", "cheque"};

QString studentId(int i)
{
    return QStringLiteral("stu%1").arg(i, 4, 10, QLatin1Char('0'));
}

// One large school with its accountant signed in and the shared stores running.
struct LargeSchool : bench::PortalSchool {
    // The indexes a deployment declares for the application's queries.
    LargeSchool() : PortalSchool(server::applicationIndexes(), kNow)
    {
        seed();
        signIn(QStringLiteral("accounts@school.example"));
    }

    void seed()
    {
        const auto db = store->server();
        const QString uid = addPerson({QStringLiteral("accounts@school.example"), QStringLiteral("Efua Ofori"),
                                       QStringLiteral("accountant"), kSchool});
        wait(db->set(records::schoolDoc(kSchool), {{f::name, "Accra Basic"}}));
        const auto nameOf = [](int i) {
            return QString::fromLatin1(kFirstNames[i % 16]) + u' ' + QString::fromLatin1(kLastNames[i % 14]);
        };
        add(c::students, 2000, [&](int i) {
            return std::make_pair(studentId(i),
                                  ValueMap{{f::firstName, kFirstNames[i % 16]},
                                           {f::lastName, kLastNames[i % 14]},
                                           {f::className, kClasses[i % 14]},
                                           {f::active, true}});
        });
        const QDateTime yearStart = QDate(2025, 9, 1).startOfDay();
        // From the first of September of last year until an hour ago, oldest first.
        const qint64 paymentGap = yearStart.secsTo(kNow.addSecs(-3600)) / 20000;
        add(c::payments, 20000, [&](int i) {
            const int student = i % 2000;
            ValueMap payment{{f::studentId, studentId(student)},
                             {f::studentName, nameOf(student)},
                             {f::amount, 50.0 + i % 13 * 10 + (i % 4) * 0.25},
                             {f::method, kMethods[i % 6]},
                             {f::status, i % 20 ? "verified" : "pending"},
                             {f::createdAt, yearStart.addSecs(qint64(i) * paymentGap)}};
            // Older payments carry no class of their own: the student's counts.
            if (i % 3)
                payment.insert(f::className, kClasses[student % 14]);
            return std::make_pair(QStringLiteral("pay%1").arg(i), payment);
        });
        add(c::feeRecords, 8000, [&](int i) {
            return std::make_pair(QStringLiteral("fee%1").arg(i),
                                  ValueMap{{f::studentId, studentId(i % 2000)},
                                           {f::description, "Tuition"},
                                           {f::amount, 350.0},
                                           {f::paid, double(i % 4 * 100)},
                                           {f::status, i % 4 ? "partial" : "unpaid"},
                                           {f::dueDate, yearStart.addDays(30 + i % 200)},
                                           {f::createdAt, yearStart.addSecs(qint64(i) * paymentGap * 20000 / 8000)}});
        });
        add(c::expenses, 1000, [&](int i) {
            return std::make_pair(QStringLiteral("exp%1").arg(i),
                                  ValueMap{{f::amount, 200.0},
                                           {f::category, i % 2 ? "utilities" : "salaries"},
                                           {f::date, yearStart.addSecs(qint64(i) * paymentGap * 20)}});
        });
    }

    void add(const QString &collection, int count, const std::function<std::pair<QString, ValueMap>(int)> &make)
    {
        bench::writeRecords(*store->server(), kSchool, collection, count, make);
    }
};

LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

// What the "Today's Collections" card says under its figure.
QString todayCaption(const AccountantDashboardScreen &screen)
{
    const QList<KpiCard *> cards = screen.kpiCards();
    return cards.size() == 4 ? cards[3]->caption().value_or(QString()) : QString();
}

QString paymentsToday(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" payment today") : QStringLiteral(" payments today"));
}

// The window the accountant's portal shows its tabs in: already on screen and
// painted when the dashboard opens, as after signing in. A window of its own per
// dashboard would time the system handing a new window its first buffer.
QWidget &portalWindow()
{
    static QWidget *window = [] {
        auto *w = new QWidget;
        auto *column = new QVBoxLayout(w);
        column->setContentsMargins(0, 0, 0, 0);
        auto *loading = new QProgressBar(w);
        loading->setRange(0, 0);
        column->addWidget(loading);
        w->resize(1280, 800);
        w->show();
        // On screen a while before the dashboard opens, as the sign-in screen
        // before it is: the fonts the theme loads in idle steps are loaded.
        QElapsedTimer painted;
        painted.start();
        while (painted.elapsed() < 500)
            QCoreApplication::processEvents();
        delete loading;
        return w;
    }();
    return *window;
}

// Asks for a paint and lets the window do it in its own turn, as it paints
// in the program: a repaint called here would run inside the turn that made
// the figures complete, and the two would count as one stall.
void paintAndWait(QWidget &widget)
{
    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                seen = true;
            return false;
        }
    } paint;
    widget.installEventFilter(&paint);
    widget.update();
    while (!paint.seen)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    widget.removeEventFilter(&paint);
}

// The waits below sleep until an event comes, as the program's event loop
// does: a loop that spun would keep the UI thread always runnable, and on two
// processors the scheduler would hold it back behind the store's thread and
// the pool that it waits for, which the program never sees.
void openAndWait(AccountantDashboardScreen &screen)
{
    portalWindow().layout()->addWidget(&screen);
    screen.show();
    while (screen.isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Creation, in the portal's window, to the first render with every figure in
// place, with the longest time the UI thread went without a turn meanwhile
// (target: one frame).
void BM_DashboardFirstRender(benchmark::State &state)
{
    school();
    portalWindow();
    QList<double> stalls;
    for (auto _ : state) {
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        // Made inside the window, as the portal makes its tabs.
        AccountantDashboardScreen screen(&portalWindow());
        openAndWait(screen);
        paintAndWait(screen);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());
    }
    bench::reportStalls(state, stalls);
    state.counters["target_ms"] = kFirstRenderTargetMs;
}
BENCHMARK(BM_DashboardFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Each iteration commits one payment made today and waits until the dashboard
// counts it among today's collections, with the new figures drawn.
template <typename Commit>
void measureNewPayment(benchmark::State &state, Commit commit)
{
    school();
    portalWindow();
    AccountantDashboardScreen screen(&portalWindow());
    openAndWait(screen);
    int today = screen.figures() ? int(screen.figures()->todayCount) : 0;
    // Numbered across runs: each payment is a new one.
    static int n = 0;
    for (auto _ : state) {
        ++n;
        QElapsedTimer timer;
        timer.start();
        const QFuture<void> written = commit(n);
        const QString expected = paymentsToday(++today);
        while (todayCaption(screen) != expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paintAndWait(screen);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        wait(written);
    }
    state.counters["target_ms"] = kChangeTargetMs;
}

// The n-th payment recorded as the payment sheet records it: the payment and
// the student's fee records paid from it, in one transaction.
QFuture<void> recordAsTheSheetDoes(int n)
{
    return ProviderContainer::current().finance().recordPayment(kSchool, {{f::studentId, studentId(n * 7 % 2000)},
                                                                          {f::studentName, "Kwame Owusu"},
                                                                          {f::amount, 75.0},
                                                                          {f::method, "cash"}});
}

// Each iteration times one write with no dashboard open, until it is stored.
template <typename Write>
void measureAlone(benchmark::State &state, Write write)
{
    school();
    static int n = 0;
    for (auto _ : state) {
        ++n;
        QElapsedTimer timer;
        timer.start();
        wait(write(n));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// The store's own share: the same payment committed with no dashboard open.
void BM_PaymentCommitAlone(benchmark::State &state)
{
    measureAlone(state, [](int n) {
        return school().store->server()->set(
            records::schoolRecord(kSchool, c::payments, QStringLiteral("alone%1").arg(n)),
            {{f::studentId, studentId(n % 2000)},
             {f::amount, 120.5},
             {f::method, "cash"},
             {f::status, "verified"},
             {f::createdAt, kNow.addSecs(-n)}});
    });
}
BENCHMARK(BM_PaymentCommitAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same for a payment recorded as the payment sheet does: the transaction
// reads the student's fee records (by the index on the student) and pays them.
void BM_RecordPaymentAlone(benchmark::State &state)
{
    measureAlone(state, recordAsTheSheetDoes);
}
BENCHMARK(BM_RecordPaymentAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

// A payment written on its own.
void BM_NewPaymentShown(benchmark::State &state)
{
    measureNewPayment(state, [](int n) {
        return school().store->server()->set(
            records::schoolRecord(kSchool, c::payments, QStringLiteral("new%1").arg(n)),
            {{f::studentId, studentId(n % 2000)},
             {f::studentName, "Ama Mensah"},
             {f::className, kClasses[n % 14]},
             {f::amount, 120.5},
             {f::method, "mobile_money"},
             {f::status, "verified"},
             {f::createdAt, kNow.addSecs(-n)}});
    });
}
BENCHMARK(BM_NewPaymentShown)->Unit(benchmark::kMillisecond)->UseManualTime();

// A payment recorded as the payment sheet does: the payment and the student's
// fee records paid from it, in one transaction.
void BM_RecordedPaymentShown(benchmark::State &state)
{
    measureNewPayment(state, recordAsTheSheetDoes);
}
BENCHMARK(BM_RecordedPaymentShown)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv, [](QApplication &app) { AppTheme::light().apply(app); });
}
