// The data module's connection: open, close and schema upgrade.
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QUuid>
#include <stdexcept>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/foundation/safe_file.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/database_upgrade.h"
#include "core/store/sensor_snapshot_file.h"

namespace {

// A snapshot of thousands of sensors is well under a megabyte.
constexpr qint64 kSnapshotMaxBytes = 16 * 1024 * 1024;

// Another writer (the desktop instance beside the service, a report) waits this long for the lock.
constexpr int kBusyTimeoutMs = 5000;

class DatabaseError : public std::runtime_error {
  public:
    explicit DatabaseError(const QSqlError& error) : std::runtime_error(error.text().toStdString()) {}
};

void ReportDatabaseError(const char* text, const std::exception& e) {
    ShowMessageBox(TranslateText(text) + "\n\r" + QString::fromUtf8(e.what()), TranslateText("Error"),
                   MessageBox::IconWarning, 0);
}

}  // namespace

bool TDM::isDatabaseConnected() const {
    return Database.isValid() && Database.isOpen();
}

void TDM::OpenDatabase() {
    try {
        if (connectionName_.isEmpty()) {
            connectionName_ = "vandrelix-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
            Database = QSqlDatabase::addDatabase("QSQLITE", connectionName_);
        }
        Database.setDatabaseName(DatabasePath());
        if (!isDatabaseConnected()) {
            Database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
            if (!Database.open())
                throw DatabaseError(Database.lastError());
            // Nothing is written before this: a newer program's upgrades must find its file as it left it.
            if (const int version = GetDatabaseVersion(); version > int(DBUpgrade().size())) {
                throw std::runtime_error(
                    (TranslateText("database made by a newer version") + QStringLiteral(" (%1)").arg(version))
                        .toStdString());
            }
            // Report readers run beside the writer.
            QSqlQuery walMode(Database);
            if (walMode.exec("PRAGMA journal_mode=WAL") && walMode.next() &&
                walMode.value(0).toString().compare("wal", Qt::CaseInsensitive) == 0) {
                walMode.finish();
                startCheckpointer();
            }
            DatabaseAfterConnect();
            openDataTables();
            restoreAlarmStates();
            AddMessage(mkDebug, "DB opened!");
            TimerReopenDatabase.stop();
            takeAuditRecoveryFile();
            flushAudit();
            emit databaseConnected();
        } else {
            openDataTables();
        }
    } catch (const std::exception& e) {
        // A file that opened but is no usable database (not SQLite, damaged, read-only) must not leave a
        // connection that looks open while every save fails.
        closeDataTables();
        if (Database.isOpen())
            Database.close();
        takeSensorSnapshot();
        ReportDatabaseError("Error opening database.", e);
        AddMessage(
            mkWarning,
            TranslateText("Error opening database.") + " " + QString::fromUtf8(e.what()) + " " +
                TranslateText("Readings are kept in memory; the database is tried again every minute."));
        TimerReopenDatabase.start();
        return;
    }
    takeRecoveryFile();
}

void TDM::openDataTables() {
    if (!TableSensor) {
        TableSensor = new DataTable(this, Database, "sensor");
        TableAreas = new DataTable(this, Database, "sensor_area");
        installTableHandlers();
        // Not a replaceable handler: every saved change is recorded, whichever window made it.
        connect(TableSensor, &DataTable::recordSaved, this, &TDM::recordSensorChanges);
        connect(TableAreas, &DataTable::recordSaved, this, &TDM::recordAreaChanges);
    }
    if (!TableSensor->select())
        throw DatabaseError(TableSensor->lastError());
    if (!TableAreas->select())
        throw DatabaseError(TableAreas->lastError());
    QOnlineSensors.open(Database);
    sensorsFromSnapshot_ = false;
    keepSensorSnapshot();
    for (qint32 id : QOnlineSensors.sharedIds()) {
        AddMessage(mkWarning, TranslateText("Several enabled sensors have the radio id") + " " +
                                  QString::number(id) + ". " +
                                  TranslateText("Its readings go to the first of them."));
    }
}

void TDM::refreshOnlineSensors() {
    if (!isDatabaseConnected())
        return;
    QOnlineSensors.open(Database);
    keepSensorSnapshot();
}

