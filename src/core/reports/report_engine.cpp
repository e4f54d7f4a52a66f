/*
 * Prepares report data and writes finished reports. A TReportDM opens the database when it is
 * built and picks a report from the catalogue through SelectReport. PrepareReport parses the
 * sensor and measure lists, clears earlier results, fills one row table (log, graph, audit or
 * online) from SQL or a snapshot, and returns the layout to use. ProduceReport then lays those
 * rows out into a ReportDocument and writes it as PDF, XHTML or spreadsheet. The calls must come
 * in that order, since ProduceReport reads only what the last PrepareReport left in the members.
 */
#include "core/reports/report_engine.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"
#include "core/reports/pdf_output.h"
#include "core/reports/report_document.h"
#include "core/reports/report_layouts.h"
#include "core/reports/report_lists.h"
#include "core/reports/report_queries.h"
#include "core/reports/xhtml_output.h"
#include "core/reports/xls_output.h"
#include "core/store/sensor_list.h"

namespace {

// Lengths that names and the measure text are cut to with left() before they reach the layouts.
constexpr int kSensorNameLength = 20;
constexpr int kLogNameLength = 50;
constexpr int kMeasuresLength = 60;
// sensor_freq is refilled with the numbers 1 to this count.
constexpr int kSensorFreqRows = 24;

// Ids with untranslated names; SelectReport looks an id up here and translates its name at that
// moment.
const std::array<TRepInfo, 5> kCatalogue{{
    {1, TranslatableText("Sensors Log")},
    {2, TranslatableText("Sensors Graph")},
    {3, TranslatableText("Sensors Values")},
    {4, TranslatableText("Sensors Online")},
    {kAuditTrailReport, TranslatableText("Audit Trail")},
}};

// The integer a text column holds; text that does not read as one counts as 0, null stays null.
std::optional<qint64> IntegerOf(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    bool ok = false;
    // " 42 " gives 42 after trimming; "4.2" or "abc" fail toLongLong and give 0.
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

std::optional<double> Hundredths(const QVariant& value) {
    const std::optional<qint64> n = IntegerOf(value);
    if (!n)
        return std::nullopt;
    // Stored values are hundredths: 2150 becomes 21.5.
    return double(*n) / 100.0;
}

QString TextOf(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

void ComputeLogRow(LogRow& row, const QString& titCntFreq) {
    row.TITCNTFREQ = titCntFreq;
    row.VALUE_MIN = Hundredths(row.VALORMIN);
    row.VALUE_AVG = Hundredths(row.VALORAVG);
    row.VALUE_MAX = Hundredths(row.VALORMAX);
    // DATAHORA holds the date-time times 10000: 452345000 gives 45234.5, split into the day from
    // WholeDay and the day fraction 0.5. A null DATAHORA leaves these fields as they are;
    // unreadable text counts as time 0.
    if (const std::optional<qint64> t = IntegerOf(row.DATAHORA)) {
        const double time = double(*t) / 10000.0;
        row.TIMEREAL = time;
        row.DATA = WholeDay(time);
        row.HORA = time - std::trunc(time);
    }
    row.DESCANSI = row.DESCRIPTION.left(kLogNameLength);
}

// Two stored rows of one sensor, measure and minute (a shutdown save in the minute of a quarter-hourly
// save) would double the graph's row; they are one point, weighted by their counts.
void MergeSameTime(GraphRow& into, const GraphRow& row) {
    // Works slot by slot: an empty incoming slot is skipped, an empty kept slot takes the incoming
    // one whole, and two readings are averaged by count. For example, 20 with count 3 and 24 with
    // count 1 give (60 + 24) / 4 = 21 with count 4. A null or below-one count weighs as 1; s and d
    // keep the first row's values.
    for (size_t k = 0; k < size_t(kGraphSlots); ++k) {
        if (row.v[k].isNull())
            continue;
        if (into.v[k].isNull()) {
            into.s[k] = row.s[k];
            into.v[k] = row.v[k];
            into.c[k] = row.c[k];
            into.d[k] = row.d[k];
            continue;
        }
        const double n1 = into.c[k].isNull() ? 1.0 : std::max(1.0, into.c[k].toDouble());
        const double n2 = row.c[k].isNull() ? 1.0 : std::max(1.0, row.c[k].toDouble());
        into.v[k] = (into.v[k].toDouble() * n1 + row.v[k].toDouble() * n2) / (n1 + n2);
        into.c[k] = qint64(n1 + n2);
    }
}

}  // namespace

const std::array<TRepInfo, 5>& ReportCatalogue() {
    return kCatalogue;
}

ReportTarget TargetOfMime(const QString& mimeType) {
    if (mimeType == QLatin1String(kMimeScreen))
        return ReportTarget::Screen;
    if (mimeType == QLatin1String(kMimeHtml))
        return ReportTarget::Xhtml;
    if (mimeType == QLatin1String(kMimeExcel))
        return ReportTarget::Xls;
    // Any text other than the screen, XHTML or spreadsheet type counts as PDF.
    return ReportTarget::Pdf;
}

QString SafeFileName(const QString& text) {
    // Each listed character, space and hyphen included, becomes '_', while dots stay, so "Sensors
    // Log.pdf" becomes "Sensors_Log.pdf".
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|&;,^()- ");
    QString result = text;
    for (QChar& c : result) {
        if (unsafe.contains(c))
            c = '_';
    }
    return result;
}

DateTimeReal NearestMinute(DateTimeReal dateTime) {
    // 1440 is the minutes in one day: 0.5004 × 1440 = 720.576 rounds to 721, giving 721 / 1440.
    return std::round(dateTime * 1440.0) / 1440.0;
}

TReportDM::TReportDM(const QString& databasePath) : TReportDM(ReportInputs{databasePath, {}}) {}

TReportDM::TReportDM(ReportInputs inputs) : inputs_(std::move(inputs)) {
    // A failed open does not throw here: db_ stays unopened and openError_ is kept for
    // PrepareReport, so the online report, which needs no database, still runs.
    if (connection_.open(inputs_.databaseFile(), &openError_))
        db_ = connection_.database();
}

TReportDM::~TReportDM() = default;

void TReportDM::SelectReport(qint32 id) {
    // An id not in the catalogue leaves ReportKind and ReportTitle as they were.
    for (const TRepInfo& info : kCatalogue) {
        if (info.id == id) {
            ReportKind = id;
            ReportTitle = TranslateText(info.name);
            return;
        }
    }
}

void TReportDM::setOnlineSnapshot(SensorsOnlineSnapshot rows) {
    snapshot_ = std::move(rows);
}

void TReportDM::FillReportParams(TRepParams& params) {
    // A bad list throws out of here, before any result table is cleared.
    SensorIds = ParseIdList(params.Sensors, TranslateText("Sensors"));
    MeasureCodes = ParseIdList(params.Measures, TranslateText("Measures"));
    // Empty lists match nothing.
    params.Sensors = SensorIds.isEmpty() ? QStringLiteral("-1") : JoinIdList(SensorIds);
    params.Measures = MeasureCodes.isEmpty() ? QStringLiteral("-1") : JoinIdList(MeasureCodes);

    QSensors.clear();
    // Sensor names are looked up only when the database is open; a failed lookup is logged and
    // leaves QSensors empty rather than stopping the report.
    if (db_.isOpen()) {
        QString error;
        if (const auto sensors = ListSensors(db_, SensorListOrder::ByDescription, SensorIds, &error)) {
            for (const SensorListRow& sensor : *sensors) {
                SensorRow row;
                row.SENSORID = sensor.sensorId;
                row.FREQUENCY = sensor.frequency;
                row.DESCRIPTION = sensor.description;
                row.DESCANSI = row.DESCRIPTION.left(kSensorNameLength);
                QSensors.push_back(row);
            }
        } else {
            AddMessage(mkDebug, "Report sensors query failed: " + error);
        }
    }

    QStringList names;
    const char* const kNames[] = {TranslatableText("Temperature"), TranslatableText("Light"),
                                  TranslatableText("Humidity")};
    // Names follow the code order 0 Temperature, 1 Light, 2 Humidity, not the order given: "2,0"
    // gives "(Temperature, Humidity)". Codes above 2 add nothing.
    for (int code = 0; code < 3; ++code) {
        if (MeasureCodes.contains(code))
            names << TranslateText(kNames[code]);
    }
    params.MeasuresText = "(" + names.join(", ") + ")";

    // RepParams keeps both dates and the measure text cut to kMeasuresLength characters.
    RepParams = ParamsRow{params.DataIni, params.DataFim, params.MeasuresText.left(kMeasuresLength)};
}

ReportLayout TReportDM::PrepareReport(TRepParams& params) {
    FillReportParams(params);
    // Every result table is emptied first, so a TReportDM used for several reports never shows
    // rows of an earlier run.
    QReportLog.clear();
    QReportSensorGraph.clear();
    QReportAudit.clear();
    TableSensorsOnline.clear();
    if (ReportKind == 4) {
        // A snapshot set through setOnlineSnapshot wins over the inputs' provider. With neither,
        // or a provider that yields nothing, the online table stays empty.
        if (snapshot_) {
            TableSensorsOnline = *snapshot_;
        } else if (inputs_.onlineSnapshot) {
            if (std::optional<SensorsOnlineSnapshot> rows = inputs_.onlineSnapshot())
                TableSensorsOnline = std::move(*rows);
        }
        return ReportLayout::Rep_SensorsOnline;
    }
    // Checked after the online case, so report 4 never touches the database.
    if (ReportKind < 1 || ReportKind > kAuditTrailReport)
        return ReportLayout::None;
    // The database is required only from here on; its saved open error is thrown now.
    if (!db_.isOpen())
        throw ReportRunError(openError_);
    const int firstDay = WholeDay(params.DataIni);
    // endDay is exclusive, one past the last whole day, so a one-day range has endDay = firstDay +
    // 1.
    const int endDay = WholeDay(params.DataFim) + 1;
    if (ReportKind == kAuditTrailReport)
        return openAuditQuery(firstDay, endDay) ? ReportLayout::Rep_AuditTrail : ReportLayout::None;
    // The values report (3) refills sensor_freq and then runs as a log query with values set.
    if (ReportKind == 3)
        refillSensorFreq();
    if (ReportKind == 2) {
        // GraphSlotIds, worked out from the sensor ids, decide the per-slot columns of the graph
        // query.
        GraphSlotIds = SplitSensorSlots(SensorIds);
        return openGraphQuery(firstDay, endDay) ? ReportLayout::Rep_SensorsGraph : ReportLayout::None;
    }
    return openLogQuery(firstDay, endDay) ? ReportLayout::Rep_SensorsLog : ReportLayout::None;
}

void TReportDM::refillSensorFreq() {
    // One transaction: a run that reads sensor_freq beside this one sees the old 24 rows or the new 24,
    // never a table half emptied or half filled.
    QSqlQuery query(db_);
    // The error text is taken before the rollback, which runs on a separate query, so a failed
    // step undoes the delete before the throw.
    auto fail = [&](const QSqlError& error) {
        const QString text = error.text();
        QSqlQuery(db_).exec("ROLLBACK");
        throw ReportRunError(text);
    };
    // BEGIN IMMEDIATE takes SQLite's write lock at the start, so the delete and the inserts cannot
    // meet another writer halfway.
    if (!query.exec("BEGIN IMMEDIATE"))
        throw ReportRunError(query.lastError().text());
    if (!query.exec(" Delete From sensor_freq "))
        fail(query.lastError());
    for (int n = 1; n <= kSensorFreqRows; ++n) {
        if (!query.exec(" Insert Into sensor_freq (freq) Values (" + QString::number(n) + ")"))
            fail(query.lastError());
    }
    if (!query.exec("COMMIT"))
        fail(query.lastError());
}

bool TReportDM::openLogQuery(int firstDay, int endDay) {
    // Reports 1 and 3 share this path; values selects ValuesQueryText and the Frequency column
    // title.
    const bool values = ReportKind == 3;
    const QString measures = MeasureCodes.isEmpty() ? QStringLiteral("-1") : JoinIdList(MeasureCodes);
    const QString sensors = SensorIds.isEmpty() ? QStringLiteral("-1") : JoinIdList(SensorIds);
    LastQueryText = values ? ValuesQueryText(firstDay, endDay, measures, sensors)
                           : LogQueryText(firstDay, endDay, measures, sensors);
    const QString titCntFreq = values ? TranslateText("Frequency") : TranslateText("N. Measures");
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    // Query failures go to the debug log and return false, which PrepareReport turns into
    // ReportLayout::None.
    if (!query.prepare(LastQueryText)) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        return false;
    }
    // The title and the measure names go in as bound values in the user's language, not as text in
    // the query.
    query.bindValue(":TITULO", ReportTitle);
    query.bindValue(":TEMPERATURE", TranslateText("Temperature"));
    query.bindValue(":HUMIDITY", TranslateText("Humidity"));
    query.bindValue(":LIGHT", TranslateText("Light"));
    if (!query.exec()) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        return false;
    }
    while (query.next()) {
        // A false rowRead drops the rows read so far and fails the query, so a layout never gets a
        // partial table.
        if (!rowRead()) {
            QReportLog.clear();
            return false;
        }
        LogRow row;
        // Columns are read by position, so the select list must keep the order 0 TITULO through 12
        // LIM_MAX.
        row.TITULO = TextOf(query.value(0));
        row.SENSORID = query.value(1).toInt();
        row.DESCRIPTION = TextOf(query.value(2));
        row.DATAHORA = query.value(3);
        row.TIPO = query.value(4).toInt();
        row.TIPODESC = TextOf(query.value(5));
        row.VALORMIN = query.value(6);
        row.VALORAVG = query.value(7);
        row.VALORMAX = query.value(8);
        row.CNT = TextOf(query.value(9));
        row.FREQUENCY = TextOf(query.value(10));
        row.LIM_MIN = TextOf(query.value(11));
        row.LIM_MAX = TextOf(query.value(12));
        // The values report hides rows without a reading.
        if (values && row.DATAHORA.isNull())
            continue;
        ComputeLogRow(row, titCntFreq);
        QReportLog.push_back(std::move(row));
    }
    // next() returns false both at the end and on an error, so lastError tells a broken read from
    // a finished one.
    if (query.lastError().isValid()) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        QReportLog.clear();
        return false;
    }
    return true;
}

