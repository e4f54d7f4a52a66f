// The live chart's cost on the packet road: packets through PacketReceived while the main window's live
// view charts 16 sensors, against the same road with no window; and one rebuild of the chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlQuery>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "bench_home.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "core/store/sensors_online_model.h"
#include "core/transceiver/packet_intake.h"
#include "gui/main_window/live_view.h"

namespace {

constexpr int kSensors = 100;
constexpr int kFirstSensor = 1000;
constexpr int kCharted = LiveView::kMaxSeries;
// Chart points are purged to the last half hour; the benchmark's packets are all older than that, so a
// purge now and then keeps the curves at a realistic length (a few hundred points each).
constexpr qint64 kPurgeEvery = 40000;

struct ChartedStation {
    BenchHome home;
    Station station;
    std::unique_ptr<LiveView> view;
    qint64 n = 0;

    explicit ChartedStation(bool withView) {
        TDM& dm = station.dataModule();
        QSqlQuery insert(dm.Database);
        for (int s = 0; s < kSensors; ++s) {
            insert.exec(QString("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, LIGHT, "
                                "HUMIDITY, TEMPERATURE_MIN, TEMPERATURE_MAX, DELETED) VALUES (%1, %1, "
                                "'Sensor %1', 1, 1, 1, -50, 80, 0)")
                            .arg(kFirstSensor + s));
        }
        dm.QOnlineSensors.open(dm.Database);
        if (withView) {
            view = std::make_unique<LiveView>(dm.TableSensorsOnline);
            view->resize(900, 700);
            view->show();
            QObject::connect(&station.intake(), &PacketIntake::chartPointAdded, view.get(),
                             &LiveView::AddChartPoint);
            QObject::connect(&station.intake(), &PacketIntake::chartWatchToggled, view.get(),
                             &LiveView::WatchChartToggle);
        }
        // One packet of each sensor gives it its row; the first 16 rows are ticked.
        for (int s = 0; s < kSensors; ++s)
            packet();
        for (int r = 0; r < kCharted; ++r)
            dm.TableSensorsOnline.setValue(r, SensorsOnlineModel::DRAWCHART, true);
        if (view)
            view->DrawOnlineChart(0);
        QCoreApplication::processEvents();
    }

    void packet() {
        const TransceiverPacket p{qint32(kFirstSensor + n % kSensors), 40, 1700000000 + n,
                                  qint32(n / kSensors % 4), 2150};
        PacketReceived(&p);
        ++n;
    }
};

// state.range(0): packets between two turns of the event loop, which draw the batch of new points and
// paint the chart when it is due.
void PacketsWhileCharting(benchmark::State& state, bool withView) {
    ChartedStation s(withView);
    const qint64 turn = state.range(0);
    for (auto _ : state) {
        s.packet();
        if (s.n % turn == 0)
            QCoreApplication::processEvents();
        if (s.n % kPurgeEvery == 0) {
            state.PauseTiming();
            s.station.dataModule().TableOnline.clear();
            if (s.view)
                s.view->PurgeChartPoints();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (s.view) {
        int drawn = 0;
        for (QAbstractSeries* series : s.view->OnlineChart->chart()->series())
            drawn += static_cast<QLineSeries*>(series)->count();
        state.counters["points_on_chart"] = drawn;
    }
}

void BM_PacketsWithoutWindow(benchmark::State& state) {
    PacketsWhileCharting(state, false);
}
BENCHMARK(BM_PacketsWithoutWindow)->Arg(100)->Arg(1000);

void BM_PacketsWhileChartingSixteenSensors(benchmark::State& state) {
    PacketsWhileCharting(state, true);
}
BENCHMARK(BM_PacketsWhileChartingSixteenSensors)->Arg(100)->Arg(1000);

// A rebuild (a Chart box ticked, a measure column clicked, the purge) with 16 curves of half an hour of
// readings every 10 s.
void BM_RebuildSixteenCurves(benchmark::State& state) {
    ChartedStation s(true);
    for (int i = 0; i < 180 * kSensors * 4; ++i)
        s.packet();
    for (auto _ : state)
        s.view->DrawOnlineChart(0);
    int drawn = 0;
    for (QAbstractSeries* series : s.view->OnlineChart->chart()->series())
        drawn += static_cast<QLineSeries*>(series)->count();
    state.counters["points_on_chart"] = drawn;
}
BENCHMARK(BM_RebuildSixteenCurves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
