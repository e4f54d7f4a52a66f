// How long the desktop's thread stands still while the long work of the windows runs: a 10 ms timer on
// that thread records how late each tick comes while the report dialog builds a Sensors Log of 4 sensors,
// the export window writes the days, and the history view loads a sensor's days. Meanwhile a thread in the
// transceiver library's place hands over an out-of-range reading every 50 ms, stamped when "read", and the
// log entries are checked to carry those stamps, not the moment the UI thread got to them.
//
// By default it fills 60 days of its own (VANDRELIX_STALL_DAYS=365 fills a year of the 4 sensors); with
// VANDRELIX_YEAR_HOME (a year written by year_database) it takes 4 sensors of that year and the whole year
// (the export then writes every sensor's year, and the readings fed meanwhile are saved into it).
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/message_log.h"
#include "core/foundation/settings_keys.h"
#include "core/reports/report_document.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "gui/main_window/history_view.h"
#include "gui/reports/export_window.h"
#include "gui/reports/report_params_window.h"
#include "gui/reports/sensors_params_model.h"
#include "year_database.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kDefaultDays = 60;
constexpr int kReportSensors = 4;
constexpr int kAlarmSensor = 77;
constexpr int kReadingEveryMs = 50;

// Lateness of a 10 ms timer on this thread, from start() to stop().
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            lateness_.push_back(std::max<qint64>(0, now - previous_ - kTickMs * 1000000LL) / 1000000.0);
            previous_ = now;
        });
    }
    void start() {
        lateness_.clear();
        clock_.start();
        previous_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }

    void print(const char* what, double seconds) const {
        std::vector<double> sorted = lateness_;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double q) {
            return sorted.empty() ? 0.0
                                  : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
        };
        const double bounds[] = {5, 20, 50, 100, 250};
        int buckets[6] = {};
        for (double l : sorted)
            ++buckets[std::upper_bound(std::begin(bounds), std::end(bounds), l) - std::begin(bounds)];
        std::printf("%-34s %7.2f s  ticks %6zu  late p50 %6.1f  p99 %6.1f  p99.9 %6.1f  max %7.1f ms\n", what,
                    seconds, sorted.size(), at(0.5), at(0.99), at(0.999),
                    sorted.empty() ? 0.0 : sorted.back());
        std::printf("%-34s   late <5 ms %d | 5-20 %d | 20-50 %d | 50-100 %d | 100-250 %d | >=250 %d\n", "",
                    buckets[0], buckets[1], buckets[2], buckets[3], buckets[4], buckets[5]);
    }
    double longest() const {
        return lateness_.empty() ? 0 : *std::max_element(lateness_.begin(), lateness_.end());
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 previous_ = 0;
    std::vector<double> lateness_;
};

// In the library's place: stamps a reading with the station's clock when it is "read", on its own thread,
// and queues it for the UI thread like the library's dispatcher does.
class ReadingFeeder {
  public:
    void start() {
        thread_ = std::thread([this] {
            int seq = 0;
            while (!stop_) {
                const qint64 arrival = NowMSecs();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    arrivals_[seq] = arrival;
                }
                // The value names the reading: 1000 + seq degrees, far above the sensor's maximum.
                const TransceiverPacket p{kAlarmSensor, 40, arrival / 1000, mTemperature, (1000 + seq) * 100};
                QMetaObject::invokeMethod(
                    qApp, [p, arrival] { PacketReceivedAt(&p, arrival); }, Qt::QueuedConnection);
                ++seq;
                std::this_thread::sleep_for(std::chrono::milliseconds(kReadingEveryMs));
            }
        });
    }
    void stop() {
        stop_ = true;
        thread_.join();
    }
    std::map<int, qint64> arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, qint64> arrivals_;
};

