#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QSqlDatabase;

// One item of the schema upgrade list. The action, separator and break flags are kept with the items
// as they were defined; the runner does not use them.
struct TListItem {
    enum Actions { acNone, acComint };
    QString Description;
    QStringList SQL;  // lines, joined with line breaks
    Actions DefaultAction = acNone;
    QString SQLSeparator = ";";
    bool BreakOnException = false;

    QString sqlText() const { return SQL.join('\n'); }
};

// DBUpgrade: the ordered upgrade scripts; the schema version is the number of items applied.
const std::vector<TListItem>& DBUpgrade();

// Creates the tables a new installation lacks and the upgrade scripts expect to exist (sensor,
// sensor_area, sensor_freq). Tables already present are left as they are.
void CreateBaseTables(QSqlDatabase& database);

// Runs a script as SQLite's batch executor does: statements in order, the first failing one ends the
// batch. Returns the error text, empty on success.
QString ExecuteBatch(QSqlDatabase& database, const QString& sql);
