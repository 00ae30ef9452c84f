// The student import sheet with 2,000 filled template rows in an XLSX file:
// the administrator uploads it, reviews it and imports it, through the access
// rules of the in-process server with its duties following every commit. The
// figure is the longest time the UI thread's event loop went without running a
// 1 ms timer, from the click on the upload button until the sheet has closed
// (target: under 16 ms, one frame), beside the whole run's time.
// Run: bench_student_import_sheet [--benchmark_filter=...]
#include "lib/screens/admin/students/bulk_import_sheet.h"
#include "lib/services/cloud_app.h"
#include "lib/services/student_import.h"
#include "lib/theme/app_theme.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

#include "student_import/student_import_file.h"
#include "support/bench_support.h"
#include "support/stall_meter.h"
#include "support/bench_main.h"

using namespace lorvane;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

constexpr int kImportRows = 2000;

void BM_UiStallImporting2000StudentsThroughTheSheet(benchmark::State &state)
{
    QTemporaryDir dir;
    server::ServerOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.sessionFile = dir.filePath(QStringLiteral("session"));
    options.indexes = {{c::students, {{f::active}, {f::className}}}};
    auto runtime = server::ServerRuntime::open(options);

    const QString path = dir.filePath(QStringLiteral("students.xlsx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bench::filledStudentWorkbook(kImportRows)) < 0) {
            state.SkipWithError("could not write the file");
            return;
        }
    }
    BulkImportSheet::Services services;
    services.pickFile = [path] { return QtFuture::makeReadyFuture(path); };
    BulkImportSheet::setServices(services);

    QWidget window;
    window.resize(1000, 800);
    window.show();
    QList<double> stalls;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString school = QStringLiteral("school-%1").arg(run);
        const QString admin = QStringLiteral("admin-%1").arg(run++);
        wait(runtime->server()->set(records::schoolDoc(school), {{f::name, "Alpha"}, {f::status, "active"}}));
        wait(runtime->server()->set(records::topLevelDoc(c::users, admin),
                                    {{f::role, "admin"}, {f::schoolId, school}, {f::displayName, "Abena"}}));
        CloudApp::initialize({runtime->clientFor(admin), std::make_shared<bench::NoIdentity>()});
        QPointer<BulkImportSheet> sheet = BulkImportSheet::open(&window, school);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        // The loops below sleep until an event comes, as the program's event
        // loop does: one that spun would keep the UI thread always runnable,
        // and the scheduler would then hold it back behind the very workers
        // it waits for, which the program never sees.
        bench::StallMeter meter;
        QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
        while (sheet->isReading() || !sheet->rows())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (sheet->rows()->size() != kImportRows || !sheet->importButton()->isEnabled()) {
            state.SkipWithError("the file did not give every row ready");
            break;
        }
        // A person reads the summary before clicking Import: the click comes
        // on a turn of its own, never in the one that showed the rows.
        bool read = false;
        QTimer::singleShot(200, [&read] { read = true; });
        while (!read)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        while (sheet)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        stalls.append(meter.longestMs());
        CloudApp::shutdown();
    }
    BulkImportSheet::setServices({});
    if (stalls.isEmpty())
        return;
    std::sort(stalls.begin(), stalls.end());
    state.counters["longestStallMs"] = stalls.last();
    state.counters["medianStallMs"] = stalls.at(stalls.size() / 2);
    state.counters["targetMs"] = 16;
}
BENCHMARK(BM_UiStallImporting2000StudentsThroughTheSheet)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv, [](QApplication &app) { AppTheme::light().apply(app); });
}
