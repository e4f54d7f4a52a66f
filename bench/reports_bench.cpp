// The Sensors Log of 3,000 rows (10 sensors x 3 measures x 100 quarter hours) written as PDF, XHTML and a
// spreadsheet. One iteration is what a user or a remote client waits for: the query on the report's own
// connection, the layout, and the document written into memory.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QSqlQuery>
#include <memory>

#include "bench_home.h"
#include "core/foundation/datetime.h"
#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "core/store/database_upgrade.h"

namespace {

// The fixture holds kSensors x 3 measures x kQuarters rows, 10 x 3 x 100 = 3,000, and main checks
// that count before any benchmark runs.
constexpr int kSensors = 10;
constexpr int kQuarters = 100;
// The fill puts quarter n at kFirstDay + n/96 days, so the last of the 100 quarters falls at about
// day 1.03. That lies inside the two-day window LogParams asks for.
const QDate kFirstDay(2025, 12, 8);

// The member home is constructed before the constructor body runs, so VANDRELIX_HOME and the data
// folder already exist when the database file is named.
struct LogDatabase {
    BenchHome home;
    LogDatabase() {
        const QString name = "bench-fill";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(qEnvironmentVariable("VANDRELIX_HOME") + "/data/vandrelix.sq3");
            db.open();
            // The base tables come first, then every upgrade script in turn, so the schema matches
            // what the program itself builds.
            CreateBaseTables(db);
            for (const TListItem& item : DBUpgrade())
                ExecuteBatch(db, item.sqlText());
            // Both inserts run in one BEGIN...COMMIT batch, so the 3,000 rows are written in a
            // single transaction.
            QString sql = "BEGIN;";
            for (int s = 0; s < kSensors; ++s) {
                sql += QStringLiteral(
                           "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, FREQUENCY, TEMPERATURE_MIN,"
                           " TEMPERATURE_MAX, LIGHT_MIN, LIGHT_MAX, HUMIDITY_MIN, HUMIDITY_MAX, DELETED)"
                           " VALUES (%1, %1, 'Sensor %1 da estufa', 4, -10, 40, 10, 1000, 20, 90, 0);")
                           .arg(100 + s);
            }
            // The recursive CTEs give n = 0..99, ids 100..109 and tipo 0..2, and their cross join
            // yields 3,000 rows. For example, n = 5 with tipo = 1 stores VALOR 20 + 0.5 + 100 =
            // 120.5, between 119 and 125.
            sql += QStringLiteral(
                       "INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, "
                       "VALOR_MIN, VALOR_MAX)"
                       " WITH RECURSIVE q(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM q WHERE n < %1),"
                       " s(id) AS (SELECT 100 UNION ALL SELECT id + 1 FROM s WHERE id < %2),"
                       " t(tipo) AS (VALUES (0), (1), (2))"
                       " SELECT id, 40, %3 + n / 96.0, tipo, 20 + (n % 96) / 10.0 + tipo * 100, 12,"
                       "  19 + tipo * 100, 25 + tipo * 100 FROM q, s, t;")
                       .arg(kQuarters - 1)
                       .arg(100 + kSensors - 1)
                       .arg(DateFromQt(kFirstDay), 0, 'f', 1);
            sql += "COMMIT;";
            // ExecuteBatch returns an empty string on success. Any text it returns ends the run,
            // so no benchmark measures a partial fixture.
            const QString error = ExecuteBatch(db, sql);
            if (!error.isEmpty())
                qFatal("%s", qPrintable(error));
            QSqlQuery count(db);
            count.exec("SELECT count(*) FROM sensor_log_values");
            count.next();
            rows = count.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    int rows = 0;
};

// main builds this after the application object and resets it before the application object is
// destroyed.
std::unique_ptr<LogDatabase> database;

// The parameters cover all ten sensors, the ids joined as "100,...,109", and all three measures
// over kFirstDay and the following two days.
TRepParams LogParams() {
    TRepParams params;
    params.DataIni = DateFromQt(kFirstDay);
    params.DataFim = DateFromQt(kFirstDay.addDays(2));
    QStringList sensors;
    for (int s = 0; s < kSensors; ++s)
        sensors << QString::number(100 + s);
    params.Sensors = sensors.join(',');
    params.Measures = "0,1,2";
    return params;
}

// Each iteration builds a fresh report, so every pass pays for the query, the layout and the
// writing into the in-memory buffer.
void Produce(benchmark::State& state, const char* mime) {
    qint64 bytes = 0;
    int rows = 0, pages = 0;
    for (auto _ : state) {
        TReportDM report;
        report.SelectReport(1);
        TRepParams params = LogParams();
        const ReportLayout layout = report.PrepareReport(params);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        report.ProduceReport(layout, mime, &buffer);
        bytes = out.size();
        rows = int(report.QReportLog.size());
        // The page count needs a second layout, so that layout runs with the timer paused.
        state.PauseTiming();
        pages = int(report.layOut(layout).pages.size());
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["pages"] = pages;
    state.counters["KiB"] = double(bytes) / 1024;
}

// This benchmark times only the query and row loading that PrepareReport does.
void BM_SensorsLogQuery(benchmark::State& state) {
    for (auto _ : state) {
        TReportDM report;
        report.SelectReport(1);
        TRepParams params = LogParams();
        report.PrepareReport(params);
        state.counters["rows"] = double(report.QReportLog.size());
    }
}

// The query runs once, outside the loop, so only the layout is timed.
void BM_SensorsLogLayout(benchmark::State& state) {
    TReportDM report;
    report.SelectReport(1);
    TRepParams params = LogParams();
    const ReportLayout layout = report.PrepareReport(params);
    for (auto _ : state)
        benchmark::DoNotOptimize(report.layOut(layout));
}

void BM_SensorsLogPdf(benchmark::State& state) {
    Produce(state, kMimePdf);
}

void BM_SensorsLogXhtml(benchmark::State& state) {
    Produce(state, kMimeHtml);
}

void BM_SensorsLogXls(benchmark::State& state) {
    Produce(state, kMimeExcel);
}

}  // namespace

BENCHMARK(BM_SensorsLogQuery)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SensorsLogLayout)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SensorsLogPdf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SensorsLogXhtml)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SensorsLogXls)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform is set just above unless the caller names another, so the benchmarks
    // run without a display.
    QGuiApplication app(argc, argv);
    database = std::make_unique<LogDatabase>();
    if (database->rows != kSensors * 3 * kQuarters)
        qFatal("the fixture holds %d rows", database->rows);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    database.reset();
    return 0;
}
