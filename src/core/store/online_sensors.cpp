/*
 * Builds the sensor snapshot from the sensor table or from rows passed in, keeping the rows in
 * order with an index from radio id to the row that find returns. Both open paths close first,
 * then pass each row through add, which picks the row that owns an id and records ids shared by
 * enabled rows. open_ is set only after every row is in, so a query that throws leaves the
 * snapshot closed and empty.
 */
#include "core/store/online_sensors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

// open reads the columns by position, so their order here must match the indexes used there; a
// deleted sensor's description gets "  (*)" appended.
const char* const OnlineSensors::kQuery =
    "select code, sensorid, serial, "
    "case when deleted is not null and deleted <> 0 "
    "then cast(description as varchar(60)) || '  (*)' else cast(description as varchar(60)) end as "
    "description, "
    "frequency, temperature, light, humidity, temperature_min, temperature_max, light_min, light_max, "
    "humidity_min, humidity_max, deleted, delete_date from sensor";

namespace {
// A null column becomes an empty optional rather than 0, so an unset limit stays distinct from a
// zero limit.
std::optional<qint32> OptionalInt(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<qint32>(v.toInt());
}
std::optional<double> OptionalDouble(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}
}  // namespace

void OnlineSensors::open(const QSqlDatabase& database) {
    close();
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(kQuery)) {
        throw std::runtime_error(query.lastError().text().toStdString());
    }
    while (query.next()) {
        OnlineSensor s;
        s.code = query.value(0).toInt();
        s.sensorId = query.value(1).toInt();
        s.serial = query.value(2).toLongLong();
        s.description = query.value(3).toString();
        s.frequency = OptionalInt(query.value(4));
        s.temperature = OptionalInt(query.value(5));
        s.light = OptionalInt(query.value(6));
        s.humidity = OptionalInt(query.value(7));
        s.temperatureMin = OptionalDouble(query.value(8));
        s.temperatureMax = OptionalDouble(query.value(9));
        s.lightMin = OptionalDouble(query.value(10));
        s.lightMax = OptionalDouble(query.value(11));
        s.humidityMin = OptionalDouble(query.value(12));
        s.humidityMax = OptionalDouble(query.value(13));
        s.deleted = OptionalInt(query.value(14));
        s.deleteDate = OptionalDouble(query.value(15));
        add(std::move(s));
    }
    open_ = true;
}

void OnlineSensors::openFrom(std::vector<OnlineSensor> rows) {
    close();
    for (OnlineSensor& s : rows)
        add(std::move(s));
    open_ = true;
}

// Example for radio id 5: a deleted row indexed first is replaced by a later enabled row; a third
// enabled row keeps the second in the index and records 5 in sharedIds_ once. A deleted row never
// takes over an indexed id.
void OnlineSensors::add(OnlineSensor s) {
    // A sensor re-added under the radio id of a deleted one takes over the id: the enabled row
    // wins, else the first row.
    const auto known = index_.constFind(s.sensorId);
    if (known == index_.constEnd()) {
        // The row is pushed only below, so rows_.size() here is the position it will take.
        index_.insert(s.sensorId, int(rows_.size()));
    } else if (!s.isDeleted()) {
        if (rows_[size_t(known.value())].isDeleted())
            index_.insert(s.sensorId, int(rows_.size()));
        else if (!sharedIds_.contains(s.sensorId))
            sharedIds_ << s.sensorId;
    }
    rows_.push_back(std::move(s));
}

void OnlineSensors::close() {
    rows_.clear();
    index_.clear();
    sharedIds_.clear();
    open_ = false;
}

// Index values are positions in rows_, valid because rows_ only grows until close clears both
// together.
const OnlineSensor* OnlineSensors::find(qint32 sensorId) const {
    auto it = index_.constFind(sensorId);
    return it == index_.constEnd() ? nullptr : &rows_[size_t(it.value())];
}
