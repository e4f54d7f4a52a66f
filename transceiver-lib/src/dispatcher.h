#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "TransceiverDLL.h"

namespace transceiver {

struct PortEvent {
    enum class Kind { kPacket, kAfterOpen, kAfterClose, kError };
    Kind kind = Kind::kPacket;
    TransceiverPacket packet{};
    // Milliseconds since 1970 when the reader thread read the packet.
    int64_t arrivalMSecs = 0;
    int32_t code = 0;
};

// Any thread: the clock packets are stamped with (nullptr: the system clock), and a stamp from it.
void SetArrivalClock(TransceiverClockProc clock);
int64_t ArrivalStamp();

// Carries events from the reader thread to the thread that created the port object. Lives in that thread
// and delivers in turns posted to its Qt event queue. Events wait in our own queue (readings up to a
// bound), so a busy or blocked host thread loses nothing, and a callback that runs a nested event loop
// cannot overtake or interleave the one in progress.
class Dispatcher : public QObject {
  public:
    using Deliver = std::function<void(const PortEvent&)>;

    // A turn ends after this many events or once this long has passed, whichever comes first, and the next
    // turn is posted behind whatever else is waiting: a device that sends faster than the callbacks take
    // its packets must not keep the host's timers and signal handlers from ever running.
    static constexpr int kMaxEventsPerTurn = 256;
    static constexpr std::chrono::milliseconds kTurnBudget{5};

    // Readings waiting beyond this hold the reader back: the line slows down instead of the queue growing.
    // Once full, the reader waits until a turn has taken it down to half, so deliveries stay batched.
    static constexpr std::size_t kCapacity = 8192;
    // A turn takes this many events at a time off the queue, under one lock.
    static constexpr int kEventsPerTake = 16;

    explicit Dispatcher(Deliver deliver) : deliver_(std::move(deliver)) {}

    // Any thread; never waits.
    void post(const PortEvent& event);
    // The reader thread: like post for each, in order, but first waits while the queue is full, unless
    // waiting is suspended. The queue holds at most kCapacity plus one such batch.
    void postWhenRoom(const std::vector<PortEvent>& events);
    // Any thread: while suspended (nested, counted), postWhenRoom does not wait, and a reader already
    // waiting goes on. For a host thread that is about to block on the reader (stop, awaited answer).
    void suspendWaiting();
    void resumeWaiting();
    // Any thread: delivers what is already queued, then deletes the dispatcher on its own thread.
    void retire();

  private:
    void postTurn();
    void deliverTurn();

    Deliver deliver_;
    std::mutex mutex_;
    std::deque<PortEvent> queue_;
    // Guarded by mutex_. True from the post that finds the queue idle until a turn finds it empty: while a
    // turn is waiting or running, further posts need not wake the thread.
    bool turnPending_ = false;
    // Guarded by mutex_.
    int waitingSuspended_ = 0;
    bool readerWaiting_ = false;
    std::condition_variable roomCv_;
    // Touched only on the dispatcher's thread.
    bool retired_ = false;
};

}  // namespace transceiver
