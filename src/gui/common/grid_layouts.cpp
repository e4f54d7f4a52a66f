#include "gui/common/grid_layouts.h"

#include <QDataStream>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QIODevice>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QXmlStreamReader>

#include <exception>
#include <optional>
#include <vector>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/foundation/safe_file.h"
#include "core/i18n/translate_text.h"

namespace {

constexpr char kFileName[] = "Browser.xml";
constexpr char kRoot[] = "BROWSER";
constexpr char kLayout[] = "LAYOUT";
constexpr char kGridMode[] = "GRIDMODE";
constexpr char kGridHeight[] = "GRIDHEIGHT";
constexpr int kHeightWhenNotANumber = 100;
constexpr int kMimeLineLength = 76;

// "VGL" and the format's version; a blob of another format or version is not applied.
constexpr quint32 kLayoutMagic = 0x56474C01;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;
// Bounds a damaged or foreign blob before anything is allocated for it.
constexpr qint32 kMaxStoredColumns = 4096;
// The file nests three levels and holds a few kilobytes per grid; a file beyond these is not ours, and
// building a document of it could hold the window's start for minutes.
constexpr qint64 kMaxFileBytes = 4 << 20;
constexpr int kMaxNesting = 64;

struct StoredColumn {
    QString field;
    qint32 width = 0;
    bool hidden = false;
};

struct StoredLayout {
    std::vector<StoredColumn> columns;  // in visual order
    qint32 sortColumn = -1;             // index into columns; -1 for none
    qint32 sortOrder = Qt::AscendingOrder;
};

quint32 ElfHash(const QByteArray& bytes) {
    quint32 h = 0;
    for (const char c : bytes) {
        h = (h << 4) + static_cast<unsigned char>(c);
        const quint32 g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

QString EntryName(const QString& name) {
    return "GRID_" + QString::number(ElfHash(name.toUtf8()));
}

QString LayoutFilePath(const QString& fileName) {
    return fileName.isEmpty() ? GetSettingsDir() + kFileName : fileName;
}

QStringList FieldNames(const QTableView* grid) {
    QStringList names;
    const QAbstractItemModel* model = grid->model();
    if (!model)
        return names;
    const auto* sqlModel = qobject_cast<const QSqlQueryModel*>(model);
    const QSqlRecord record = sqlModel ? sqlModel->record() : QSqlRecord();
    for (int section = 0; section < model->columnCount(); ++section) {
        QString field = model->headerData(section, Qt::Horizontal, kGridFieldRole).toString();
        if (field.isEmpty() && section < record.count())
            field = record.fieldName(section);
        if (field.isEmpty())
            field = model->headerData(section, Qt::Horizontal).toString();
        names << field;
    }
    return names;
}

QByteArray SerializeLayout(const QTableView* grid) {
    const QHeaderView* header = grid->horizontalHeader();
    const QStringList names = FieldNames(grid);
    const int count = static_cast<int>(names.size());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kLayoutMagic << qint32(count);
    qint32 sortColumn = -1;
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header->logicalIndex(visual);
        // A hidden section reports width 0; its designed width is what it should come back with.
        out << names.value(logical) << qint32(header->sectionSize(logical))
            << header->isSectionHidden(logical);
        if (logical == header->sortIndicatorSection())
            sortColumn = visual;
    }
    out << sortColumn << qint32(header->sortIndicatorOrder());
    return bytes;
}

std::optional<StoredLayout> ParseLayout(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    qint32 count = 0;
    in >> magic >> count;
    if (in.status() != QDataStream::Ok || magic != kLayoutMagic || count < 0 || count > kMaxStoredColumns)
        return std::nullopt;
    StoredLayout layout;
    layout.columns.resize(count);
    for (StoredColumn& column : layout.columns)
        in >> column.field >> column.width >> column.hidden;
    in >> layout.sortColumn >> layout.sortOrder;
    if (in.status() != QDataStream::Ok || layout.sortColumn < -1 || layout.sortColumn >= count)
        return std::nullopt;
    return layout;
}

void ApplyLayout(QTableView* grid, const StoredLayout& layout) {
    QHeaderView* header = grid->horizontalHeader();
    const QStringList names = FieldNames(grid);
    const int count = static_cast<int>(names.size());
    std::vector<bool> matched(count, false);
    std::vector<int> logicalOfStored(layout.columns.size(), -1);
    std::vector<int> targetOrder;  // logical indexes in their new visual order

    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const StoredColumn& column = layout.columns[i];
        int logical = -1;
        for (int l = 0; l < count && logical < 0; ++l) {
            if (!matched[l] && names[l] == column.field)
                logical = l;
        }
        // The field is gone from the model: the stored column has nothing to apply to.
        if (logical < 0)
            continue;
        matched[logical] = true;
        logicalOfStored[i] = logical;
        targetOrder.push_back(logical);
        if (!column.hidden && column.width > 0)
            header->resizeSection(logical, column.width);
        header->setSectionHidden(logical, column.hidden);
    }
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!matched[logical])
            targetOrder.push_back(logical);
    }
    for (int position = 0; position < static_cast<int>(targetOrder.size()); ++position) {
        const int from = header->visualIndex(targetOrder[position]);
        if (from != position)
            header->moveSection(from, position);
    }
    if (layout.sortColumn >= 0 && logicalOfStored[layout.sortColumn] >= 0) {
        const auto order = layout.sortOrder == Qt::DescendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        // With sorting enabled the view re-sorts its model on this.
        header->setSortIndicator(logicalOfStored[layout.sortColumn], order);
    }
}

