#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include "gui/main_window/record_page.h"

class QComboBox;
class QFrame;
class QModelIndex;
class QTableView;
class SensorsGridModel;
class TDM;
class TEditSensorFRM;

// The Sensors page: the sensor table as a grid that may be grouped by a column, and the sensor editor.
// Without a data module (no station) it shows an empty grid.
class SensorsPage : public RecordPage {
    Q_OBJECT
  public:
    explicit SensorsPage(TDM* dataModule, QWidget* parent = nullptr);
    ~SensorsPage() override;

    // Opens the sensor editor on the current sensor, unless it is open already.
    void editRecord() override;
    // The sensor table's row shown as the current one of the grid, -1 for none.
    int currentRow() const;
    // Groups the grid by a column (-1: no grouping); the choice is kept between runs.
    void setGrouping(int column);
    // Hands a sensor id to the open sensor editor; false when none is open or it did not take it.
    bool captureSensorId(int sensorId);
    // Shows the data module's tables (again after the database came back), or lets go of them.
    void bindTables();
    void unbindTables();
    void restoreLayout();
    void saveLayout();

  protected:
    DataTable* table() const override;

  private:
    void buildGrid();
    void fillGroupChoices();
    // Puts the grid's current row on the table's current record.
    void showCurrentSensor();
    void gridCurrentChanged(const QModelIndex& current);
    void applyGroupRowSpans();

    TDM* dm_ = nullptr;
    QFrame* GroupByBox = nullptr;
    QComboBox* CBGroupBy = nullptr;
    QTableView* GridSensors = nullptr;
    SensorsGridModel* SensorsGrid = nullptr;
    // The sensor editor while it is open.
    QPointer<TEditSensorFRM> EditSensorFRM;
    bool syncing_ = false;
    QList<QMetaObject::Connection> tableHandlers_;
};
