#pragma once

#include <QString>

// The station's name with the count of unacknowledged alarms, as the window title and the tray icon's
// tooltip show it; the name alone when there are none.
QString AlarmCountTitle(int count);
