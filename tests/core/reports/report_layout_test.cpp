/*
 * Checks how TReportDM lays filled-in rows out as a paged ReportDocument for four layouts: the
 * sensors log, the graph, the online table and the audit trail. Each test picks a report with
 * SelectReport and sets its row vectors and parameters directly, then calls layOut and inspects
 * the bands placed on each page. Texts and PageTexts reduce bands to their visible strings in item
 * order. Count tallies the bands of one kind on a page. Where a test installs a ManualClock
 * through ScopedClock, the printed time of issue is fixed, so checks such as "10-12-2025 08:30"
 * are exact.
 */
#include <gtest/gtest.h>
#include <QStringList>

#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_text_wrap.h"

namespace {

// The single day every log, graph and audit row belongs to, and the day both date parameters name.
const QDate kDay(2025, 12, 9);

// Keeps item order, which the tests that compare whole rows rely on. Non-text items and decoration
// texts are skipped, so only the strings a reader sees are compared.
QStringList Texts(const PlacedBand& placed) {
    QStringList texts;
    for (const ReportItem& item : placed.band.items) {
        if (item.kind == ReportItem::Text && !item.decoration)
            texts << item.text;
    }
    return texts;
}

// Concatenates the band texts in the order the bands sit on the page, so a contains() check covers
// the whole page.
QStringList PageTexts(const ReportPage& page) {
    QStringList texts;
    for (const PlacedBand& band : page.bands)
        texts << Texts(band);
    return texts;
}

// Counts the bands of one kind on a page; the tests use it to check that titles, headers, footers
// and summaries appear the expected number of times.
int Count(const ReportPage& page, BandKind kind) {
    return int(std::count_if(page.bands.begin(), page.bands.end(),
                             [kind](const PlacedBand& b) { return b.band.kind == kind; }));
}

// A log run's rows as the query would give them: every quarter hour of a day for one sensor and
// measure, values times 100 and times times 10000 cut to integers.
void FillLog(TReportDM& report, int quarters) {
    // Must come before the rows are built, since each row copies report.ReportTitle.
    report.SelectReport(1);
    report.RepParams = ParamsRow{DateFromQt(kDay), DateFromQt(kDay), "(Temperature)"};
    report.QSensors = {SensorRow{7, 4, "Estufa Norte", "Estufa Norte"}};
    for (int q = 0; q < quarters; ++q) {
        LogRow row;
        row.TITULO = report.ReportTitle;
        row.SENSORID = 7;
        row.DESCRIPTION = row.DESCANSI = "Estufa Norte";
        // t is a day-fraction datetime; q * 900 s steps a quarter hour, so q = 1 is 00:15 and q =
        // 41 is 10:15.
        const double t = DateTimeFromQt(QDateTime(kDay, QTime(0, 0).addSecs(q * 900)));
        // Keeping four decimals of a day keeps steps of 1/10000 day, which is 8.64 s. This can put
        // the stored time a few seconds before the quarter hour, and the final checks expect the
        // layout still to print that quarter's minute.
        row.DATAHORA = qint64(t * 10000);
        row.TIMEREAL = double(qint64(t * 10000)) / 10000;
        row.DATA = WholeDay(*row.TIMEREAL);
        row.TIPO = 0;
        row.TIPODESC = "Temperature";
        // Row q carries 20 + q/100, so the first row prints "20.00" and each later row rises by
        // 0.01.
        row.VALUE_MIN = row.VALUE_AVG = row.VALUE_MAX = 20 + q / 100.0;
        row.CNT = "12";
        row.LIM_MIN = "-10.0";
        row.LIM_MAX = "40.0";
        row.TITCNTFREQ = "N. Measures";
        report.QReportLog.push_back(row);
    }
}

TEST(ReportLayout, LogPagesCarryTitleOnceHeadersFootersAndTheirTimes) {
    ManualClock clock(QDateTime(QDate(2025, 12, 10), QTime(8, 30)));
    ScopedClock scoped(clock);
    TReportDM report("/nonexistent/none.sq3");
    // 96 quarters make the whole day, which is more than fits on one page; the assertion below
    // relies on that.
    FillLog(report, 96);
    const ReportDocument document = report.layOut(ReportLayout::Rep_SensorsLog);
    ASSERT_GE(document.pages.size(), 2u);
    EXPECT_FALSE(document.landscape);
    const int count = int(document.pages.size());
    // The footer band's top edge: the page's long side minus the margin minus 7. Every other band
    // must end above it, and the 1e-6 allows for rounding in summed heights.
    const double footerTop = kA4Long - kPageMargin - 7;
    for (int n = 0; n < count; ++n) {
        const ReportPage& page = document.pages[size_t(n)];
        // The title band is printed on the first page only, while each page gets exactly one page
        // header and one footer.
        EXPECT_EQ(Count(page, BandKind::Title), n == 0 ? 1 : 0);
        EXPECT_EQ(Count(page, BandKind::PageHeader), 1);
        EXPECT_EQ(Count(page, BandKind::PageFooter), 1);
        const QStringList texts = PageTexts(page);
        // "Page n of count" needs the total page count, so the footers must be filled after
        // pagination ends.
        EXPECT_TRUE(texts.contains(QStringLiteral("Page %1 of %2").arg(n + 1).arg(count))) << n;
        EXPECT_TRUE(texts.contains("10-12-2025 08:30"));
        EXPECT_TRUE(texts.contains("Sensors Log"));
        for (const PlacedBand& b : page.bands) {
            if (b.band.kind != BandKind::PageFooter)
                EXPECT_LE(b.top + b.band.height, footerTop + 1e-6);
        }
        // Every page names the day and time of its first line, though the groups print them once.
        auto first = std::find_if(page.bands.begin(), page.bands.end(),
                                  [](const PlacedBand& b) { return b.band.kind == BandKind::Detail; });
        ASSERT_NE(first, page.bands.end());
        // The first detail band of each page must repeat the day, even on pages that continue a
        // group begun earlier.
        EXPECT_TRUE(Texts(*first).contains(FormatDateTime("dd-mm-yyyy (ddd)", QDateTime(kDay, QTime()))));
        // A group header is never the last thing on a page.
        const auto last = std::find_if(page.bands.rbegin(), page.bands.rend(), [](const PlacedBand& b) {
            return b.band.kind != BandKind::PageFooter;
        });
        EXPECT_NE(last->band.kind, BandKind::GroupHeader);
    }
    const QStringList first = PageTexts(document.pages[0]);
    for (const char* text : {"Dates:", "09-12-2025", "a", "(Temperature)", "Estufa Norte", "Sensor ID",
                             "N. Measures", "Value Min", "20.00", "-10.0"})
        EXPECT_TRUE(first.contains(text)) << text;
    // Times reach the layout cut to 8.64 s; each quarter hour shows as the minute that was saved.
    EXPECT_TRUE(first.contains("00:15"));
    // The row for 10:15 (q = 41) can fall on either of the first two pages depending on band
    // heights, so both are accepted.
    EXPECT_TRUE(first.contains("10:15") || PageTexts(document.pages[1]).contains("10:15"));
    EXPECT_FALSE(first.contains("00:14"));
}

// The graph's column headings follow GraphSlotIds, not the order of QSensors. Slot 0 holds sensor
// 7, so "Estufa Norte" leads even though it is listed second.
TEST(ReportLayout, GraphHeadsColumnsBySlotAndChartsTenSeries) {
    TReportDM report("/nonexistent/none.sq3");
    report.SelectReport(2);
    report.RepParams = ParamsRow{DateFromQt(kDay), DateFromQt(kDay), "(Temperature)"};
    report.QSensors = {SensorRow{3, 3, "Armazém", "Armazém"},
                       SensorRow{7, 4, "Estufa Norte", "Estufa Norte"}};
    // Every slot starts empty, so only slots 0 and 1 name sensors.
    report.GraphSlotIds.fill(kEmptySlotId);
    report.GraphSlotIds[0] = 7;
    report.GraphSlotIds[1] = 3;
    for (int h = 0; h < 4; ++h) {
        GraphRow row;
        row.ttime = row.TIMEREAL = DateTimeFromQt(QDateTime(kDay, QTime(h, 0)));
        row.v[0] = 20.0 + h;
        row.c[0] = 4;
        // At h = 2 slot 1 has no value, which is why series 1 below has three points while series
        // 0 has four.
        if (h != 2)
            row.v[1] = 10.0 - h;
        report.QReportSensorGraph.push_back(row);
    }
    const ReportDocument document = report.layOut(ReportLayout::Rep_SensorsGraph);
    EXPECT_TRUE(document.landscape);
    const ReportPage& page = document.pages[0];
    const auto header = std::find_if(page.bands.begin(), page.bands.end(),
                                     [](const PlacedBand& b) { return b.band.kind == BandKind::PageHeader; });
    ASSERT_NE(header, page.bands.end());
    EXPECT_EQ(Texts(*header), QStringList({"Date", "Time", "Estufa Norte", "7", "Armazém", "3"}));
    // Scans every page and keeps the last chart item found, because the chart's page changes once
    // the data grows.
    const ReportItem* chart = nullptr;
    for (const ReportPage& p : document.pages) {
        for (const PlacedBand& b : p.bands) {
            for (const ReportItem& item : b.band.items) {
                if (item.kind == ReportItem::Chart)
                    chart = &item;
            }
        }
    }
    ASSERT_TRUE(chart && chart->chart);
    // There are ten series, one per slot, even though only two slots are filled. An empty slot
    // gives a series with an empty title, as series[5] shows.
    ASSERT_EQ(chart->chart->series.size(), 10u);
    EXPECT_EQ(chart->chart->series[0].title, "Estufa Norte");
    EXPECT_EQ(chart->chart->series[0].points.size(), 4u);
    EXPECT_EQ(chart->chart->series[1].points.size(), 3u);  // an empty value is no point
    // Colours belong to slot positions: red for the first and pure green for the tenth.
    EXPECT_EQ(chart->chart->series[0].colour, QColor(Qt::red));
    EXPECT_EQ(chart->chart->series[9].colour, QColor(0, 255, 0));
    EXPECT_TRUE(chart->chart->series[5].title.isEmpty());
    // "23.00" is slot 0's value at h = 3 (20 + 3), printed with two decimals in the table.
    EXPECT_TRUE(PageTexts(page).contains("23.00"));

    // With enough rows the chart gets a page of its own, without the column headers.
    for (int m = 0; m < 200; ++m) {
        GraphRow row;
        row.ttime = row.TIMEREAL = DateTimeFromQt(QDateTime(kDay, QTime(4, 0).addSecs(m * 60)));
        row.v[0] = 1.0;
        report.QReportSensorGraph.push_back(row);
    }
    const ReportDocument long_ = report.layOut(ReportLayout::Rep_SensorsGraph);
    const ReportPage& last = long_.pages.back();
    EXPECT_EQ(Count(last, BandKind::Summary), 1);
    EXPECT_EQ(Count(last, BandKind::Detail), 0);
    EXPECT_EQ(Count(last, BandKind::PageHeader), 0);
    EXPECT_EQ(Count(long_.pages[1], BandKind::PageHeader), 1);
}

// With no online rows the layout still gives a single page with the column headings and a date
// line taken from the clock.
TEST(ReportLayout, OnlineRowsInTableOrderWithTheirFormats) {
    ManualClock clock(QDateTime(QDate(2025, 12, 10), QTime(8, 30)));
    ScopedClock scoped(clock);
    TReportDM report("/nonexistent/none.sq3");
    report.SelectReport(4);
    const ReportDocument empty = report.layOut(ReportLayout::Rep_SensorsOnline);
    ASSERT_EQ(empty.pages.size(), 1u);
    EXPECT_EQ(Count(empty.pages[0], BandKind::Detail), 0);
    const QStringList blank = PageTexts(empty.pages[0]);
    for (const char* text : {"Sensors Online", "Sensor ID", "Sensor", "Time", "RSSI", "Battery (V)",
                             "Temperature (ºC)", "Humidity (%)", "Light (lux)", "Page 1 of 1"})
        EXPECT_TRUE(blank.contains(text)) << text;
    EXPECT_TRUE(blank.contains(FormatDateTime("dd-mm-yyyy (ddd)", clock.currentDateTime())));

    // The time is a day fraction: (10·3600 + 14·60 + 5)/86400 prints as "10:14:05". The QVariant()
    // entries are nulls and must print as empty strings, not zeros.
    report.TableSensorsOnline = {
        OnlineRow{12, "Câmara fria", (10 * 3600 + 14 * 60 + 5) / 86400.0, 41, 3.049, -18.255, 91.04, 1234},
        OnlineRow{7, "Estufa Norte", QVariant(), QVariant(), QVariant(), 21.5, QVariant(), QVariant()},
    };
    const ReportDocument document = report.layOut(ReportLayout::Rep_SensorsOnline);
    std::vector<QStringList> rows;
    for (const PlacedBand& b : document.pages[0].bands) {
        if (b.band.kind == BandKind::Detail)
            rows.push_back(Texts(b));
    }
    ASSERT_EQ(rows.size(), 2u);
    // Expected numbers are built with FormatNumber itself, so the check follows its separators.
    // Battery and temperature use two decimals, humidity one, and light none.
    EXPECT_EQ(rows[0],
              QStringList({"12", "Câmara fria", "10:14:05", "41", FormatNumber("#,0.00;-#,0.00", 3.049),
                           FormatNumber("#,0.00;-#,0.00", -18.255), FormatNumber("#,0.0;-#,0.0", 91.04),
                           FormatNumber("#,0;-#,0", 1234)}));
    EXPECT_EQ(rows[1],
              QStringList({"7", "Estufa Norte", "", "", "", FormatNumber("#,0.00;-#,0.00", 21.5), "", ""}));
}

TEST(ReportLayout, AuditTrailWrapsLongTextsInsteadOfCuttingThem) {
    ManualClock clock(QDateTime(QDate(2025, 12, 10), QTime(8, 30)));
    ScopedClock scoped(clock);
    TReportDM report("/nonexistent/none.sq3");
    report.SelectReport(kAuditTrailReport);
    report.RepParams = ParamsRow{DateFromQt(kDay), DateFromQt(kDay), QString()};
    // The phone list has no spaces, so wrapping must break it inside a word rather than cut it
    // off.
    const QString phones = "+351910000001,+351910000002,+351910000003,+351910000004,+351910000005";
    const QString longWhat =
        "Sensor \"Câmara frigorífica de vacinas do piso dois, lado nascente\" (12): Temperature Max";
    const DateTimeReal t = DateTimeFromQt(QDateTime(kDay, QTime(9, 41, 30)));
    report.QReportAudit = {AuditRow{t, "ana", "Setting SMS_SENDSMS", "No", "Yes"},
                           AuditRow{t + 0.001, "maria.silva", longWhat, "", phones}};
    const ReportDocument document = report.layOut(ReportLayout::Rep_AuditTrail);
    ASSERT_EQ(document.pages.size(), 1u);
    const QStringList texts = PageTexts(document.pages[0]);
    for (const char* text : {"Audit Trail", "Time", "User", "What", "Old value", "New value", "Page 1 of 1"})
        EXPECT_TRUE(texts.contains(text)) << text;

    std::vector<const PlacedBand*> rows;
    for (const PlacedBand& b : document.pages[0].bands) {
        if (b.band.kind == BandKind::Detail)
            rows.push_back(&b);
    }
    ASSERT_EQ(rows.size(), 2u);
    // The audit time prints with seconds, in the "dd-mm-yyyy hh:mm:ss" form.
    EXPECT_EQ(Texts(*rows[0]),
              QStringList({"09-12-2025 09:41:30", "ana", "Setting SMS_SENDSMS", "No", "Yes"}));
    // The long texts stand whole in their items and the row is as tall as their lines.
    EXPECT_EQ(Texts(*rows[1]).mid(2), QStringList({longWhat, "", phones}));
    for (const ReportItem& item : rows[1]->band.items) {
        if (item.kind != ReportItem::Text)
            continue;
        EXPECT_TRUE(item.wrap);
        const QStringList lines = WrapReportText(item.text, item.font.pointSize, item.font.bold,
                                                 item.font.italic, item.rect.width());
        // Joining with spaces and then removing all spaces compares the text regardless of where a
        // line was broken, whether at a space or inside a word.
        EXPECT_EQ(lines.join(' ').remove(' '), QString(item.text).remove(' '));
        // Each wrapped line is taken as 3.0 units tall, and the item's top plus its lines must fit
        // inside the row's band.
        EXPECT_LE(item.rect.top() + lines.size() * 3.0, rows[1]->band.height) << item.text.toStdString();
    }
    // Confirms the phone list really needs at least two lines at 8 pt and width 38, so the checks
    // above exercise wrapping.
    EXPECT_GE(WrapReportText(phones, 8, false, false, 38).size(), 2);
    EXPECT_GT(rows[1]->band.height, 2 * rows[0]->band.height);
    // The tall second row starts below the end of the first, so the rows do not overlap.
    EXPECT_GE(rows[1]->top, rows[0]->top + rows[0]->band.height);
}

}  // namespace
