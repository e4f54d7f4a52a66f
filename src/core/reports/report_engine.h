#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/foundation/datetime.h"
#include "core/foundation/work_control.h"
#include "core/reports/report_inputs.h"
#include "core/reports/report_rows.h"
#include "core/store/readings_connection.h"

class QIODevice;
struct ReportDocument;

// One entry of the report catalogue.
struct TRepInfo {
    qint32 id;
    const char* name;  // English; translated where shown
};
// The reports, in catalogue order: 1 Sensors Log, 2 Sensors Graph, 3 Sensors Values, 4 Sensors Online,
// 5 Audit Trail.
inline constexpr qint32 kAuditTrailReport = 5;
const std::array<TRepInfo, 5>& ReportCatalogue();

// The parameters of one run, filled by the caller.
struct TRepParams {
    DateTimeReal DataIni = 0;  // first day, inclusive; only the whole day counts
    DateTimeReal DataFim = 0;  // last day, inclusive; only the whole day counts
    QString Sensors;           // comma-separated sensor ids; empty for none
    QString Measures;          // comma-separated measure codes; empty for none
    QString MeasuresText;      // filled by FillReportParams, e.g. "(Temperature, Humidity)"
};

// The layouts PrepareReport hands to ProduceReport.
enum class ReportLayout { None, Rep_SensorsLog, Rep_SensorsGraph, Rep_SensorsOnline, Rep_AuditTrail };

// The output targets and the MIME types that choose them (exact, case-sensitive comparison).
enum class ReportTarget { Screen, Xhtml, Xls, Pdf };
inline constexpr char kMimeScreen[] = "application/screen";
inline constexpr char kMimeHtml[] = "text/html";
inline constexpr char kMimeExcel[] = "application/vnd.ms-excel";
inline constexpr char kMimePdf[] = "application/pdf";
ReportTarget TargetOfMime(const QString& mimeType);

// The file-name form of a report name: each of \ / : * ? " < > | & ; , ^ ( ) - and space becomes "_".
QString SafeFileName(const QString& text);

// A run that cannot go on: the database cannot be opened, sensor_freq cannot be refilled, the output
// cannot be written. The text is the cause's own.
class ReportRunError : public std::runtime_error {
  public:
    explicit ReportRunError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The report module: the catalogue, one run's parameters, its queries and computed columns, the three
// layouts and the output step. One instance serves one run and is used only by the thread that created
// it. It has a database connection of its own, so runs on request threads never share a connection with
// the data module or with each other; the online report reads a snapshot of the live table, never the
// table itself.
class TReportDM {
  public:
    // Opens a connection of its own to the readings database (the station's when databasePath is empty).
    explicit TReportDM(const QString& databasePath = QString());
    explicit TReportDM(ReportInputs inputs);
    ~TReportDM();
    TReportDM(const TReportDM&) = delete;
    TReportDM& operator=(const TReportDM&) = delete;

    // Ids 1 to 5 select a report; any other id changes nothing.
    void SelectReport(qint32 id);
    // Parses the lists (ReportParamsError when one is not whole numbers separated by commas), fills the
    // measure caption, the chosen sensors and the parameters row.
    void FillReportParams(TRepParams& params);
    // Runs the selected report's query. No layout when nothing is selected or the query fails; a failure
    // while sensor_freq is refilled, or a database that cannot be opened, raises ReportRunError.
    ReportLayout PrepareReport(TRepParams& params);
    // Lays the report out and writes the document into stream in the format of the MIME type. The screen
    // is the caller's: it shows what layOut returns, so nothing is written for it. Raises ReportRunError
    // when the stream cannot take it.
    void ProduceReport(ReportLayout layout, const QString& mimeType, QIODevice* stream);
    // The laid-out pages ProduceReport writes and the screen shows.
    ReportDocument layOut(ReportLayout layout) const;

    // The file name a target's document is offered under: SafeFileName of the title and the extension;
    // empty for the screen.
    QString nominalFileName(const QString& mimeType) const;

    // The live table as the online report reads it, taken on the thread that owns the table. When none
    // is given, PrepareReport asks the inputs' source; without one the report has no rows.
    void setOnlineSnapshot(SensorsOnlineSnapshot rows);

    bool databaseOpen() const { return db_.isOpen(); }

    // A run on a worker: each row read counts as progress, and a cancel stops the queries and layouts at
    // their next row (PrepareReport then has no layout, layOut a partial document the caller drops).
    void setWorkControl(WorkControl* control) { control_ = control; }
    bool cancelled() const { return control_ && control_->cancelled(); }

    // Module state.
    qint32 ReportKind = 0;
    QString ReportTitle;

    // The data the layouts read.
    std::vector<SensorRow> QSensors;
    std::optional<ParamsRow> RepParams;
    std::vector<LogRow> QReportLog;
    std::vector<GraphRow> QReportSensorGraph;
    std::vector<AuditRow> QReportAudit;
    SensorsOnlineSnapshot TableSensorsOnline;
    // The parsed lists of the last FillReportParams, and the ids of the graph's ten slots.
    QList<qint32> SensorIds, MeasureCodes;
    std::array<qint32, kGraphSlots> GraphSlotIds{};
    // The text of the last query opened (for the debug log and tests).
    QString LastQueryText;

  private:
    void refillSensorFreq();
    bool openLogQuery(int firstDay, int endDay);
    bool openGraphQuery(int firstDay, int endDay);
    bool openAuditQuery(int firstDay, int endDay);

    ReportInputs inputs_;
    ReadingsConnection connection_{ReadingsConnection::Access::ReadWrite};
    QSqlDatabase db_;  // connection_'s, once open
    QString openError_;
    std::optional<SensorsOnlineSnapshot> snapshot_;
    WorkControl* control_ = nullptr;
    // Counts a row read; false once the run is cancelled.
    bool rowRead() const { return !control_ || control_->advance(); }
};
