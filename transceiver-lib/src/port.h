#pragma once

#include <termios.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

namespace transceiver {

// How long a call waits for the device. A transceiver answers within a few milliseconds; the slack
// covers a loaded host and USB latency while keeping the host's thread responsive.
inline constexpr int kAnswerTimeoutMs = 1500;       // clear with answer, commit, firmware begin and chunks
inline constexpr int kFirmwareEndTimeoutMs = 3000;  // the device checks and stores the whole image
inline constexpr int kWriteTimeoutMs = 1000;        // a line that takes no bytes for this long is stuck
// Bytes of a started frame that stay incomplete this long are given up, so a lost byte cannot hold back
// the next frame until more traffic arrives.
inline constexpr int kLineIdleMs = 100;

// The one port object of the library. API calls arrive serialised; the reader thread runs while open.
class Port {
  public:
    explicit Port(Dispatcher* dispatcher) : dispatcher_(dispatcher) {}
    ~Port() { shutdownQuietly(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    Dispatcher* dispatcher() const { return dispatcher_; }

    int32_t setPort(int32_t comPort, int32_t baud);
    int32_t open();
    int32_t close();
    int32_t isConnected();
    int32_t clearSensors(bool waitForAnswer);
    int32_t addSensor(int32_t sensorId);
    int32_t commit();
    int32_t sendFirmware(const char* path);
    // Stops the reader and closes the line without raising events: for process exit.
    void shutdownQuietly();

  private:
    struct Waiter {
        bool active = false;
        uint8_t answerType = 0;
        uint8_t seq = 0;
        bool done = false;
        bool lost = false;
        uint8_t gotType = 0;
        Answer answer;
    };

    void readerLoop(int fd, int wakeFd);
    void handleFrame(const Frame& frame);
    // Queues the readings parsed so far, holding the reader while the queue is full.
    void flushReadings();
    void lose(int32_t code);
    void stopReader();
    int32_t send(uint8_t type, uint8_t seq, const std::vector<uint8_t>& payload);
    uint8_t takeSeq();
    int32_t request(uint8_t type, const std::vector<uint8_t>& payload, uint8_t answerType, int timeoutMs,
                    Answer* answer = nullptr);
    void postSimple(PortEvent::Kind kind, int32_t code = 0);

    Dispatcher* dispatcher_;
    int32_t comPort_ = 0;
    speed_t speed_ = B115200;
    bool portSet_ = false;

    std::mutex ioMutex_;
    int fd_ = -1;  // guarded by ioMutex_; closed only by the reader (device lost) or after it was joined

    std::thread reader_;
    int wakeFd_ = -1;
    // The reader's readings of one read, queued together: one lock for many instead of one each. Anything
    // else the reader queues goes behind them, so the order stays that of the line.
    std::vector<PortEvent> readings_;

    std::mutex answerMutex_;
    std::condition_variable answerCv_;
    Waiter waiter_;
    uint8_t nextSeq_ = 1;
};

}  // namespace transceiver
