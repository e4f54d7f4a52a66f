/*
 * Turns the sensor table into the rows of the Sensors grid. kFields ties each grid column to a
 * field, value reads that field by name, and shownText turns it into cell text, taking area
 * descriptions from areaText_. rebuild recomputes the whole row list whenever the sensor table
 * resets, changes shape, or has an edit in the group or sort column. It sorts the table's row
 * numbers and puts a heading row wherever the group value changes. It then records the mapping
 * both ways, in rows_ (grid to table) and gridRowOfTable_ (table to grid). Changes to the area
 * table refresh areaText_ first and then rebuild, and captions start from kCaptions but
 * setHeaderData can replace them.
 */
#include "gui/main_window/sensors_grid_model.h"

#include <QCollator>
#include <QColor>
#include <QFont>
#include <QLocale>
#include <QSqlRecord>
#include <algorithm>

#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/data_table.h"
#include "gui/common/grid_layouts.h"

namespace {

// Indexed by Column, so this array, kCaptions and the enum must keep the same order.
const char* const kFields[SensorsGridModel::ColumnCount] = {
    "CODE",        "SENSORID",     "SERIAL",       "DESCRIPTION",     "AREACODE",        "FREQUENCY",
    "TEMPERATURE", "LIGHT",        "HUMIDITY",     "TEMPERATURE_MIN", "TEMPERATURE_MAX", "LIGHT_MIN",
    "LIGHT_MAX",   "HUMIDITY_MIN", "HUMIDITY_MAX", "DELETED",         "DELETE_DATE"};

// Captions indexed by Column; the CODE column gets an empty caption.
const char* const kCaptions[SensorsGridModel::ColumnCount] = {"",
                                                              TranslatableText("Sensor ID"),
                                                              TranslatableText("Serial N."),
                                                              TranslatableText("Description"),
                                                              TranslatableText("Area"),
                                                              TranslatableText("Frequency"),
                                                              TranslatableText("Temperature"),
                                                              TranslatableText("Light"),
                                                              TranslatableText("Humidity"),
                                                              TranslatableText("Temp. Min"),
                                                              TranslatableText("Temp. Max"),
                                                              TranslatableText("Light Min"),
                                                              TranslatableText("Light Max"),
                                                              TranslatableText("Hum. Min"),
                                                              TranslatableText("Hum. Max"),
                                                              TranslatableText("Disabled"),
                                                              TranslatableText("Delete Date")};

// Number cell text: a null value gives empty text, and a value that does not convert to a double
// is shown as stored. Anything else prints in the current locale with no group separator and at
// most 12 significant digits, so 1234.5 shows as 1234.5 rather than 1,234.5.
QString NumberText(const QVariant& v) {
    if (v.isNull())
        return QString();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v.toString();
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(d, 'g', 12);
}

}  // namespace

// Each model keeps its own copy of the captions, so setHeaderData changes only this grid.
SensorsGridModel::SensorsGridModel(QObject* parent) : QAbstractTableModel(parent) {
    for (int c = 0; c < ColumnCount; ++c)
        captions_[c] = kCaptions[c];
}

// A column out of range, such as -1 for no grouping, gives an empty name; columnOfField finds no
// column for it and returns -1.
const char* SensorsGridModel::fieldName(int column) {
    return column >= 0 && column < ColumnCount ? kFields[column] : "";
}

// Linear search that needs an exact, case-sensitive match of the field name.
int SensorsGridModel::columnOfField(const QString& field) {
    for (int c = 0; c < ColumnCount; ++c) {
        if (field == QLatin1String(kFields[c]))
            return c;
    }
    return -1;
}

// The three switches and DELETED are drawn as check boxes and compare as numbers.
bool SensorsGridModel::isCheckColumn(int column) {
    return column == TEMPERATURE || column == LIGHT || column == HUMIDITY || column == DELETED;
}

// DELETE_DATE counts as a number column too, so it sorts by its numeric value and prints through
// NumberText.
bool SensorsGridModel::isNumberColumn(int column) {
    return column == CODE || column == SENSORID || column == SERIAL || column == FREQUENCY ||
           (column >= TEMPERATURE_MIN && column <= HUMIDITY_MAX) || column == DELETE_DATE;
}

