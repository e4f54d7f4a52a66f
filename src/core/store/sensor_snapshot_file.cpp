/*
 * Turns the list of online sensors into an indented JSON document and back, so the list can be
 * kept in a file. Both directions walk the same two field tables, so a nullable column added to a
 * table is written and read with no further change. Writing never fails. Reading refuses the whole
 * text on a JSON error, a wrong format number, a missing sensors array, or any sensor without a
 * numeric radio id.
 */
#include "core/store/sensor_snapshot_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Written as "format" and required on reading; a file with another value, or with none (which
// reads as 0), is refused.
constexpr int kFormat = 1;

// The nullable columns, written and read the same way: a number or null.
struct OptionalIntField {
    const char* name;
    std::optional<qint32> OnlineSensor::*member;
};
struct OptionalDoubleField {
    const char* name;
    std::optional<double> OnlineSensor::*member;
};
const OptionalIntField kIntFields[] = {{"frequency", &OnlineSensor::frequency},
                                       {"temperature", &OnlineSensor::temperature},
                                       {"light", &OnlineSensor::light},
                                       {"humidity", &OnlineSensor::humidity},
                                       {"deleted", &OnlineSensor::deleted}};
const OptionalDoubleField kDoubleFields[] = {{"temperatureMin", &OnlineSensor::temperatureMin},
                                             {"temperatureMax", &OnlineSensor::temperatureMax},
                                             {"lightMin", &OnlineSensor::lightMin},
                                             {"lightMax", &OnlineSensor::lightMax},
                                             {"humidityMin", &OnlineSensor::humidityMin},
                                             {"humidityMax", &OnlineSensor::humidityMax},
                                             {"deleteDate", &OnlineSensor::deleteDate}};

// An absent value becomes JSON null; a present one is stored as a JSON number, which is always a
// double, whether the field is an int or a double.
template <typename T>
QJsonValue Optional(const std::optional<T>& v) {
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}

// Only a JSON number yields a value; null, a missing key or a string all give nothing. Integer
// fields are truncated toward zero, so 3.9 comes back as 3.
template <typename T>
std::optional<T> OptionalFrom(const QJsonValue& v) {
    return v.isDouble() ? std::optional<T>(T(v.toDouble())) : std::nullopt;
}

}  // namespace

QByteArray SensorSnapshotText(const std::vector<OnlineSensor>& rows) {
    QJsonArray sensors;
    for (const OnlineSensor& s : rows) {
        QJsonObject o{{"code", s.code},
                      {"sensorId", s.sensorId},
                      {"serial", double(s.serial)},
                      {"description", s.description}};
        for (const auto& f : kIntFields)
            o.insert(f.name, Optional(s.*f.member));
        for (const auto& f : kDoubleFields)
            o.insert(f.name, Optional(s.*f.member));
        sensors.append(o);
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
    // An element that is not an object reads as an empty object, so it fails the sensorId test
    // below and the whole snapshot is refused.
    for (const QJsonValue& value : root.value("sensors").toArray()) {
        const QJsonObject o = value.toObject();
        if (!o.value("sensorId").isDouble()) {
            *error = QStringLiteral("a sensor without a radio id");
            return std::nullopt;
        }
        OnlineSensor s;
        // A missing code or description reads as 0 or an empty string rather than failing the
        // parse.
        s.code = o.value("code").toInt();
        s.sensorId = o.value("sensorId").toInt();
        // The serial travels as a JSON double, so it comes back exactly only up to 2^53.
        s.serial = qint64(o.value("serial").toDouble());
        s.description = o.value("description").toString();
        for (const auto& f : kIntFields)
            s.*f.member = OptionalFrom<qint32>(o.value(f.name));
        for (const auto& f : kDoubleFields)
            s.*f.member = OptionalFrom<double>(o.value(f.name));
        rows.push_back(std::move(s));
    }
    return rows;
}