bool TReportDM::openGraphQuery(int firstDay, int endDay) {
    const QString measures = MeasureCodes.isEmpty() ? QStringLiteral("-1") : JoinIdList(MeasureCodes);
    LastQueryText = GraphQueryText(firstDay, endDay, measures, GraphSlotIds);
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    // The graph query has no bound values and runs directly.
    if (!query.exec(LastQueryText)) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        return false;
    }
    while (query.next()) {
        if (!rowRead()) {
            QReportSensorGraph.clear();
            return false;
        }
        GraphRow row;
        row.ttime = query.value(0).toDouble();
        row.ttipo = query.value(1).toInt();
        // Each slot takes four columns after the first two: slot k reads columns 2+4k to 5+4k, so
        // slot 1 reads 6 to 9.
        for (int k = 0; k < kGraphSlots; ++k) {
            row.s[size_t(k)] = query.value(2 + 4 * k);
            row.v[size_t(k)] = query.value(3 + 4 * k);
            row.c[size_t(k)] = query.value(4 + 4 * k);
            row.d[size_t(k)] = query.value(5 + 4 * k);
        }
        row.TIMEREAL = row.ttime;
        row.DATA = WholeDay(row.ttime);
        row.HORA = row.ttime - std::trunc(row.ttime);
        // Only the previous row is compared, so rows of one time and type merge only when the
        // query returns them next to each other.
        if (!QReportSensorGraph.empty() && QReportSensorGraph.back().ttime == row.ttime &&
            QReportSensorGraph.back().ttipo == row.ttipo) {
            MergeSameTime(QReportSensorGraph.back(), row);
            continue;
        }
        QReportSensorGraph.push_back(std::move(row));
    }
    if (query.lastError().isValid()) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        QReportSensorGraph.clear();
        return false;
    }
    return true;
}

