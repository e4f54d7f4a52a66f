#pragma once

// The program started without arguments while the service runs: asks the service to show its window
// and exits, opening none of its own. When the service cannot show it (no display in the service's
// session) or does not take the request, says so on standard error and, where there is a desktop
// session, as a desktop notification. Returns the exit code: 0, or kExitNoWindow.
int RunLauncher();

inline constexpr int kExitNoWindow = 3;
