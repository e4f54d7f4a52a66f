// The quarter-hourly save of a busy station: 100 sensors x 3 logged measures x 90 readings each
// (one reading every 10 s for 15 minutes).
#include <benchmark/benchmark.h>

#include "app/station.h"
#include <unistd.h>
#include <QFile>

#include "bench_home.h"
#include "store/udm.h"

namespace {

void BM_SaveDataToDB(benchmark::State& state) {
    BenchHome home;
    Station station;
    TDM& dm = station.dataModule();
    const int sensors = 100, measures = 3, readings = 90;
    for (auto _ : state) {
        state.PauseTiming();
        for (int r = 0; r < readings; ++r) {
            for (int s = 0; s < sensors; ++s) {
                for (int m = 0; m < measures; ++m) {
                    dm.TableOnline.append(
                        OnlineReading{1000 + s, 40 + r % 7, 1700000000 + r * 10, m, 20.0 + r * 0.01});
                }
            }
        }
        state.ResumeTiming();
        dm.SaveDataToDB();
        if (!dm.TableOnline.isEmpty())
            state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * sensors * measures * readings);
}
BENCHMARK(BM_SaveDataToDB)->Unit(benchmark::kMillisecond);

long ResidentBytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// What a day without a database costs: 1,000 sensors x 3 logged measures, condensed at each of the 96
// quarter hours into pending groups. Reported as resident memory grown per day held.
void BM_PendingGroupsForADay(benchmark::State& state) {
    BenchHome home;
    Station station;
    TDM& dm = station.dataModule();
    dm.CloseDatabase();
    const int sensors = 1000, measures = 3, quarters = 96;
    double grownBytes = 0;
    for (auto _ : state) {
        dm.Pending.clear();
        dm.Pending.shrink_to_fit();
        const long before = ResidentBytes();
        for (int q = 0; q < quarters; ++q) {
            for (int s = 0; s < sensors; ++s) {
                for (int m = 0; m < measures; ++m)
                    dm.TableOnline.append(OnlineReading{1000 + s, 40, 1700000000 + q * 900, m, 20.0 + s * 0.01});
            }
            dm.SaveDataToDB();
        }
        grownBytes = double(ResidentBytes() - before);
        if (dm.Pending.size() != size_t(quarters))
            state.SkipWithError("the quarter hours were not kept");
    }
    state.counters["MB_per_day"] = grownBytes / 1e6;
    state.counters["groups"] = double(sensors * measures * quarters);
}
BENCHMARK(BM_PendingGroupsForADay)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
