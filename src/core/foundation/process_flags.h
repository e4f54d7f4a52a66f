#pragma once

// Process-wide switches, set once during start-up.

// Whether debug-kind messages reach the debug log. Read from the machine store when the data module
// starts; a change takes effect at the next start.
extern bool DebugEnabled;

// True while the program runs unattended as a service: on-screen message kinds are then also written
// to standard error, so an operator can follow the station in its journal.
extern bool ServiceRole;
