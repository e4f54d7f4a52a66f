/*
 * Presents an areas table in a grid through an identity proxy. The description column is shown
 * through TDM's text conversion and trimmed to length on edit. The deleted column becomes a
 * centred checkbox over a 1/0 value, and the code column is read-only. Columns are found by field
 * name on each call, so while no table is set every lookup yields -1 and matches no column. Header
 * captions are stored untranslated and translated each time they are read.
 */
#include "gui/main_window/areas_grid_model.h"

#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/data_table.h"
#include "gui/common/grid_layouts.h"

AreasGridModel::AreasGridModel(QObject* parent)
    : QIdentityProxyModel(parent),
      captionDescription_(TranslatableText("Description")),
      captionDeleted_(TranslatableText("Deleted")),
      captionCode_(TranslatableText("Code")) {}

void AreasGridModel::setTable(DataTable* areas) {
    setSourceModel(areas);
}

DataTable* AreasGridModel::table() const {
    return qobject_cast<DataTable*>(sourceModel());
}

int AreasGridModel::codeColumn() const {
    return table() ? table()->fieldIndex("CODE") : -1;
}

int AreasGridModel::descriptionColumn() const {
    return table() ? table()->fieldIndex("DESCRIPTION") : -1;
}

int AreasGridModel::deletedColumn() const {
    return table() ? table()->fieldIndex("DELETED") : -1;
}

QVariant AreasGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const int column = index.column();
    if (column == descriptionColumn() && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        // GridOnGetDisplayText and GridAreasEditing: shown and edited as the text it holds.
        const QString text = TDM::DBOnGetText(QIdentityProxyModel::data(index, Qt::EditRole));
        // Display collapses line breaks and runs of spaces, so "North\n  gate" shows as "North
        // gate", while editing gets the full text.
        return role == Qt::DisplayRole ? text.simplified() : text;
    }
    if (column == deletedColumn()) {
        if (role == Qt::CheckStateRole)
            return QIdentityProxyModel::data(index, Qt::EditRole).toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QVariant();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
    }
    if (column == descriptionColumn() && role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QIdentityProxyModel::data(index, role);
}

bool AreasGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !table())
        return false;
    const QModelIndex source = mapToSource(index);
    if (index.column() == descriptionColumn() && role == Qt::EditRole) {
        // Text longer than the description limit is cut before it is converted and stored.
        const QString text = value.toString().left(TDM::kAreaDescriptionLength);
        return table()->setData(source, TDM::DBOnSetText(text), Qt::EditRole);
    }
    if (index.column() == deletedColumn() && role == Qt::CheckStateRole) {
        // Only Qt::Checked (2) stores 1, so Qt::PartiallyChecked also stores 0.
        const bool checked = value.toInt() == Qt::Checked;
        return table()->setData(source, checked ? 1 : 0, Qt::EditRole);
    }
    // The code column and any other column refuse edits, matching flags().
    return false;
}

QVariant AreasGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && table()) {
        // Gives the underlying field name of any column, captioned or not.
        if (role == kGridFieldRole)
            return table()->record().fieldName(section);
        if (role == Qt::DisplayRole) {
            // Translated here too: the table may arrive after the window was translated.
            if (section == descriptionColumn())
                return TranslateText(captionDescription_);
            if (section == deletedColumn())
                return TranslateText(captionDeleted_);
            if (section == codeColumn())
                return TranslateText(captionCode_);
        }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

bool AreasGridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // Only the three known columns keep a caption; any other section returns false and emits
    // nothing.
    if (section == descriptionColumn())
        captionDescription_ = value.toString();
    else if (section == deletedColumn())
        captionDeleted_ = value.toString();
    else if (section == codeColumn())
        captionCode_ = value.toString();
    else
        return false;
    // Tells attached views to repaint that one header section.
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags AreasGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is selectable; only the description is editable, and only the deleted
    // column is checkable.
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == descriptionColumn())
        return base | Qt::ItemIsEditable;
    if (index.column() == deletedColumn())
        return base | Qt::ItemIsUserCheckable;
    return base;
}
