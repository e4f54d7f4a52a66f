/*
 * Builds an Excel 97 workbook in memory and serialises it. addSheet and the set calls record typed
 * cells and column widths per sheet through put, which stores the first limit breach in
 * outOfRange_; after that, it ignores every later cell, and toBytes and save refuse to produce a
 * file. toBytes sorts each sheet's cells and keeps the last write per place, then numbers the
 * distinct texts into one shared string table. It writes each sheet's record stream, then the
 * workbook globals, then patches each sheet's offset into its BOUNDSHEET record. Finally it wraps
 * the result in an OLE2 compound document.
 */
#include "core/reports/xls_writer.h"

#include "core/foundation/safe_file.h"
#include "core/i18n/translate_text.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// put checks every cell against these limits before storing it.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr int kMaxTextLength = 32767;  // characters in one cell
constexpr int kMaxRecordData = 8224;   // bytes of data in one record; more goes into CONTINUE records
constexpr int kMaxDecimals = 6;

// Record types.
constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kCodepage = 0x0042;
constexpr quint16 kWindow1 = 0x003D;
constexpr quint16 kFont = 0x0031;
constexpr quint16 kFormat = 0x041E;
constexpr quint16 kXf = 0x00E0;
constexpr quint16 kStyle = 0x0293;
constexpr quint16 kBoundsheet = 0x0085;
constexpr quint16 kSst = 0x00FC;
constexpr quint16 kContinue = 0x003C;
constexpr quint16 kExtsst = 0x00FF;
constexpr quint16 kColinfo = 0x007D;
constexpr quint16 kDimensions = 0x0200;
constexpr quint16 kLabelSst = 0x00FD;
constexpr quint16 kNumber = 0x0203;
constexpr quint16 kWindow2 = 0x023E;

constexpr int kBoldFont = 5;  // font index 4 does not exist in the format: the fifth FONT record is 5
// One custom format per fixed decimal count: 0 decimals is 164 and 6 decimals is 170.
constexpr int kFirstCustomFormat = 164;
constexpr int kFirstCellXf = 16;  // after the 15 style XFs and the default cell XF

// Cell XF for a style: regular then bold, each as General followed by 0..6 fixed decimals.
int cellXf(const XlsWorkbook::CellStyle& style) {
    // Decimals outside -1..6 are clamped. Regular General is XF 16. A bold cell with 2 decimals is
    // 16 + 8 + 2 + 1 = 27, which matches the XF loop in toBytes: bold XFs start at 24, with
    // General first.
    const int decimals = std::clamp(style.decimals, -1, kMaxDecimals);
    return kFirstCellXf + (style.bold ? kMaxDecimals + 2 : 0) + decimals + 1;
}

