// Target: a report card within 5 times a blank one-page PDF; a class of 60 under 1 s.
// Two yardsticks are printed against the 5 times: processor time (x_blank) and
// file size (size_x_blank). A card whose text the standard PDF fonts can show
// embeds no font; its size is mostly the logo and the page's drawing, which a
// blank page has none of.

#include "lib/utils/document_export/document_export.h"
#include "support/bench_main.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <ctime>
#include <benchmark/benchmark.h>
#include <vector>

using namespace lorvane;

namespace {

constexpr int kClassSize = 60;

// Processor time of the whole process (every worker thread included): the ratio
// to a blank page is about the work a document costs, not about how busy the
// machine happens to be.
double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

QByteArray blankPage()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.end();
    return bytes;
}

// A page with one word in each of the faces a card prints in (regular, bold,
// and the letterhead's italic when the school has a motto), through Qt's PDF
// engine, which subsets and embeds each face anew in every document: the
// floor under a card that engine writes (one with letters the standard fonts
// lack, such as a pupil's name in a Ghanaian language).
QByteArray facesOnlyPage(int faces)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int face = 0; face < faces; ++face) {
        QFont font(DocumentExport::fontFamily());
        font.setPointSizeF(9);
        font.setBold(face == 1);
        font.setItalic(face == 2);
        painter.setFont(font);
        painter.drawText(QPointF(100, 100 + 200 * face), QStringLiteral("Mathematics"));
    }
    painter.end();
    return bytes;
}

// Median seconds of a blank page, measured once per run as the yardstick.
double blankSeconds()
{
    static const double seconds = [] {
        // std::clock is coarse: time batches of pages.
        constexpr int kBatch = 50;
        std::vector<double> samples;
        for (int i = 0; i < 9; ++i) {
            const double start = cpuSeconds();
            for (int j = 0; j < kBatch; ++j)
                benchmark::DoNotOptimize(blankPage());
            samples.push_back((cpuSeconds() - start) / kBatch);
        }
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
    }();
    return seconds;
}

struct CardInput {
    FirestoreDoc student;
    QList<cloud::ValueMap> rows;
    FirestoreDoc details;
};

CardInput pupil(int n)
{
    static const char *subjects[] = {"Mathematics", "English Language", "Integrated Science", "Social Studies",
                                     "Religious & Moral Education", "Computing", "Ghanaian Language", "French",
                                     "Creative Arts & Design", "Career Technology"};
    CardInput input;
    input.student = FirestoreDoc(QStringLiteral("st%1").arg(n),
                                 {{"firstName", "Ama"}, {"lastName", QStringLiteral("Pupil%1").arg(n)},
                                  {"gender", n % 2 ? "Female" : "Male"}, {"admissionNumber", QStringLiteral("AKW-%1").arg(n)}});
    for (int i = 0; i < 10; ++i) {
        input.rows.append({{"subject", subjects[i]}, {"rawSba", QString::number(60 + (n + i) % 40)},
                           {"rawExam", QString::number(50 + (n * i) % 50)}, {"score", "71.4"}, {"grade", "3"}});
    }
    input.details = FirestoreDoc(QStringLiteral("meta%1").arg(n),
                                 {{"competencies", cloud::ValueMap{{"ctps", "EE"}, {"ci", "ME"}, {"cc", "ME"},
                                                                   {"cigc", "DV"}, {"pdl", "ME"}, {"dl", "EE"}}},
                                  {"conduct", "Good"}, {"attitude", "Hardworking"}, {"interest", "Football"},
                                  {"formTeacherRemarks", "A steady term; keep reading at home."},
                                  {"headTeacherRemarks", "Well done."}});
    return input;
}

QFuture<QByteArray> card(const CardInput &input, int position, const SchoolLetterhead &letterhead = {})
{
    return DocumentExport::reportCardPdf(QStringLiteral("2025/2026"), cloud::ValueMap{{"total", 60}, {"present", 55}},
                                         71.4, QStringLiteral("JHS 2"), position, kClassSize, 40, input.rows,
                                         input.details, 60, letterhead, input.student, QStringLiteral("1"));
}

