/*
 * Builds the data module and keeps the global DM pointing at it while it lives. The save timer
 * runs from construction; the reopen timer is only connected here and stops itself once the
 * database is connected. It lists the enabled sensors, from TableSensor or, with the database
 * away, from QOnlineSensors. It also keeps the readings recovery files. At shutdown, unstored
 * quarter hours are retried for a while, then written to the first candidate file that can take
 * them. At start, the files are read into the front of Pending and removed once none of their
 * groups is waiting.
 */
#include "core/store/data_module.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QThread>
#include <algorithm>
#include <set>
#include <utility>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"

TDM* DM = nullptr;

namespace {
// Milliseconds: a save and a reopen attempt each minute, 250 ms between shutdown retries.
constexpr int kSaveIntervalMs = 60000;
constexpr int kReopenIntervalMs = 60000;
constexpr int kShutdownRetryPauseMs = 250;
}  // namespace

TDM::TDM(QObject* parent) : QObject(parent), TableSensorsOnline(this) {
    // The latest module built becomes DM. The destructor clears it only while it still points
    // here.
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
    // The live tables close before the database they use.
    CloseLiveTables();
    CloseDatabase();
    if (DM == this)
        DM = nullptr;
}

std::optional<QList<int>> TDM::enabledSensorIds() {
    if (!isDatabaseConnected() || !TableSensor) {
        // Without a sensor table and without a snapshot there is no list at all, which differs
        // from an empty one.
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
        // A null DELETED reads as 0, so such a sensor counts as enabled.
        if (record.value(deletedColumn).toInt() == 0)
            ids << record.value(idColumn).toInt();
    }
    return ids;
}

void TDM::reopenDatabaseTimer() {
    if (isDatabaseConnected()) {
        // Connected, by this timer or otherwise: no more attempts.
        TimerReopenDatabase.stop();
        return;
    }
    OpenDatabase();
}

void TDM::shutdownSave() {
    SaveDataToDB();
    QElapsedTimer elapsed;
    elapsed.start();
    shutdownRetrying_ = true;
    // Stops at once when the database goes away. With the default 10 s window and 250 ms pauses,
    // that is about 40 retries.
    while (!Pending.empty() && isDatabaseConnected() && elapsed.elapsed() < ShutdownSaveWindow.count()) {
        QThread::msleep(kShutdownRetryPauseMs);
        storePendingGroups();
    }
    shutdownRetrying_ = false;
    // Files whose groups were all stored go first, so only what is left is written below.
    removeRecoveryFileWhenStored();
    if (!Pending.empty())
        keepPendingInRecoveryFile();
}

void TDM::keepPendingInRecoveryFile() {
    // A recovery file that appeared or could not be read at start is never written over unread.
    readRecoveryFiles();
    const qint64 readings = PendingReadings(Pending);
    QStringList failures;
    for (const QString& path : RecoveryFileCandidates()) {
        QString error;
        // A file that exists but was not taken in is never overwritten; the next candidate is
        // tried.
        if (QFileInfo(path).isFile() && !recoveredFiles_.contains(path)) {
            failures << path + ": " + TranslateText("holds readings that could not be read");
            continue;
        }
        // The recovery folder may not exist yet, so it is created first.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
            !WritePendingGroupsFile(path, Pending, &error)) {
            failures << (error.isEmpty() ? QFileInfo(path).absolutePath() + ": " +
                                               TranslateText("the folder cannot be created")
                                         : error);
            continue;
        }
        // Every group of the files taken at start is in this one now. Should the station stop before
        // they go, the batches keep the next start from storing a quarter hour twice.
        for (const QString& taken : std::as_const(recoveredFiles_)) {
            // The file just written is not removed, even when it is one of those taken in.
            if (taken != path)
                QFile::remove(taken);
        }
        recoveredFiles_.clear();
        QString text = TranslateText("The database could not take the last readings; they were kept in") +
                       " " + path + " " + TranslateText("and are stored at the next start.") +
                       QStringLiteral(" (%1)").arg(readings);
        if (!failures.isEmpty())
            text += " " + TranslateText("Not written:") + " " + failures.join("; ");
        AddMessage(mkWarning, text);
        // Pending is cleared only once a file holds it.
        Pending.clear();
        return;
    }
    // Quarter hours of a recovery file that could not be replaced still wait in it.
    qint64 kept = 0;
    QStringList keptIn;
    for (const QuarterHourGroups& quarter : Pending) {
        // Groups whose source file still exists are not lost. Of 500 pending readings with 120 in
        // a surviving file, 380 are reported lost.
        if (quarter.recoveredFrom.isEmpty() || !QFileInfo(quarter.recoveredFrom).isFile())
            continue;
        kept += quarter.readings();
        if (!keptIn.contains(quarter.recoveredFrom))
            keptIn << quarter.recoveredFrom;
    }
    QString text = TranslateText("Readings lost at shutdown:") +
                   QStringLiteral(" %1 (%2)").arg(readings - kept).arg(failures.join("; "));
    if (kept > 0) {
        text += " " + TranslateText("Readings still kept in") + " " + keptIn.join(", ") +
                QStringLiteral(" (%1)").arg(kept);
    }
    AddMessage(mkWarning, text);
}

void TDM::readRecoveryFiles() {
    // Batch and quarter hour of the groups already pending. Groups without a batch are never
    // treated as duplicates.
    std::set<std::pair<QString, DateTimeReal>> held;
    for (const QuarterHourGroups& quarter : Pending) {
        if (!quarter.batch.isEmpty())
            held.emplace(quarter.batch, quarter.dataHora);
    }
    for (const QString& path : RecoveryFileCandidates()) {
        // Each file is taken in at most once per run.
        if (recoveredFiles_.contains(path))
            continue;
        QString error;
        std::optional<PendingGroups> recovered = ReadPendingGroupsFile(path, &error);
        // No groups and no error text, as when there is no file, passes silently.
        if (!recovered) {
            if (!error.isEmpty())
                AddMessage(mkWarning,
                           TranslateText("The recovery file cannot be read:") + " " + path + " " + error);
            continue;
        }
        recoveredFiles_ << path;
        // Recovered quarter hours are older than anything condensed in this run. One a shutdown wrote
        // into both places (stopped before the first file went) is taken once.
        for (auto it = recovered->rbegin(); it != recovered->rend(); ++it) {
            // Walking the file backwards while pushing to the front keeps its order. A file A, B
            // before pending C gives A, B, C.
            if (!it->batch.isEmpty() && !held.emplace(it->batch, it->dataHora).second)
                continue;
            it->recoveredFrom = path;
            Pending.push_front(std::move(*it));
        }
    }
}

void TDM::takeRecoveryFile() {
    readRecoveryFiles();
    if (recoveredFiles_.isEmpty())
        return;
    storePendingGroups();
    removeRecoveryFileWhenStored();
}

void TDM::removeRecoveryFileWhenStored() {
    // Backwards, so removeAt does not shift entries not yet visited.
    for (qsizetype i = recoveredFiles_.size() - 1; i >= 0; --i) {
        const QString& path = recoveredFiles_[i];
        const bool waiting = std::any_of(Pending.begin(), Pending.end(),
                                         [&](const QuarterHourGroups& q) { return q.recoveredFrom == path; });
        if (!waiting) {
            QFile::remove(path);
            recoveredFiles_.removeAt(i);
        }
    }
}
