#pragma once

#include <QSortFilterProxyModel>

class SensorStates;

// The live table as the grid shows it: each value cell carries its state (colour, marker and hint),
// and the rows can be narrowed to the sensors in one state. Without states it passes the table through.
class LiveGridModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    // The CellState of a value cell, as an int.
    static constexpr int kCellStateRole = Qt::UserRole + 1;
    // Filters: every sensor, those in none of the states, or those with any of these SensorFlag bits.
    static constexpr int kAllSensors = 0;
    static constexpr int kInRange = -1;

    explicit LiveGridModel(const SensorStates* states, QObject* parent = nullptr);

    void setFilter(int filter);
    int filter() const { return filter_; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    void statesChanged();

    const SensorStates* states_ = nullptr;
    int filter_ = kAllSensors;
};
