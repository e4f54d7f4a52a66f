/*
 * Turns the rows a TReportDM has already loaded into laid-out documents for its four layouts: the
 * sensors log, the sensors graph, the online table and the audit trail. Each layout function
 * starts a document with NewDocument and builds a title band and a page header. It then adds
 * detail and group bands in row order to a BandFlow, and Finish adds the page footer and
 * paginates. The layouts only read the report's public fields (QSensors, RepParams, the row
 * vectors, GraphSlotIds, TableSensorsOnline). The log, graph and audit loops stop at the next row
 * once the run is cancelled.
 */
#include "core/reports/report_layouts.h"

#include <QHash>
#include <cmath>

#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/i18n/translate_text.h"
#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_text_wrap.h"

namespace {

// FormatNumber patterns: a positive section and a negative section separated by ";", both with
// thousands grouping and two decimals.
const char kTwoDecimals[] = "#,0.00;-#,0.00";
// The date form used for the day groups of the log and graph and for the online report's printing
// day.
const char kDateOfDay[] = "dd-mm-yyyy (ddd)";
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kShade(0xE4, 0xE4, 0xE4);
const QColor kRuleGrey(0x9A, 0x9A, 0x9A);
constexpr double kFooterHeight = 7;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;

// A column's left edge and width in the page's units; align is used for both its header caption
// and its cells.
struct Column {
    double x;
    double width;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    // Insets the cell half a unit on each side so neighbouring texts never touch. For example, x
    // 17 and width 30 give a rectangle from 17.5 to 46.5.
    QRectF at(double y, double height) const { return QRectF(x + 0.5, y, width - 1.0, height); }
};

QString DateText(DateTimeReal day) {
    return FormatDateTime("dd-mm-yyyy", DateTimeToQt(day));
}

// Builds a right-aligned number cell. It keeps the raw value and its decimal count on the item
// next to the formatted text. An absent value gives empty text and no number.
ReportItem Number(const Column& c, double y, double h, std::optional<double> value, const char* format,
                  int decimals, ReportFont font = {}) {
    ReportItem item = TextItem(c.at(y, h), value ? FormatNumber(format, *value) : QString(), font, kRight);
    item.number = value;
    item.decimals = decimals;
    return item;
}

// The title drawn twice, silver and then black half a millimetre up and to the left, in a framed box
// with a double rule below. The box is boxHeight high; the band adds the rules.
ReportBand TitleBand(const QString& title, double width, double boxHeight) {
    // The height adds 3.5 below the box so the two rules drawn at boxHeight + 1.0 and boxHeight +
    // 1.9 fit inside the band.
    ReportBand band;
    band.kind = BandKind::Title;
    band.height = boxHeight + 3.5;
    band.items.push_back(BoxItem(QRectF(0, 0, width, boxHeight), QColor(), 0.3));
    const ReportFont big{16, true, true};
    // The silver copy sits at (3.5, 1.8) and the black one at (3.0, 1.3), so the black text is 0.5
    // up and to the left and the silver shows as a shadow.
    ReportItem shadow = TextItem(QRectF(3.5, 1.8, width * 0.55, 8), title, big);
    shadow.color = kSilver;
    shadow.decoration = true;
    band.items.push_back(shadow);
    band.items.push_back(TextItem(QRectF(3.0, 1.3, width * 0.55, 8), title, big));
    band.items.push_back(LineItem(0, boxHeight + 1.0, width, boxHeight + 1.0, 0.3));
    band.items.push_back(LineItem(0, boxHeight + 1.9, width, boxHeight + 1.9, 0.3));
    return band;
}

// "Dates:" first "a" last, ending at the right edge.
void AddDates(ReportBand& band, double right, double y, const ParamsRow& params) {
    // Positions count back from right. With right = 100, the label spans 26 to 46, the first date
    // 47 to 69, "a" 69 to 75 and the last date 75 to 97.
    const ReportFont font{9};
    band.items.push_back(TextItem(QRectF(right - 74, y, 20, 5), TranslateText("Dates:"), {9, true}, kRight));
    band.items.push_back(TextItem(QRectF(right - 53, y, 22, 5), DateText(params.DATAINI), font, kCentre));
    band.items.push_back(TextItem(QRectF(right - 31, y, 6, 5), TranslateText("a"), font, kCentre));
    band.items.push_back(TextItem(QRectF(right - 25, y, 22, 5), DateText(params.DATAFIM), font, kCentre));
}

// One bold caption per column at the column's own alignment, shrunk to fit its cell, over a rule
// at 6 in a 6.5-high band.
ReportBand HeaderBand(const std::vector<std::pair<Column, QString>>& columns, double width) {
    ReportBand band;
    band.kind = BandKind::PageHeader;
    band.height = 6.5;
    const ReportFont font{8, true};
    for (const auto& [column, caption] : columns) {
        band.items.push_back(TextItem(column.at(0.5, 5), caption, font, column.align));
        band.items.back().shrinkToFit = true;
    }
    band.items.push_back(LineItem(0, 6, width, 6, 0.3));
    return band;
}

// Called once per page with that page's number and the page count. It shows the printing time at
// the left, the document caption in the centre and "Page n of m" at the right, above a thin grey
// rule.
ReportBand FooterBand(const ReportDocument& document, int page, int count) {
    ReportBand band;
    band.kind = BandKind::PageFooter;
    band.height = kFooterHeight;
    const double width = document.contentWidth();
    band.items.push_back(LineItem(0, 1.5, width, 1.5, 0.2, kRuleGrey));
    const ReportFont font{8};
    band.items.push_back(
        TextItem(QRectF(0, 2, 60, 5), FormatDateTime("dd-mm-yyyy hh:nn", document.printed), font));
    band.items.push_back(
        TextItem(QRectF(width / 2 - 50, 2, 100, 5), document.caption, {8, false, true}, kCentre));
    band.items.push_back(TextItem(QRectF(width - 60, 2, 60, 5),
                                  TranslateText("Page") + QStringLiteral(" %1 ").arg(page) +
                                      TranslateText("of") + QStringLiteral(" %1").arg(count),
                                  font, kRight));
    return band;
}

// The footer must be set before paginate so each page gets its own number and the total. The
// lambda reads document, so paginate has to run while this local is still in place, before it is
// moved out.
ReportDocument Finish(ReportDocument document, BandFlow& flow) {
    flow.setPageFooter(kFooterHeight,
                       [&document](int page, int count) { return FooterBand(document, page, count); });
    document.pages = flow.paginate();
    return document;
}

// printed is taken once here, so every page footer and the online title show the same moment.
ReportDocument NewDocument(const TReportDM& report, const char* caption, bool landscape) {
    ReportDocument document;
    document.title = report.ReportTitle;
    document.caption = TranslateText(caption);
    document.landscape = landscape;
    document.printed = Now();
    return document;
}

// Without a filled parameters row, the layouts use a default ParamsRow for the dates and the
// measures caption.
ParamsRow ParamsOf(const TReportDM& report) {
    return report.RepParams.value_or(ParamsRow{});
}

// The minute and day a row is shown and grouped under.
struct Moment {
    int day = -1;
    int minute = -1;
    DateTimeReal time = 0;
};

// No time gives day and minute -1, so DayText and MinuteText are empty, and consecutive rows with
// no time group together. The time is rounded to the minute first, so the fraction times 1440
// lands near a whole number. For example, 45000.5 gives minute 720, which is 12:00.
Moment MomentOf(std::optional<DateTimeReal> time) {
    if (!time)
        return {};
    const DateTimeReal t = NearestMinute(*time);
    return {WholeDay(t), int(std::lround((t - std::trunc(t)) * 1440)), t};
}

QString DayText(const Moment& m) {
    return m.day < 0 ? QString() : FormatDateTime(kDateOfDay, DateTimeToQt(m.time));
}

QString MinuteText(const Moment& m) {
    return m.day < 0 ? QString() : FormatDateTime("hh:nn", DateTimeToQt(m.time));
}

// A band of the given height with one horizontal line across its middle, from x to the width
// passed in. The closing rules pass w, so they run from their column to the right edge.
ReportBand Rule(BandKind kind, double x, double width, double height, double pen, QColor colour) {
    ReportBand band;
    band.kind = kind;
    band.height = height;
    band.items.push_back(LineItem(x, height / 2, width, height / 2, pen, colour));
    return band;
}

}  // namespace