bool TReportDM::openAuditQuery(int firstDay, int endDay) {
    LastQueryText = AuditQueryText();
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    // A database the station has not opened since the audit trail came has none: nothing was recorded.
    if (query.exec("Select 1 From sqlite_master Where type = 'table' and name = 'audit_trail'") &&
        !query.next())
        return true;
    // If the table check itself fails, the report goes on to the real query, and that query's
    // error is what gets reported.
    if (!query.prepare(LastQueryText)) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        return false;
    }
    // The bound days are the same exclusive range the other queries use.
    query.bindValue(":FIRSTDAY", firstDay);
    query.bindValue(":ENDDAY", endDay);
    if (!query.exec()) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        return false;
    }
    while (query.next()) {
        if (!rowRead()) {
            QReportAudit.clear();
            return false;
        }
        // Five columns in order: a time as a number, then four texts with nulls as empty strings.
        QReportAudit.push_back(AuditRow{query.value(0).toDouble(), TextOf(query.value(1)),
                                        TextOf(query.value(2)), TextOf(query.value(3)),
                                        TextOf(query.value(4))});
    }
    if (query.lastError().isValid()) {
        AddMessage(mkDebug, "Report query failed: " + query.lastError().text());
        QReportAudit.clear();
        return false;
    }
    return true;
}

