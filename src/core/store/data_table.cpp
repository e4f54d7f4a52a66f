/*
 * Keeps one current row of a table model and runs an edit cycle on it. setData or setFieldValue
 * moves a browsed record into Edit, Append and Insert add a row in Insert state, and Post writes
 * pending changes through submitAll while Cancel reverts them with revertAll. Moving to another
 * row, Refresh and Close first leave edit mode through checkBrowseMode, which saves a modified
 * record and drops an untouched one. modifiedFields_ and originalValues_ remember which fields
 * changed and what they held when the edit began, so a save can report each change. A save reads
 * the rows again, so the current record is then found again by its CODE.
 */
#include "core/store/data_table.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/i18n/translate_text.h"

namespace {

// Two nulls match whatever their types, and a null never matches a non-null value, so clearing a
// field that held 0 or an empty string still counts as a change.
bool SameValue(const QVariant& a, const QVariant& b) {
    return a.isNull() == b.isNull() && (a.isNull() || a == b);
}

// A string of only spaces counts as blank, but a number 0 does not.
bool IsBlank(const QVariant& value) {
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
}

}  // namespace

// OnManualSubmit keeps every edit in the model until submitAll in post, so Cancel can still revert
// it.
DataTable::DataTable(QObject* parent, const QSqlDatabase& database, const QString& table)
    : QSqlTableModel(parent, database) {
    setTable(table);
    setEditStrategy(QSqlTableModel::OnManualSubmit);
    setSort(fieldIndex("CODE"), Qt::AscendingOrder);
}

void DataTable::setRequired(const QString& field, const QString& label) {
    required_.append({field, label});
}

// Remembers the current CODE, reads again and returns to that record; when it is gone the old
// position is clamped, e.g. current row 7 with 5 rows left gives row 4, and an empty table gives
// -1.
bool DataTable::select() {
    const QVariant code = current_ >= 0 ? data(index(current_, fieldIndex("CODE"))) : QVariant();
    if (!QSqlTableModel::select()) {
        open_ = false;
        current_ = -1;
        setState(DataState::Browse);
        return false;
    }
    // A table model fetches in batches as a view scrolls; a record past the first batch would be missing
    // from every walk over the rows and from the grids until scrolled to.
    while (canFetchMore())
        fetchMore();
    // Reading again discards pending edits in the model, so the edit tracking is reset to match.
    open_ = true;
    modified_ = false;
    modifiedFields_.clear();
    originalValues_.clear();
    setState(DataState::Browse);
    int row = rowOfCode(code);
    if (row < 0)
        row = qMin(qMax(current_, 0), rowCount() - 1);
    moveTo(row);
    return true;
}

// Post runs only when something was modified; an unmodified edit, or a save that fails, is
// cancelled so the rows can go.
void DataTable::Close() {
    if (isEditing() && !(modified_ && Post()))
        Cancel();
    clear();
    open_ = false;
    current_ = -1;
    setState(DataState::Browse);
}

