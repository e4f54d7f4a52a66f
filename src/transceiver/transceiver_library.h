#pragma once

#include <QString>

#include "TransceiverDLL.h"

// The transceiver library's 14 functions, resolved by name. A function the library lacks stays null.
struct TransceiverFunctions {
    decltype(&Transceiver_CreatePort) CreatePort = nullptr;
    decltype(&Transceiver_DestroyPort) DestroyPort = nullptr;
    decltype(&Transceiver_SetPort) SetPort = nullptr;
    decltype(&Transceiver_OpenPort) OpenPort = nullptr;
    decltype(&Transceiver_ClosePort) ClosePort = nullptr;
    decltype(&Transceiver_IsConnected) IsConnected = nullptr;
    decltype(&Transceiver_ClearSensors) ClearSensors = nullptr;
    decltype(&Transceiver_AddSensor) AddSensor = nullptr;
    decltype(&Transceiver_CommitSensors) CommitSensors = nullptr;
    decltype(&Transceiver_SendFirmware) SendFirmware = nullptr;
    decltype(&Transceiver_SetOnPacketEventProc) SetOnPacketEventProc = nullptr;
    decltype(&Transceiver_SetOnPortAfterOpenEventProc) SetOnPortAfterOpenEventProc = nullptr;
    decltype(&Transceiver_SetOnPortAfterCloseEventProc) SetOnPortAfterCloseEventProc = nullptr;
    decltype(&Transceiver_SetOnPortErrorEventProc) SetOnPortErrorEventProc = nullptr;
};

// File name of the library in the program folder.
inline constexpr char kTransceiverLibraryFile[] = "libTransceiverDLL.so";

// Loads the library from the program folder. An absent file leaves the link unavailable without a
// message; a file that cannot be loaded shows a warning box.
bool LoadTransceiverLibrary();
// Uses a set of functions in place of a loaded library (tests drive the link with these).
void UseTransceiverFunctions(const TransceiverFunctions& functions);
void UnloadTransceiverLibrary();
bool TransceiverLibraryLoaded();
const TransceiverFunctions& Transceiver();

// The wrappers: -1, or nothing, while the library or the function is missing.
void TransceiverCreatePort();  // loads the library first when needed
void TransceiverDestroyPort();
void TransceiverClosePort();
// 0 open, -1 closed (also without library or function), -2 no port object.
int TransceiverLinkState();
// The list calls let the thread handle its pending events afterwards, so packets and port events are
// handled during a long list update.
int TransceiverClearSensors(bool waitForAnswer);
void TransceiverAddSensor(int sensorId);
int TransceiverCommitSensors();