// Serves report kinds 1 and 3. Rows are grouped by sensor, then by day, then by minute, and each
// group is closed with a rule.
ReportDocument LayOutSensorsLog(const TReportDM& report) {
    ReportDocument document = NewDocument(report, TranslatableText("Sensors Log"), false);
    const double w = document.contentWidth();
    const ParamsRow params = ParamsOf(report);
    // Kind 3 heads the count column "Frequency"; every other kind heads it "N. Measures".
    const QString titCntFreq =
        report.ReportKind == 3 ? TranslateText("Frequency") : TranslateText("N. Measures");

    // Columns, left to right.
    const Column cId{0, 15, kRight}, cSensor{17, 30}, cDate{47, 27}, cTime{74, 10}, cMeasure{84, 21},
        cMin{105, 17, kRight}, cAvg{122, 16, kRight}, cMax{138, 17, kRight}, cCnt{155, 20, kRight},
        cLimMin{175, 11, kRight}, cLimMax{186, w - 186, kRight};

    // Title: the report's name, the dates and measures at the right, the chosen sensors in three columns.
    const int sensorRows = int((report.QSensors.size() + 2) / 3);
    // sensorRows is the number of sensors divided by three, rounded up: 7 sensors give 3 rows. The
    // box is then 16 + 3 × 4.5 + 1.5 = 31 high, and with no sensors it is 17.5 high.
    const double boxHeight = std::max(16.0, 16.0 + sensorRows * 4.5 + 1.5);
    ReportBand title = TitleBand(report.ReportTitle, w, boxHeight);
    AddDates(title, w - 2, 1.5, params);
    title.items.push_back(TextItem(QRectF(w - 102, 7.5, 100, 5), params.MEASURES, {9}, kRight));
    // Names fill three equal columns row by row from y 16. Sensor i goes in column i % 3 and row i
    // / 3.
    const double third = (w - 6) / 3;
    for (size_t i = 0; i < report.QSensors.size(); ++i) {
        const double x = 3 + double(i % 3) * third;
        const double y = 16 + double(i / 3) * 4.5;
        title.items.push_back(
            TextItem(QRectF(x, y, third - 2, 4.5), report.QSensors[i].DESCANSI, {9, true, true}));
    }

    BandFlow flow(false);
    flow.setTitle(std::move(title));
    flow.setPageHeader(HeaderBand({{cId, TranslateText("Sensor ID")},
                                   {cSensor, TranslateText("Sensor")},
                                   {cDate, TranslateText("Date")},
                                   {cTime, TranslateText("Time")},
                                   {cMeasure, TranslateText("Measure")},
                                   {cMin, TranslateText("Value Min")},
                                   {cAvg, TranslateText("Value")},
                                   {cMax, TranslateText("Value Max")},
                                   {cCnt, titCntFreq},
                                   {cLimMin, TranslateText("Min.")},
                                   {cLimMax, TranslateText("Max.")}},
                                  w));

    const ReportFont detail{8};
    const double rowHeight = 4.2;
    // sensor and previous hold the last row's group keys; open is true once any detail band has
    // been added, so no rule is drawn before the first row.
    std::optional<qint32> sensor;
    Moment previous;
    bool open = false;
    auto closeTime = [&] { flow.add(Rule(BandKind::GroupFooter, cTime.x, w, 0.8, 0.1, kRuleGrey)); };
    auto closeDate = [&] { flow.add(Rule(BandKind::GroupFooter, cDate.x, w, 1.0, 0.25, Qt::black)); };
    for (const LogRow& row : report.QReportLog) {
        if (report.cancelled())
            break;
        const Moment moment = MomentOf(row.TIMEREAL);
        // Each level implies the ones below it: a new sensor forces a new date, and a new date
        // forces a new time. The time rule is therefore always added before the date rule.
        const bool newSensor = !sensor || *sensor != row.SENSORID;
        const bool newDate = newSensor || moment.day != previous.day;
        const bool newTime = newDate || moment.minute != previous.minute;
        if (open && newTime)
            closeTime();
        if (open && newDate)
            closeDate();
        // The sensor heading is a shaded bar kept with the band after it. It holds the id, the
        // name across to the count column and, when present, the frequency in the count column.
        if (newSensor) {
            ReportBand header;
            header.kind = BandKind::GroupHeader;
            header.height = 7;
            header.keepWithNext = true;
            header.items.push_back(BoxItem(QRectF(0, 0.8, w, 5.6), kShade, 0.1, kRuleGrey));
            ReportItem id = TextItem(cId.at(0.8, 5.6), QString::number(row.SENSORID), {10, true}, kRight);
            id.number = row.SENSORID;
            header.items.push_back(id);
            header.items.push_back(TextItem(QRectF(cSensor.x + 0.5, 0.8, cCnt.x - cSensor.x - 1, 5.6),
                                            row.DESCANSI, {10, true}));
            if (!row.FREQUENCY.isEmpty()) {
                ReportItem frequency = TextItem(cCnt.at(0.8, 5.6), row.FREQUENCY, detail, kRight);
                frequency.number = row.FREQUENCY.toDouble();
                header.items.push_back(frequency);
            }
            flow.add(std::move(header));
        }
        ReportBand band;
        band.kind = BandKind::Detail;
        band.height = rowHeight;
        const ReportItem date = TextItem(cDate.at(0, rowHeight), DayText(moment), detail);
        const ReportItem time = TextItem(cTime.at(0, rowHeight), MinuteText(moment), detail);
        (newDate ? band.items : band.pageTopItems).push_back(date);
        (newTime ? band.items : band.pageTopItems).push_back(time);
        band.items.push_back(TextItem(cMeasure.at(0, rowHeight), row.TIPODESC, detail));
        band.items.push_back(Number(cMin, 0, rowHeight, row.VALUE_MIN, kTwoDecimals, 2, detail));
        band.items.push_back(Number(cAvg, 0, rowHeight, row.VALUE_AVG, kTwoDecimals, 2, detail));
        band.items.push_back(Number(cMax, 0, rowHeight, row.VALUE_MAX, kTwoDecimals, 2, detail));
        // The count and the limits are taken as text as they come, with no numeric value attached.
        ReportItem cnt = TextItem(cCnt.at(0, rowHeight), row.CNT, detail, kRight);
        band.items.push_back(cnt);
        band.items.push_back(TextItem(cLimMin.at(0, rowHeight), row.LIM_MIN, detail, kRight));
        band.items.push_back(TextItem(cLimMax.at(0, rowHeight), row.LIM_MAX, detail, kRight));
        flow.add(std::move(band));
        sensor = row.SENSORID;
        previous = moment;
        open = true;
    }
    // The last group is closed only when there was at least one row.
    if (open) {
        closeTime();
        closeDate();
    }
    return Finish(std::move(document), flow);
}

