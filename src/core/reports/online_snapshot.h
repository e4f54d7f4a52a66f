#pragma once

#include "core/reports/report_rows.h"

class SensorsOnlineModel;

// A copy of the live table as the online report reads it. Call it on the thread that owns the table
// (the UI thread): the table is never read from another one.
SensorsOnlineSnapshot TakeSensorsOnlineSnapshot(const SensorsOnlineModel& table);