// Every connection to the earlier tables is dropped first, so a table that was swapped out no
// longer triggers rebuilds. Structural changes to the sensor table rebuild all rows, while value
// edits go through tableDataChanged. Any change to the area table rebuilds the area texts.
void SensorsGridModel::setTables(DataTable* sensors, DataTable* areas) {
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    sensors_ = sensors;
    areas_ = areas;
    if (sensors) {
        connections_ << connect(sensors, &QAbstractItemModel::modelReset, this, &SensorsGridModel::rebuild)
                     << connect(sensors, &QAbstractItemModel::layoutChanged, this, &SensorsGridModel::rebuild)
                     << connect(sensors, &QAbstractItemModel::rowsInserted, this, &SensorsGridModel::rebuild)
                     << connect(sensors, &QAbstractItemModel::rowsRemoved, this, &SensorsGridModel::rebuild)
                     << connect(sensors, &QAbstractItemModel::dataChanged, this,
                                &SensorsGridModel::tableDataChanged)
                     << connect(sensors, &QObject::destroyed, this, &SensorsGridModel::rebuild);
    }
    if (areas) {
        connections_
            << connect(areas, &QAbstractItemModel::modelReset, this, &SensorsGridModel::rebuildAreas)
            << connect(areas, &QAbstractItemModel::layoutChanged, this, &SensorsGridModel::rebuildAreas)
            << connect(areas, &QAbstractItemModel::rowsInserted, this, &SensorsGridModel::rebuildAreas)
            << connect(areas, &QAbstractItemModel::rowsRemoved, this, &SensorsGridModel::rebuildAreas)
            << connect(areas, &QAbstractItemModel::dataChanged, this, &SensorsGridModel::rebuildAreas)
            << connect(areas, &QObject::destroyed, this, &SensorsGridModel::rebuildAreas);
    }
    // rebuildAreas ends in rebuild, so this one call refreshes both the area texts and the rows.
    rebuildAreas();
}

void SensorsGridModel::setGroupColumn(int column) {
    // CODE cannot be a group column, and neither can anything out of range; both mean no grouping.
    groupColumn_ = column >= 0 && column < ColumnCount && column != CODE ? column : -1;
    rebuild();
}

// Maps each area's CODE to the text TDM::TableAreasCalcFields makes of its record. The map stays
// empty while the area table is missing or closed.
void SensorsGridModel::rebuildAreas() {
    areaText_.clear();
    if (areas_ && areas_->isOpen()) {
        const int codeColumn = areas_->fieldIndex("CODE");
        for (int row = 0; row < areas_->rowCount(); ++row) {
            const QSqlRecord record = areas_->record(row);
            areaText_.insert(record.value(codeColumn).toLongLong(), TDM::TableAreasCalcFields(record));
        }
    }
    rebuild();
}

// The field is looked up by name on every call, so the grid does not depend on the table's column
// order. A field the table lacks reads as null, and column must be a valid Column.
QVariant SensorsGridModel::value(int tableRow, int column) const {
    if (!sensors_ || tableRow < 0)
        return QVariant();
    const int source = sensors_->fieldIndex(kFields[column]);
    return source < 0 ? QVariant() : sensors_->data(sensors_->index(tableRow, source), Qt::EditRole);
}

bool SensorsGridModel::isDisabled(int tableRow) const {
    // A null DELETED converts to 0, so only a stored 1 or more counts as disabled.
    return value(tableRow, DELETED).toInt() >= 1;
}

QString SensorsGridModel::shownText(int tableRow, int column) const {
    const QVariant v = value(tableRow, column);
    switch (column) {
        case DESCRIPTION:
            // One line, whatever the stored text holds.
            return TDM::DBOnGetText(v).simplified();
        case AREACODE:
            // An area code missing from areaText_ shows as empty text, the same as a null code.
            return v.isNull() ? QString() : areaText_.value(v.toLongLong());
        case TEMPERATURE:
        case LIGHT:
        case HUMIDITY:
        case DELETED:
            return QString();
        default:
            return isNumberColumn(column) ? NumberText(v) : v.toString();
    }
}

// The whole rebuild sits between beginResetModel and endResetModel, so views drop their rows and
// indexes. Example, grouped by area, with table rows 0 and 2 in Lab and row 1 in Store: the result
// is heading Lab (count 2), row 0, row 2, heading Store (count 1), row 1. That gives
// gridRowOfTable_ = {1, 4, 2}.
void SensorsGridModel::rebuild() {
    beginResetModel();
    rows_.clear();
    gridRowOfTable_.clear();
    const int count = sensors_ && sensors_->isOpen() ? sensors_->rowCount() : 0;
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    QCollator collator;
    // Numeric mode puts "S2" before "S10", and case is ignored.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbers compare as numbers, the rest by the text shown; empty cells come first.
    auto compare = [&](int column, int a, int b) {
        if (isNumberColumn(column) || isCheckColumn(column)) {
            const QVariant va = value(a, column), vb = value(b, column);
            // Null sorts before any number. In a descending sort the flipped result puts nulls
            // last, but the group comparison is never flipped.
            if (va.isNull() != vb.isNull())
                return va.isNull() ? -1 : 1;
            const double da = va.toDouble(), db = vb.toDouble();
            return da < db ? -1 : (da > db ? 1 : 0);
        }
        return collator.compare(shownText(a, column), shownText(b, column));
    };
    // The stable sort keeps the table's order among equal keys, so with no sort column the table's
    // order is kept within each group.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (groupColumn_ >= 0) {
            const int g = compare(groupColumn_, a, b);
            if (g != 0)
                return g < 0;
        }
        if (sortColumn_ < 0)
            return false;
        const int c = compare(sortColumn_, a, b);
        return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    gridRowOfTable_.assign(size_t(count), -1);
    for (size_t i = 0; i < order.size(); ++i) {
        const int tableRow = order[i];
        // A new heading starts only where the same comparison used for sorting sees a different
        // value, so texts that differ only in case share a group.
        if (groupColumn_ >= 0 && (i == 0 || compare(groupColumn_, order[i - 1], tableRow) != 0)) {
            QString text;
            // A stored 1 shows as Yes and any other value shows as No.
            if (isCheckColumn(groupColumn_))
                text =
                    value(tableRow, groupColumn_).toInt() == 1 ? TranslateText("Yes") : TranslateText("No");
            else
                text = shownText(tableRow, groupColumn_);
            if (text.isEmpty())
                text = TranslateText("(empty)");
            rows_.push_back({-1, text, 0});
        }
        if (groupColumn_ >= 0) {
            // Walks back to the latest heading, so each heading's count ends up as the number of
            // sensor rows under it.
            for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
                if (it->tableRow < 0) {
                    ++it->count;
                    break;
                }
            }
        }
        // The size before the push is the grid row this sensor row is about to take.
        gridRowOfTable_[size_t(tableRow)] = int(rows_.size());
        rows_.push_back({tableRow, QString(), 0});
    }
    endResetModel();
}

