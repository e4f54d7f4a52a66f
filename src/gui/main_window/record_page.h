#pragma once

#include <QWidget>

class DataTable;

// A page that shows one table of the data module as a grid: the header's record buttons act on it.
class RecordPage : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // Appends a record and edits it.
    void insertRecord();
    // Nothing is removed: the current record is disabled, at once and without a question.
    void deleteRecord();
    virtual void editRecord() = 0;
    void refreshRecords();

  protected:
    // The table the page shows; nullptr without a station.
    virtual DataTable* table() const = 0;
};