// Runs the event loop until done() holds, with the meter on; returns the seconds it took.
double RunUntil(StallMeter& meter, const std::function<void()>& begin, const std::function<bool()>& done) {
    QElapsedTimer took;
    meter.start();
    took.start();
    begin();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    meter.stop();
    return took.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString prepared = year_database::PreparedHome();
    BenchHome home(prepared);
    const int days = !prepared.isEmpty() ? year_database::kDays
                     : qEnvironmentVariableIsSet("VANDRELIX_STALL_DAYS")
                         ? qEnvironmentVariableIntValue("VANDRELIX_STALL_DAYS")
                         : kDefaultDays;
    const int firstDay = year_database::kFirstDay;
    const int firstSensor = year_database::kFirstSensor;
    QTemporaryDir exportDir;
    WriteSetting(kExportDir, exportDir.path());

    Station station;
    TDM& dm = station.dataModule();
    if (prepared.isEmpty())
        year_database::Fill(dm.Database, kReportSensors, days);
    QSqlQuery(dm.Database)
        .exec(QStringLiteral("INSERT OR REPLACE INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, "
                             "TEMPERATURE_MAX) VALUES (%1, %1, 'Alarm', 1, -100)")
                  .arg(kAlarmSensor));
    dm.refreshOnlineSensors();
    std::printf("%d days of %d sensors (%s), a reading every %d ms meanwhile\n", days, kReportSensors,
                prepared.isEmpty() ? "filled here" : qPrintable(prepared), kReadingEveryMs);

    // What the log shows of the readings: the time of each, by the value that names it.
    std::map<int, QDateTime> logged;
    QObject::connect(&MessageLog::instance(), &MessageLog::messageAdded,
                     [&](int kind, const QDateTime& time, const QString& text) {
                         const int at = text.indexOf("Value:");
                         if ((kind == 1 || kind == 2) && at >= 0)
                             logged[int(text.mid(at + 6).section(' ', 0, 0).toDouble()) - 1000] = time;
                     });

    StallMeter meter;
    ReadingFeeder feeder;
    feeder.start();
    double longest = 0;

    {
        int pages = 0;
        TRepParamsFRM dialog(station.reportInputs(), nullptr, [&](const ReportDocument& document, qint32) {
            pages = int(document.pages.size());
        });
        dialog.ParamsReportKind = 1;
        dialog.SetMeasureChooser(1);
        dialog.show();
        dialog.DTP_DataIni->setDate(DayNumberToDate(firstDay));
        dialog.DTP_DataFim->setDate(DayNumberToDate(firstDay + days - 1));
        for (int i = 0; i < 3; ++i)
            dialog.CLB_Measures->item(i)->setCheckState(Qt::Checked);
        SensorsParamsModel& sensors = *dialog.TableSensorsParams;
        for (int row = 0; row < sensors.rowCount(); ++row) {
            const int id = sensors.records()[size_t(row)].sensorId;
            sensors.setChecked(row, id >= firstSensor && id < firstSensor + kReportSensors);
        }
        const double s = RunUntil(
            meter, [&] { dialog.BTNOk->click(); }, [&] { return !dialog.reportRunning(); });
        meter.print(qPrintable(QStringLiteral("Sensors Log (%1 pages)").arg(pages)), s);
        longest = std::max(longest, meter.longest());
    }
    {
        TExportFRM window(dm.Database.databaseName(), &station.MainDictionary);
        window.show();
        window.DTP_DataIni->setDate(DayNumberToDate(firstDay));
        window.DTP_DataEnd->setDate(DayNumberToDate(firstDay + days - 1));
        const double s = RunUntil(
            meter, [&] { window.BTN_Export->click(); }, [&] { return !window.exportRunning(); });
        meter.print(qPrintable("Export (" + window.LSummary->text().section(' ', 0, 0) + " files)"), s);
        longest = std::max(longest, meter.longest());
    }
    {
        HistoryView view(dm);
        view.resize(900, 700);
        view.show();
        view.openHistorySensors();
        view.setSelectedSensorId(firstSensor + 1);
        view.setMeasureIndex(0);
        view.setStartDay(firstDay);
        view.setEndDay(firstDay + days - 1);
        const double s = RunUntil(
            meter, [&] { view.BTN_HistoryShowClick(); }, [&] { return !view.isHistoryLoading(); });
        meter.print(
            qPrintable(QStringLiteral("History (%1 rows, chart drawn)").arg(view.QHistory->rowCount())), s);
        longest = std::max(longest, meter.longest());
    }

    feeder.stop();
    QCoreApplication::sendPostedEvents();
    int kept = 0, moved = 0, missing = 0;
    for (const auto& [seq, arrival] : feeder.arrivals()) {
        const auto it = logged.find(seq);
        if (it == logged.end())
            ++missing;
        else if (it->second.toMSecsSinceEpoch() == arrival)
            ++kept;
        else
            ++moved;
    }
    std::printf("readings meanwhile: %d logged at their arrival time, %d at another time, %d not logged\n",
                kept, moved, missing);
    std::printf("longest stall of the UI thread: %.1f ms (aim: 100 ms or less)\n", longest);
    return moved == 0 && missing == 0 ? 0 : 1;
}
