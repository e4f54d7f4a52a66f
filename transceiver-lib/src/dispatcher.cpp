#include "dispatcher.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace transceiver {

namespace {
std::atomic<TransceiverClockProc> g_arrivalClock{nullptr};
}  // namespace

void SetArrivalClock(TransceiverClockProc clock) {
    g_arrivalClock.store(clock);
}

int64_t ArrivalStamp() {
    if (const TransceiverClockProc clock = g_arrivalClock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Dispatcher::post(const PortEvent& event) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(event);
        wake = !turnPending_;
        turnPending_ = true;
    }
    if (wake)
        postTurn();
}

void Dispatcher::postWhenRoom(const std::vector<PortEvent>& events) {
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.size() >= kCapacity && waitingSuspended_ == 0) {
            readerWaiting_ = true;
            roomCv_.wait(lock, [this] { return queue_.size() <= kCapacity / 2 || waitingSuspended_ > 0; });
            readerWaiting_ = false;
        }
        queue_.insert(queue_.end(), events.begin(), events.end());
        wake = !turnPending_;
        turnPending_ = true;
    }
    if (wake)
        postTurn();
}

void Dispatcher::suspendWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++waitingSuspended_;
    roomCv_.notify_all();
}

void Dispatcher::resumeWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waitingSuspended_ > 0)
        --waitingSuspended_;
}

void Dispatcher::retire() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            retired_ = true;
            bool idle = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                idle = !turnPending_;
            }
            // Otherwise the turns still due deliver the rest and the last one deletes us.
            if (idle)
                deleteLater();
        },
        Qt::QueuedConnection);
}

void Dispatcher::postTurn() {
    QMetaObject::invokeMethod(
        this, [this] { deliverTurn(); }, Qt::QueuedConnection);
}

void Dispatcher::deliverTurn() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kTurnBudget;
    PortEvent taken[kEventsPerTake];
    for (int delivered = 0;;) {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                turnPending_ = false;
                break;
            }
            if (delivered > 0 && (delivered >= kMaxEventsPerTurn || Clock::now() >= deadline)) {
                // Still pending: the next turn waits behind the timers and notifiers that came due.
                postTurn();
                return;
            }
            const int room = std::min(kEventsPerTake, kMaxEventsPerTurn - delivered);
            for (; count < room && !queue_.empty(); ++count) {
                taken[count] = queue_.front();
                queue_.pop_front();
            }
            if (readerWaiting_ && queue_.size() <= kCapacity / 2)
                roomCv_.notify_one();
        }
        // A callback may run a nested event loop; no other turn can start meanwhile, since none is posted
        // while this one is pending, so the events taken here keep their place ahead of the queue.
        for (int i = 0; i < count; ++i)
            deliver_(taken[i]);
        delivered += count;
    }
    if (retired_)
        deleteLater();
}

}  // namespace transceiver
