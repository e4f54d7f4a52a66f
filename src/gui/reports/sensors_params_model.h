#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// TableSensorsParams: the sensors the report parameters dialog offers, one row each, with the user's
// choice. Only CHECKED can be changed, and each click is posted at once.
class SensorsParamsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { SENSORID, FREQUENCY, DESCRIPTION, DELETED, CHECKED, ColumnCount };

    struct Record {
        qint32 sensorId = 0;
        int frequency = 0;
        QString description;
        int deleted = 0;
        int checked = 0;
    };

    explicit SensorsParamsModel(QObject* parent = nullptr);

    void clear();
    void append(const Record& record);
    const std::vector<Record>& records() const { return records_; }
    void setChecked(int row, bool checked);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Captions, and the field behind each column for saved grid layouts.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    std::vector<Record> records_;
};
