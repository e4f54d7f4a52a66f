/*
 * Runs the fixture's lifecycle. SetUp creates data/ under the temporary home, prepareDatabase can
 * seed the SQLite file through a private connection, and startDataModule builds the Station whose
 * data module the query helpers use. TearDown destroys the station before the temporary home is
 * removed.
 */
#include "support/data_module_fixture.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "core/alerts/alert_sender.h"
#include "core/store/database_upgrade.h"

void DataModuleTest::SetUp() {
    TempHomeTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(homePath("data")));
}

void DataModuleTest::TearDown() {
    stopDataModule();
    TempHomeTest::TearDown();
}

void DataModuleTest::prepareDatabase(const QString& script) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(databasePath());
        // A failing ASSERT returns only from this helper; the test that called it goes on running.
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        const QString error = ExecuteBatch(db, script);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture");
}

void DataModuleTest::startDataModule() {
    station = std::make_unique<Station>();
    dm = &station->dataModule();
}

void DataModuleTest::stopDataModule() {
    // dm points into the station, so it is cleared before the station is destroyed.
    dm = nullptr;
    station.reset();
}

QVariant DataModuleTest::scalar(const QString& sql) const {
    QSqlQuery q(dm->Database);
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

QList<QVariantList> DataModuleTest::rows(const QString& sql) const {
    QList<QVariantList> result;
    QSqlQuery q(dm->Database);
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        result << row;
    }
    return result;
}

void DataModuleTest::settleAlerts() {
    // settleAlerts needs a started station, since it polls that station's alert sender.
    ASSERT_TRUE(station);
    EXPECT_TRUE(QTest::qWaitFor([this] { return station->alertSender().idle(); }, 10000));
}
