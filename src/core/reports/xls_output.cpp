/*
 * Turns a laid-out report into a workbook with a single sheet. WriteXls makes two passes over all
 * pages. The first pass collects the rounded left edges of the texts in page-header, group-header
 * and detail bands; these edges become the sheet's columns and set their widths. The second pass
 * splits each band into lines with Lines and places each text in the column its left edge falls
 * in. The cells go into an XlsWorkbook, whose toBytes builds the file that is written to the
 * device at the end.
 */
#include "core/reports/xls_output.h"

#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/i18n/translate_text.h"
#include "core/reports/report_document.h"
#include "core/reports/xls_writer.h"

namespace {

// These match the writer's limits. Checking rows here gives the caller a message about the report
// as a whole rather than about one refused cell.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// About the width of a character of Excel's default font, in millimetres.
constexpr double kMmPerCharacter = 1.9;

// Snaps a position to the nearest half millimetre, so edges that differ only by layout noise
// become one column: 12.3 becomes 12.5 and 12.2 becomes 12.0.
double Rounded(double mm) {
    return std::round(mm * 2) / 2;
}

// Only these band kinds feed the column starts; texts of other kinds that are written still use
// the columns these define.
bool Tabular(BandKind kind) {
    return kind == BandKind::PageHeader || kind == BandKind::GroupHeader || kind == BandKind::Detail;
}

// The texts of a band, a line at a time from the top: items that share their height on the page share
// a line, unless they overlap side by side.
std::vector<std::vector<const ReportItem*>> Lines(const ReportBand& band) {
    // Decorations and empty texts are left out, so a line holds only texts with content.
    std::vector<const ReportItem*> texts;
    for (const ReportItem& item : band.items) {
        if (item.kind == ReportItem::Text && !item.decoration && !item.text.isEmpty())
            texts.push_back(&item);
    }
    // Orders by top with a 0.05 mm tolerance; the stable sort keeps band order for items that sit
    // almost level.
    std::stable_sort(texts.begin(), texts.end(), [](const ReportItem* a, const ReportItem* b) {
        return a->rect.top() < b->rect.top() - 0.05;
    });
    std::vector<std::vector<const ReportItem*>> lines;
    std::vector<std::pair<double, double>> spans;
    for (const ReportItem* item : texts) {
        size_t home = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            // Same line when the vertical extents overlap by more than 0.3 mm; a line's span grows
            // as items join it. With a line spanning 10 to 14, an item from 13.6 to 18 joins (13.6
            // < 13.7), one from 13.8 does not.
            const bool sameHeight =
                item->rect.top() < spans[i].second - 0.3 && item->rect.bottom() > spans[i].first + 0.3;
            // An item that overlaps any text already on the line horizontally by more than 0.05 mm
            // looks further or starts a new line, so stacked texts never share a row.
            const bool free = std::none_of(lines[i].begin(), lines[i].end(), [&](const ReportItem* other) {
                return item->rect.left() < other->rect.right() - 0.05 &&
                       item->rect.right() > other->rect.left() + 0.05;
            });
            if (sameHeight && free) {
                home = i;
                break;
            }
        }
        if (home == lines.size()) {
            lines.emplace_back();
            spans.emplace_back(item->rect.top(), item->rect.bottom());
        }
        lines[home].push_back(item);
        spans[home].first = std::min(spans[home].first, item->rect.top());
        spans[home].second = std::max(spans[home].second, item->rect.bottom());
    }
    // Left to right, the order in which WriteXls hands out columns.
    for (auto& line : lines) {
        std::sort(line.begin(), line.end(),
                  [](const ReportItem* a, const ReportItem* b) { return a->rect.left() < b->rect.left(); });
    }
    return lines;
}

}  // namespace

bool WriteXls(const ReportDocument& document, QIODevice* stream, QString* error) {
    // The sheet's columns are where the table's texts begin on the page: headings and lines share them.
    std::set<double> starts;
    for (const ReportPage& page : document.pages) {
        for (const PlacedBand& placed : page.bands) {
            if (!Tabular(placed.band.kind))
                continue;
            for (const ReportItem& item : placed.band.items) {
                if (item.kind == ReportItem::Text && !item.decoration)
                    starts.insert(Rounded(item.rect.left()));
            }
        }
    }
    // With no tabular text at all, every text falls into one column starting at 0.
    if (starts.empty())
        starts.insert(0.0);
    const std::vector<double> columns(starts.begin(), starts.end());
    // Index of the last column starting at or before the rounded edge; an edge left of every start
    // maps to column 0. With starts 0, 20 and 45, a text at 30 goes to column 1.
    auto columnOf = [&](double left) {
        const auto at = std::upper_bound(columns.begin(), columns.end(), Rounded(left) + 1e-6);
        return std::max(0, int(at - columns.begin()) - 1);
    };

    XlsWorkbook book;
    const int sheet = book.addSheet(document.title.isEmpty() ? QStringLiteral("Report") : document.title);
    for (size_t c = 0; c < columns.size() && c < size_t(kMaxColumns); ++c) {
        // A column reaches to the next start, the last one to the content width: with starts 0 and
        // 19 the first is 19 mm, which is 10 characters, and no width goes below 4.
        const double width = (c + 1 < columns.size() ? columns[c + 1] : document.contentWidth()) - columns[c];
        book.setColumnWidth(sheet, int(c), std::max(4.0, width / kMmPerCharacter));
    }
    int row = 0;
    bool headerWritten = false;
    for (const ReportPage& page : document.pages) {
        for (const PlacedBand& placed : page.bands) {
            const ReportBand& band = placed.band;
            // A sheet has no pages: the headings once, no footers.
            if (band.kind == BandKind::PageFooter || (band.kind == BandKind::PageHeader && headerWritten))
                continue;
            // This becomes true at the first page-header band, so every later page-header band, on
            // the same page or any other, is skipped.
            headerWritten = headerWritten || band.kind == BandKind::PageHeader;
            for (const auto& line : Lines(band)) {
                if (row >= kMaxRows) {
                    *error = TranslateText("The report has more lines than a spreadsheet holds (65,536).");
                    return false;
                }
                int next = 0;
                for (const ReportItem* item : line) {
                    // next keeps the texts of one line in distinct, rising columns: a text that
                    // maps to the same column as the one before is pushed one column right, and
                    // texts past the last column are dropped.
                    const int col = std::max(columnOf(item->rect.left()), next);
                    if (col >= kMaxColumns)
                        break;
                    XlsWorkbook::CellStyle style;
                    // Headings are always bold, whatever their font says.
                    style.bold = item->font.bold || band.kind == BandKind::PageHeader;
                    // A text that carries its number is stored as that number with its decimals;
                    // other texts go through setCell, which still stores number-like text as a
                    // number.
                    if (item->number) {
                        style.decimals = item->decimals;
                        book.setNumber(sheet, row, col, *item->number, style);
                    } else {
                        book.setCell(sheet, row, col, item->text, style);
                    }
                    next = col + 1;
                }
                ++row;
            }
        }
    }
    // Empty when the workbook refused a cell, such as a text longer than 32,767 characters.
    const QByteArray bytes = book.toBytes();
    if (bytes.isEmpty()) {
        *error = TranslateText("The spreadsheet could not be made.");
        return false;
    }
    if (stream->write(bytes) != bytes.size()) {
        *error = stream->errorString();
        return false;
    }
    return true;
}
