#include "core/store/sensor_snapshot_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kFormat = 1;

template <typename T>
QJsonValue Optional(const std::optional<T>& v) {
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}

template <typename T>
std::optional<T> OptionalFrom(const QJsonValue& v) {
    return v.isDouble() ? std::optional<T>(T(v.toDouble())) : std::nullopt;
}

}  // namespace

QByteArray SensorSnapshotText(const std::vector<OnlineSensor>& rows) {
    QJsonArray sensors;
    for (const OnlineSensor& s : rows) {
        sensors.append(QJsonObject{{"code", s.code},
                                   {"sensorId", s.sensorId},
                                   {"serial", double(s.serial)},
                                   {"description", s.description},
                                   {"frequency", Optional(s.frequency)},
                                   {"temperature", Optional(s.temperature)},
                                   {"light", Optional(s.light)},
                                   {"humidity", Optional(s.humidity)},
                                   {"temperatureMin", Optional(s.temperatureMin)},
                                   {"temperatureMax", Optional(s.temperatureMax)},
                                   {"lightMin", Optional(s.lightMin)},
                                   {"lightMax", Optional(s.lightMax)},
                                   {"humidityMin", Optional(s.humidityMin)},
                                   {"humidityMax", Optional(s.humidityMax)},
                                   {"deleted", Optional(s.deleted)},
                                   {"deleteDate", Optional(s.deleteDate)}});
    }
    return QJsonDocument(QJsonObject{{"format", kFormat}, {"sensors", sensors}})
        .toJson(QJsonDocument::Indented);
}

std::optional<std::vector<OnlineSensor>> ParseSensorSnapshot(const QByteArray& text, QString* error) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value("format").toInt() != kFormat || !root.value("sensors").isArray()) {
        *error = QStringLiteral("not a sensor snapshot");
        return std::nullopt;
    }
    std::vector<OnlineSensor> rows;
    for (const QJsonValue& value : root.value("sensors").toArray()) {
        const QJsonObject o = value.toObject();
        if (!o.value("sensorId").isDouble()) {
            *error = QStringLiteral("a sensor without a radio id");
            return std::nullopt;
        }
        OnlineSensor s;
        s.code = o.value("code").toInt();
        s.sensorId = o.value("sensorId").toInt();
        s.serial = qint64(o.value("serial").toDouble());
        s.description = o.value("description").toString();
        s.frequency = OptionalFrom<qint32>(o.value("frequency"));
        s.temperature = OptionalFrom<qint32>(o.value("temperature"));
        s.light = OptionalFrom<qint32>(o.value("light"));
        s.humidity = OptionalFrom<qint32>(o.value("humidity"));
        s.temperatureMin = OptionalFrom<double>(o.value("temperatureMin"));
        s.temperatureMax = OptionalFrom<double>(o.value("temperatureMax"));
        s.lightMin = OptionalFrom<double>(o.value("lightMin"));
        s.lightMax = OptionalFrom<double>(o.value("lightMax"));
        s.humidityMin = OptionalFrom<double>(o.value("humidityMin"));
        s.humidityMax = OptionalFrom<double>(o.value("humidityMax"));
        s.deleted = OptionalFrom<qint32>(o.value("deleted"));
        s.deleteDate = OptionalFrom<double>(o.value("deleteDate"));
        rows.push_back(std::move(s));
    }
    return rows;
}