void reportRatio(benchmark::State &state, double cpuSecondsPerCard)
{
    state.counters["card_cpu_ms"] = cpuSecondsPerCard * 1e3;
    state.counters["blank_cpu_ms"] = blankSeconds() * 1e3;
    state.counters["x_blank"] = cpuSecondsPerCard / blankSeconds();
    state.counters["target_x_blank"] = 5;
}

void BM_BlankPage(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(blankPage());
    state.counters["blank_cpu_ms"] = blankSeconds() * 1e3;
}
BENCHMARK(BM_BlankPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FacesOnly(benchmark::State &state)
{
    const int faces = int(state.range(0));
    const QByteArray bytes = facesOnlyPage(faces);
    state.counters["size_x_blank"] = double(bytes.size()) / double(blankPage().size());
    const double start = cpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(facesOnlyPage(faces));
    reportRatio(state, (cpuSeconds() - start) / double(state.iterations()));
}
BENCHMARK(BM_FacesOnly)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ReportCard(benchmark::State &state)
{
    const CardInput input = pupil(1);
    {
        const QByteArray bytes = card(input, 1).result();
        const double blankBytes = double(blankPage().size());
        state.counters["card_kb"] = double(bytes.size()) / 1024;
        state.counters["blank_kb"] = blankBytes / 1024;
        state.counters["size_x_blank"] = double(bytes.size()) / blankBytes;
        state.counters["target_size_x_blank"] = 5;
        if (const QByteArray keep = qgetenv("LORVANE_BENCH_KEEP_CARD"); !keep.isEmpty()) {
            QFile file(QString::fromLocal8Bit(keep));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
    }
    const double start = cpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(card(input, 1).result());
    reportRatio(state, (cpuSeconds() - start) / double(state.iterations()));
}
BENCHMARK(BM_ReportCard)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A school's own logo, downloaded for every card as the program does: what a
// card costs when its logo is not the built-in one.
void BM_ReportCardSchoolLogo(benchmark::State &state)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    DocumentExport::defaultLogo().scaled(400, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    DocumentExport::setLogoFetcher([png](const QString &) { return QtFuture::makeReadyFuture(png); });
    SchoolLetterhead letterhead;
    letterhead.logoUrl = QStringLiteral("https://school.example/logo.png");
    const CardInput input = pupil(1);
    state.counters["card_kb"] = double(card(input, 1, letterhead).result().size()) / 1024;
    const double start = cpuSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(card(input, 1, letterhead).result());
    reportRatio(state, (cpuSeconds() - start) / double(state.iterations()));
    DocumentExport::setLogoFetcher({});
}
BENCHMARK(BM_ReportCardSchoolLogo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ClassOneAfterAnother(benchmark::State &state)
{
    std::vector<CardInput> inputs;
    for (int i = 0; i < kClassSize; ++i)
        inputs.push_back(pupil(i));
    double total = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kClassSize; ++i)
            benchmark::DoNotOptimize(card(inputs[i], i + 1).result());
        total += double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["class_s"] = total / double(state.iterations());
    state.counters["target_class_s"] = 1;
    reportRatio(state, (cpuSeconds() - cpuStart) / double(state.iterations()) / kClassSize);
}
BENCHMARK(BM_ClassOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

void BM_ClassInParallel(benchmark::State &state)
{
    std::vector<CardInput> inputs;
    for (int i = 0; i < kClassSize; ++i)
        inputs.push_back(pupil(i));
    double total = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::vector<QFuture<QByteArray>> cards;
        for (int i = 0; i < kClassSize; ++i)
            cards.push_back(card(inputs[i], i + 1));
        for (auto &future : cards)
            benchmark::DoNotOptimize(future.result());
        total += double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["class_s"] = total / double(state.iterations());
    state.counters["target_class_s"] = 1;
    reportRatio(state, (cpuSeconds() - cpuStart) / double(state.iterations()) / kClassSize);
}
BENCHMARK(BM_ClassInParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QGuiApplication>(argc, argv, [](QGuiApplication &) {
        DocumentExport::setFontDirectory(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR));
    });
}
