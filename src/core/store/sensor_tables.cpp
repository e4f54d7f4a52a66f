// The rules the data module applies whenever a sensor or an area is saved, from whichever window.
#include <QSqlError>
#include <QSqlQuery>

#include "core/foundation/add_message.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/stored_text.h"

namespace {

// A minimum that is empty or below its bound takes the bound.
void RaiseMinimum(DataTable& table, const char* field, double bound) {
    const QVariant v = table.fieldValue(field);
    bool ok = false;
    const double value = v.isNull() ? 0 : v.toDouble(&ok);
    if (v.isNull() || !ok || !(value >= bound))
        table.setFieldValue(field, bound);
}

// A maximum above its bound takes the bound; an empty one stays empty.
void LowerMaximum(DataTable& table, const char* field, double bound) {
    const QVariant v = table.fieldValue(field);
    if (!v.isNull() && v.toDouble() > bound)
        table.setFieldValue(field, bound);
}

bool IsEnabled(const QVariant& deleted) {
    return deleted.isNull() || deleted.toInt() == 0;
}

}  // namespace

void TDM::installTableHandlers() {
    TableSensor->BeforePost = [this](QString& error) { return TableSensorBeforePost(error); };
    TableSensor->AfterPost = [this] { TableSensorAfterPost(); };
    TableSensor->AfterAppend = nullptr;
    TableSensor->PostError = [this](const QString& error) { TableSensorPostError(error); };
    TableAreas->BeforePost = [this](QString& error) { return TableAreasBeforePost(error); };
    TableAreas->AfterPost = nullptr;
    TableAreas->AfterAppend = nullptr;
    TableAreas->PostError = [this](const QString& error) { TableAreasPostError(error); };
    TableSensor->setRequired("SENSORID", TranslatableText("Sensor ID"));
    TableSensor->setRequired("SERIAL", TranslatableText("Serial"));
    TableAreas->setRequired("DESCRIPTION", TranslatableText("Description"));
}

bool TDM::TableSensorBeforePost(QString& error) {
    DataTable& table = *TableSensor;
    RaiseMinimum(table, "TEMPERATURE_MIN", kTemperatureMin);
    LowerMaximum(table, "TEMPERATURE_MAX", kTemperatureMax);
    RaiseMinimum(table, "LIGHT_MIN", kLightMin);
    LowerMaximum(table, "LIGHT_MAX", kLightMax);
    RaiseMinimum(table, "HUMIDITY_MIN", kHumidityMin);
    LowerMaximum(table, "HUMIDITY_MAX", kHumidityMax);

    // Readings carry only the radio id: two enabled sensors with one id would share every reading.
    const QVariant sensorId = table.fieldValue("SENSORID");
    if (sensorId.isNull() || !IsEnabled(table.fieldValue("DELETED")))
        return true;
    QSqlQuery query(Database);
    query.prepare(
        " Select code, description, serial From sensor "
        " Where sensorid = :id and ((deleted = 0) or (deleted is null)) and (:code is null or code <> :code) "
        " Order By code ");
    query.bindValue(":id", sensorId);
    query.bindValue(":code", table.fieldValue("CODE"));
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    if (!query.next())
        return true;
    QString other = DecodeStoredText(query.value(1));
    if (other.isEmpty())
        other = query.value(2).toString();
    error = TranslateText("The sensor ID %1 is already used by the enabled sensor \"%2\" (code %3).")
                .arg(sensorId.toString(), other, query.value(0).toString());
    return false;
}

void TDM::TableSensorAfterPost() {
    emit sensorTableSaved();
}

void TDM::TableSensorPostError(const QString& error) {
    // Outside the sensor editor nobody is there to answer: the save is dropped, the record stays in edit.
    AddMessage(mkDebug, QStringLiteral("Sensor not saved: ") + error);
}

void TDM::TableSensorBeforeClose() {
    // A new record nobody typed into is nothing to save.
    if (TableSensor->isEditing() && TableSensor->modified())
        TableSensor->Post();
}

bool TDM::TableAreasBeforePost(QString&) {
    // Only a description the user changed is written; the one that was read stays as stored.
    if (TableAreas->fieldModified("DESCRIPTION")) {
        const QString text = DecodeStoredText(TableAreas->fieldValue("DESCRIPTION"));
        TableAreas->setFieldValue("DESCRIPTION", EncodeStoredText(text.left(kAreaDescriptionLength)));
    }
    return true;
}

void TDM::TableAreasPostError(const QString& error) {
    AddMessage(mkDebug, QStringLiteral("Area not saved: ") + error);
}

void TDM::TableAreasBeforeClose() {
    if (TableAreas->isEditing() && TableAreas->modified())
        TableAreas->Post();
}

QString TDM::TableAreasCalcFields(const QSqlRecord& record) {
    return DecodeStoredText(record.value("DESCRIPTION")).left(kAreaDescriptionLength);
}

QString TDM::DBOnGetText(const QVariant& stored) {
    return DecodeStoredText(stored);
}

QVariant TDM::DBOnSetText(const QString& text) {
    return EncodeStoredText(text);
}
