#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <vector>

#include "core/store/data_table.h"

// What the Sensors page shows of the sensor table: the columns in the grid's order, the area by its
// description, check boxes for the switches, disabled rows shaded. The rows may be grouped by one column:
// each group is headed by a row of its own naming the value and the number of sensors, groups in the
// order of their shown text, and the sensors of a group in the grid's sort order.
class SensorsGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        CODE,
        SENSORID,
        SERIAL,
        DESCRIPTION,
        AREACODE,
        FREQUENCY,
        TEMPERATURE,
        LIGHT,
        HUMIDITY,
        TEMPERATURE_MIN,
        TEMPERATURE_MAX,
        LIGHT_MIN,
        LIGHT_MAX,
        HUMIDITY_MIN,
        HUMIDITY_MAX,
        DELETED,
        DELETE_DATE,
        ColumnCount
    };
    // Whether a row is a group's heading.
    static constexpr int kGroupRowRole = Qt::UserRole + 1;
    static constexpr QRgb kDisabledRowColour = 0xD5D5D5;

    explicit SensorsGridModel(QObject* parent = nullptr);

    // The tables may go away with the database; the grid is empty meanwhile.
    void setTables(DataTable* sensors, DataTable* areas);
    DataTable* sensors() const { return sensors_; }

    // The column the rows are grouped by, -1 for none.
    void setGroupColumn(int column);
    int groupColumn() const { return groupColumn_; }
    static const char* fieldName(int column);
    // The column of a field name, -1 when the grid has none.
    static int columnOfField(const QString& field);

    bool isGroupRow(int row) const;
    // The sensor table's row shown in a grid row, -1 for a group heading.
    int tableRow(int row) const;
    // The grid row of a sensor table row, -1 when not shown.
    int gridRow(int tableRow) const;
    // The text a cell shows (check boxes: empty).
    QString shownText(int tableRow, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    struct Row {
        int tableRow = -1;  // -1: a group heading
        QString group;
        int count = 0;
    };
    void rebuild();
    void rebuildAreas();
    void tableDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    QVariant value(int tableRow, int column) const;
    bool isDisabled(int tableRow) const;
    static bool isCheckColumn(int column);
    static bool isNumberColumn(int column);

    QPointer<DataTable> sensors_;
    QPointer<DataTable> areas_;
    QHash<qint64, QString> areaText_;
    std::vector<Row> rows_;
    std::vector<int> gridRowOfTable_;
    QString captions_[ColumnCount];
    int groupColumn_ = -1;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QList<QMetaObject::Connection> connections_;
};
