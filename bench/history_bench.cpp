// The history view on a station that has run a year with 100 sensors: 96 quarter hours x 365 days x 3
// logged measures x 100 sensors (about 10.5 million rows). One iteration is what the user waits for after
// pressing the show button for one sensor and the whole year: the query, the grid's rows, the chart's
// line, and one painting of the view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <memory>

#include "app/station.h"
#include "bench_home.h"
#include "store/database_upgrade.h"
#include "store/udm.h"
#include "ui/history_view.h"

namespace {

constexpr int kFirstDay = 45000;
constexpr int kDays = 365;
constexpr int kSensors = 100;
constexpr int kFirstSensor = 1000;
// Its year has only every fourth quarter hour: a reading between two gaps all year long.
constexpr int kSparseSensor = kFirstSensor + kSensors - 1;
// Its year comes in pairs of quarter hours with four missed between them: thousands of short lines.
constexpr int kPairsSensor = kFirstSensor + kSensors - 2;

struct YearStation {
    BenchHome home;
    Station station;
    double fillSeconds = 0;
    QString plan;
    qint64 rows = 0;

    YearStation() {
        TDM& dm = station.dataModule();
        QString sensors;
        for (int s = 0; s < kSensors; ++s) {
            sensors +=
                QStringLiteral("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (%1, %1, 'S%1');")
                    .arg(kFirstSensor + s);
        }
        QElapsedTimer timer;
        timer.start();
        // Written time-major, as the quarter-hourly saves write them.
        const QString fill =
            QStringLiteral(
                "PRAGMA synchronous = OFF; BEGIN;"
                "INSERT INTO sensor_log_values "
                " (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)"
                " WITH RECURSIVE q(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM q WHERE n < %1),"
                " s(id) AS (SELECT %2 UNION ALL SELECT id + 1 FROM s WHERE id < %3),"
                " t(tipo) AS (VALUES (0), (1), (2))"
                " SELECT id, 40 + id %% 7, %4 + n / 96.0, tipo, 20 + (n %% 96) / 10.0 + tipo,"
                "  90, 19 + tipo, 25 + tipo FROM q, s, t"
                " WHERE (id <> %5 OR n %% 4 = 0) AND (id <> %6 OR n %% 6 < 2);"
                "COMMIT; PRAGMA synchronous = FULL;")
                .arg(kDays * 96 - 1)
                .arg(kFirstSensor)
                .arg(kFirstSensor + kSensors - 1)
                .arg(kFirstDay)
                .arg(kSparseSensor)
                .arg(kPairsSensor)
                .replace("%%", "%");
        const QString error = ExecuteBatch(dm.Database, sensors + fill);
        if (!error.isEmpty())
            qFatal("filling the database failed: %s", qPrintable(error));
        fillSeconds = timer.elapsed() / 1000.0;
        QSqlQuery count(dm.Database);
        count.exec("SELECT count(*) FROM sensor_log_values");
        rows = count.next() ? count.value(0).toLongLong() : 0;

        QSqlQuery explain(dm.Database);
        explain.prepare("EXPLAIN QUERY PLAN " + HistoryView::HistoryStatement());
        for (int v : {kFirstSensor + 50, 0, kFirstDay, kFirstDay + kDays})
            explain.addBindValue(v);
        explain.exec();
        while (explain.next())
            plan += explain.value(3).toString() + " ";
    }
};

// Built once for both benchmarks, and gone before the application object.
std::unique_ptr<YearStation> year;

YearStation& Year() {
    if (!year)
        year = std::make_unique<YearStation>();
    return *year;
}

void ShowYear(benchmark::State& state, int sensorId) {
    YearStation& y = Year();
    if (!y.plan.contains("USING INDEX sensor_log_values_siddatatipo")) {
        state.SkipWithError(qPrintable("the query does not use the index: " + y.plan));
        return;
    }
    HistoryView view(y.station.dataModule());
    view.resize(900, 700);
    view.show();
    view.OpenHistorySensors();
    view.setSelectedSensorId(sensorId);
    view.setMeasureIndex(0);
    view.setStartDay(kFirstDay);
    view.setEndDay(kFirstDay + kDays - 1);
    int rows = 0;
    for (auto _ : state) {
        view.BTN_HistoryShowClick();
        benchmark::DoNotOptimize(view.grab());
        rows = view.GridHistory->model()->rowCount();
    }
    int pieces = int(view.HistoryPieces.size());
    state.counters["rows_shown"] = rows;
    state.counters["line_pieces"] = pieces;
    state.counters["lone_points"] = view.HistoryLonePoints->count();
    state.counters["db_rows"] = double(y.rows);
    state.counters["db_fill_s"] = y.fillSeconds;
    if (rows == 0)
        state.SkipWithError("no rows shown");
}

void BM_ShowYearOfOneSensor(benchmark::State& state) {
    ShowYear(state, kFirstSensor + 50);
}
BENCHMARK(BM_ShowYearOfOneSensor)->Unit(benchmark::kMillisecond)->Iterations(5);

// The costly shape for the chart: every reading stands alone between two gaps.
void BM_ShowYearOfASparseSensor(benchmark::State& state) {
    ShowYear(state, kSparseSensor);
}
BENCHMARK(BM_ShowYearOfASparseSensor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowYearOfASensorInPairs(benchmark::State& state) {
    ShowYear(state, kPairsSensor);
}
BENCHMARK(BM_ShowYearOfASensorInPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    year.reset();
    return 0;
}
