#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

#include "TransceiverDLL.h"

namespace transceiver {

struct PortEvent {
    enum class Kind { kPacket, kAfterOpen, kAfterClose, kError };
    Kind kind = Kind::kPacket;
    TransceiverPacket packet{};
    int32_t code = 0;
};

// Carries events from the reader thread to the thread that created the port object. Lives in that thread;
// each post wakes it through its Qt event queue. Events wait in our own queue, so a busy or blocked host
// thread loses nothing, and a callback that runs a nested event loop cannot overtake or interleave the
// one in progress.
class Dispatcher : public QObject {
  public:
    using Deliver = std::function<void(const PortEvent&)>;

    explicit Dispatcher(Deliver deliver) : deliver_(std::move(deliver)) {}

    // Any thread.
    void post(const PortEvent& event);
    // Any thread: delivers what is already queued, then deletes the dispatcher on its own thread.
    void retire();

  private:
    void drain();

    Deliver deliver_;
    std::mutex mutex_;
    std::deque<PortEvent> queue_;
    // Touched only on the dispatcher's thread.
    bool draining_ = false;
    bool retired_ = false;
};

}  // namespace transceiver