// Listeners hear only real transitions.
void DataTable::setState(DataState state) {
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

// The empty field name is the signal Cancel also sends when every field of the record may differ.
void DataTable::moveTo(int row) {
    current_ = row;
    emit currentRowChanged(row);
    emit fieldChanged(QString());
}

bool DataTable::bof() const {
    return current_ <= 0;
}

// An empty table (row -1) is both bof and eof, and the last row already counts as eof.
bool DataTable::eof() const {
    return current_ < 0 || current_ >= rowCount() - 1;
}

// A linear scan; a null code is never looked up, so a new record not yet saved is never matched.
int DataTable::rowOfCode(const QVariant& code) const {
    if (code.isNull())
        return -1;
    const int column = fieldIndex("CODE");
    for (int row = 0; row < rowCount(); ++row) {
        if (SameValue(data(index(row, column)), code))
            return row;
    }
    return -1;
}

bool DataTable::checkBrowseMode() {
    if (state_ == DataState::Browse)
        return true;
    if (!modified_) {
        Cancel();
        return true;
    }
    return Post();
}

// Returns true for the current row and false for a row out of range, without saving anything.
bool DataTable::setCurrentRow(int row) {
    if (row == current_ || row < 0 || row >= rowCount())
        return row == current_;
    // Saving may read the rows again; the target is found by its key afterwards.
    const QVariant code = data(index(row, fieldIndex("CODE")));
    if (!checkBrowseMode())
        return false;
    // E.g. a new record inserted at row 0 sorts after saving by its CODE to the end, so a target
    // that was row 3 is now row 2.
    const int found = rowOfCode(code);
    if (found >= 0)
        row = found;
    // A dropped new record removes a row, so the target may now be past the end.
    if (row != current_ && row < rowCount())
        moveTo(row);
    return true;
}

bool DataTable::First() {
    return rowCount() > 0 && setCurrentRow(0);
}

bool DataTable::Prior() {
    return current_ > 0 && setCurrentRow(current_ - 1);
}

bool DataTable::Next() {
    return current_ >= 0 && current_ < rowCount() - 1 && setCurrentRow(current_ + 1);
}

bool DataTable::Last() {
    return rowCount() > 0 && setCurrentRow(rowCount() - 1);
}

// Only a browsed current record can be edited; the tracking starts empty for this edit.
void DataTable::Edit() {
    if (state_ != DataState::Browse || current_ < 0)
        return;
    modified_ = false;
    modifiedFields_.clear();
    originalValues_.clear();
    setState(DataState::Edit);
}

bool DataTable::Append() {
    return open_ && checkBrowseMode() && insertRecordAt(rowCount());
}

bool DataTable::Insert() {
    return open_ && checkBrowseMode() && insertRecordAt(qMax(current_, 0));
}

// AfterAppend runs once the new row is current; fields it sets through setFieldValue count as
// modifications, so the record is then saved rather than dropped when left.
bool DataTable::insertRecordAt(int row) {
    if (!insertRows(row, 1))
        return false;
    modified_ = false;
    modifiedFields_.clear();
    originalValues_.clear();
    setState(DataState::Insert);
    moveTo(row);
    if (AfterAppend)
        AfterAppend();
    return true;
}

// In Insert every required field is checked; in Edit only changed ones, so a blank value nobody
// touched does not block the save. Only the first missing field is reported.
QString DataTable::missingRequiredField() const {
    for (const Required& r : required_) {
        if ((state_ == DataState::Insert || modifiedFields_.contains(r.field)) &&
            IsBlank(fieldValue(r.field)))
            return TranslateText("The field \"%1\" must have a value.").arg(TranslateText(r.label));
    }
    return QString();
}

// Returns true with nothing to save; a nested call during a save returns false instead of saving
// twice.
bool DataTable::Post() {
    // Views react to the rows being read again by asking for a save: the one under way is that save.
    if (state_ == DataState::Browse || posting_)
        return state_ == DataState::Browse;
    posting_ = true;
    const bool saved = post();
    posting_ = false;
    return saved;
}

bool DataTable::post() {
    QString error;
    if (BeforePost && !BeforePost(error)) {
        if (PostError)
            PostError(error);
        return false;
    }
    error = missingRequiredField();
    if (!error.isEmpty()) {
        if (PostError)
            PostError(error);
        return false;
    }
    const bool inserting = state_ == DataState::Insert;
    const QVariant code = fieldValue("CODE");
    const int row = current_;
    // The values, with unsaved edits, are copied now because after submitAll the rows are read
    // again and this row may hold another record.
    QSqlRecord saved = record(row);
    QList<FieldChange> changes;
    for (const QString& field : modifiedFields_) {
        const QVariant before = inserting ? QVariant() : originalValues_.value(field);
        const QVariant after = saved.value(field);
        if (!SameValue(before, after))
            changes.append({field, before, after});
    }
    // Cleared so only an insert made by this save can set it.
    lastInsertedKey_ = QVariant();
    if (!submitAll()) {
        // The record keeps everything typed and stays in edit mode.
        if (PostError)
            PostError(lastError().text().trimmed());
        return false;
    }
    // The rows were read again; stay on the record just saved.
    modified_ = false;
    modifiedFields_.clear();
    originalValues_.clear();
    setState(DataState::Browse);
    int found = rowOfCode(inserting ? lastInsertedKey_ : code);
    if (found < 0)
        found = qMin(row, rowCount() - 1);
    moveTo(found);
    // The copy was taken before the database gave the new row its key.
    if (inserting)
        saved.setValue("CODE", lastInsertedKey_);
    // A save that changed nothing emits no recordSaved, though AfterPost still runs.
    if (!changes.isEmpty())
        emit recordSaved(saved, changes, inserting);
    if (AfterPost)
        AfterPost();
    return true;
}

// revertAll drops every pending change; a new record's row disappears, so the position is clamped,
// e.g. a new last row 5 of 5 becomes row 4.
void DataTable::Cancel() {
    if (state_ == DataState::Browse)
        return;
    const bool inserting = state_ == DataState::Insert;
    const int row = current_;
    revertAll();
    modified_ = false;
    modifiedFields_.clear();
    originalValues_.clear();
    setState(DataState::Browse);
    if (inserting)
        moveTo(qMin(row, rowCount() - 1));
    else
        emit fieldChanged(QString());
}

bool DataTable::Refresh() {
    if (!checkBrowseMode())
        return false;
    return select();
}

QVariant DataTable::fieldValue(const QString& field) const {
    const int column = fieldIndex(field);
    if (current_ < 0 || column < 0)
        return QVariant();
    return data(index(current_, column), Qt::EditRole);
}

void DataTable::setFieldValue(const QString& field, const QVariant& value) {
    const int column = fieldIndex(field);
    if (current_ < 0 || column < 0)
        return;
    setData(index(current_, column), value);
}

bool DataTable::fieldModified(const QString& field) const {
    return modifiedFields_.contains(field);
}

// A change to another row first moves there, saving any pending edit. A value equal to the stored
// one returns true without starting an edit.
bool DataTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid())
        return QSqlTableModel::setData(index, value, role);
    const int column = index.column();
    if (index.row() != current_ && !setCurrentRow(index.row()))
        return false;
    if (current_ < 0)
        return false;
    const QModelIndex target = this->index(current_, column);
    if (SameValue(QSqlTableModel::data(target, Qt::EditRole), value))
        return true;
    if (state_ == DataState::Browse)
        Edit();
    const QString field = record().fieldName(column);
    const QVariant before = QSqlTableModel::data(target, Qt::EditRole);
    if (!QSqlTableModel::setData(target, value, role))
        return false;
    modified_ = true;
    // Only the first original is kept: editing 5 to 6 then 7 keeps 5, and post compares 5 with 7;
    // going back to 5 reports no change.
    if (!modifiedFields_.contains(field)) {
        modifiedFields_.append(field);
        originalValues_.insert(field, before);
    }
    emit fieldChanged(field);
    return true;
}

// last_insert_rowid on this connection gives this insert's rowid, which is CODE where CODE is the
// INTEGER PRIMARY KEY, as in the base tables.
bool DataTable::insertRowIntoTable(const QSqlRecord& values) {
    if (!QSqlTableModel::insertRowIntoTable(values))
        return false;
    // The key the database gave the new row: the record is found by it once the rows are read again.
    QSqlQuery query(database());
    if (query.exec("select last_insert_rowid()") && query.next())
        lastInsertedKey_ = query.value(0);
    return true;
}
