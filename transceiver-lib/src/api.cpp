// The 14 exported functions and the two optional ones for stamped packets. Calls are serialised by one mutex;
// callbacks never run inside a call, only from the creator thread's event loop, so a callback may call back
// into the library.
#include <atomic>
#include <mutex>
#include <type_traits>

#include "TransceiverDLL.h"
#include "dispatcher.h"
#include "port.h"

using transceiver::Dispatcher;
using transceiver::Port;
using transceiver::PortEvent;

namespace {

// Guards g_port and serialises every exported call that uses it, as well as the stop at exit.
std::mutex g_apiMutex;
// Set by Transceiver_CreatePort and cleared by Transceiver_DestroyPort after deleting it; null
// means there is no port object.
Port* g_port = nullptr;

// The callback slots are atomics and are not covered by g_apiMutex, so the setters and Deliver
// never take the mutex.
std::atomic<TransceiverPacketProc> g_onPacket{nullptr};
std::atomic<TransceiverStampedPacketProc> g_onStampedPacket{nullptr};
std::atomic<TransceiverEventProc> g_onAfterOpen{nullptr};
std::atomic<TransceiverEventProc> g_onAfterClose{nullptr};
std::atomic<TransceiverErrorProc> g_onError{nullptr};

// Callbacks are looked up at delivery, so one set after an event was queued still receives it.
void Deliver(const PortEvent& event) {
    switch (event.kind) {
        case PortEvent::Kind::kPacket:
            // The stamped callback takes precedence: while it is set, the plain packet callback is
            // not called.
            if (auto stamped = g_onStampedPacket.load())
                stamped(&event.packet, event.arrivalMSecs);
            else if (auto proc = g_onPacket.load())
                proc(&event.packet);
            break;
        case PortEvent::Kind::kAfterOpen:
            if (auto proc = g_onAfterOpen.load())
                proc();
            break;
        case PortEvent::Kind::kAfterClose:
            if (auto proc = g_onAfterClose.load())
                proc();
            break;
        case PortEvent::Kind::kError:
            if (auto proc = g_onError.load())
                proc(event.code);
            break;
    }
}

// A host that exits with the port still open must not leave the reader thread touching a dying process.
// The dispatcher is left alone: the host's Qt objects may already be gone at this point.
struct StopAtExit {
    // Runs during static destruction. It takes the API mutex, so it cannot overlap a call still
    // running on another thread.
    ~StopAtExit() {
        std::lock_guard<std::mutex> lock(g_apiMutex);
        if (g_port)
            g_port->shutdownQuietly();
    }
} g_stopAtExit;

template <typename F>
int32_t WithPort(F&& f) {
    std::lock_guard<std::mutex> lock(g_apiMutex);
    if (!g_port)
        return TRANSCEIVER_E_NO_PORT_OBJECT;
    return f(*g_port);
}

}  // namespace

// The contract's typedefs and the definitions must never drift apart.
static_assert(std::is_same_v<decltype(&Transceiver_CreatePort), Transceiver_CreatePort_t>);
static_assert(std::is_same_v<decltype(&Transceiver_DestroyPort), Transceiver_DestroyPort_t>);
static_assert(std::is_same_v<decltype(&Transceiver_SetPort), Transceiver_SetPort_t>);
static_assert(std::is_same_v<decltype(&Transceiver_OpenPort), Transceiver_OpenPort_t>);
static_assert(std::is_same_v<decltype(&Transceiver_ClosePort), Transceiver_ClosePort_t>);
static_assert(std::is_same_v<decltype(&Transceiver_IsConnected), Transceiver_IsConnected_t>);
static_assert(std::is_same_v<decltype(&Transceiver_ClearSensors), Transceiver_ClearSensors_t>);
static_assert(std::is_same_v<decltype(&Transceiver_AddSensor), Transceiver_AddSensor_t>);
static_assert(std::is_same_v<decltype(&Transceiver_CommitSensors), Transceiver_CommitSensors_t>);
static_assert(std::is_same_v<decltype(&Transceiver_SendFirmware), Transceiver_SendFirmware_t>);
static_assert(
    std::is_same_v<decltype(&Transceiver_SetOnPacketEventProc), Transceiver_SetOnPacketEventProc_t>);
