/*
 * Defines the schema: base tables created when absent, and an ordered list of upgrade scripts
 * whose length is the newest schema version. A database at version v runs items v to the end, so
 * with the 10 items here one at version 3 runs items 3 to 9 and is then marked 10. Scripts go
 * straight to the SQLite handle beneath the Qt connection, where sqlite3_exec runs every statement
 * of a text in turn. ExecuteBatch returns failure as text, which CreateBaseTables turns into an
 * exception.
 */
#include "core/store/database_upgrade.h"

#include <sqlite3.h>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <stdexcept>

namespace {

// The position of an item is its version, so new items go at the end and existing ones keep their
// place.
std::vector<TListItem> BuildUpgradeList() {
    using A = TListItem::Actions;
    // The three tipo updates run in this order so a row moved down is not moved again: 2 becomes 1
    // only after 1 has already become 0.
    return {
        {"Create table SYSTABLE", {"CREATE TABLE 'systable' ( \"VERSION\" INTEGER PRIMARY KEY)"}, A::acNone},
        {"Populate table SYSTABLE", {"Insert into systable (version) values (2)"}, A::acNone},
        {"Update tipo TEMP codes", {"Update sensor_log set tipo = 0 where tipo = 1"}, A::acNone},
        {"Update tipo LIGHT codes", {"Update sensor_log set tipo = 1 where tipo = 2"}, A::acNone},
        {"Update tipo HUM codes", {"Update sensor_log set tipo = 2 where tipo = 3"}, A::acNone},
        {"Adds column VALUE_MIN to sensor_log", {"Alter Table sensor_log Add  VALUE_MIN REAL"}, A::acComint},
        {"Adds column VALUE_MAX to sensor_log", {"Alter Table sensor_log Add  VALUE_MAX REAL"}, A::acComint},
        {"Create table SENSOR_LOG_VALUES",
         {"CREATE TABLE sensor_log_values (", "\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,",
          "\"SENSORID\" INTEGER NOT NULL,", "\"RSSI\" INTEGER,", "\"DATAHORA\" REAL,", "\"TIPO\" INTEGER,",
          "\"VALOR\" REAL,", "\"CNT\" INTEGER", ", VALOR_MIN REAL, VALOR_MAX REAL);"},
         A::acComint},
        {"Create indexes",
         {"CREATE UNIQUE INDEX IF NOT EXISTS \"sensor_freq_idx\" on sensor_freq (freq ASC);", "",
          "CREATE UNIQUE INDEX IF NOT EXISTS \"sensor_log_values_idx\" on sensor_log_values (ID ASC);", "",
          "CREATE INDEX IF NOT EXISTS \"sensor_log_values_sensorid\" on sensor_log_values (SENSORID ASC);",
          "",
          "CREATE INDEX IF NOT EXISTS \"sensor_log_values_siddatatipo\" on sensor_log_values (SENSORID ASC, "
          "DATAHORA ASC, TIPO ASC);",
          "",
          "CREATE INDEX IF NOT EXISTS \"sensor_log_values_datatipo\" on sensor_log_values (DATAHORA ASC, "
          "TIPO ASC);",
          ""},
         A::acComint},
        {"Copy data from SENSOR_LOG to SENSOR_LOG_VALUES",
         {"Insert Into sensor_log_values (sensorid, datahora, tipo, rssi, valor, cnt, valor_min, valor_max )",
          "Select distinct sensorid, time, tipo, min(rssi), min(value), max(cnt), min(value_min), "
          "max(value_max)",
          "From sensor_log ", "Group By sensorid, time, tipo", "Order By 3 asc, 1 asc, 4 asc, 5 asc, 2 asc",
          ";"},
         A::acComint},
    };
}

// Every statement is IF NOT EXISTS, so running the batch on each open leaves existing tables and
// their rows alone.
const char kBaseTables[] =
    "CREATE TABLE IF NOT EXISTS sensor ("
    " CODE INTEGER PRIMARY KEY AUTOINCREMENT, SENSORID INTEGER NOT NULL, SERIAL INTEGER NOT NULL,"
    " DESCRIPTION TEXT, FREQUENCY INTEGER, TEMPERATURE INTEGER, LIGHT INTEGER, HUMIDITY INTEGER,"
    " TEMPERATURE_MIN REAL, TEMPERATURE_MAX REAL, LIGHT_MIN REAL, LIGHT_MAX REAL,"
    " HUMIDITY_MIN REAL, HUMIDITY_MAX REAL, DELETED INTEGER, DELETE_DATE REAL, AREACODE INTEGER);"
    "CREATE TABLE IF NOT EXISTS sensor_area ("
    " CODE INTEGER PRIMARY KEY AUTOINCREMENT, DESCRIPTION TEXT, DELETED INTEGER);"
    "CREATE TABLE IF NOT EXISTS sensor_freq (FREQ INTEGER);"
    // Reports join every stored row to its sensor by radio id; without it each row scans the table.
    "CREATE INDEX IF NOT EXISTS sensor_sensorid ON sensor (SENSORID);"
    "CREATE TABLE IF NOT EXISTS audit_trail ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT, DATAHORA REAL NOT NULL, USERNAME TEXT, WHAT TEXT,"
    " OLDVALUE TEXT, NEWVALUE TEXT);"
    "CREATE INDEX IF NOT EXISTS audit_trail_datahora ON audit_trail (DATAHORA);"
    "CREATE TABLE IF NOT EXISTS alarm_state ("
    " SENSORID INTEGER NOT NULL, TIPO INTEGER NOT NULL, FLAG INTEGER NOT NULL DEFAULT 0, OUT_SINCE REAL,"
    " EVENT_ID INTEGER, PRIMARY KEY (SENSORID, TIPO));"
    "CREATE TABLE IF NOT EXISTS alarm_event ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT, RAISED REAL NOT NULL, SENSORID INTEGER NOT NULL,"
    " TIPO INTEGER NOT NULL, KIND INTEGER NOT NULL, TEXT TEXT, ACK_USER TEXT, ACK_TIME REAL,"
    " ACK_COMMENT TEXT, ESCALATED INTEGER NOT NULL DEFAULT 0);"
    // The recovered quarter hours stored, by recovery-file batch: a file taken again after a crash
    // stores only what is not here.
    "CREATE TABLE IF NOT EXISTS recovered_batch ("
    " BATCH TEXT NOT NULL, DATAHORA REAL NOT NULL, PRIMARY KEY (BATCH, DATAHORA));";

// Returns null unless the driver's handle really is a sqlite3 pointer, which also guards against
// dereferencing a handle of another type.
sqlite3* Handle(QSqlDatabase& database) {
    const QVariant v = database.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

}  // namespace

// Built once, on the first call, and shared by every later call.
const std::vector<TListItem>& DBUpgrade() {
    static const std::vector<TListItem> items = BuildUpgradeList();
    return items;
}

// sqlite3_exec stops at the first failing statement, and those before it keep their effect. The
// returned text is empty on success.
QString ExecuteBatch(QSqlDatabase& database, const QString& sql) {
    sqlite3* handle = Handle(database);
    if (!handle)
        return QStringLiteral("not an open SQLite connection");
    char* error = nullptr;
    if (sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return QString();
    const QString text = QString::fromUtf8(error ? error : "unknown error");
    // The message is allocated by SQLite and must be released with sqlite3_free once copied.
    sqlite3_free(error);
    return text;
}

// A failure here throws, unlike the upgrade items, whose failures are only returned.
void CreateBaseTables(QSqlDatabase& database) {
    const QString error = ExecuteBatch(database, kBaseTables);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}
