#pragma once

#include <QList>
#include <QMetaObject>

#include "gui/main_window/record_page.h"

class AreasGridModel;
class QModelIndex;
class QTableView;
class TDM;

// The Areas page: the area table as a grid edited in place. Leaving a row or pressing Enter saves it; Down
// on the last row and Insert add an area. Without a data module (no station) it shows an empty grid.
class AreasPage : public RecordPage {
    Q_OBJECT
  public:
    explicit AreasPage(TDM* dataModule, QWidget* parent = nullptr);
    ~AreasPage() override;

    // Edits the current area's description in the grid.
    void editRecord() override;
    // Shows the data module's area table (again after the database came back), or lets go of it.
    void bindTables();
    void unbindTables();

  protected:
    DataTable* table() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildShortcuts();
    void postEditedArea();
    // Starts typing the description of the table's current area.
    void editCurrentDescription();
    // Puts the grid's current row on the table's current record.
    void showCurrentArea();
    void gridCurrentChanged(const QModelIndex& current);
    void showAreaPostError(const QString& error);

    TDM* dm_ = nullptr;
    QTableView* GridAreas = nullptr;
    AreasGridModel* AreasGrid = nullptr;
    bool syncing_ = false;
    QList<QMetaObject::Connection> tableHandlers_;
};