// Appends little-endian values to a referenced array, so the array must outlive it; each call
// returns the object so writes chain.
class Bytes {
  public:
    explicit Bytes(QByteArray& out) : out_(out) {}
    Bytes& u8(quint8 v) {
        out_.append(char(v));
        return *this;
    }
    Bytes& u16(quint16 v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(quint32 v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The raw IEEE-754 bits, low 32 bits first, which makes the double little-endian as a whole.
    Bytes& f64(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(quint32(bits)).u32(quint32(bits >> 32));
    }
    Bytes& zeros(int n) {
        out_.append(n, '\0');
        return *this;
    }

  private:
    QByteArray& out_;
};

// Decides whether a text can use the one-byte form: every character must be at most U+00FF.
bool fitsLatin1(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// Characters in the format's two encodings: one byte each when every character fits, UTF-16 otherwise.
void appendCharacters(QByteArray& out, const QString& text, qsizetype from, qsizetype count, bool wide) {
    Bytes bytes(out);
    for (qsizetype i = from; i < from + count; ++i) {
        if (wide)
            bytes.u16(text.at(i).unicode());
        else
            bytes.u8(quint8(text.at(i).unicode()));
    }
}

// A string with an 8-bit (font and sheet names) or 16-bit (formats) character count.
void appendString(QByteArray& out, const QString& text, bool shortCount) {
    // The count is in characters, not bytes. "Arial" with a short count takes 7 bytes: count 5,
    // flag 0, then five one-byte characters.
    const bool wide = !fitsLatin1(text);
    if (shortCount)
        Bytes(out).u8(quint8(text.size()));
    else
        Bytes(out).u16(quint16(text.size()));
    Bytes(out).u8(wide ? 0x01 : 0x00);
    appendCharacters(out, text, 0, text.size(), wide);
}

// Four-byte header of type and data length, then the data; callers keep the data within
// kMaxRecordData.
void appendRecord(QByteArray& stream, quint16 type, const QByteArray& data) {
    Bytes(stream).u16(type).u16(quint16(data.size()));
    stream.append(data);
}

// kind is 0x0005 for the workbook globals and 0x0010 for a worksheet, as the calls in toBytes use
// it.
void appendBof(QByteArray& stream, quint16 kind) {
    QByteArray data;
    // BIFF8, build and year of Excel 97, no file history, lowest version that saved it: BIFF8.
    Bytes(data).u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06);
    appendRecord(stream, kBof, data);
}

void appendFont(QByteArray& stream, bool bold) {
    QByteArray data;
    // 10 pt, the bold flag (redundant with the weight, but readers look at it), automatic colour, weight,
    // no escapement or underline, Swiss family, ANSI.
    Bytes(data)
        .u16(200)
        .u16(bold ? 0x0001 : 0)
        .u16(0x7FFF)
        .u16(bold ? 700 : 400)
        .u16(0)
        .u8(0)
        .u8(2)
        .u8(0)
        .u8(0);
    appendString(data, QStringLiteral("Arial"), true);
    appendRecord(stream, kFont, data);
}

// font is a FONT index and format a FORMAT code; style chooses between a style XF and a cell XF
// that uses the Normal style.
void appendXf(QByteArray& stream, int font, int format, bool style) {
    QByteArray data;
    Bytes(data)
        .u16(quint16(font))
        .u16(quint16(format))
        .u16(style ? 0xFFF5 : 0x0001)  // locked; a style XF has no parent, a cell XF has the Normal style
        .u8(0x20)                      // general alignment, bottom
        .u8(0)
        .u8(0)
        .u8(style ? 0x00 : 0xFC)  // a cell XF states its own number format, font and the rest
        .u32(0)
        .u32(0)
        .u16(0x20C0);  // pattern colours: system window text and background
    appendRecord(stream, kXf, data);
}

// 3 gives "0.000", 0 gives "0".
QString decimalsFormat(int decimals) {
    return decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, QChar('0'));
}

// Name of sheet `index` (0-based) as Excel shows it: 31 characters at most, none of : \ / ? * [ ],
// not empty, no apostrophe at either end.
QString validSheetName(const QString& wanted, int index) {
    static const QRegularExpression forbidden(QStringLiteral("[:\\\\/?*\\[\\]]"));
    QString name = wanted;
    name.replace(forbidden, QStringLiteral("_"));
    name = name.left(31);
    while (name.startsWith('\'') || name.endsWith('\''))
        name = name.startsWith('\'') ? name.mid(1) : name.chopped(1);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Sheet%1").arg(index + 1);
    return name;
}

// One EXTSST entry: where a string starts, both as a position in the whole workbook stream and as
// an offset within its record counting the 4-byte header.
struct SstBucket {
    quint32 streamPosition;
    quint16 recordOffset;
};

// The shared string table from `base` on in the workbook stream: SST then CONTINUE records, every string
// starting whole (its count and flags never split) and a split string resuming with its flags byte.
QByteArray sharedStrings(const QStringList& strings, quint32 totalReferences, qsizetype base, int perBucket,
                         QVector<SstBucket>* buckets) {
    // records collects the finished records; data is the record being filled. Its first record is
    // SST and, after the first flush, every later one is CONTINUE.
    QByteArray records;
    QByteArray data;
    quint16 type = kSst;
    Bytes(data).u32(totalReferences).u32(quint32(strings.size()));
    auto flush = [&] {
        appendRecord(records, type, data);
        data.clear();
        type = kContinue;
    };
    for (qsizetype i = 0; i < strings.size(); ++i) {
        const QString& text = strings.at(i);
        const bool wide = !fitsLatin1(text);
        const int charSize = wide ? 2 : 1;
        // A string starts only when its count, flags and first character fit; otherwise the record
        // is closed first. An empty string needs only its 3 header bytes.
        if (data.size() + 3 + (text.isEmpty() ? 0 : charSize) > kMaxRecordData)
            flush();
        // Every perBucket-th string is indexed; the +4 skips the header of the record it lands in.
        if (i % perBucket == 0)
            buckets->append({quint32(base + records.size() + 4 + data.size()), quint16(4 + data.size())});
        Bytes(data).u16(quint16(text.size())).u8(wide ? 0x01 : 0x00);
        qsizetype done = 0;
        for (;;) {
            // Fills the record with as many whole characters as fit. A wide string of 5000
            // starting at data size 8 puts 4106 characters in the SST (8223 bytes) and the other
            // 894 in a CONTINUE after its flag byte.
            const qsizetype count =
                std::min<qsizetype>((kMaxRecordData - data.size()) / charSize, text.size() - done);
            appendCharacters(data, text, done, count, wide);
            done += count;
            if (done == text.size())
                break;
            flush();
            Bytes(data).u8(wide ? 0x01 : 0x00);
        }
    }
    // The last record is always written, so an empty table still yields an SST with its two
    // counts.
    flush();
    return records;
}

// The workbook stream in an OLE2 compound document: 512-byte sectors holding the stream, one directory
// sector, the FAT and, past 109 FAT sectors, the DIFAT sectors that list the rest.
QByteArray compoundDocument(QByteArray stream) {
    constexpr quint32 kFreeSector = 0xFFFFFFFF;
    constexpr quint32 kEndOfChain = 0xFFFFFFFE;
    constexpr quint32 kFatSector = 0xFFFFFFFD;
    constexpr quint32 kDifatSector = 0xFFFFFFFC;
    constexpr quint32 kNoStream = 0xFFFFFFFF;
    constexpr int kSectorSize = 512;
    constexpr int kPerSector = kSectorSize / 4;
    constexpr int kHeaderFatEntries = 109;

    // A smaller stream would belong in the mini stream; padding it is simpler and as valid.
    if (stream.size() < 4096)
        stream.append(4096 - stream.size(), '\0');
    const quint32 streamSectors = quint32((stream.size() + kSectorSize - 1) / kSectorSize);
    // Rounds the stream up to whole sectors, so each FAT entry covers exactly one full sector.
    stream.append(qsizetype(streamSectors) * kSectorSize - stream.size(), '\0');

    quint32 fatSectors = 0;
    quint32 difatSectors = 0;
    // The FAT has to map its own sectors and the DIFAT's, so the counts are recomputed until they
    // stop changing. A 4096-byte stream takes 8 sectors plus the directory; that is 9 sectors,
    // which need one FAT sector, and 10 still need one.
    for (;;) {
        const quint32 total = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 fat = (total + kPerSector - 1) / kPerSector;
        // The header lists 109 FAT sectors; each DIFAT sector lists 127 more and uses its last
        // slot to chain to the next.
        const quint32 difat =
            fat > kHeaderFatEntries ? (fat - kHeaderFatEntries + kPerSector - 2) / (kPerSector - 1) : 0;
        if (fat == fatSectors && difat == difatSectors)
            break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const quint32 directorySector = streamSectors;
    const quint32 firstFatSector = directorySector + 1;
    const quint32 firstDifatSector = firstFatSector + fatSectors;

    // Sized to whole FAT sectors, so its unused tail stays free and the FAT fills its sectors
    // exactly.
    QVector<quint32> fat(qsizetype(fatSectors) * kPerSector, kFreeSector);
    // The stream is one contiguous chain: each sector points to the next, the last ends it.
    for (quint32 s = 0; s < streamSectors; ++s)
        fat[s] = s + 1 < streamSectors ? s + 1 : kEndOfChain;
    fat[directorySector] = kEndOfChain;
    for (quint32 s = 0; s < fatSectors; ++s)
        fat[firstFatSector + s] = kFatSector;
    for (quint32 s = 0; s < difatSectors; ++s)
        fat[firstDifatSector + s] = kDifatSector;

    QByteArray out;
    out.reserve(kSectorSize * (1 + streamSectors + 1 + fatSectors + difatSectors));
    Bytes bytes(out);
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.zeros(16).u16(0x003E).u16(0x0003).u16(0xFFFE).u16(9).u16(6).zeros(6);
    // Counts and start sectors of the FAT and the directory; 4096 is the size below which streams
    // would go to the mini stream, which this file does not use.
    bytes.u32(0).u32(fatSectors).u32(directorySector).u32(0).u32(4096).u32(kEndOfChain).u32(0);
    bytes.u32(difatSectors ? firstDifatSector : kEndOfChain).u32(difatSectors);
    // The header's slots name the first 109 FAT sectors; unused slots are free.
    for (quint32 i = 0; i < kHeaderFatEntries; ++i)
        bytes.u32(i < fatSectors ? firstFatSector + i : kFreeSector);

    out.append(stream);

    // One 128-byte directory entry. The name is UTF-16, padded to 64 bytes, with its length in
    // bytes including a terminator; siblings are none, and child links the root to the next entry.
    auto entry = [&](const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
        const qsizetype at = out.size();
        for (QChar c : name)
            bytes.u16(c.unicode());
        bytes.zeros(64 - int(out.size() - at));
        bytes.u16(name.isEmpty() ? 0 : quint16((name.size() + 1) * 2)).u8(type).u8(1);  // black
        bytes.u32(kNoStream).u32(kNoStream).u32(child).zeros(16).u32(0).zeros(16);
        bytes.u32(start).u32(size).u32(0);
    };
    // The root has child 1, the Workbook entry; the two empty entries fill the directory sector's
    // four slots.
    entry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    entry(QStringLiteral("Workbook"), 2, kNoStream, 0, quint32(stream.size()));
    entry(QString(), 0, kNoStream, 0, 0);
    entry(QString(), 0, kNoStream, 0, 0);

    for (quint32 v : fat)
        bytes.u32(v);

    // Each DIFAT sector lists the FAT sectors after those the header and earlier DIFAT sectors
    // named, then chains on or ends.
    for (quint32 d = 0; d < difatSectors; ++d) {
        for (int i = 0; i < kPerSector - 1; ++i) {
            const quint32 listed = kHeaderFatEntries + d * (kPerSector - 1) + i;
            bytes.u32(listed < fatSectors ? firstFatSector + listed : kFreeSector);
        }
        bytes.u32(d + 1 < difatSectors ? firstDifatSector + d + 1 : kEndOfChain);
    }
    return out;
}

}  // namespace

// Names compare without case. A second "Report" becomes "Report (2)", and the base is cut so the
// name with its suffix stays within 31 characters.
int XlsWorkbook::addSheet(const QString& name) {
    const int index = int(sheets_.size());
    const QString base = validSheetName(name, index);
    QString unique = base;
    auto taken = [this](const QString& candidate) {
        return std::any_of(sheets_.begin(), sheets_.end(), [&](const Sheet& s) {
            return s.name.compare(candidate, Qt::CaseInsensitive) == 0;
        });
    };
    for (int n = 2; taken(unique); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        unique = base.left(31 - suffix.size()) + suffix;
    }
    sheets_.append(Sheet{unique, {}, {}});
    return index;
}

QString XlsWorkbook::limitError() const {
    return outOfRange_;
}

// Only the first breach is kept: once outOfRange_ is set, every later cell is dropped, so toBytes
// never makes a partial file.
void XlsWorkbook::put(int sheet, Cell cell) {
    if (!outOfRange_.isEmpty())
        return;
    if (sheet < 0 || sheet >= sheets_.size()) {
        outOfRange_ = TranslateText("The workbook has no sheet %1").arg(sheet + 1);
        return;
    }
    if (cell.row < 0 || cell.row >= kMaxRows || cell.col < 0 || cell.col >= kMaxColumns) {
        outOfRange_ =
            TranslateText(
                "Row %1, column %2 of sheet %3 is beyond the Excel 97 limits (65,536 rows, 256 columns)")
                .arg(cell.row + 1)
                .arg(cell.col + 1)
                .arg(sheets_.at(sheet).name);
        return;
    }
    if (cell.isText && cell.text.size() > kMaxTextLength) {
        outOfRange_ = TranslateText("Row %1, column %2 of sheet %3 holds more than 32,767 characters")
                          .arg(cell.row + 1)
                          .arg(cell.col + 1)
                          .arg(sheets_.at(sheet).name);
        return;
    }
    sheets_[sheet].cells.append(std::move(cell));
}

// A non-empty text is a text cell; an empty one is a blank marker that toBytes uses to remove the
// cell.
void XlsWorkbook::setText(int sheet, int row, int col, const QString& text, CellStyle style) {
    // An empty text is an empty cell (and clears one written before).
    put(sheet, Cell{row, col, !text.isEmpty(), text.isEmpty(), 0, text, style});
}

void XlsWorkbook::setNumber(int sheet, int row, int col, double value, CellStyle style) {
    // The format has no infinity or NaN: such a value is kept as the text it prints as.
    if (!std::isfinite(value)) {
        // The text goes through setText, so it still faces the length check and keeps the style.
        setText(sheet, row, col, QString::number(value), style);
        return;
    }
    put(sheet, Cell{row, col, false, false, value, QString(), style});
}

void XlsWorkbook::setCell(int sheet, int row, int col, const QString& text, CellStyle style) {
    double value = 0;
    // The number form wins whenever the text matches; the style, decimals included, is kept either
    // way.
    if (readsAsNumber(text, &value))
        setNumber(sheet, row, col, value, style);
    else
        setText(sheet, row, col, text, style);
}

bool XlsWorkbook::readsAsNumber(const QString& text, double* value) {
    // Surrounding blanks are padding (fixed-width figures come right-aligned), not part of the value.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return false;
    trimmed.replace(',', '.');
    bool ok = false;
    const double parsed = trimmed.toDouble(&ok);
    // Digit strings too long for a double are rejected rather than stored as infinity.
    if (!ok || !std::isfinite(parsed))
        return false;
    if (value)
        *value = parsed;
    return true;
}

void XlsWorkbook::setColumnWidth(int sheet, int col, double characters) {
    if (sheet < 0 || sheet >= sheets_.size() || col < 0 || col >= kMaxColumns)
        return;
    sheets_[sheet].widths.append({col, std::clamp(characters, 0.0, 255.0)});
}

QByteArray XlsWorkbook::toBytes() const {
    if (!outOfRange_.isEmpty())
        return {};
    // Excel refuses a workbook without a sheet.
    const QVector<Sheet> sheets =
        sheets_.isEmpty() ? QVector<Sheet>{Sheet{QStringLiteral("Sheet1"), {}, {}}} : sheets_;

    // Cells in row order, the last write to a place winning; texts numbered in the shared string table.
    QVector<QVector<Cell>> sheetCells;
    QStringList strings;
    QHash<QString, quint32> stringIndex;
    quint32 textCells = 0;
    for (const Sheet& sheet : sheets) {
        QVector<Cell> cells = sheet.cells;
        // The stable sort keeps call order within one place, so the last entry of a run is the
        // latest write. After setText "a" then setText "" at one place, "a" is overwritten and the
        // blank is dropped, leaving the cell empty.
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        QVector<Cell> kept;
        kept.reserve(cells.size());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const bool overwritten =
                i + 1 < cells.size() && cells[i + 1].row == cells[i].row && cells[i + 1].col == cells[i].col;
            if (overwritten || cells[i].isBlank)
                continue;
            kept.append(cells[i]);
            if (cells[i].isText) {
                // textCells counts every text cell, and strings counts each distinct text once;
                // SST records both counts.
                ++textCells;
                if (!stringIndex.contains(cells[i].text)) {
                    stringIndex.insert(cells[i].text, quint32(strings.size()));
                    strings.append(cells[i].text);
                }
            }
        }
        sheetCells.append(kept);
    }

