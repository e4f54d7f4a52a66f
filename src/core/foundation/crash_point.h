#pragma once

// A point where a crash must lose and double nothing. When VANDRELIX_CRASH_AT names it, the process is
// killed there as by kill -9, so a test can stop the station at exactly that moment; otherwise nothing.
void CrashPoint(const char* name);
