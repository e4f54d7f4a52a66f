/*
 * Holds the sensor rows of the report parameters grid in a vector and exposes them to a QTableView
 * as five columns. Only the checked column can be changed, through setData or setChecked, and each
 * real change emits dataChanged for that one cell. Headers also report each column's field name
 * under kGridFieldRole for the saved grid layouts.
 */
#include "gui/reports/sensors_params_model.h"

#include <QColor>

#include "core/i18n/translate_text.h"
#include "gui/common/grid_layouts.h"

namespace {
// Both arrays are indexed by Column, so their order must match the enum. The frequency column has
// an empty caption.
const char* const kFields[] = {"SENSORID", "FREQUENCY", "DESCRIPTION", "DELETED", "CHECKED"};
const char* const kCaptions[] = {TranslatableText("Sensor ID"), "", TranslatableText("Description"),
                                 TranslatableText("Disabled"), TranslatableText("Checked")};
// Read-only columns are shaded.
const QColor kReadOnlyShade(202, 202, 202);
}  // namespace

SensorsParamsModel::SensorsParamsModel(QObject* parent) : QAbstractTableModel(parent) {}

// A full reset, so attached views drop all rows at once.
void SensorsParamsModel::clear() {
    beginResetModel();
    records_.clear();
    endResetModel();
}

void SensorsParamsModel::append(const Record& record) {
    const int row = int(records_.size());
    beginInsertRows(QModelIndex(), row, row);
    records_.push_back(record);
    endInsertRows();
}

void SensorsParamsModel::setChecked(int row, bool checked) {
    // Out-of-range rows and calls that change nothing return early, so dataChanged fires only for
    // a real change. For example, checking a row already at 1 emits nothing.
    if (row < 0 || row >= int(records_.size()) || (records_[size_t(row)].checked == 1) == checked)
        return;
    records_[size_t(row)].checked = checked ? 1 : 0;
    emit dataChanged(index(row, CHECKED), index(row, CHECKED));
}

int SensorsParamsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: valid parents have no children.
    return parent.isValid() ? 0 : int(records_.size());
}

int SensorsParamsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SensorsParamsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(records_.size()))
        return QVariant();
    const Record& r = records_[size_t(index.row())];
    const int column = index.column();
    // Background is answered before the other roles, so description and disabled cells are shaded
    // in every row.
    if (role == Qt::BackgroundRole && (column == DESCRIPTION || column == DELETED))
        return kReadOnlyShade;
    if (role == Qt::CheckStateRole) {
        if (column == DELETED)
            return r.deleted == 1 ? Qt::Checked : Qt::Unchecked;
        if (column == CHECKED)
            return r.checked == 1 ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole && (column == DELETED || column == CHECKED))
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (column) {
        case SENSORID:
            return r.sensorId;
        case FREQUENCY:
            return r.frequency;
        case DESCRIPTION:
            return r.description;
        default:
            // Disabled and checked show only as check boxes; their 0 or 1 values are returned for
            // the edit role alone.
            return role == Qt::EditRole ? QVariant(column == DELETED ? r.deleted : r.checked) : QVariant();
    }
}

bool SensorsParamsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != CHECKED)
        return false;
    if (role == Qt::CheckStateRole) {
        // The check state role carries Qt::Checked or Qt::Unchecked, and the edit role carries 1
        // or 0. Any other edit value unchecks the row.
        setChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (role == Qt::EditRole) {
        setChecked(index.row(), value.toInt() == 1);
        return true;
    }
    return false;
}

Qt::ItemFlags SensorsParamsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the checked column is user-checkable; the disabled column shows a check box that clicks
    // cannot change.
    if (index.column() == CHECKED)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SensorsParamsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and sections outside the five columns fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == kGridFieldRole)
        return QString::fromLatin1(kFields[section]);
    if (role == Qt::DisplayRole)
        return TranslateText(kCaptions[section]);
    return QVariant();
}
