// The history view on a station that has run a year with 100 sensors (year_database.h; a year prepared
// by the year_database tool when VANDRELIX_YEAR_HOME names it). One iteration is what the user waits for
// after pressing the show button for one sensor and the whole year: the query, the grid's rows, the chart's
// line, and one painting of the view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlQuery>
#include <QTableView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <memory>

#include "bench_home.h"
#include "core/reports/report_queries.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "gui/main_window/history_view.h"
#include "year_database.h"

namespace {

using namespace year_database;

struct YearStation {
    BenchHome home{PreparedHome()};
    Station station;
    double fillSeconds = 0;
    QString plan;
    qint64 rows = 0;

    YearStation() {
        TDM& dm = station.dataModule();
        if (PreparedHome().isEmpty())
            fillSeconds = Fill(dm.Database);
        rows = Rows(dm.Database);

        QSqlQuery explain(dm.Database);
        explain.prepare("EXPLAIN QUERY PLAN " + HistoryView::historyStatement());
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
    if (!y.plan.contains("USING INDEX") && !y.plan.contains("USING COVERING INDEX")) {
        state.SkipWithError(qPrintable("the query does not use the index: " + y.plan));
        return;
    }
    HistoryView view(y.station.dataModule());
    view.resize(900, 700);
    view.show();
    view.openHistorySensors();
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

// The history query alone, as the view runs it: one sensor, one measure, the whole year, every row read.
int RunHistoryQuery(QSqlDatabase& db, int sensorId) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(HistoryView::historyStatement());
    for (int v : {sensorId, 0, kFirstDay, kFirstDay + kDays})
        query.addBindValue(v);
    query.exec();
    int rows = 0;
    double sum = 0;
    while (query.next()) {
        for (int c = 0; c < 6; ++c)
            sum += query.value(c).toDouble();
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    return rows;
}

// The log report's query for one sensor, all three measures, the whole year, every row read.
int RunLogReportQuery(QSqlDatabase& db, int sensorId) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(LogQueryText(kFirstDay, kFirstDay + kDays, "0,1,2", QString::number(sensorId)));
    query.bindValue(":TITULO", "Log");
    query.bindValue(":TEMPERATURE", "Temperature");
    query.bindValue(":HUMIDITY", "Humidity");
    query.bindValue(":LIGHT", "Light");
    query.exec();
    int rows = 0;
    while (query.next()) {
        for (int c = 0; c < 13; ++c)
            benchmark::DoNotOptimize(query.value(c));
        ++rows;
    }
    return rows;
}

QString Plan(QSqlDatabase& db, const QString& statement, const QList<QVariant>& values) {
    QSqlQuery explain(db);
    explain.prepare("EXPLAIN QUERY PLAN " + statement);
    for (const QVariant& v : values)
        explain.addBindValue(v);
    explain.exec();
    QString plan;
    while (explain.next())
        plan += explain.value(3).toString() + "; ";
    return plan;
}

// Run first in a process started right after the page cache was dropped, these are the cold figures: the
// first query after start-up, its pages read from the disk.
void QueryYear(benchmark::State& state, int (*run)(QSqlDatabase&, int)) {
    QSqlDatabase& db = Year().station.dataModule().Database;
    int rows = 0;
    for (auto _ : state)
        rows = run(db, kFirstSensor + 50);
    state.counters["rows"] = rows;
    if (rows == 0)
        state.SkipWithError("no rows");
}

void BM_HistoryQueryOfOneSensorYear(benchmark::State& state) {
    QueryYear(state, RunHistoryQuery);
    QSqlDatabase& db = Year().station.dataModule().Database;
    state.SetLabel(qPrintable(
        Plan(db, HistoryView::historyStatement(), {kFirstSensor + 50, 0, kFirstDay, kFirstDay + kDays})));
}
BENCHMARK(BM_HistoryQueryOfOneSensorYear)
    ->Name("BM_HistoryQueryOfOneSensorYear/first")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_HistoryQueryOfOneSensorYear)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_LogReportQueryOfOneSensorYear(benchmark::State& state) {
    QueryYear(state, RunLogReportQuery);
    QSqlDatabase& db = Year().station.dataModule().Database;
    state.SetLabel(qPrintable(Plan(
        db, LogQueryText(kFirstDay, kFirstDay + kDays, "0,1,2", QString::number(kFirstSensor + 50)), {})));
}
BENCHMARK(BM_LogReportQueryOfOneSensorYear)
    ->Name("BM_LogReportQueryOfOneSensorYear/first")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LogReportQueryOfOneSensorYear)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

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
