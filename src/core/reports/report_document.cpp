/*
 * Builds report items and paginates bands into pages. Each item helper fills the fields of one
 * item kind. BandFlow collects a title, a page header, a footer maker and body bands through its
 * setters. paginate then lays them out top to bottom, in millimetres from the paper's top edge.
 * Placement is a single pass: each body band goes on the current page unless it, together with the
 * bands it must keep with, would pass the footer line. The footers are added last, once the page
 * count is known.
 */
#include "core/reports/report_document.h"

#include <algorithm>

ReportItem TextItem(const QRectF& rect, const QString& text, ReportFont font, Qt::Alignment align) {
    ReportItem item;
    item.kind = ReportItem::Text;
    item.rect = rect;
    item.text = text;
    item.font = font;
    item.align = align;
    return item;
}

ReportItem LineItem(double x1, double y1, double x2, double y2, double width, QColor colour) {
    ReportItem item;
    item.kind = ReportItem::Line;
    // A line is stored as the rectangle between its two ends, so the rectangle has a negative
    // width or height when the line runs left or up.
    item.rect = QRectF(QPointF(x1, y1), QPointF(x2, y2));
    item.penWidth = width;
    item.color = colour;
    return item;
}

ReportItem BoxItem(const QRectF& rect, QColor fill, double penWidth, QColor colour) {
    ReportItem item;
    item.kind = ReportItem::Box;
    item.rect = rect;
    item.fill = fill;
    item.penWidth = penWidth;
    item.color = colour;
    return item;
}

BandFlow::BandFlow(bool landscape) : landscape_(landscape) {}

void BandFlow::setTitle(ReportBand band) {
    title_ = std::move(band);
}

void BandFlow::setPageHeader(ReportBand band, bool notOnSummaryPage) {
    pageHeader_ = std::move(band);
    headerNotOnSummaryPage_ = notOnSummaryPage;
}

void BandFlow::setPageFooter(double height, std::function<ReportBand(int, int)> make) {
    footerHeight_ = height;
    makeFooter_ = std::move(make);
}

void BandFlow::add(ReportBand band) {
    body_.push_back(std::move(band));
}

std::vector<ReportPage> BandFlow::paginate() const {
    const double paperHeight = landscape_ ? kA4Short : kA4Long;
    // bottom is where the footer starts; on portrait paper with a 10 mm footer it is 297 - 6.35 -
    // 10 = 280.65.
    const double bottom = paperHeight - kPageMargin - footerHeight_;
    std::vector<ReportPage> pages;
    double y = 0;
    bool bodyOnPage = false;

    // Puts a band at the running y and moves y down by its height. It always appends to the last
    // page, so newPage must run first.
    auto place = [&](const ReportBand& band) {
        pages.back().bands.push_back(PlacedBand{band, y});
        y += band.height;
    };
    auto newPage = [&] {
        pages.emplace_back();
        y = kPageMargin;
        bodyOnPage = false;
        // The title opens only the first page, above the page header.
        if (pages.size() == 1 && title_)
            place(*title_);
        if (pageHeader_)
            place(*pageHeader_);
    };

    newPage();
    for (size_t i = 0; i < body_.size(); ++i) {
        const ReportBand& band = body_[i];
        // needed counts the band plus each following band chained to it by keepWithNext: an 8 mm
        // header kept with a 5 mm line needs 13 mm. A chain stops at the last band.
        double needed = band.height;
        // A header goes with what follows it (its first line, or the next header of a nested group).
        for (size_t j = i; j < body_.size() && body_[j].keepWithNext && j + 1 < body_.size(); ++j)
            needed += body_[j + 1].height;
        // A page without body bands always takes the next band, even an oversized one, so a band
        // taller than the page cannot start empty pages without end; 1e-6 absorbs rounding in sums
        // of heights.
        if (bodyOnPage && y + needed > bottom + 1e-6)
            newPage();
        // The first body band on each page carries its pageTopItems, on the first page too; a copy
        // is placed so the stored band stays as it was for later pages.
        if (!bodyOnPage && !band.pageTopItems.empty()) {
            ReportBand opening = band;
            opening.items.insert(opening.items.end(), band.pageTopItems.begin(), band.pageTopItems.end());
            place(opening);
        } else {
            place(band);
        }
        bodyOnPage = true;
    }

    // A last page that holds only the summary (the graph's chart) goes without the column headers.
    if (headerNotOnSummaryPage_ && pageHeader_ && !pages.empty()) {
        ReportPage& last = pages.back();
        const bool onlySummary =
            std::none_of(last.bands.begin(), last.bands.end(),
                         [](const PlacedBand& b) {
                             return b.band.kind == BandKind::Detail || b.band.kind == BandKind::GroupHeader ||
                                    b.band.kind == BandKind::GroupFooter;
                         }) &&
            std::any_of(last.bands.begin(), last.bands.end(),
                        [](const PlacedBand& b) { return b.band.kind == BandKind::Summary; });
        // Removing the header moves every band placed after it up by the header's height, so the
        // summary starts where the header did.
        if (onlySummary) {
            auto header = std::find_if(last.bands.begin(), last.bands.end(), [](const PlacedBand& b) {
                return b.band.kind == BandKind::PageHeader;
            });
            if (header != last.bands.end()) {
                const double height = header->band.height;
                const auto at = last.bands.erase(header);
                for (auto it = at; it != last.bands.end(); ++it)
                    it->top -= height;
            }
        }
    }

    if (makeFooter_) {
        const int count = int(pages.size());
        // Footers are made only now, when count is final, and each sits at bottom, the line the
        // body stopped at.
        for (int n = 0; n < count; ++n)
            pages[size_t(n)].bands.push_back(PlacedBand{makeFooter_(n + 1, count), bottom});
    }
    return pages;
}