QString TReportDM::nominalFileName(const QString& mimeType) const {
    // The name is the translated title with the target's extension; the screen gets no name.
    switch (TargetOfMime(mimeType)) {
        case ReportTarget::Screen:
            return QString();
        case ReportTarget::Xhtml:
            return SafeFileName(ReportTitle + ".html");
        case ReportTarget::Xls:
            return SafeFileName(ReportTitle + ".xls");
        case ReportTarget::Pdf:
            break;
    }
    return SafeFileName(ReportTitle + ".pdf");
}

ReportDocument TReportDM::layOut(ReportLayout layout) const {
    switch (layout) {
        case ReportLayout::Rep_SensorsLog:
            return LayOutSensorsLog(*this);
        case ReportLayout::Rep_SensorsGraph:
            return LayOutSensorsGraph(*this);
        case ReportLayout::Rep_SensorsOnline:
            return LayOutSensorsOnline(*this);
        case ReportLayout::Rep_AuditTrail:
            return LayOutAuditTrail(*this);
        case ReportLayout::None:
            break;
    }
    return ReportDocument();
}

void TReportDM::ProduceReport(ReportLayout layout, const QString& mimeType, QIODevice* stream) {
    // Nothing is laid out or written for None or for the screen.
    if (layout == ReportLayout::None)
        return;
    const ReportTarget target = TargetOfMime(mimeType);
    if (target == ReportTarget::Screen)
        return;
    // The stream is checked before layout, so a missing target fails without building the
    // document.
    if (!stream || !stream->isWritable())
        throw ReportRunError(TranslateText("The report has nowhere to be written."));
    const ReportDocument document = layOut(layout);
    bool written = false;
    switch (target) {
        case ReportTarget::Xhtml:
            written = WriteXhtml(document, stream);
            break;
        case ReportTarget::Xls: {
            QString error;
            // The spreadsheet writer returns its own reason, which goes into the message; the
            // other writers only return success or failure, so their failure quotes the stream's
            // errorString.
            if (!WriteXls(document, stream, &error))
                throw ReportRunError(TranslateText("The report could not be written:") + " " + error);
            written = true;
            break;
        }
        case ReportTarget::Pdf:
        case ReportTarget::Screen:
            written = WritePdf(document, stream);
            break;
    }
    if (!written)
        throw ReportRunError(TranslateText("The report could not be written:") + " " + stream->errorString());
}
