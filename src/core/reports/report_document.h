#pragma once

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/reports/line_chart.h"

// A laid-out report: pages of bands, each band a list of items placed in millimetres. Every output
// (PDF, screen, XHTML, spreadsheet) is written from the same document.

enum class BandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

struct ReportFont {
    double pointSize = 8;
    bool bold = false;
    bool italic = false;
};

struct ReportItem {
    enum Kind { Text, Line, Box, Chart };
    Kind kind = Text;
    QRectF rect;  // millimetres from the band's top-left; a Line runs from its top-left to its bottom-right
    QString text;
    ReportFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QColor color = Qt::black;
    QColor fill;            // Box: invalid for none
    double penWidth = 0.2;  // Line and Box outline, millimetres; 0 for no outline
    // Drawn on paper only (the title's silver shadow): tabular outputs leave it out.
    bool decoration = false;
    // Text: broken into lines within the rectangle instead of cut short.
    bool wrap = false;
    // Text: set smaller (down to 70 %) rather than cut short when it does not fit, as column headings
    // in a longer language.
    bool shrinkToFit = false;
    // The number behind a text, for outputs that keep numbers as numbers.
    std::optional<double> number;
    int decimals = -1;
    std::shared_ptr<const LineChartData> chart;
};

ReportItem TextItem(const QRectF& rect, const QString& text, ReportFont font = {},
                    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
ReportItem LineItem(double x1, double y1, double x2, double y2, double width = 0.2,
                    QColor colour = Qt::black);
ReportItem BoxItem(const QRectF& rect, QColor fill, double penWidth = 0.2, QColor colour = Qt::black);

struct ReportBand {
    BandKind kind = BandKind::Detail;
    double height = 0;  // millimetres
    std::vector<ReportItem> items;
    // Added to the items when the band opens a page (a date or time that a group prints once, shown
    // again at the top of the next page).
    std::vector<ReportItem> pageTopItems;
    // Not left alone at the bottom of a page: a group header goes with its first line.
    bool keepWithNext = false;
};

struct PlacedBand {
    ReportBand band;
    double top = 0;  // millimetres from the top of the paper
};

struct ReportPage {
    std::vector<PlacedBand> bands;
};

inline constexpr double kPageMargin = 6.35;  // millimetres, every side
inline constexpr double kA4Short = 210.0;
inline constexpr double kA4Long = 297.0;

struct ReportDocument {
    QString title;    // the report's translated name
    QString caption;  // the layout's footer caption
    bool landscape = false;
    QDateTime printed;
    std::vector<ReportPage> pages;

    QSizeF paperSize() const { return landscape ? QSizeF(kA4Long, kA4Short) : QSizeF(kA4Short, kA4Long); }
    // The printable area's width.
    double contentWidth() const { return paperSize().width() - 2 * kPageMargin; }
};

// Paginates bands: the title on the first page, the page header on every page (optionally not on a last
// page that holds only the summary), the body bands in order, and the page footer, made once the page
// count is known, at the foot of every page.
class BandFlow {
  public:
    explicit BandFlow(bool landscape);

    void setTitle(ReportBand band);
    void setPageHeader(ReportBand band, bool notOnSummaryPage = false);
    // The footer of page n (from 1) of count; every footer must have the same height.
    void setPageFooter(double height, std::function<ReportBand(int page, int count)> make);
    void add(ReportBand band);

    std::vector<ReportPage> paginate() const;

  private:
    bool landscape_;
    std::optional<ReportBand> title_;
    std::optional<ReportBand> pageHeader_;
    bool headerNotOnSummaryPage_ = false;
    double footerHeight_ = 0;
    std::function<ReportBand(int, int)> makeFooter_;
    std::vector<ReportBand> body_;
};
