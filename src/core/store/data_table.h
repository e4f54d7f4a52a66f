#pragma once

#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// How a data table stands towards its current record.
enum class DataState { Browse, Edit, Insert };

// A field a save changed: its value before the edit (null for a new record) and the value written.
struct FieldChange {
    QString field;
    QVariant oldValue, newValue;
};

// A database table edited one record at a time, the way the station's windows edit sensors and areas: a
// current record, an edit or insert in progress on it, and a save (Post) that runs the table's handlers
// around the write. Rows are kept in the table's order and every row is fetched, however many there are.
//
// Only the fields changed in an edit are written, so a stored value nobody touched goes back unchanged.
// A failed save keeps the record in edit mode with everything typed, and goes to PostError.
class DataTable : public QSqlTableModel {
    Q_OBJECT
  public:
    DataTable(QObject* parent, const QSqlDatabase& database, const QString& table);

    // The handlers, replaceable while a window edits the table. BeforePost may change fields and may
    // refuse the save by returning false with a message.
    std::function<bool(QString& error)> BeforePost;
    std::function<void()> AfterPost;
    std::function<void()> AfterAppend;
    std::function<void(const QString& error)> PostError;

    // A field that must have a value when a record is inserted or the field is edited; `label` names it
    // in the message.
    void setRequired(const QString& field, const QString& label);

    bool select() override;
    bool isOpen() const { return open_; }
    // Saves a record being edited, then lets the rows go.
    void Close();

    DataState state() const { return state_; }
    bool isEditing() const { return state_ != DataState::Browse; }
    // The current row, -1 when the table is empty or closed.
    int currentRow() const { return current_; }
    // Moves to a row; a pending edit is saved first (an untouched new record is dropped). False when
    // that save failed and the record stays where it was.
    bool setCurrentRow(int row);
    bool bof() const;
    bool eof() const;
    bool First();
    bool Prior();
    bool Next();
    bool Last();
    // The row with this CODE, -1 when there is none.
    int rowOfCode(const QVariant& code) const;

    void Edit();
    // A new record after the last one, or before the current one.
    bool Append();
    bool Insert();
    bool Post();
    void Cancel();
    // Reads the table again, staying on the same record; a pending edit is saved first.
    bool Refresh();

    QVariant fieldValue(const QString& field) const;
    // Changes a field of the current record, which goes into edit mode when it was browsed.
    void setFieldValue(const QString& field, const QVariant& value);
    // Whether the field was changed since the edit began.
    bool fieldModified(const QString& field) const;
    // Whether anything was changed since the edit began.
    bool modified() const { return modified_; }

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  signals:
    void currentRowChanged(int row);
    void stateChanged(DataState state);
    // A field of the current record changed (also one a handler set).
    void fieldChanged(const QString& field);
    // A record was written: its values as saved (CODE the key it has now, also for a new one) and every
    // field whose value differs from the one it had before the edit. Windows replace the handlers, not
    // this, so whoever must know of every saved change listens here.
    void recordSaved(const QSqlRecord& record, const QList<FieldChange>& changes, bool inserted);

  protected:
    bool insertRowIntoTable(const QSqlRecord& values) override;

  private:
    bool post();
    void setState(DataState state);
    void moveTo(int row);
    // Leaves edit mode before moving: saves, or drops an untouched new record.
    bool checkBrowseMode();
    // A new, empty record at row, made current in insert state.
    bool insertRecordAt(int row);
    QString missingRequiredField() const;

    struct Required {
        QString field, label;
    };
    QList<Required> required_;
    DataState state_ = DataState::Browse;
    int current_ = -1;
    bool open_ = false;
    bool modified_ = false;
    bool posting_ = false;
    QStringList modifiedFields_;
    // The value each modified field had when the edit began.
    QHash<QString, QVariant> originalValues_;
    QVariant lastInsertedKey_;
};
