// Packet intake without a window: packets per second through PacketReceived into TableOnline and
// TableSensorsOnline (with the limit check, whose channels are off), for 100 known sensors; and the
// cost of one debug log line.
#include <benchmark/benchmark.h>
#include <QSqlQuery>

#include "bench_home.h"
#include "core/foundation/debug_log.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "core/transceiver/packet_intake.h"

namespace {

void BM_PacketReceived(benchmark::State& state) {
    BenchHome home;
    Station station;
    TDM& dm = station.dataModule();
    QSqlQuery insert(dm.Database);
    for (int s = 0; s < 100; ++s) {
        insert.exec(QString("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, LIGHT, HUMIDITY,"
                            " TEMPERATURE_MIN, TEMPERATURE_MAX, DELETED) VALUES (%1, %1, 'Sensor %1', 1, 1, "
                            "1, -50, 80, 0)")
                        .arg(1000 + s));
    }
    dm.QOnlineSensors.open(dm.Database);
    qint64 n = 0;
    for (auto _ : state) {
        const TransceiverPacket p{qint32(1000 + n % 100), 40, 1700000000 + n, qint32(n / 100 % 4), 2150};
        PacketReceived(&p);
        if (++n % 100000 == 0) {
            state.PauseTiming();
            dm.TableOnline.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacketReceived);

// One traced line, as DEBUG_APP=1 writes one for every packet.
void BM_DebugLogLine(benchmark::State& state) {
    BenchHome home;
    for (auto _ : state)
        WriteDebugLog("Packet: 1042 RSSI 40 time 1700000000 measure 0 value 2150");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugLogLine);

}  // namespace
