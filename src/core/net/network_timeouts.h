#pragma once

#include <chrono>

// Limits on every request of the network clients (SMS gateway, mail server, upgrade). A peer that takes the
// connection and then never answers must not hold the station up: readings keep arriving meanwhile.
inline constexpr int kConnectTimeoutSeconds = 10;
inline constexpr int kTotalTimeoutSeconds = 30;

struct NetworkTimeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds total;
};

// The limits in force: the constants above unless a test shortened them.
NetworkTimeouts CurrentNetworkTimeouts();
// Lets a test wait for a silent peer in well under a second instead of the full limits; a zero or
// negative value puts that limit back to its default.
void SetNetworkTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total);
