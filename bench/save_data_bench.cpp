// The quarter-hourly save of a busy station: 100 sensors x 3 logged measures x 90 readings each
// (one reading every 10 s for 15 minutes).
#include <benchmark/benchmark.h>

#include "app/station.h"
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

}  // namespace
