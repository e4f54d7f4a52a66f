#include "core/store/data_module.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QThread>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"

TDM* DM = nullptr;

namespace {
constexpr int kSaveIntervalMs = 60000;
constexpr int kReopenIntervalMs = 60000;
constexpr int kShutdownRetryPauseMs = 250;
}  // namespace

TDM::TDM(QObject* parent) : QObject(parent), TableSensorsOnline(this) {
    DM = this;
    TimerOnline.setInterval(kSaveIntervalMs);
    connect(&TimerOnline, &QTimer::timeout, this, &TDM::TimerOnlineTimer);
    // Always on, from the moment the module exists.
    TimerOnline.start();
    TimerReopenDatabase.setInterval(kReopenIntervalMs);
    connect(&TimerReopenDatabase, &QTimer::timeout, this, &TDM::reopenDatabaseTimer);
}

TDM::~TDM() {
    TimerOnline.stop();
    TimerReopenDatabase.stop();
    CloseLiveTables();
    CloseDatabase();
    if (DM == this)
        DM = nullptr;
}

std::optional<QList<int>> TDM::enabledSensorIds() {
    if (!isDatabaseConnected() || !TableSensor) {
        if (!QOnlineSensors.isOpen())
            return std::nullopt;
        QList<int> ids;
        for (const OnlineSensor& s : QOnlineSensors.rows()) {
            if (!s.isDeleted())
                ids << s.sensorId;
        }
        return ids;
    }
    QList<int> ids;
    QSqlTableModel& table = *TableSensor;
    // The model fetches lazily (256 rows at a time); a sensor beyond would never reach the transceiver.
    while (table.canFetchMore())
        table.fetchMore();
    const int idColumn = table.fieldIndex("SENSORID");
    const int deletedColumn = table.fieldIndex("DELETED");
    for (int row = 0; row < table.rowCount(); ++row) {
        const QSqlRecord record = table.record(row);
        if (record.value(deletedColumn).toInt() == 0)
            ids << record.value(idColumn).toInt();
    }
    return ids;
}

void TDM::reopenDatabaseTimer() {
    if (isDatabaseConnected()) {
        TimerReopenDatabase.stop();
        return;
    }
    OpenDatabase();
}

void TDM::shutdownSave() {
    SaveDataToDB();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!Pending.empty() && isDatabaseConnected() && elapsed.elapsed() < ShutdownSaveWindow.count()) {
        QThread::msleep(kShutdownRetryPauseMs);
        storePendingGroups();
    }
    removeRecoveryFileWhenStored();
    if (Pending.empty())
        return;
    qint64 readings = 0;
    for (const QuarterHourGroups& quarter : Pending)
        readings += quarter.readings();
    QString error;
    if (WritePendingGroupsFile(RecoveryFilePath(), Pending, &error)) {
        AddMessage(mkWarning,
                   TranslateText("The database could not take the last readings; they were kept in") + " " +
                       RecoveryFilePath() + " " + TranslateText("and are stored at the next start.") +
                       QStringLiteral(" (%1)").arg(readings));
        Pending.clear();
    } else {
        AddMessage(mkWarning, TranslateText("Readings lost at shutdown:") +
                                  QStringLiteral(" %1 (%2)").arg(readings).arg(error));
    }
}

void TDM::takeRecoveryFile() {
    if (recoveredPending_)
        return;
    QString error;
    std::optional<PendingGroups> recovered = ReadPendingGroupsFile(RecoveryFilePath(), &error);
    if (!recovered) {
        if (!error.isEmpty())
            AddMessage(mkWarning, TranslateText("The recovery file cannot be read:") + " " +
                                      RecoveryFilePath() + " " + error);
        return;
    }
    recoveredPending_ = true;
    // Recovered quarter hours are older than anything condensed in this run.
    for (auto it = recovered->rbegin(); it != recovered->rend(); ++it)
        Pending.push_front(std::move(*it));
    storePendingGroups();
    removeRecoveryFileWhenStored();
}

void TDM::removeRecoveryFileWhenStored() {
    if (recoveredPending_ && Pending.empty()) {
        QFile::remove(RecoveryFilePath());
        recoveredPending_ = false;
    }
}