static_assert(std::is_same_v<decltype(&Transceiver_SetOnPortAfterOpenEventProc),
                             Transceiver_SetOnPortAfterOpenEventProc_t>);
static_assert(std::is_same_v<decltype(&Transceiver_SetOnPortAfterCloseEventProc),
                             Transceiver_SetOnPortAfterCloseEventProc_t>);
static_assert(
    std::is_same_v<decltype(&Transceiver_SetOnPortErrorEventProc), Transceiver_SetOnPortErrorEventProc_t>);
static_assert(std::is_same_v<decltype(&Transceiver_SetOnStampedPacketEventProc),
                             Transceiver_SetOnStampedPacketEventProc_t>);
static_assert(std::is_same_v<decltype(&Transceiver_SetArrivalClock), Transceiver_SetArrivalClock_t>);

extern "C" {

int32_t Transceiver_CreatePort(void) {
    std::lock_guard<std::mutex> lock(g_apiMutex);
    // A second creation does nothing and still returns TRANSCEIVER_OK. The Dispatcher built here
    // delivers every event through Deliver.
    if (!g_port)
        g_port = new Port(new Dispatcher(&Deliver));
    return TRANSCEIVER_OK;
}

int32_t Transceiver_DestroyPort(void) {
    std::lock_guard<std::mutex> lock(g_apiMutex);
    if (!g_port)
        return TRANSCEIVER_OK;
    // The port is closed before it is deleted.
    g_port->close();
    // The dispatcher is fetched before the delete, since the Port cannot be asked for it
    // afterwards.
    Dispatcher* dispatcher = g_port->dispatcher();
    delete g_port;
    g_port = nullptr;
    // retire does not delete at once. It queues a step on the dispatcher's event loop that deletes
    // the dispatcher once no turn is pending, so events already queued are still delivered.
    dispatcher->retire();
    return TRANSCEIVER_OK;
}

int32_t Transceiver_SetPort(int32_t comPort, int32_t baudRate) {
    return WithPort([&](Port& port) { return port.setPort(comPort, baudRate); });
}

int32_t Transceiver_OpenPort(void) {
    return WithPort([](Port& port) { return port.open(); });
}

int32_t Transceiver_ClosePort(void) {
    return WithPort([](Port& port) { return port.close(); });
}

int32_t Transceiver_IsConnected(void) {
    std::lock_guard<std::mutex> lock(g_apiMutex);
    // Without a port object this returns -2 directly instead of going through WithPort.
    return g_port ? g_port->isConnected() : -2;
}

int32_t Transceiver_ClearSensors(uint8_t waitForAnswer) {
    // Any non-zero byte means an answer is wanted.
    return WithPort([&](Port& port) { return port.clearSensors(waitForAnswer != 0); });
}

// The second argument is ignored.
int32_t Transceiver_AddSensor(int32_t sensorId, int32_t /*reserved*/) {
    return WithPort([&](Port& port) { return port.addSensor(sensorId); });
}

// The argument is ignored.
int32_t Transceiver_CommitSensors(int32_t /*reserved*/) {
    return WithPort([](Port& port) { return port.commit(); });
}

int32_t Transceiver_SendFirmware(const char* path) {
    return WithPort([&](Port& port) { return port.sendFirmware(path); });
}

void Transceiver_SetOnPacketEventProc(TransceiverPacketProc proc) {
    // Passing null stops this callback, and Deliver then drops events of that kind.
    g_onPacket.store(proc);
}
void Transceiver_SetOnPortAfterOpenEventProc(TransceiverEventProc proc) {
    g_onAfterOpen.store(proc);
}
void Transceiver_SetOnPortAfterCloseEventProc(TransceiverEventProc proc) {
    g_onAfterClose.store(proc);
}
void Transceiver_SetOnPortErrorEventProc(TransceiverErrorProc proc) {
    g_onError.store(proc);
}
void Transceiver_SetOnStampedPacketEventProc(TransceiverStampedPacketProc proc) {
    // While set, this replaces the plain packet callback for every packet. Setting it back to null
    // restores the plain one.
    g_onStampedPacket.store(proc);
}
void Transceiver_SetArrivalClock(TransceiverClockProc clock) {
    // ArrivalStamp calls this clock when one is set. Null returns stamps to wall-clock
    // milliseconds since the epoch.
    transceiver::SetArrivalClock(clock);
}

}  // extern "C"