// Landscape layout with one row per moment. Each of the graph slots holds a value and its count,
// and a chart of all slots closes the report.
ReportDocument LayOutSensorsGraph(const TReportDM& report) {
    ReportDocument document = NewDocument(report, TranslatableText("Sensors Graph"), true);
    const double w = document.contentWidth();
    const ParamsRow params = ParamsOf(report);
    const Column cDate{0, 27}, cTime{27, 10};
    const double slotsLeft = 37;
    // The slots share the width right of the date and time columns equally. For example, a content
    // width of 277 gives (277 − 37) / 10 = 24 per slot.
    const double slotWidth = (w - slotsLeft) / kGraphSlots;
    auto slotX = [&](int k) { return slotsLeft + k * slotWidth; };

    ReportBand title = TitleBand(TranslateText("Sensors Graph"), w, 16);
    AddDates(title, w - 2, 1.5, params);
    title.items.push_back(TextItem(QRectF(w - 102, 7.5, 100, 5), params.MEASURES, {9}, kRight));

    // Header column k names the sensor of slot k, so each column's heading is the sensor whose values
    // stand under it.
    QHash<qint32, QString> names;
    // Maps each chosen sensor's id to its name; when an id repeats, the later name replaces the
    // earlier.
    for (const SensorRow& s : report.QSensors)
        names.insert(s.SENSORID, s.DESCANSI);
    ReportBand header;
    header.kind = BandKind::PageHeader;
    header.height = 9.5;
    header.items.push_back(TextItem(cDate.at(4.5, 4.5), TranslateText("Date"), {8, true}));
    header.items.push_back(TextItem(cTime.at(4.5, 4.5), TranslateText("Time"), {8, true}));
    // An empty slot gets no caption or id, but its left rule is still drawn so the grid stays
    // whole.
    for (int k = 0; k < kGraphSlots; ++k) {
        const qint32 id = report.GraphSlotIds[size_t(k)];
        const QRectF cell(slotX(k) + 0.5, 0.3, slotWidth - 1, 4.2);
        if (id != kEmptySlotId) {
            header.items.push_back(TextItem(cell, names.value(id), {7, true}, kCentre));
            ReportItem idItem = TextItem(cell.translated(0, 4.3), QString::number(id), {7}, kCentre);
            idItem.number = id;
            header.items.push_back(idItem);
        }
        header.items.push_back(LineItem(slotX(k), 0, slotX(k), 9, 0.1, kRuleGrey));
    }
    header.items.push_back(LineItem(w, 0, w, 9, 0.1, kRuleGrey));
    header.items.push_back(LineItem(0, 9.2, w, 9.2, 0.3));

    BandFlow flow(true);
    flow.setTitle(std::move(title));
    flow.setPageHeader(std::move(header), true);

    const double rowHeight = 4;
    const ReportFont detail{8};
    Moment previous;
    bool open = false;
    auto closeTime = [&] { flow.add(Rule(BandKind::GroupFooter, cTime.x, w, 0.8, 0.1, kRuleGrey)); };
    auto closeDate = [&] { flow.add(Rule(BandKind::GroupFooter, 0, w, 1.0, 0.25, Qt::black)); };
    for (const GraphRow& row : report.QReportSensorGraph) {
        if (report.cancelled())
            break;
        const Moment moment = MomentOf(row.TIMEREAL);
        // There is no sensor level here: the first row, or any change of day, starts a date group,
        // and the date rule spans from the left edge.
        const bool newDate = !open || moment.day != previous.day;
        const bool newTime = newDate || moment.minute != previous.minute;
        if (open && newTime)
            closeTime();
        if (open && newDate)
            closeDate();
        ReportBand band;
        band.kind = BandKind::Detail;
        band.height = rowHeight;
        (newDate ? band.items : band.pageTopItems)
            .push_back(TextItem(cDate.at(0, rowHeight), DayText(moment), detail));
        (newTime ? band.items : band.pageTopItems)
            .push_back(TextItem(cTime.at(0, rowHeight), MinuteText(moment), detail));
        // Within a slot, the value takes the left 62% of the width and its count, in smaller grey
        // type, the right 38%. A null value or count leaves its cell empty.
        for (int k = 0; k < kGraphSlots; ++k) {
            const double x = slotX(k);
            const QVariant& v = row.v[size_t(k)];
            const QVariant& c = row.c[size_t(k)];
            band.items.push_back(Number(Column{x, slotWidth * 0.62}, 0, rowHeight,
                                        v.isNull() ? std::nullopt : std::optional(v.toDouble()), kTwoDecimals,
                                        2, detail));
            ReportItem count = TextItem(Column{x + slotWidth * 0.62, slotWidth * 0.38}.at(0, rowHeight),
                                        c.isNull() ? QString() : c.toString(), {7}, kRight);
            count.color = QColor(0x55, 0x55, 0x55);
            if (!c.isNull())
                count.number = c.toDouble();
            band.items.push_back(count);
            band.items.push_back(LineItem(x, 0, x, rowHeight, 0.1, kRuleGrey));
        }
        band.items.push_back(LineItem(w, 0, w, rowHeight, 0.1, kRuleGrey));
        flow.add(std::move(band));
        previous = moment;
        open = true;
    }
    if (open) {
        closeTime();
        closeDate();
    }

    // Summary: the measures over a chart of the ten slots, the chosen sensors framed at its right.
    static const QColor kColours[kGraphSlots] = {Qt::red,
                                                 QColor(0x00, 0x80, 0x00),
                                                 Qt::yellow,
                                                 Qt::blue,
                                                 QColor(0x80, 0x80, 0x80),
                                                 Qt::magenta,
                                                 QColor(0x00, 0x80, 0x80),
                                                 QColor(0x00, 0x00, 0x80),
                                                 QColor(0x80, 0x00, 0x00),
                                                 QColor(0x00, 0xFF, 0x00)};
    auto chart = std::make_shared<LineChartData>();
    // One series per slot, empty slots included, so series k always has colour k. Only non-null
    // values become points. A sensor with no name is titled by its id.
    for (int k = 0; k < kGraphSlots; ++k) {
        const qint32 id = report.GraphSlotIds[size_t(k)];
        ChartSeries series;
        series.colour = kColours[k];
        if (id != kEmptySlotId)
            series.title = names.value(id).isEmpty() ? QString::number(id) : names.value(id);
        for (const GraphRow& row : report.QReportSensorGraph) {
            if (!row.v[size_t(k)].isNull())
                series.points.emplace_back(row.TIMEREAL, row.v[size_t(k)].toDouble());
        }
        chart->series.push_back(std::move(series));
    }
    // The summary band holds the measures caption, the chart in the width left of a 55-wide box,
    // and the chosen sensors' names listed 4.5 apart inside that box.
    const double boxWidth = 55;
    const double chartHeight = 150;
    ReportBand summary;
    summary.kind = BandKind::Summary;
    summary.height = chartHeight + 9;
    summary.items.push_back(TextItem(QRectF(0, 1.5, w - boxWidth - 3, 5), params.MEASURES, {9, true}));
    ReportItem chartItem;
    chartItem.kind = ReportItem::Chart;
    chartItem.rect = QRectF(0, 7, w - boxWidth - 3, chartHeight);
    chartItem.chart = chart;
    summary.items.push_back(chartItem);
    summary.items.push_back(BoxItem(QRectF(w - boxWidth, 7, boxWidth, chartHeight), QColor(), 0.2));
    for (size_t i = 0; i < report.QSensors.size(); ++i) {
        summary.items.push_back(TextItem(QRectF(w - boxWidth + 2, 9 + double(i) * 4.5, boxWidth - 4, 4.5),
                                         report.QSensors[i].DESCANSI, {8}));
    }
    flow.add(std::move(summary));
    return Finish(std::move(document), flow);
}

