/*
 * Tests the recovery file, which holds condensed groups that could not be stored. The checks are:
 * an exact round trip through WritePendingGroupsFile and ReadPendingGroupsFile, reading files that
 * carry no batch, and how shutdown and the next start use such files. The fixture builds
 * PendingGroups from Group and Quarter, installs a trigger that makes inserts into
 * sensor_log_values fail, and reads back both the stored rows and the warnings in MessageLog. When
 * the data folder cannot take the file, it goes to FallbackRecoveryFilePath under the state
 * folder, and when neither can, a warning gives the number of readings lost. Batch names let a
 * later start skip quarter hours that were already stored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/add_message.h"
#include "core/foundation/message_log.h"
#include "core/foundation/paths.h"
#include "core/store/database_upgrade.h"
#include "core/store/pending_groups.h"
#include "support/data_module_fixture.h"

namespace {

// rssi comes from the sensor id, and min and max sit 0.5 below and above valor, so every field
// differs and a round-trip mismatch shows.
CondensedGroup Group(qint32 sensorId, qint32 tipo, double valor, qint32 cnt) {
    CondensedGroup g;
    g.sensorId = sensorId;
    g.tipo = tipo;
    g.rssi = 40 + sensorId;
    g.valor = valor;
    g.valorMin = valor - 0.5;
    g.valorMax = valor + 0.5;
    g.cnt = cnt;
    return g;
}

// batch defaults to empty, and the writer then assigns a batch of its own.
QuarterHourGroups Quarter(DateTimeReal dataHora, std::vector<CondensedGroup> groups, QString batch = {}) {
    QuarterHourGroups quarter;
    quarter.dataHora = dataHora;
    quarter.groups = std::move(groups);
    quarter.batch = std::move(batch);
    return quarter;
}

// Two quarter hours of one recovery file: 2 groups (5 readings), then 1 group (4 readings).
const DateTimeReal kFirst = 46000.25, kSecond = 46000.260416666664;
// kSecond − kFirst ≈ 0.0104167 of a day, which is 15 minutes (15/1440), so these are two
// consecutive quarter hours.
PendingGroups TwoQuarters() {
    return {Quarter(kFirst, {Group(1, 0, 20.25, 3), Group(2, 1, 300, 2)}),
            Quarter(kSecond, {Group(1, 0, 21, 4)})};
}

class RecoveryFileTest : public DataModuleTest {
  protected:
    QString recoveryPath() const { return homePath("data/pending-readings.txt"); }
    QString fallbackPath() const { return FallbackRecoveryFilePath(); }
    // The parent folder is created first; an ASSERT failing here only returns from this helper.
    void writeRecovery(const QString& path, const PendingGroups& pending) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString error;
        ASSERT_TRUE(WritePendingGroupsFile(path, pending, &error)) << error.toStdString();
    }
    // The database refuses the rows of the quarter hours matching `when` (SQL on NEW.DATAHORA).
    void refuseRows(const QString& when) {
        // RAISE(ABORT) fails each insert whose row matches `when`; the message imitates a locked
        // database, and "1" refuses every row.
        prepareDatabase("CREATE TRIGGER refuse BEFORE INSERT ON sensor_log_values WHEN " + when +
                        " BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
    }
    QList<QVariantList> stored() const {
        return rows(
            "select datahora, sensorid, tipo, cnt from sensor_log_values order by datahora, sensorid");
    }
    static QStringList warnings() {
        QStringList texts;
        for (const MessageLog::Entry& e : MessageLog::instance().history()) {
            if (e.kind == mkWarning)
                texts << e.text;
        }
        return texts;
    }
    // Readings the database and the recovery file could not take, then a shutdown.
    void shutDownWithUnstoredReadings() {
        startDataModule();
        stopDataModule();
        refuseRows("1");
        startDataModule();
        dm->ShutdownSaveWindow = std::chrono::milliseconds(0);
        dm->Pending = TwoQuarters();
        stopDataModule();
    }

    // The rows of TwoQuarters in the order that stored() sorts them.
    const QList<QVariantList> kBothStored = {{kFirst, 1, 0, 3}, {kFirst, 2, 1, 2}, {kSecond, 1, 0, 4}};
};

TEST_F(RecoveryFileTest, ReadsBackExactlyWithEachQuarterHourUnderOneBatch) {
    // With umask 0, the checked mode is the one the writer sets itself; the old mask is restored
    // right after the write.
    const mode_t oldMask = ::umask(0);
    PendingGroups pending = TwoQuarters();
    pending.front().groups[0].valor = 0.1 + 0.2;  // no short decimal form
    // A quarter with its own batch, placed first, and a tiny negative value to test exponent form.
    pending.push_front(Quarter(kFirst - 1, {Group(9, 2, -1e-300, 1)}, "taken-before"));
    // A quarter with the same dataHora as kFirst, added last.
    pending.push_back(Quarter(kFirst, {Group(3, 0, 5, 1)}));  // the clock was set back
    QString error;
    const bool written = WritePendingGroupsFile(recoveryPath(), pending, &error);
    ::umask(oldMask);
    ASSERT_TRUE(written) << error.toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(recoveryPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    const std::optional<PendingGroups> read = ReadPendingGroupsFile(recoveryPath(), &error);
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_EQ(read->size(), 4u);
    for (size_t i = 0; i < read->size(); ++i) {
        EXPECT_EQ((*read)[i].dataHora, pending[i].dataHora) << i;
        ASSERT_EQ((*read)[i].groups.size(), pending[i].groups.size()) << i;
        for (size_t g = 0; g < pending[i].groups.size(); ++g) {
            const CondensedGroup &a = (*read)[i].groups[g], &b = pending[i].groups[g];
            EXPECT_TRUE(a.sensorId == b.sensorId && a.tipo == b.tipo && a.rssi == b.rssi &&
                        a.valor == b.valor && a.valorMin == b.valorMin && a.valorMax == b.valorMax &&
                        a.cnt == b.cnt)
                << i << "/" << g;
        }
    }
    EXPECT_EQ((*read)[0].batch, "taken-before");
    EXPECT_FALSE((*read)[1].batch.isEmpty());
    // The two quarters from TwoQuarters share one generated batch, the preset batch is kept, and
    // the later kFirst quarter gets another one.
    EXPECT_EQ((*read)[2].batch, (*read)[1].batch);
    EXPECT_FALSE((*read)[3].batch.isEmpty());
    EXPECT_NE((*read)[3].batch, (*read)[1].batch) << "one batch would name two quarter hours alike";
}

TEST_F(RecoveryFileTest, FilesWithoutBatchAndDamagedFilesAreRead) {
    // A file with only the header and the group lines reads as one quarter with an empty batch,
    // and 3 + 2 = 5 readings.
    writeFile(recoveryPath(),
              "# DATAHORA;SENSORID;TIPO;RSSI;VALOR;CNT;VALOR_MIN;VALOR_MAX\n"
              "46000.25;1;0;41;20.25;3;19.75;20.75\n46000.25;2;1;42;300;2;299.5;300.5\n");
    QString error;
    std::optional<PendingGroups> read = ReadPendingGroupsFile(recoveryPath(), &error);
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_TRUE(read->front().batch.isEmpty());
    EXPECT_EQ(read->front().readings(), 5);

    // One short line fails the whole read, and the error gives its line number counted from 1,
    // header included.
    writeFile(recoveryPath(), "# BATCH;b\n46000.25;1;0;41;20.25;3;19.75;20.75\n46000.25;2;1;42\n");
    EXPECT_FALSE(ReadPendingGroupsFile(recoveryPath(), &error));
    EXPECT_EQ(error, "line 3 is not a condensed group");
}

TEST_F(RecoveryFileTest, DataFolderThatCannotTakeTheFileSendsItToTheStateFolder) {
    // A folder under the file's name: the rename fails even for root.
    ASSERT_TRUE(QDir().mkpath(recoveryPath()));
    shutDownWithUnstoredReadings();
    EXPECT_FALSE(QFileInfo(recoveryPath()).isFile());
    ASSERT_TRUE(QFileInfo(fallbackPath()).isFile());
    EXPECT_TRUE(fallbackPath().startsWith(homePath("state/halvern-vandrelix/pending-readings-")));
    // Exactly one warning names the fallback file, the 9 readings, and the data folder that was
    // passed by.
    const QStringList said = warnings().filter("were kept in " + fallbackPath());
    ASSERT_EQ(said.size(), 1) << warnings().join('\n').toStdString();
    EXPECT_TRUE(said[0].contains("(9)")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(homePath("data/"))) << "why the data folder was passed by";

    // With the folder and the trigger gone, the next start stores both quarters from the fallback
    // file and removes it.
    ASSERT_TRUE(QDir(recoveryPath()).removeRecursively());
    prepareDatabase("DROP TRIGGER refuse;");
    startDataModule();
    EXPECT_EQ(stored(), kBothStored);
    EXPECT_FALSE(QFile::exists(fallbackPath()));
}

TEST_F(RecoveryFileTest, NoPlaceForTheFileSaysHowManyReadingsWereLost) {
    ASSERT_TRUE(QDir().mkpath(recoveryPath()));
    // A plain file where the state folder should be, so the fallback cannot be created either.
    writeFile(homePath("state"), "a file where the state folder should be");
    shutDownWithUnstoredReadings();
    EXPECT_FALSE(QFileInfo(fallbackPath()).exists());
    const QStringList said = warnings().filter("Readings lost at shutdown: 9 ");
    EXPECT_EQ(said.size(), 1) << warnings().join('\n').toStdString();
    EXPECT_TRUE(warnings().filter("were kept in").isEmpty());
}

// A crash after a recovered quarter hour's commit leaves its file in place: taken again, what is stored
// is not stored twice, and what is not is stored.
TEST_F(RecoveryFileTest, FileTakenAgainAfterACrashStoresEachQuarterHourOnce) {
    startDataModule();
    stopDataModule();
    // 'g' with 17 digits prints kSecond in full, so the trigger's equality on DATAHORA matches it
    // exactly.
    refuseRows(QString("NEW.DATAHORA = %1").arg(kSecond, 0, 'g', 17));
    writeRecovery(recoveryPath(), TwoQuarters());
    // A copy of the file as a crash after the first quarter's commit would leave it.
    const QByteArray leftByCrash = readFile(recoveryPath());

    // This start stores the first quarter, and the second is refused; the shutdown, with no retry
    // window, then writes the file again holding only the refused quarter.
    startDataModule();
    EXPECT_EQ(stored(), kBothStored.mid(0, 2));
    dm->ShutdownSaveWindow = std::chrono::milliseconds(0);
    stopDataModule();
    ASSERT_TRUE(QFile::exists(recoveryPath())) << "the refused quarter hour waits in the file";
    // The full file is put back, as after a crash, and the trigger is dropped.
    writeFile(recoveryPath(), leftByCrash);
    prepareDatabase("DROP TRIGGER refuse;");

    // Each start is given the full file again. The first quarter must not be stored a second time,
    // and the second quarter is stored once.
    for (int start = 0; start < 2; ++start) {
        startDataModule();
        EXPECT_EQ(stored(), kBothStored) << "start " << start;
        EXPECT_FALSE(QFile::exists(recoveryPath())) << "start " << start;
        stopDataModule();
        writeFile(recoveryPath(), leftByCrash);
    }
}

TEST_F(RecoveryFileTest, FileWithoutBatchIsStoredAndRemoved) {
    // A file with no batch is stored like any other and then removed.
    writeFile(recoveryPath(),
              "# DATAHORA;SENSORID;TIPO;RSSI;VALOR;CNT;VALOR_MIN;VALOR_MAX\n"
              "46000.25;1;0;41;20.25;3;19.75;20.75\n46000.25;2;1;42;300;2;299.5;300.5\n"
              "46000.260416666664;1;0;41;21;4;20.5;21.5\n");
    startDataModule();
    EXPECT_EQ(stored(), kBothStored);
    EXPECT_FALSE(QFile::exists(recoveryPath()));
}

// A shutdown stopped between writing the new file and removing the old one leaves the same batch in both
// places.
TEST_F(RecoveryFileTest, TheSameBatchInBothPlacesIsStoredOnce) {
    // The primary file holds both quarters under batch "b1", and the fallback file holds only the
    // second quarter under the same batch; the start stores each quarter once and removes both
    // files.
    PendingGroups pending = TwoQuarters();
    for (QuarterHourGroups& quarter : pending)
        quarter.batch = "b1";
    writeRecovery(recoveryPath(), pending);
    pending.pop_front();
    writeRecovery(fallbackPath(), pending);
    startDataModule();
    EXPECT_EQ(stored(), kBothStored);
    EXPECT_FALSE(QFile::exists(recoveryPath()));
    EXPECT_FALSE(QFile::exists(fallbackPath()));
}

// The file left by an earlier shutdown is not written over while the database stays away.
TEST_F(RecoveryFileTest, ShutdownWithTheDatabaseAwayKeepsTheEarlierFilesReadings) {
    // The earlier file holds the first quarter (5 readings), and the database file is unusable, so
    // the module stays away from it.
    writeRecovery(recoveryPath(), {TwoQuarters().front()});
    writeFile(databasePath(), "not a database");
    startDataModule();
    ASSERT_FALSE(dm->isDatabaseConnected());
    dm->ShutdownSaveWindow = std::chrono::milliseconds(0);
    dm->Pending.push_back(TwoQuarters().back());
    stopDataModule();
    // The count of 9 shows that the new file holds the earlier 5 readings plus the 4 pending ones,
    // rather than replacing the earlier file.
    EXPECT_EQ(
        warnings().filter("were kept in " + recoveryPath() + " and are stored at the next start. (9)").size(),
        1)
        << warnings().join('\n').toStdString();

    // Once the bad file is removed, the start creates a database, stores both quarters and removes
    // the recovery file.
    ASSERT_TRUE(QFile::remove(databasePath()));
    startDataModule();
    EXPECT_EQ(stored(), kBothStored);
    EXPECT_FALSE(QFile::exists(recoveryPath()));
}

}  // namespace
