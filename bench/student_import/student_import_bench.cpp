// The student import of a whole school: 2,000 filled template rows read from
// XLSX or CSV, checked, numbered and stored in a fresh embedded store.
// Run: bench_student_import [--benchmark_filter=...]
#include "lib/services/cloud_app.h"
#include "lib/services/student_import.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "records/school_records.h"
#include "xlsx_builder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"

using namespace lorvane;
namespace f = records::field;

namespace {

constexpr int kRows = 2000;
const QDate kToday(2026, 12, 14);

QStringList studentRow(int i)
{
    QStringList row = StudentImport::templateExampleRow();
    row[0] = QStringLiteral("Kofi%1").arg(i);
    row[1] = QStringLiteral("Mensah%1").arg(i % 97);
    row[3] = i % 2 ? QStringLiteral("Female") : QStringLiteral("Male");
    row[5] = QStringLiteral("Primary %1").arg(1 + i % 6);
    row[9] = QStringLiteral("024%1").arg(1000000 + i);
    row[10] = QStringLiteral("father%1@example.com").arg(i);
    row[18] = QStringLiteral("mother%1@example.com").arg(i);
    return row;
}

QByteArray csvFile()
{
    QString text = QLatin1Char('"') + StudentImport::templateHeaders().join(QStringLiteral("\",\"")) + QStringLiteral("\"\r\n");
    for (int i = 0; i < kRows; ++i)
        text += QLatin1Char('"') + studentRow(i).join(QStringLiteral("\",\"")) + QStringLiteral("\"\r\n");
    return text.toUtf8();
}

// Shared strings, as spreadsheet programs save text cells.
QByteArray xlsxFile()
{
    QStringList shared;
    QHash<QString, int> index;
    QByteArray sheet;
    QList<QStringList> rows{StudentImport::templateHeaders()};
    for (int i = 0; i < kRows; ++i)
        rows.append(studentRow(i));
    for (int r = 0; r < rows.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString &text = rows[r][c];
            if (text.isEmpty())
                continue;
            auto at = index.constFind(text);
            if (at == index.cend()) {
                at = index.insert(text, int(shared.size()));
                shared.append(text);
            }
            QByteArray ref;
            int col = c + 1;
            while (col > 0) {
                ref.prepend(char('A' + (col - 1) % 26));
                col = (col - 1) / 26;
            }
            sheet += "<c r=\"" + ref + QByteArray::number(r + 1) + "\" t=\"s\"><v>" + QByteArray::number(*at) + "</v></c>";
        }
        sheet += "</row>";
    }
    return test::workbook(sheet, shared);
}

struct Cloud {
    QTemporaryDir dir;
    std::shared_ptr<cloud::EmbeddedStore> store;

    Cloud()
    {
        store = cloud::EmbeddedStore::open({dir.filePath(QStringLiteral("cloud.db")), {}, nullptr});
        CloudApp::initialize({store->server(), std::make_shared<bench::NoIdentity>()});
        bench::wait(store->server()->set(records::schoolDoc(QStringLiteral("school-1")),
                                         {{f::name, QStringLiteral("Abc Academy")}}));
    }
    ~Cloud() { CloudApp::shutdown(); }
};

void BM_ReadXlsx(benchmark::State &state)
{
    const QByteArray bytes = xlsxFile();
    for (auto _ : state) {
        const auto rows = StudentImport::readRows(spreadsheet::readFile(bytes, QStringLiteral("s.xlsx")), kToday);
        if (rows.size() != kRows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_ReadXlsx)->Unit(benchmark::kMillisecond);

void BM_ReadCsv(benchmark::State &state)
{
    const QByteArray bytes = csvFile();
    for (auto _ : state) {
        const auto rows = StudentImport::readRows(spreadsheet::readFile(bytes, QStringLiteral("s.csv")), kToday);
        if (rows.size() != kRows)
            state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

// From the file's bytes to 2,000 stored students with generated IDs and the
// parents' e-mail links; target under 2 s.
void BM_ReadAndImportXlsx(benchmark::State &state)
{
    const QByteArray bytes = xlsxFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto cloud = std::make_unique<Cloud>();
        state.ResumeTiming();
        const auto rows = StudentImport::readRows(spreadsheet::readFile(bytes, QStringLiteral("s.xlsx")), kToday);
        const int stored = bench::wait(StudentImport::importRows(QStringLiteral("school-1"), rows, 2026));
        if (stored != kRows)
            state.SkipWithError("not every student was stored");
        state.PauseTiming();
        cloud.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadAndImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
