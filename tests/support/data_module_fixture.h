#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <memory>

#include "core/station/station.h"
#include "core/store/data_module.h"
#include "support/temp_home.h"

// The sensor table as an installation of the station has it.
inline const QString kSensorTable = QStringLiteral(
    "CREATE TABLE sensor (CODE INTEGER PRIMARY KEY, SENSORID INTEGER NOT NULL, SERIAL INTEGER NOT NULL,"
    " DESCRIPTION TEXT, FREQUENCY INTEGER, TEMPERATURE INTEGER, LIGHT INTEGER, HUMIDITY INTEGER,"
    " TEMPERATURE_MIN REAL, TEMPERATURE_MAX REAL, LIGHT_MIN REAL, LIGHT_MAX REAL, HUMIDITY_MIN REAL,"
    " HUMIDITY_MAX REAL, DELETED INTEGER, DELETE_DATE REAL, AREACODE INTEGER);");

// A temporary program folder with a data/ folder and a station on it (dm is its data module). The
// database may be prepared before the station starts (prepareDatabase), as an older installation would
// have left it.
class DataModuleTest : public TempHomeTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    QString databasePath() const { return homePath("data/vandrelix.sq3"); }
    // Runs statements on the database file through a connection of the test's own.
    void prepareDatabase(const QString& script);
    void startDataModule();
    void stopDataModule();
    // The first column of the first row of a query on the module's connection (invalid when none).
    QVariant scalar(const QString& sql) const;
    QList<QVariantList> rows(const QString& sql) const;
    // Handles the test thread's events until every alert handed to the station's sender has been sent
    // and its result applied (a failed expectation after ten seconds).
    void settleAlerts();

    std::unique_ptr<Station> station;
    TDM* dm = nullptr;
};