void TDM::keepSensorSnapshot() {
    const QString path = SensorSnapshotPath();
    const QByteArray text = SensorSnapshotText(QOnlineSensors.rows());
    // The file is read once a run; afterwards what was last written is known.
    if (keptSnapshot_.isNull())
        keptSnapshot_ = ReadRegularFile(path, kSnapshotMaxBytes).bytes;
    if (keptSnapshot_ == text)
        return;
    QString error;
    if (WriteFileAtomically(path, text, AtomicFileWriter::kDefaultMode, &error)) {
        keptSnapshot_ = text;
        snapshotWriteWarned_ = false;
    } else if (!snapshotWriteWarned_) {
        // Said once: the station runs on, only a later start without its database would miss it.
        snapshotWriteWarned_ = true;
        AddMessage(
            mkWarning,
            TranslateText("The sensor list cannot be kept for a start without the database:") + " " + error);
    }
}

void TDM::takeSensorSnapshot() {
    if (QOnlineSensors.isOpen())
        return;
    const QString path = SensorSnapshotPath();
    const FileRead kept = ReadRegularFile(path, kSnapshotMaxBytes);
    if (kept.absent)
        return;
    QString error = kept.error;
    std::optional<std::vector<OnlineSensor>> rows;
    if (error.isEmpty())
        rows = ParseSensorSnapshot(kept.bytes, &error);
    if (!rows) {
        AddMessage(mkWarning, TranslateText("The sensor list kept from the last run cannot be read:") + " " +
                                  path + " " + error);
        return;
    }
    QOnlineSensors.openFrom(std::move(*rows));
    // Said once while the database stays away, not at every attempt to reopen it.
    if (std::exchange(sensorsFromSnapshot_, true))
        return;
    AddMessage(mkWarning, TranslateText("Until the database returns, the sensors of the last run are used:") +
                              QStringLiteral(" %1").arg(QOnlineSensors.rows().size()));
}

void TDM::postPendingEdits() {
    if (TableSensor)
        TableSensorBeforeClose();
    if (TableAreas)
        TableAreasBeforeClose();
}

void TDM::closeDataTables() {
    QOnlineSensors.close();
    postPendingEdits();
    // Views let go of the rows before the tables go.
    for (DataTable* table : {TableSensor, TableAreas}) {
        if (table)
            table->Close();
    }
    delete TableSensor;
    TableSensor = nullptr;
    delete TableAreas;
    TableAreas = nullptr;
}

void TDM::CloseDatabase() {
    try {
        // Pending edits are posted while the connection is still open.
        closeDataTables();
        keepUnwrittenAudit();
        Checkpointer.reset();
        if (isDatabaseConnected()) {
            Database.close();
            emit databaseDisconnected();
            AddMessage(mkDebug, "DB closed!");
        }
    } catch (const std::exception& e) {
        ReportDatabaseError("Error closing database.", e);
    }
    if (!connectionName_.isEmpty()) {
        Database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        connectionName_.clear();
    }
}

void TDM::startCheckpointer() {
    Checkpointer = std::make_unique<WalCheckpointer>(DatabasePath());
    if (!Checkpointer->isRunning()) {
        Checkpointer.reset();
        return;
    }
    QSqlQuery(Database).exec("PRAGMA wal_autocheckpoint=0");
}

void TDM::DatabaseAfterConnect() {
    UpgradeDatabase();
}

void TDM::UpgradeDatabase() {
    // A new installation has none of the tables the scripts expect; create them first.
    CreateBaseTables(Database);
    const auto& items = DBUpgrade();
    const int n = int(items.size());
    const int v = GetDatabaseVersion();
    if (v == n)
        return;
    // Each item runs once; its failure (a table already there, a table that never existed) is expected
    // on some databases and does not stop the next item.
    for (int i = v; i < n; ++i)
        ExecuteBatch(Database, items[size_t(i)].sqlText());
    SetDatabaseVersion(n);
}

int TDM::GetDatabaseVersion() {
    QSqlQuery query(Database);
    if (!query.exec(" Select max(version) version \n From systable ") || !query.next())
        return 0;
    return query.value(0).isNull() ? 0 : query.value(0).toInt();
}

void TDM::SetDatabaseVersion(int version) {
    QSqlQuery query(Database);
    if (query.exec(QStringLiteral(" Update systable \n Set version = %1").arg(version)) &&
        query.numRowsAffected() > 0) {
        return;
    }
    query.exec(QStringLiteral(" Insert into systable (version) \n Values (%1) ").arg(version));
}
