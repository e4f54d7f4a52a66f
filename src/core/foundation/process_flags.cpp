/*
 * Defines the two process-wide switches; both stay false until start-up sets them.
 */
#include "core/foundation/process_flags.h"

bool DebugEnabled = false;
bool ServiceRole = false;
