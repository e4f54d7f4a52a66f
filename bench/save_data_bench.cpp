// The quarter-hourly save of a busy station: 100 sensors x 3 logged measures x 90 readings each
// (one reading every 10 s for 15 minutes).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QFile>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "core/foundation/paths.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "year_database.h"

namespace {

constexpr int kSensors = 100, kMeasures = 3, kReadings = 90;

// One quarter hour of readings of kSensors sensors from firstSensor on. Saves are a quarter hour apart,
// so the checkpoint after the last of the saves made so far has long finished when the next begins:
// wait for it here, outside the timing.
void PrepareQuarterHour(TDM& dm, int firstSensor, int savesMade) {
    for (int i = 0; dm.Checkpointer && dm.Checkpointer->lastResult().completed < savesMade && i < 10000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int r = 0; r < kReadings; ++r) {
        for (int s = 0; s < kSensors; ++s) {
            for (int m = 0; m < kMeasures; ++m)
                dm.TableOnline.append(
                    OnlineReading{firstSensor + s, 40 + r % 7, 1700000000 + r * 10, m, 20.0 + r * 0.01});
        }
    }
}

void BM_SaveDataToDB(benchmark::State& state) {
    BenchHome home;
    Station station;
    TDM& dm = station.dataModule();
    int saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrepareQuarterHour(dm, 1000, saves);
        state.ResumeTiming();
        dm.SaveDataToDB();
        ++saves;
        if (!dm.TableOnline.isEmpty())
            state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * kSensors * kMeasures * kReadings);
}
BENCHMARK(BM_SaveDataToDB)->Unit(benchmark::kMillisecond);

// The checkpoint sequence number in the write-ahead log's header: it moves on each time the log starts
// over after a checkpoint.
quint32 WalRestarts() {
    QFile wal(DatabasePath() + "-wal");
    if (!wal.open(QIODevice::ReadOnly) || !wal.seek(12))
        return 0;
    const QByteArray b = wal.read(4);
    return b.size() == 4 ? (quint32(quint8(b[0])) << 24) | (quint32(quint8(b[1])) << 16) |
                               (quint32(quint8(b[2])) << 8) | quint32(quint8(b[3]))
                         : 0;
}

// The same save on the database of a year of 100 sensors (VANDRELIX_YEAR_HOME, made by year_database, or
// filled here). Each save is timed on its own, the checkpoints the commits run included, and reported as
// the median and the worst: a save that stalls now and then is what the user sees.
void BM_SaveDataToDBOnAYear(benchmark::State& state) {
    BenchHome home(year_database::PreparedHome());
    Station station;
    TDM& dm = station.dataModule();
    if (!dm.isDatabaseConnected()) {
        state.SkipWithError("no database");
        return;
    }
    if (year_database::PreparedHome().isEmpty())
        year_database::Fill(dm.Database);
    QSqlQuery mode(dm.Database);
    mode.exec("PRAGMA journal_mode");
    const QString journal = mode.next() ? mode.value(0).toString() : QString();
    mode.finish();  // an open statement would keep the save from starting its transaction
    std::vector<double> ms;
    int restarts = 0;
    quint32 lastRestart = WalRestarts();
    int saves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrepareQuarterHour(dm, year_database::kFirstSensor, saves);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        dm.SaveDataToDB();
        ++saves;
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!dm.TableOnline.isEmpty() || !dm.Pending.empty()) {
            state.SkipWithError(qPrintable(QStringLiteral("the save failed: %1 readings, %2 quarters pending")
                                               .arg(dm.TableOnline.readingCount())
                                               .arg(dm.Pending.size())));
            break;
        }
        const quint32 now = WalRestarts();
        restarts += now != lastRestart;
        lastRestart = now;
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["worst_ms"] = ms.back();
    }
    state.counters["wal_restarts"] = restarts;
    state.counters["db_rows"] = double(year_database::Rows(dm.Database));
    state.SetLabel(qPrintable("journal_mode=" + journal));
    state.SetItemsProcessed(state.iterations() * kSensors * kMeasures * kReadings);
}
BENCHMARK(BM_SaveDataToDBOnAYear)->Unit(benchmark::kMillisecond)->Iterations(50);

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
                    dm.TableOnline.append(
                        OnlineReading{1000 + s, 40, 1700000000 + q * 900, m, 20.0 + s * 0.01});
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
