#pragma once

#include <QString>
#include <memory>

#include "TransceiverDLL.h"

class QLibrary;

// The transceiver library's 14 functions and its two optional ones, resolved by name. A function the
// library lacks stays null.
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
    decltype(&Transceiver_SetOnStampedPacketEventProc) SetOnStampedPacketEventProc = nullptr;
    decltype(&Transceiver_SetArrivalClock) SetArrivalClock = nullptr;
};

// File name of the library in the program folder.
inline constexpr char kTransceiverLibraryFile[] = "libTransceiverDLL.so";

// The loaded library and its function table.
class TransceiverLibrary {
  public:
    TransceiverLibrary();
    ~TransceiverLibrary();
    TransceiverLibrary(const TransceiverLibrary&) = delete;
    TransceiverLibrary& operator=(const TransceiverLibrary&) = delete;

    // LoadTransceiverLibrary: loads the library from the program folder (or takes the functions a test
    // installed). An absent file leaves the link unavailable without a message; a file that cannot be
    // loaded shows a warning box.
    bool load();
    // UnloadTransceiverLibrary: forgets the functions; the code itself stays mapped until the process
    // ends.
    void unload();
    bool loaded() const { return loaded_; }
    const TransceiverFunctions& functions() const { return functions_; }

    // Uses a set of functions in place of a loaded library (tests drive the link with these).
    void use(const TransceiverFunctions& functions);
    // Functions every later load() takes instead of the file; nullptr goes back to the file.
    static void setFunctionsForTesting(const TransceiverFunctions* functions);

  private:
    std::unique_ptr<QLibrary> library_;
    TransceiverFunctions functions_;
    bool loaded_ = false;
};
