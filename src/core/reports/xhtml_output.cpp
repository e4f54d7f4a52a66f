/*
 * Writes a laid-out ReportDocument as one XHTML 1.0 Strict file. Each page is a styled div, and
 * each band inside it is a table. Text and chart items become cells, grouped into rows by vertical
 * overlap and into columns by the items' left and right edges, rounded to 0.1 mm. Boxes and long
 * horizontal lines become the table's background and borders. Charts are drawn into PNG images at
 * 150 dpi and embedded as base64 data.
 */
#include "core/reports/xhtml_output.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <set>

#include "core/reports/report_document.h"

namespace {

constexpr double kChartDpi = 150;
// The size of most texts, set once in the style sheet.
constexpr double kDefaultPoints = 8;

// A single column needs no colspan attribute.
QString Span(int columns) {
    return columns == 1 ? QString() : QString(" colspan=\"%1\"").arg(columns);
}

QString Escaped(const QString& text) {
    QString out = text.toHtmlEscaped();
    return out;
}

// Negative sizes become 0. Example: 12.34 becomes "12.3mm".
QString Mm(double value) {
    return QString::number(std::max(0.0, value), 'f', 1) + "mm";
}

QString ColourName(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

// Example: an 80 mm wide chart at 150 dpi (about 5.91 px/mm) becomes ceil(472.4) = 473 pixels.
QString ChartImage(const ReportItem& item) {
    const double pxPerMm = kChartDpi / 25.4;
    QImage image(int(std::ceil(item.rect.width() * pxPerMm)), int(std::ceil(item.rect.height() * pxPerMm)),
                 QImage::Format_RGB32);
    // Dots per metre at 150 dpi: 150 / 0.0254 ≈ 5906.
    image.setDotsPerMeterX(int(std::lround(kChartDpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(kChartDpi / 0.0254)));
    image.fill(Qt::white);
    {
        // The painter lives only in this block, so painting is finished before the image is saved.
        QPainter painter(&image);
        PaintLineChart(painter, *item.chart, QRectF(QPointF(0, 0), QSizeF(image.size())), pxPerMm);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The img tag is given the chart's size in millimetres, so it shows at paper size whatever its
    // pixel count.
    return "<img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) +
           "\" alt=\"chart\" style=\"width:" + Mm(item.rect.width()) + ";height:" + Mm(item.rect.height()) +
           "\" />";
}

// One cell of a table row, with its horizontal extent clamped to the band width.
struct Cell {
    const ReportItem* item;
    double left, right;
};

// One table row. Its top and bottom grow to cover every cell placed in it.
struct Line {
    double top, bottom;
    std::vector<Cell> cells;
};

QString BandClass(BandKind kind) {
    switch (kind) {
        case BandKind::Title:
            return "title";
        case BandKind::PageHeader:
            return "pageheader";
        case BandKind::GroupHeader:
            return "groupheader";
        case BandKind::Detail:
            return "detail";
        case BandKind::GroupFooter:
            return "groupfooter";
        case BandKind::Summary:
            return "summary";
        case BandKind::PageFooter:
            return "pagefooter";
    }
    // Fallback for a value not listed in the switch.
    return "band";
}

// One band as a table: its texts and charts are the cells, laid in lines from top to bottom; shading,
// frames and horizontal rules become the table's background and borders.
void WriteBand(QStringList& out, const ReportBand& band, double width) {
    QStringList style{"width:" + Mm(width)};
    int rulesBelow = 0, rulesAbove = 0;
    QColor ruleColour = Qt::black;
    std::vector<Line> lines;
    std::vector<const ReportItem*> cells;
    for (const ReportItem& item : band.items) {
        // Items marked as decoration are not written to the XHTML.
        if (item.decoration)
            continue;
        switch (item.kind) {
            case ReportItem::Box:
                // Box styles are added after the width in item order, so when several boxes set
                // the same property the later one takes effect in CSS.
                if (item.fill.isValid())
                    style << "background-color:" + ColourName(item.fill);
                if (item.penWidth > 0)
                    style << "border:" + Mm(item.penWidth) + " solid " + ColourName(item.color);
                break;
            case ReportItem::Line:
                // Only a nearly flat line wider than a third of the band counts as a rule. It goes
                // below when it starts past the top third of the band height, otherwise above.
                // Example: in a band 6 mm high, a line at 5 mm is a bottom rule.
                if (std::abs(item.rect.height()) < 0.01 && item.rect.width() > width / 3) {
                    (item.rect.top() > band.height / 3 ? rulesBelow : rulesAbove)++;
                    ruleColour = item.color;
                }
                break;
            case ReportItem::Text:
            case ReportItem::Chart:
                cells.push_back(&item);
                break;
        }
    }
    // Two or more rules below make a 0.8 mm double border, and one makes a 0.3 mm solid border.
    // Whatever their count, rules above make a single 0.2 mm border. The colour is that of the
    // last rule seen.
    if (rulesBelow > 0)
        style << QString("border-bottom:%1 %2 %3")
                     .arg(rulesBelow > 1 ? "0.8mm" : "0.3mm", rulesBelow > 1 ? "double" : "solid",
                          ColourName(ruleColour));
    if (rulesAbove > 0)
        style << "border-top:0.2mm solid " + ColourName(ruleColour);

    // Items whose tops differ by no more than 0.05 mm count as level and are sorted left to right.
    // The stable sort keeps the item order among ties.
    std::stable_sort(cells.begin(), cells.end(), [](const ReportItem* a, const ReportItem* b) {
        return a->rect.top() < b->rect.top() - 0.05 ||
               (std::abs(a->rect.top() - b->rect.top()) <= 0.05 && a->rect.left() < b->rect.left());
    });
    for (const ReportItem* item : cells) {
        const double left = std::clamp(item->rect.left(), 0.0, width);
        const double right = std::clamp(item->rect.right(), left, width);
        Line* home = nullptr;
        for (Line& line : lines) {
            // An item joins the first existing row it overlaps vertically by more than 0.3 mm, as
            // long as it overlaps none of that row's cells horizontally. Example: items 2.0–6.0 mm
            // and 2.1–5.9 mm high, at 0–30 mm and 30–60 mm across, share one row.
            const bool sameBand =
                item->rect.top() < line.bottom - 0.3 && item->rect.bottom() > line.top + 0.3;
            const bool free = std::none_of(line.cells.begin(), line.cells.end(), [&](const Cell& c) {
                return left < c.right - 0.05 && right > c.left + 0.05;
            });
            if (sameBand && free) {
                home = &line;
                break;
            }
        }
        // With no matching row, a new row starts with this item's extent.
        if (!home) {
            lines.push_back(Line{item->rect.top(), item->rect.bottom(), {}});
            home = &lines.back();
        }
        home->top = std::min(home->top, item->rect.top());
        home->bottom = std::max(home->bottom, item->rect.bottom());
        home->cells.push_back(Cell{item, left, right});
    }

    // The column edges: 0, the band width, and every cell's left and right, each rounded to 0.1
    // mm. The set removes duplicates and keeps them in order.
    std::set<double> edges{0.0, std::round(width * 10) / 10};
    for (const Line& line : lines) {
        for (const Cell& c : line.cells) {
            edges.insert(std::round(c.left * 10) / 10);
            edges.insert(std::round(c.right * 10) / 10);
        }
    }
    const std::vector<double> cuts(edges.begin(), edges.end());
    auto index = [&](double x) {
        // Finds the column edge equal to the rounded position. The -1e-6 stops floating-point
        // noise from pushing the match one edge to the right.
        return int(std::lower_bound(cuts.begin(), cuts.end(), std::round(x * 10) / 10 - 1e-6) - cuts.begin());
    };

    out << QString("<table class=\"band %1\" cellspacing=\"0\" cellpadding=\"0\" style=\"%2\">")
               .arg(BandClass(band.kind), style.join(';'));
    out << "<colgroup>";
    for (size_t i = 1; i < cuts.size(); ++i)
        out << "<col style=\"width:" + Mm(cuts[i] - cuts[i - 1]) + "\" />";
    out << "</colgroup>";
    const int columns = int(cuts.size()) - 1;
    // A band with no cells still gets one empty row at its own height, so its space is kept.
    if (lines.empty()) {
        out << QString("<tr style=\"height:%1\"><td%2></td></tr>").arg(Mm(band.height), Span(columns));
    }
    for (Line& line : lines) {
        // Cells are written from left to right, because each cell's columns start where the
        // previous cell ended.
        std::sort(line.cells.begin(), line.cells.end(),
                  [](const Cell& a, const Cell& b) { return a.left < b.left; });
        QString row = QString("<tr style=\"height:%1\">").arg(Mm(line.bottom - line.top));
        int at = 0;
        for (const Cell& c : line.cells) {
            // Every cell spans at least one column, even when its left and right round to the same
            // edge.
            const int from = index(c.left), to = std::max(index(c.right), from + 1);
            // Columns skipped since the previous cell are filled with one empty spanning cell.
            if (from > at)
                row += "<td" + Span(from - at) + "></td>";
            const ReportItem& item = *c.item;
            QStringList cellStyle;
            QString content;
            if (item.kind == ReportItem::Chart && item.chart) {
                content = ChartImage(item);
            } else {
                // The style sheet already sets 8 pt, so only other sizes need their own font-size.
                if (item.font.pointSize != kDefaultPoints)
                    cellStyle << "font-size:" + QString::number(item.font.pointSize) + "pt";
                if (item.font.bold)
                    cellStyle << "font-weight:bold";
                if (item.font.italic)
                    cellStyle << "font-style:italic";
                if (item.color != Qt::black)
                    cellStyle << "color:" + ColourName(item.color);
                // A wrapped text is shown whole, on as many lines as it takes.
                if (item.wrap)
                    cellStyle << "white-space:normal"
                              << "overflow-wrap:anywhere"
                              << "vertical-align:top";
                if (item.align & Qt::AlignRight)
                    cellStyle << "text-align:right";
                else if (item.align & Qt::AlignHCenter)
                    cellStyle << "text-align:center";
                content = Escaped(item.text);
            }
            row += "<td" + Span(to - from) +
                   (cellStyle.isEmpty() ? QString() : " style=\"" + cellStyle.join(';') + "\"") + ">" +
                   content + "</td>";
            at = to;
        }
        // Pads the row with one empty cell so every row spans all the columns.
        if (at < columns)
            row += "<td" + Span(columns - at) + "></td>";
        out << row + "</tr>";
    }
    out << "</table>";
}

}  // namespace

bool WriteXhtml(const ReportDocument& document, QIODevice* stream) {
    // Every band table and page div uses the document's content width. The page margin is added as
    // the div's padding.
    const double width = document.contentWidth();
    QStringList out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        << "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
        << "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">"
        << "<head>"
        << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
        << "<title>" + Escaped(document.title) + "</title>"
        << "<style type=\"text/css\">"
        << "body { font-family: 'Liberation Sans', Arial, Helvetica, sans-serif; background: #f0f0f0; }"
        << QString(
               ".page { background: #ffffff; width: %1; padding: %2; margin: 5mm auto; "
               "page-break-after: always; }")
               .arg(Mm(width), Mm(kPageMargin))
        << "table.band { border-collapse: collapse; table-layout: fixed; }"
        << "table.band td { padding: 0 0.5mm; white-space: nowrap; overflow: hidden; vertical-align: middle; "
           "font-size: 8pt; }"
        << "table.summary td, table.title td { vertical-align: top; }"
        << "</style>"
        << "</head>"
        << "<body>";
    for (size_t n = 0; n < document.pages.size(); ++n) {
        // Page ids start at 1. The page-break-after rule in the style sheet starts a new sheet for
        // each page when printed.
        out << QString("<div class=\"page\" id=\"page%1\">").arg(n + 1);
        for (const PlacedBand& placed : document.pages[n].bands)
            WriteBand(out, placed.band, width);
        out << "</div>";
    }
    out << "</body>"
        << "</html>";
    const QByteArray bytes = out.join('\n').toUtf8() + '\n';
    // Returns true only when every byte was written to the stream.
    return stream->write(bytes) == bytes.size();
}