QString ToMimeBase64(const QByteArray& bytes) {
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < encoded.size(); at += kMimeLineLength) {
        if (at > 0)
            lines += "\r\n";
        lines += encoded.mid(at, kMimeLineLength);
    }
    return QString::fromLatin1(lines);
}

// Stops at the first element deeper than the bound; what is malformed otherwise is the parser's to find.
bool NestsWithinBound(const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxNesting)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}

std::optional<QDomDocument> LoadDocument(const QString& path) {
    const FileRead file = ReadRegularFile(path, kMaxFileBytes);
    QString refusal = file.error;
    if (file.ok() && !NestsWithinBound(file.bytes))
        refusal = QStringLiteral("Cannot read %1: elements nested deeper than %2").arg(path).arg(kMaxNesting);
    if (!refusal.isEmpty())
        AddMessage(mkDebug, "Grid layouts: " + refusal);
    if (!file.ok() || !refusal.isEmpty())
        return std::nullopt;
    QDomDocument document;
    if (!document.setContent(file.bytes))
        return std::nullopt;
    return document;
}

QDomDocument NewDocument() {
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    document.appendChild(document.createElement(kRoot));
    return document;
}

void SetChildText(QDomDocument& document, QDomElement& parent, const QString& tag, const QString& text) {
    QDomElement child = parent.firstChildElement(tag);
    if (child.isNull())
        child = parent.appendChild(document.createElement(tag)).toElement();
    while (child.hasChildNodes())
        child.removeChild(child.firstChild());
    child.appendChild(document.createTextNode(text));
}

// Returns an error text, empty on success.
QString WriteEntry(QTableView* grid, const QString& name, const QString& path) {
    const QByteArray layout = SerializeLayout(grid);

    std::optional<QDomDocument> loaded = LoadDocument(path);
    // A file that cannot be read or is not ours holds no entry worth keeping; a new one replaces it.
    if (loaded && loaded->documentElement().tagName() != kRoot)
        loaded.reset();
    if (!loaded && QFile::exists(path))
        AddMessage(mkDebug, "Grid layouts: replacing the unreadable file " + path);
    QDomDocument document = loaded ? *loaded : NewDocument();

    QDomElement root = document.documentElement();
    const QString key = EntryName(name);
    QDomElement entry = root.firstChildElement(key);
    if (entry.isNull())
        entry = root.appendChild(document.createElement(key)).toElement();
    SetChildText(document, entry, kLayout, ToMimeBase64(layout));
    SetChildText(document, entry, kGridMode, "0");
    SetChildText(document, entry, kGridHeight, QString::number(grid->height()));

    QString error;
    WriteFileAtomically(path, document.toByteArray(2), AtomicFileWriter::kDefaultMode, &error);
    return error;
}

}  // namespace

void SaveGridLayout(QTableView* grid, const QString& name, const QString& fileName) {
    if (!grid)
        return;
    QString error;
    QString path;
    try {
        path = LayoutFilePath(fileName);
        error = WriteEntry(grid, name, path);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = "unknown error";
    }
    if (!error.isEmpty()) {
        try {
            // The old arrangement stays in the file; the user learns why this one was not kept.
            AddMessage(mkWarning,
                       TranslateText("The arrangement of the table could not be saved:") + " " + error);
            AddMessage(mkDebug, "Grid layout " + name + " not saved to " + path + ": " + error);
        } catch (...) {
            // The window closes all the same.
        }
    }
}

void RestoreGridLayout(QTableView* grid, const QString& name, const QString& fileName) {
    if (!grid)
        return;
    const QString path = LayoutFilePath(fileName);
    if (!QFile::exists(path))
        return;
    const std::optional<QDomDocument> document = LoadDocument(path);
    if (!document)
        return;
    const QDomElement root = document->documentElement();
    if (root.tagName() != kRoot)
        return;
    const QDomElement entry = root.firstChildElement(EntryName(name));
    if (entry.isNull())
        return;

    const QDomElement mode = entry.firstChildElement(kGridMode);
    bool ok = false;
    mode.text().trimmed().toInt(&ok);
    // Qt views fetch rows on demand anyway, so the flag switches nothing; a missing or malformed one
    // still ends the restore like any damaged element.
    if (mode.isNull() || !ok)
        return;

    const QDomElement heightElement = entry.firstChildElement(kGridHeight);
    if (heightElement.isNull())
        return;
    const QString heightText = heightElement.text().trimmed();
    if (!heightText.isEmpty()) {
        const int height = heightText.toInt(&ok);
        grid->resize(grid->width(), ok ? height : kHeightWhenNotANumber);
    }

    const QDomElement layoutElement = entry.firstChildElement(kLayout);
    if (layoutElement.isNull())
        return;
    // Line breaks and other characters outside the alphabet are skipped by the decoder.
    const std::optional<StoredLayout> layout =
        ParseLayout(QByteArray::fromBase64(layoutElement.text().toLatin1()));
    if (layout)
        ApplyLayout(grid, *layout);
}

void FitColumnsToCaptions(QTableView* grid) {
    QHeaderView* header = grid->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        if (!grid->isColumnHidden(column))
            grid->setColumnWidth(column, qMax(grid->columnWidth(column), header->sectionSizeHint(column)));
    }
}
