#pragma once

// Results of the transceiver, SMS and e-mail operations, as their callers test them.
inline constexpr int kResultOk = 0;
inline constexpr int kResultFailed = -1;       // also: a missing library or library function
inline constexpr int kResultNoPort = -2;       // the transceiver has no port object
inline constexpr int kResultSwitchedOff = -4;  // switched off in the settings, nothing done

// The transceiver link's state, as IsConnected reports it.
inline constexpr int kLinkOpen = 0;
inline constexpr int kLinkClosed = -1;
inline constexpr int kLinkNoPort = -2;