// One plain band per row of the live table, in the snapshot's order, with no grouping. This loop
// does not check for cancellation.
ReportDocument LayOutSensorsOnline(const TReportDM& report) {
    ReportDocument document = NewDocument(report, TranslatableText("Sensors Online"), false);
    const double w = document.contentWidth();
    const Column cId{0, 20, kRight}, cSensor{20, 47}, cTime{67, 19, kCentre}, cRssi{86, 12, kRight},
        cBat{98, 21, kRight}, cTemp{119, 28, kRight}, cHum{147, 23, kRight}, cLight{170, w - 170, kRight};

    // The title shows only the printing day, taken from document.printed.
    ReportBand title = TitleBand(TranslateText("Sensors Online"), w, 12);
    // The day of printing: the live table holds times of day only.
    title.items.push_back(
        TextItem(QRectF(w - 62, 3.5, 60, 5), FormatDateTime(kDateOfDay, document.printed), {9}, kRight));
    BandFlow flow(false);
    flow.setTitle(std::move(title));
    flow.setPageHeader(HeaderBand({{cId, TranslateText("Sensor ID")},
                                   {cSensor, TranslateText("Sensor")},
                                   {cTime, TranslateText("Time")},
                                   {cRssi, TranslateText("RSSI")},
                                   {cBat, TranslateText("Battery (V)")},
                                   {cTemp, TranslateText("Temperature (ºC)")},
                                   {cHum, TranslateText("Humidity (%)")},
                                   {cLight, TranslateText("Light (lux)")}},
                                  w));
    const double rowHeight = 5;
    const ReportFont font{8};
    // Both an invalid and a null value count as absent, so the cell is left blank.
    auto number = [](const QVariant& v) {
        return v.isValid() && !v.isNull() ? std::optional(v.toDouble()) : std::nullopt;
    };
    for (const OnlineRow& row : report.TableSensorsOnline) {
        ReportBand band;
        band.kind = BandKind::Detail;
        band.height = rowHeight;
        ReportItem id = TextItem(cId.at(0, 4.5), row.SENSORID.toString(), font, kRight);
        id.number = number(row.SENSORID);
        band.items.push_back(id);
        band.items.push_back(TextItem(cSensor.at(0, 4.5), row.DESCANSI.toString(), font));
        // An invalid time leaves the cell empty; otherwise it is shown to the second.
        band.items.push_back(TextItem(
            cTime.at(0, 4.5),
            row.TIME.isValid() ? FormatDateTime("hh:nn:ss", DateTimeToQt(row.TIME.toDouble())) : QString(),
            font, kCentre));
        band.items.push_back(Number(cRssi, 0, 4.5, number(row.RSSI), "#,0;-#,0", 0, font));
        band.items.push_back(Number(cBat, 0, 4.5, number(row.BAT), kTwoDecimals, 2, font));
        band.items.push_back(Number(cTemp, 0, 4.5, number(row.TEMP), kTwoDecimals, 2, font));
        band.items.push_back(Number(cHum, 0, 4.5, number(row.HUM), "#,0.0;-#,0.0", 1, font));
        band.items.push_back(Number(cLight, 0, 4.5, number(row.LIGHT), "#,0;-#,0", 0, font));
        band.items.push_back(LineItem(0, 4.8, w, 4.8, 0.1, kRuleGrey));
        flow.add(std::move(band));
    }
    return Finish(std::move(document), flow);
}

