/*
 * Checks ListSensors against an in-memory SQLite sensor table. Each order and id filter is judged
 * by the sensor ids it returns, one test checks that row fields keep values and nulls as stored,
 * and one checks that a failed query gives no result and fills the error text. The fixture opens
 * one named connection per test and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "core/store/sensor_list.h"

namespace {

// Stored in an order that neither the descriptions nor the deleted flags follow.
class SensorListTest : public ::testing::Test {
  protected:
    // The connection name is fixed, so TearDown must remove it before the next test adds it again.
    void SetUp() override {
        db = QSqlDatabase::addDatabase("QSQLITE", "sensor_list_test");
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec("CREATE TABLE sensor (SENSORID INTEGER, FREQUENCY INTEGER, DESCRIPTION VARCHAR(50),"
                   " DELETED INTEGER)"));
        ASSERT_TRUE(
            q.exec("INSERT INTO sensor VALUES (7, 4, 'Estufa', 0), (3, 3, 'Armazém', 1),"
                   " (12, NULL, 'Adega', NULL), (5, 24, 'Estufa', 0), (9, 1, NULL, 1)"));
    }
    void TearDown() override {
        db.close();
        // Resetting db releases the fixture's handle to the connection before removeDatabase is
        // called.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("sensor_list_test");
    }
    static QList<int> Ids(const std::vector<SensorListRow>& rows) {
        QList<int> ids;
        for (const SensorListRow& row : rows)
            ids << row.sensorId;
        return ids;
    }
    QSqlDatabase db;
};

TEST_F(SensorListTest, OrdersAndFilters) {
    struct Case {
        const char* name;
        SensorListOrder order;
        std::optional<QList<qint32>> only;
        QList<int> ids;
    };
    // In the "chosen ids" case, id 99 matches no row and is simply absent; 3 comes before 7
    // because 'Armazém' sorts before 'Estufa'. In the last case, 12 with a null flag comes first,
    // then enabled 7 and 5, then deleted 9 (null description) and 3.
    const Case cases[] = {
        {"as stored", SensorListOrder::AsStored, std::nullopt, {7, 3, 12, 5, 9}},
        // Null descriptions first; equal descriptions by id.
        {"by description", SensorListOrder::ByDescription, std::nullopt, {9, 12, 3, 5, 7}},
        {"chosen ids", SensorListOrder::ByDescription, QList<qint32>{7, 3, 99}, {3, 7}},
        {"no ids chosen", SensorListOrder::ByDescription, QList<qint32>{}, {}},
        {"unset flag, enabled, then disabled",
         SensorListOrder::ByDeletedThenDescription,
         std::nullopt,
         {12, 7, 5, 9, 3}},
    };
    for (const Case& c : cases) {
        const auto rows = ListSensors(db, c.order, c.only);
        ASSERT_TRUE(rows) << c.name;
        // Two sensors of the same description and flag may come in either order.
        QList<int> ids = Ids(*rows);
        // Positions 1 and 2 hold sensors 5 and 7, both 'Estufa' with flag 0; sorting that pair
        // descending lets the test accept either order.
        if (c.order == SensorListOrder::ByDeletedThenDescription)
            std::sort(ids.begin() + 1, ids.begin() + 3, std::greater<int>());
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(SensorListTest, RowsCarryTheColumnsAsStored) {
    const auto rows = ListSensors(db, SensorListOrder::AsStored);
    ASSERT_TRUE(rows);
    // Row 2 in stored order is sensor 12: its null DELETED is expected to read as 0, while its
    // null frequency stays null.
    const SensorListRow& adega = (*rows)[2];
    EXPECT_EQ(adega.description, "Adega");
    EXPECT_TRUE(adega.frequency.isNull());
    EXPECT_EQ(adega.deleted, 0);
    EXPECT_EQ((*rows)[1].deleted, 1);
    EXPECT_EQ((*rows)[1].frequency.toInt(), 3);
    EXPECT_TRUE((*rows)[4].description.isNull());
}

TEST_F(SensorListTest, AFailingQueryGivesNothingAndTheReason) {
    // Dropping the table makes the query fail, so the call must return nothing and name the table
    // in the error.
    QSqlQuery(db).exec("DROP TABLE sensor");
    QString error;
    EXPECT_FALSE(ListSensors(db, SensorListOrder::AsStored, std::nullopt, &error));
    EXPECT_TRUE(error.contains("sensor")) << error.toStdString();
}

}  // namespace
