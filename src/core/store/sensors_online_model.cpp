/*
 * Holds the live grid's rows in memory, each a fixed array of QVariant with one slot per column,
 * and presents them as a Qt table model. A hash from radio id to row index finds a sensor's row,
 * and a set of row indexes marks silent sensors; both depend on rows never being removed between
 * open and close. Writes go through setValue, which emits dataChanged so views repaint. The data
 * method turns the raw values into display text, check state, colours and tooltips. The current
 * row is separate state that changes only through setCurrentRow, which signals each change.
 */
#include "core/store/sensors_online_model.h"

#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/i18n/translate_text.h"

#include <QColor>

namespace {
// Field names in Column order, one per column including DESCANSI; the assert below keeps the array
// and the enum the same length.
const char* const kColumnNames[] = {"SENSORID",  "SENSOR",        "RSSI",        "TIME",
                                    "TEMP",      "LIGHT",         "HUM",         "BAT",
                                    "STATE",     "STAT_COUNT",    "STAT_NORMAL", "STAT_TEST",
                                    "STAT_HIGH", "STAT_HIGHTEST", "DRAWCHART",   "DESCANSI"};
static_assert(std::size(kColumnNames) == SensorsOnlineModel::ColumnCount);
constexpr int kSensorNameLength = 50;
}  // namespace

SensorsOnlineModel::SensorsOnlineModel(QObject* parent) : QAbstractTableModel(parent) {}

// Clears everything inside a model reset so attached views drop their rows; close does the same
// but leaves the model marked closed.
void SensorsOnlineModel::open() {
    beginResetModel();
    rows_.clear();
    index_.clear();
    silent_.clear();
    currentRow_ = -1;
    open_ = true;
    endResetModel();
}

void SensorsOnlineModel::close() {
    beginResetModel();
    rows_.clear();
    index_.clear();
    silent_.clear();
    currentRow_ = -1;
    open_ = false;
    endResetModel();
}

int SensorsOnlineModel::findRow(qint32 sensorId) const {
    return index_.value(sensorId, -1);
}

int SensorsOnlineModel::appendSensor(qint32 sensorId, const QString& name) {
    // The new row goes at the end, so its index equals the old row count, and that is the index
    // the hash stores.
    const int row = int(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    Row r;
    r[SENSORID] = sensorId;
    // Only the first 50 characters of the name are kept; every other cell starts as an invalid
    // QVariant.
    r[SENSOR] = name.left(kSensorNameLength);
    r[DRAWCHART] = false;
    rows_.push_back(r);
    index_.insert(sensorId, row);
    endInsertRows();
    return row;
}

QVariant SensorsOnlineModel::value(int row, Column column) const {
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= ColumnCount)
        return QVariant();
    // The name is kept as the database stores it; what is shown is its decoded text.
    if (column == DESCANSI)
        return rows_[size_t(row)][SENSOR];
    return rows_[size_t(row)][column];
}

void SensorsOnlineModel::setValue(int row, Column column, const QVariant& value) {
    // DESCANSI has no storage of its own, so writes to it are ignored, as are rows and columns out
    // of range.
    if (row < 0 || row >= int(rows_.size()) || column < 0 || column >= ColumnCount || column == DESCANSI)
        return;
    rows_[size_t(row)][column] = value;
    const QModelIndex changed = index(row, column);
    // DESCANSI is read from SENSOR, so a name change also changes the last column; the signalled
    // range covers every column between the two.
    if (column == SENSOR) {
        emit dataChanged(changed, index(row, DESCANSI));
    } else {
        emit dataChanged(changed, changed);
    }
}

void SensorsOnlineModel::setSilent(int row, bool silent) {
    // When the row already has the requested state, nothing changes and no signal goes out.
    if (row < 0 || row >= int(rows_.size()) || silent == isSilent(row))
        return;
    if (silent)
        silent_.insert(row);
    else
        silent_.remove(row);
    // The whole row repaints because the warning background applies to every cell of a silent row.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void SensorsOnlineModel::setCurrentRow(int row) {
    // -1 is accepted and clears the current row; setting the row that is already current emits
    // nothing.
    if (row < -1 || row >= int(rows_.size()) || row == currentRow_)
        return;
    currentRow_ = row;
    emit currentRowChanged(row);
}

QString SensorsOnlineModel::columnName(int column) {
    return column >= 0 && column < ColumnCount ? QString(kColumnNames[column]) : QString();
}

QString SensorsOnlineModel::displayFormat(int column) {
    switch (column) {
        case TEMP:
        case BAT:
            return QStringLiteral("#,0.00;-#,0.00");
        case HUM:
            return QStringLiteral("#,0.0;-#,0.0");
        case RSSI:
        case LIGHT:
        case STATE:
        case STAT_COUNT:
        case STAT_NORMAL:
        case STAT_TEST:
        case STAT_HIGH:
        case STAT_HIGHTEST:
            return QStringLiteral("#,0;-#,0");
        default:
            return QString();
    }
}

int SensorsOnlineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int SensorsOnlineModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SensorsOnlineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const QVariant v = value(index.row(), Column(index.column()));
    // The raw value is returned before any silent marking, so editors never see the warning sign
    // or the formatting.
    if (role == Qt::EditRole)
        return v;
    if (isSilent(index.row())) {
        if (role == Qt::BackgroundRole)
            return QColor(0xFF, 0xAA, 0x22);  // the message log's Warning colour
        if (role == Qt::ToolTipRole)
            return TranslateText("This sensor sends nothing.");
        if (role == Qt::DisplayRole && index.column() == SENSOR)
            // A sign in front rather than a word: the column is narrow, and the hint says the rest.
            return QString::fromUtf8("\u26A0 ") + v.toString();
    }
    if (index.column() == DRAWCHART) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    // A cell that was never reported stays blank.
    if (role != Qt::DisplayRole || !v.isValid())
        return QVariant();
    if (index.column() == TIME)
        return FormatDateTime("hh:nn:ss", DateTimeToQt(v.toDouble()));
    const QString format = displayFormat(index.column());
    // Columns without a format, such as SENSORID and SENSOR, show their raw value unchanged.
    return format.isEmpty() ? v : QVariant(FormatNumber(format, v.toDouble()));
}

bool SensorsOnlineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the DRAWCHART check box can be edited, matching the flags that mark just that column
    // checkable.
    if (!index.isValid() || index.column() != DRAWCHART)
        return false;
    if (role == Qt::CheckStateRole) {
        // A check box sends a Qt::CheckState as an int, so only Qt::Checked turns charting on; a
        // partial state counts as off.
        setValue(index.row(), DRAWCHART, value.toInt() == Qt::Checked);
        return true;
    }
    if (role == Qt::EditRole) {
        setValue(index.row(), DRAWCHART, value.toBool());
        return true;
    }
    return false;
}

Qt::ItemFlags SensorsOnlineModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == DRAWCHART)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

QVariant SensorsOnlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The field behind a column, whatever its caption (saved grid layouts use it).
    if (role == Qt::UserRole && orientation == Qt::Horizontal)
        return columnName(section);
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    return columnName(section);
}
