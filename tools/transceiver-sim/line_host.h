#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// What a program playing the transceiver on a pseudo-terminal needs around the line itself: the emulator
// and the benchmarks' flood writer share these.

// SIGTERM and SIGINT become a byte on a pipe, so a poll loop can see them; SIGPIPE is ignored. False when
// the pipe cannot be made.
bool InstallStopSignals();
// The pipe's read end, to poll beside the line.
int StopSignalFd();

// Local wall-clock seconds counted as if they were UTC: the station's time scale.
int64_t LocalWallClockSeconds();

// Closing the master discards what the host has not read yet: waits (at most bound) until the slave's
// input has stayed empty for quietChecks looks 10 ms apart. The kernel moves bytes still between the two
// sides in late on a busy machine, so one empty look is not enough.
void WaitForHostToDrain(const std::string& slave, std::chrono::milliseconds bound, int quietChecks);