// One band per audit row, tall enough for the longest wrapped cell.
ReportDocument LayOutAuditTrail(const TReportDM& report) {
    ReportDocument document = NewDocument(report, TranslatableText("Audit Trail"), false);
    const double w = document.contentWidth();
    const ParamsRow params = ParamsOf(report);
    const Column cTime{0, 31}, cUser{31, 22}, cWhat{53, 67}, cOld{120, 38}, cNew{158, w - 158};

    ReportBand title = TitleBand(report.ReportTitle, w, 12);
    AddDates(title, w - 2, 1.5, params);
    BandFlow flow(false);
    flow.setTitle(std::move(title));
    flow.setPageHeader(HeaderBand({{cTime, TranslateText("Time")},
                                   {cUser, TranslateText("User")},
                                   {cWhat, TranslateText("What")},
                                   {cOld, TranslateText("Old value")},
                                   {cNew, TranslateText("New value")}},
                                  w));

    // Every text whole: a long one takes as many lines as it needs and the row grows with it. Wrapped
    // columns keep a gap, so the end of one line never runs into the next column.
    const ReportFont font{8};
    const double lineHeight = 3.3;
    const double padding = 0.9;
    const double gap = 2.0;
    for (const AuditRow& row : report.QReportAudit) {
        if (report.cancelled())
            break;
        const std::pair<Column, QString> cells[] = {
            {cTime, FormatDateTime("dd-mm-yyyy hh:nn:ss", DateTimeToQt(row.DATAHORA))},
            {cUser, row.USERNAME},
            {cWhat, row.WHAT},
            {cOld, row.OLDVALUE},
            {cNew, row.NEWVALUE}};
        // Each cell is wrapped at its column's inner width minus the gap, and the row takes the
        // largest line count, never less than one.
        qsizetype lines = 1;
        for (const auto& [column, text] : cells) {
            const QRectF box = column.at(0, lineHeight).adjusted(0, 0, -gap, 0);
            lines = std::max(
                lines, WrapReportText(text, font.pointSize, font.bold, font.italic, box.width()).size());
        }
        ReportBand band;
        band.kind = BandKind::Detail;
        // For example, 3 lines give 3 × 3.3 + 0.9 = 10.8. The cells start padding / 2 down, so the
        // padding splits evenly above and below.
        band.height = double(lines) * lineHeight + padding;
        for (const auto& [column, text] : cells) {
            ReportItem item =
                TextItem(column.at(padding / 2, double(lines) * lineHeight).adjusted(0, 0, -gap, 0), text,
                         font, Qt::AlignLeft | Qt::AlignTop);
            item.wrap = true;
            band.items.push_back(item);
        }
        // The rule sits just inside the band's bottom edge so it is drawn within the band's own
        // height.
        band.items.push_back(LineItem(0, band.height - 0.05, w, band.height - 0.05, 0.1, kRuleGrey));
        flow.add(std::move(band));
    }
    return Finish(std::move(document), flow);
}