void SensorsGridModel::tableDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!sensors_)
        return;
    // An edit in the group or sort column can move rows, so that case rebuilds everything. Other
    // edits only repaint the grid rows of the changed table rows, across every column.
    bool ordered = false;
    for (int column : {groupColumn_, sortColumn_}) {
        if (column >= 0) {
            const int source = sensors_->fieldIndex(kFields[column]);
            ordered |= source >= topLeft.column() && source <= bottomRight.column();
        }
    }
    if (ordered) {
        rebuild();
        return;
    }
    for (int tableRow = topLeft.row(); tableRow <= bottomRight.row(); ++tableRow) {
        const int row = gridRow(tableRow);
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

bool SensorsGridModel::isGroupRow(int row) const {
    return row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].tableRow < 0;
}

int SensorsGridModel::tableRow(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].tableRow : -1;
}

int SensorsGridModel::gridRow(int tableRow) const {
    return tableRow >= 0 && tableRow < int(gridRowOfTable_.size()) ? gridRowOfTable_[size_t(tableRow)] : -1;
}

int SensorsGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int SensorsGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SensorsGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return QVariant();
    const Row& row = rows_[size_t(index.row())];
    const int column = index.column();
    // Heading rows carry only text, font, background and kGroupRowRole; the page spans them over
    // all columns.
    if (row.tableRow < 0) {
        switch (role) {
            case Qt::DisplayRole:
                // Example: a heading for area Lab with 3 sensors reads "Area: Lab  (3)".
                return QStringLiteral("%1: %2  (%3)").arg(captions_[groupColumn_], row.group).arg(row.count);
            case kGroupRowRole:
                return true;
            case Qt::FontRole: {
                QFont font;
                font.setBold(true);
                return font;
            }
            case Qt::BackgroundRole:
                return QColor(0xEC, 0xEA, 0xDD);
            default:
                return QVariant();
        }
    }
    switch (role) {
        case Qt::DisplayRole:
            return shownText(row.tableRow, column);
        case Qt::EditRole:
            return value(row.tableRow, column);
        case Qt::CheckStateRole:
            // Only check columns answer this role, and only a stored 1 is checked.
            if (isCheckColumn(column))
                return value(row.tableRow, column).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
            return QVariant();
        case Qt::BackgroundRole:
            // GridSensorsCustomDrawCell: a disabled sensor's whole row is shaded.
            if (isDisabled(row.tableRow))
                return QColor(QRgb(kDisabledRowColour));
            return QVariant();
        case Qt::TextAlignmentRole:
            if (isNumberColumn(column))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (isCheckColumn(column))
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            if (column == DESCRIPTION)
                return TDM::DBOnGetText(value(row.tableRow, column));
            return QVariant();
        case kGroupRowRole:
            return false;
        default:
            return QVariant();
    }
}

QVariant SensorsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return captions_[section];
    // Lets callers ask a column for its field name as well as its caption.
    if (role == kGridFieldRole)
        return QString::fromLatin1(kFields[section]);
    return QVariant();
}

bool SensorsGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                     int role) {
    // Only horizontal captions in range can be set, through either the display or the edit role.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags SensorsGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headings are enabled but cannot be selected, so the selection always lands on a sensor row.
    if (isGroupRow(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void SensorsGridModel::sort(int column, Qt::SortOrder order) {
    // A column out of range, such as the -1 the page sets at start, means no sorting: the table's
    // order within groups.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : -1;
    sortOrder_ = order;
    rebuild();
}
