/*
 * Backs each transceiver library entry point with a free function that reads and writes one
 * file-level FakeTransceiver, because plain function pointers carry no context. install resets
 * that object, registers the function table for links built later and, when given a link, loads
 * the table there; uninstall undoes both and resets again. The link state goes from -2 (no port
 * object) to -1 on CreatePort, to 0 on a successful open, back to -1 on close, and to -2 on
 * DestroyPort.
 */
#include "support/fake_transceiver.h"

#include "core/transceiver/transceiver_link.h"

namespace {
// This is the single instance that every callback touches; install returns a reference to it.
FakeTransceiver fake;

int32_t CreatePort() {
    ++fake.createCalls;
    if (fake.linkState == -2)
        fake.linkState = -1;
    return 0;
}
int32_t DestroyPort() {
    fake.linkState = -2;
    return 0;
}
int32_t SetPort(int32_t port, int32_t baud) {
    fake.port = port;
    fake.baud = baud;
    return fake.setPortResult;
}
int32_t OpenPort() {
    // afterOpen runs only on success, and only after the state has become 0, so the callback sees
    // a connected port.
    if (fake.openResult == 0) {
        fake.linkState = 0;
        if (fake.afterOpen)
            fake.afterOpen();
    }
    return fake.openResult;
}
int32_t ClosePort() {
    fake.linkState = -1;
    if (fake.afterClose)
        fake.afterClose();
    return 0;
}
int32_t IsConnected() {
    return fake.linkState;
}
int32_t ClearSensors(uint8_t wait) {
    fake.clears << wait;
    // Only a clear that waits returns the preset answer; a clear that does not wait always answers
    // 0.
    return wait ? fake.clearAnswer : 0;
}
int32_t AddSensor(int32_t id, int32_t) {
    fake.added << id;
    return 0;
}
int32_t CommitSensors(int32_t) {
    ++fake.commits;
    return fake.commitAnswer;
}
int32_t SendFirmware(const char* path) {
    fake.firmwarePath = QString::fromUtf8(path);
    return fake.firmwareResult;
}
void SetOnPacket(TransceiverPacketProc proc) {
    fake.packetProc = proc;
}
void SetOnStampedPacket(TransceiverStampedPacketProc proc) {
    fake.stampedPacketProc = proc;
}
void SetArrivalClock(TransceiverClockProc clock) {
    fake.arrivalClock = clock;
}
void SetAfterOpen(TransceiverEventProc proc) {
    fake.afterOpen = proc;
}
void SetAfterClose(TransceiverEventProc proc) {
    fake.afterClose = proc;
}
void SetOnError(TransceiverErrorProc) {}
}  // namespace

FakeTransceiver& FakeTransceiver::install(TransceiverLink* link) {
    // The fake is reset before the table is built, so counters and callbacks from an earlier test
    // do not carry over.
    fake = FakeTransceiver();
    TransceiverFunctions f;
    f.CreatePort = &CreatePort;
    f.DestroyPort = &DestroyPort;
    f.SetPort = &SetPort;
    f.OpenPort = &OpenPort;
    f.ClosePort = &ClosePort;
    f.IsConnected = &IsConnected;
    f.ClearSensors = &ClearSensors;
    f.AddSensor = &AddSensor;
    f.CommitSensors = &CommitSensors;
    f.SendFirmware = &SendFirmware;
    f.SetOnPacketEventProc = &SetOnPacket;
    f.SetOnPortAfterOpenEventProc = &SetAfterOpen;
    f.SetOnPortAfterCloseEventProc = &SetAfterClose;
    f.SetOnPortErrorEventProc = &SetOnError;
    f.SetOnStampedPacketEventProc = &SetOnStampedPacket;
    f.SetArrivalClock = &SetArrivalClock;
    TransceiverLibrary::setFunctionsForTesting(&f);
    if (link)
        link->library().use(f);
    return fake;
}

void FakeTransceiver::uninstall(TransceiverLink* link) {
    TransceiverLibrary::setFunctionsForTesting(nullptr);
    if (link)
        link->library().unload();
    fake = FakeTransceiver();
}
