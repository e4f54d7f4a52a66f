#pragma once

#include <QString>

// The login name of the system user this process runs as: who acknowledged an alarm or changed a
// setting, as the audit trail records it. Falls back to the numeric user id when the name is unknown.
QString CurrentUserName();
