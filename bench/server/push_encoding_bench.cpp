// What one change costs the server's thread to encode for its listeners: a
// student's record pushed to ten listeners, encoded for each of them, beside
// encoded once and framed for each (server/snapshot_frames.*).
#include "platform/remote/protocol.h"
#include "platform/remote/wire.h"
#include "server/snapshot_frames.h"

#include <QCborMap>
#include <benchmark/benchmark.h>

namespace {

using namespace lorvane;
namespace wire = remote::wire;

// Shared by both benchmarks, so that their rates per item can be compared.
constexpr int kListeners = 10;

// Varies with n so that each change differs from the last: n = 7 gives student-00007, the other
// name L7 and an update time 7 ms after the creation time. The fields mix strings, a list, a
// fraction and a timestamp, so encoding meets several kinds of value.
cloud::DocumentSnapshot studentRecord(int n)
{
    cloud::DocumentSnapshot doc;
    doc.path = cloud::DocumentPath({QStringLiteral("schools"), QStringLiteral("school-0001"), QStringLiteral("students"),
                                    QStringLiteral("student-%1").arg(n, 5, 10, QLatin1Char('0'))});
    doc.exists = true;
    doc.createTime = cloud::Timestamp::fromMillis(1700000000000);
    doc.updateTime = cloud::Timestamp::fromMillis(1700000000000 + n);
    doc.data = {{QStringLiteral("firstName"), QStringLiteral("Kwabena")},
                {QStringLiteral("lastName"), QStringLiteral("Owusu-Ansah")},
                {QStringLiteral("otherNames"), QStringLiteral("L%1").arg(n)},
                {QStringLiteral("className"), QStringLiteral("Basic 4")},
                {QStringLiteral("classId"), QStringLiteral("class-basic-4-a")},
                {QStringLiteral("schoolId"), QStringLiteral("school-0001")},
                {QStringLiteral("gender"), QStringLiteral("Male")},
                {QStringLiteral("dateOfBirth"), QStringLiteral("2015-03-14")},
                {QStringLiteral("admissionNumber"), QStringLiteral("ADM/2021/0457")},
                {QStringLiteral("parentIds"), cloud::ValueList{QStringLiteral("parent-0192"), QStringLiteral("parent-0193")}},
                {QStringLiteral("status"), QStringLiteral("active")},
                {QStringLiteral("feesBalance"), 1250.5},
                {QStringLiteral("createdAt"), cloud::Timestamp::fromMillis(1700000000000)}};
    return doc;
}

void PushesEncodedForEachListener(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        // Built inside the timed loop here and in the benchmark below, so its cost weighs equally
        // on both.
        const cloud::DocumentSnapshot change = studentRecord(++n);
        for (int sub = 0; sub < kListeners; ++sub) {
            QCborMap push;
            push.insert(QLatin1String("sub"), sub);
            push.insert(QLatin1String("push"), QLatin1String(remote::protocol::Snapshot));
            // The whole record is encoded again for each listener, ten times per change, although
            // only `sub` differs between the pushes.
            push.insert(QLatin1String("doc"), wire::encodeDocument(change));
            benchmark::DoNotOptimize(wire::encodeFrame(push));
        }
    }
    // Items are pushes, not changes: 1000 iterations count as 10,000.
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(PushesEncodedForEachListener);

void PushesEncodedOnce(benchmark::State &state)
{
    // Lives across all iterations, as one encoder serving change after change; its construction is
    // not timed.
    server_host::SnapshotFrames frames;
    int n = 0;
    for (auto _ : state) {
        // The same snapshot object goes to all ten calls, with only the listener's number
        // changing.
        const cloud::DocumentSnapshot change = studentRecord(++n);
        for (int sub = 0; sub < kListeners; ++sub)
            benchmark::DoNotOptimize(frames.documentPush(sub, change));
    }
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(PushesEncodedOnce);

}  // namespace

BENCHMARK_MAIN();
