#pragma once

#include <QFrame>

class HistoryView;
class TDM;

// The history panel of the Main page and the choices it keeps between runs (sensor, measure, days). Without
// a data module (no station) it is an empty captioned panel that still keeps the choices.
class HistoryPage : public QFrame {
    Q_OBJECT
  public:
    explicit HistoryPage(TDM* dataModule, QWidget* parent = nullptr);

    void openSensors();
    void refreshSensors();
    // The database is about to go: the view lets go of its queries.
    void closeQueries();
    void fitColumnsToCaptions();
    // Reads the choices (and the grid's layout) back, or stores them.
    void restoreLayout();
    void saveLayout();

    int historySensorId() const { return HistorySensorId; }
    int historyMeasure() const { return HistoryMeasure; }
    int historyStart() const { return HistoryStart; }
    int historyEnd() const { return HistoryEnd; }

  private:
    HistoryView* History = nullptr;
    int HistorySensorId = -1;
    int HistoryMeasure = 1;
    int HistoryStart = 0;
    int HistoryEnd = 0;
};
