#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

// One sensor of the snapshot as the packet intake and the limit watch see it. Null columns stay empty.
struct OnlineSensor {
    qint32 code = 0;
    qint32 sensorId = 0;
    qint64 serial = 0;
    QString description;  // with "  (*)" appended for a disabled sensor
    std::optional<qint32> frequency;
    std::optional<qint32> temperature, light, humidity;  // measure switches, 1 = watched
    std::optional<double> temperatureMin, temperatureMax;
    std::optional<double> lightMin, lightMax;
    std::optional<double> humidityMin, humidityMax;
    std::optional<qint32> deleted;
    std::optional<double> deleteDate;

    bool isDeleted() const { return deleted.value_or(0) != 0; }
};

// QOnlineSensors: the snapshot of every configured sensor, disabled ones included, looked up by radio
// id. Taken when the database opens and again only when asked to (the main page is shown), so a sensor
// changed in between keeps its old values until then.
class OnlineSensors {
  public:
    // Runs the query; raises std::runtime_error when it fails (the snapshot is then closed).
    void open(const QSqlDatabase& database);
    // The same from rows kept elsewhere (the snapshot file), in their order.
    void openFrom(std::vector<OnlineSensor> rows);
    void close();
    bool isOpen() const { return open_; }

    // The enabled sensor with this radio id (the first one when several share it), else the first
    // disabled one; nullptr when there is none.
    const OnlineSensor* find(qint32 sensorId) const;
    // Radio ids that more than one enabled sensor carries.
    const QList<qint32>& sharedIds() const { return sharedIds_; }
    const std::vector<OnlineSensor>& rows() const { return rows_; }

    static const char* const kQuery;

  private:
    void add(OnlineSensor s);

    bool open_ = false;
    std::vector<OnlineSensor> rows_;
    QHash<qint32, int> index_;
    QList<qint32> sharedIds_;
};
