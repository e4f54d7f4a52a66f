/*
 * Builds the input-form description that remote report clients display, and reads the sensor list
 * that fills that form. ParamsSensorList opens a readings connection of its own and turns any
 * database error into an RpcFault. Its result goes to ReportParamsDocument, which writes a
 * params/tab element holding date fields, a sensor list and a measure choice, depending on the
 * report id. Every label is translated and then escaped before it is written, and each param
 * carries its own position and size in the form.
 */
#include "core/rpc/report_params_document.h"

#include <QStringList>

#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"
#include "core/reports/report_engine.h"
#include "core/rpc/rpc_fault.h"
#include "core/store/readings_connection.h"
#include "core/store/sensor_list.h"

namespace {

// Qt's HTML escaping replaces <, >, & and the double quote, which is enough for XML character
// data; translated labels and sensor descriptions may contain any of them.
QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Both date fields sit on the same row (y 10) and differ only in x. At x 10 with width 120 the
// first field ends at 130, which leaves a gap before the second at 200. Like the measures field,
// each carries save true, while the sensor list does not.
void AddDateBlock(QStringList& lines, const char* name, const QString& label, int x) {
    lines << "<param>" << QStringLiteral("<name>%1</name>").arg(QLatin1String(name))
          << "<label>" + Escaped(label) + "</label>"
          << "<type>date</type>" << QStringLiteral("<x>%1</x>").arg(x) << "<y>10</y>"
          << "<w>120</w>"
          << "<h>20</h>"
          << "<save>true</save>"
          << "</param>";
}

void AddItem(QStringList& lines, qint32 id, const QString& text) {
    lines << "<item>" << QStringLiteral("<id>%1</id>").arg(id) << "<text>" + Escaped(text) + "</text>"
          << "</item>";
}

}  // namespace

QString ReportParamsDocument(qint32 reportId, const std::vector<ParamsSensorItem>& sensors) {
    QStringList lines;
    lines << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
          << "<params>"
          << "<tab>"
          << "<title>" + Escaped(TranslateText("Options")) + "</title>";
    // Report 4 gets a tab that holds only its title; every other id, the audit trail included,
    // gets the two dates.
    if (reportId != 4) {
        AddDateBlock(lines, "dataini", TranslateText("Initial date"), 10);
        AddDateBlock(lines, "datafim", TranslateText("End date"), 200);
    }
    // Sensors and measures are added for any id other than 4 and kAuditTrailReport, unknown ids
    // included.
    if (reportId != 4 && reportId != kAuditTrailReport) {
        lines << "<param>"
              << "<name>sensors</name>"
              << "<label>" + Escaped(TranslateText("Sensors")) + "</label>"
              << "<type>multiple</type>"
              << "<x>10</x>"
              << "<y>60</y>"
              << "<w>340</w>"
              << "<h>160</h>"
              << "<values>";
        // Items keep the order of the vector passed in; an empty vector still yields the sensors
        // param, with an empty values element.
        for (const ParamsSensorItem& sensor : sensors)
            AddItem(lines, sensor.sensorId, sensor.description);
        lines << "</values>"
              << "</param>";

        // Only report 1 allows several measures; its field is also 80 high instead of 20, so it
        // can show them as a list.
        const bool multiple = reportId == 1;
        lines << "<param>"
              << "<name>measures</name>"
              << "<label>" + Escaped(TranslateText("Measures")) + "</label>"
              << (multiple ? "<type>multiple</type>" : "<type>single</type>") << "<x>10</x>"
              << "<y>240</y>"
              << "<w>170</w>" << (multiple ? "<h>80</h>" : "<h>20</h>") << "<values>";
        // The ids are fixed values the client sends back, and they do not follow display order:
        // Humidity (2) is listed before Light (1).
        AddItem(lines, 0, TranslateText("Temperature"));
        AddItem(lines, 2, TranslateText("Humidity"));
        AddItem(lines, 1, TranslateText("Light"));
        lines << "</values>"
              << "<save>true</save>"
              << "</param>";
    }
    lines << "</tab>"
          << "</params>";
    // Joining with CR LF and then appending one more ends every line, the closing tag included,
    // with CR LF.
    return lines.join("\r\n") + "\r\n";
}

// Each call opens and closes its own connection. The error text is filled by whichever step fails,
// the open or the listing, and a failed open skips the listing. Any text left in error raises the
// fault instead of returning a partial list. An empty database gives an empty vector.
std::vector<ParamsSensorItem> ParamsSensorList() {
    std::vector<ParamsSensorItem> sensors;
    QString error;
    ReadingsConnection connection;
    if (connection.open(DatabasePath(), &error)) {
        if (const auto rows =
                ListSensors(connection.database(), SensorListOrder::ByDescription, std::nullopt, &error)) {
            for (const SensorListRow& row : *rows)
                sensors.push_back({row.sensorId, row.description});
        }
    }
    if (!error.isEmpty())
        throw RpcFault(kFaultMethod, error.toStdString());
    return sensors;
}