    // Sheet streams.
    QVector<QByteArray> sheetStreams;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        const QVector<Cell>& cells = sheetCells.at(s);
        QByteArray stream;
        appendBof(stream, 0x0010);

        QMap<int, double> widths;
        // The map keeps the last width per column, and in column order.
        for (const auto& [col, width] : sheets.at(s).widths)
            widths.insert(col, width);
        for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
            QByteArray data;
            Bytes(data)
                .u16(quint16(it.key()))
                .u16(quint16(it.key()))
                .u16(quint16(std::lround(it.value() * 256)));
            // 15 is the default cell XF written after the 15 style XFs.
            Bytes(data).u16(15).u16(0).u16(0);
            appendRecord(stream, kColinfo, data);
        }

        // The cells are sorted by row, so the row range comes from the ends, while columns need a
        // scan. Last row and column are stored one past the end, and an empty sheet gives all
        // zeros.
        int firstRow = 0, lastRow = -1, firstCol = 0, lastCol = -1;
        if (!cells.isEmpty()) {
            firstRow = cells.front().row;
            lastRow = cells.back().row;
            firstCol = kMaxColumns;
            for (const Cell& c : cells) {
                firstCol = std::min(firstCol, c.col);
                lastCol = std::max(lastCol, c.col);
            }
        }
        QByteArray dimensions;
        Bytes(dimensions)
            .u32(quint32(cells.isEmpty() ? 0 : firstRow))
            .u32(quint32(lastRow + 1))
            .u16(quint16(cells.isEmpty() ? 0 : firstCol))
            .u16(quint16(lastCol + 1))
            .u16(0);
        appendRecord(stream, kDimensions, dimensions);

        for (const Cell& c : cells) {
            QByteArray data;
            Bytes(data).u16(quint16(c.row)).u16(quint16(c.col)).u16(quint16(cellXf(c.style)));
            if (c.isText) {
                // The index of the text in the shared string table built above.
                Bytes(data).u32(stringIndex.value(c.text));
                appendRecord(stream, kLabelSst, data);
            } else {
                Bytes(data).f64(c.number);
                appendRecord(stream, kNumber, data);
            }
        }

        QByteArray window;
        // Grid, headers, zeros, automatic grid colour, outline symbols; the first sheet selected and shown.
        Bytes(window).u16(s == 0 ? 0x06B6 : 0x00B6).u16(0).u16(0).u32(64).u16(0).u16(0).u32(0);
        appendRecord(stream, kWindow2, window);
        appendRecord(stream, kEof, {});
        sheetStreams.append(stream);
    }

    // Workbook globals.
    QByteArray globals;
    appendBof(globals, 0x0005);
    {
        QByteArray data;
        Bytes(data).u16(1200);  // texts are UTF-16
        appendRecord(globals, kCodepage, data);
    }
    {
        QByteArray data;
        Bytes(data).u16(0x0168).u16(0x001E).u16(0x3A5C).u16(0x2328).u16(0x0038).u16(0).u16(0).u16(1).u16(
            0x0258);
        appendRecord(globals, kWindow1, data);
    }
    // The four regular fonts take indices 0 to 3, so the bold one is index 5 as kBoldFont says.
    for (int i = 0; i < 4; ++i)
        appendFont(globals, false);
    appendFont(globals, true);
    for (int d = 0; d <= kMaxDecimals; ++d) {
        QByteArray data;
        Bytes(data).u16(quint16(kFirstCustomFormat + d));
        appendString(data, decimalsFormat(d), false);
        appendRecord(globals, kFormat, data);
    }
    // XF order is 0..14 style, 15 default cell, 16..31 the cell XFs that cellXf counts on;
    // changing this order moves every cell's style.
    for (int i = 0; i < 15; ++i)
        appendXf(globals, 0, 0, true);
    appendXf(globals, 0, 0, false);
    for (int bold = 0; bold < 2; ++bold) {
        for (int d = -1; d <= kMaxDecimals; ++d)
            appendXf(globals, bold ? kBoldFont : 0, d < 0 ? 0 : kFirstCustomFormat + d, false);
    }
    {
        QByteArray data;
        Bytes(data).u16(0x8000).u8(0).u8(0xFF);  // the built-in Normal style on XF 0
        appendRecord(globals, kStyle, data);
    }
    // Each BOUNDSHEET gets a zero placeholder for its sheet's offset; the recorded position is its
    // first data byte, past the 4-byte header.
    QVector<qsizetype> sheetOffsetFields;
    for (const Sheet& sheet : sheets) {
        QByteArray data;
        Bytes(data).u32(0).u16(0);
        appendString(data, sheet.name, true);
        sheetOffsetFields.append(globals.size() + 4);
        appendRecord(globals, kBoundsheet, data);
    }
    {
        // Excel looks strings up through EXTSST buckets; it keeps at most 128 of them.
        const int perBucket = std::max<int>(8, int((strings.size() + 127) / 128));
        QVector<SstBucket> buckets;
        // Passing the current globals size makes bucket positions absolute, which holds because
        // the globals start the workbook stream.
        globals.append(sharedStrings(strings, textCells, globals.size(), perBucket, &buckets));
        QByteArray data;
        Bytes(data).u16(quint16(perBucket));
        for (const SstBucket& b : buckets)
            Bytes(data).u32(b.streamPosition).u16(b.recordOffset).u16(0);
        appendRecord(globals, kExtsst, data);
    }
    appendRecord(globals, kEof, {});

    QByteArray workbook = globals;
    for (qsizetype s = 0; s < sheetStreams.size(); ++s) {
        // Sheets follow the globals in order, and each placeholder gets its sheet's start, written
        // little-endian.
        const quint32 offset = quint32(workbook.size());
        for (int b = 0; b < 4; ++b)
            workbook[sheetOffsetFields.at(s) + b] = char((offset >> (8 * b)) & 0xFF);
        workbook.append(sheetStreams.at(s));
    }
    return compoundDocument(workbook);
}

// error may be null. A refused cell is reported before any file is touched, and the path is made
// absolute before writing.
bool XlsWorkbook::save(const QString& path, QString* error) const {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!limitError().isEmpty())
        return fail(limitError());
    QString reason;
    if (!WriteFileAtomically(QFileInfo(path).absoluteFilePath(), toBytes(), AtomicFileWriter::kDefaultMode,
                             &reason))
        return fail(reason);
    return true;
}
