#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "core/foundation/paths.h"
#include "core/reports/report_rows.h"

// A copy of the live table for the online report, taken on the thread that owns the table; nothing when
// it cannot be read now (the station is stopping).
using OnlineSnapshotSource = std::function<std::optional<SensorsOnlineSnapshot>()>;

// What a report run reads besides its parameters, handed in by whoever starts it (the station knows
// both): the readings database the run opens a connection of its own to, and where the live table comes
// from.
struct ReportInputs {
    QString databasePath;                 // empty: the station's database file
    OnlineSnapshotSource onlineSnapshot;  // none: the online report has no rows

    QString databaseFile() const { return databasePath.isEmpty() ? DatabasePath() : databasePath; }
};
